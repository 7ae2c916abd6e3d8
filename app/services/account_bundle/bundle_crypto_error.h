#pragma once

#include "platform/error.h"

namespace wrenlow::app {

// A cryptographic step of a bundle failed (tag mismatch, OpenSSL error). Callers turn it into
// the user's message; its own text is only for logs.
class BundleCryptoError : public wrenlow::Error {
public:
    explicit BundleCryptoError(const QString& what) : Error(what) {}
};

} // namespace wrenlow::app
