#pragma once

#include "platform/error.h"

namespace wrenlow::mail::net {

// TCP connect failed: host not found, refused, unreachable, or TLS failed for a reason other than
// the certificate.
class ConnectionError : public Error {
public:
    using Error::Error;
};

// Connecting, a TLS handshake or a read took longer than allowed. The text says "timed out".
class ConnectionTimeout : public ConnectionError {
public:
    using ConnectionError::ConnectionError;
};

// The peer closed or reset the connection, or it was closed locally while a read was waiting.
class ConnectionLost : public ConnectionError {
public:
    using ConnectionError::ConnectionError;
};

// The server's certificate failed verification. The text names the host.
class CertificateError : public ConnectionError {
public:
    using ConnectionError::ConnectionError;
};

} // namespace wrenlow::mail::net
