#pragma once

#include "mail/imap/imap_types.h"
#include "mail/net/net_errors.h"
#include "platform/error.h"

namespace wrenlow::mail::imap {

// The server answered a command with NO or BAD.
class ImapCommandFailed : public Error {
public:
    ImapCommandFailed(QByteArray command, ImapStatus status, QByteArray code, QString serverText);

    const QByteArray& command() const { return command_; }
    ImapStatus status() const { return status_; }
    const QByteArray& code() const { return code_; } // e.g. "TRYCREATE", "AUTHENTICATIONFAILED"
    const QString& serverText() const { return serverText_; }

private:
    QByteArray command_;
    ImapStatus status_;
    QByteArray code_;
    QString serverText_;
};

// Login or AUTHENTICATE refused.
class ImapAuthenticationFailed : public ImapCommandFailed {
public:
    using ImapCommandFailed::ImapCommandFailed;
};

// No reply within the command's time-out; the connection is dropped.
class ImapTimeout : public net::ConnectionTimeout {
public:
    using net::ConnectionTimeout::ConnectionTimeout;
};

// Caller input that cannot be sent safely (a line break or NUL in a name, password or query).
class ImapInputError : public Error {
public:
    using Error::Error;
};

// The server lacks something this operation needs (e.g. STARTTLS, a mechanism).
class ImapUnsupported : public Error {
public:
    using Error::Error;
};

} // namespace wrenlow::mail::imap
