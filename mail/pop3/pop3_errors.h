#pragma once

#include "platform/error.h"

#include <QByteArray>

namespace wrenlow::mail::pop3 {

// The server's bytes are not a POP3 response (bad status, over a size cap).
class Pop3ProtocolError : public Error {
public:
    using Error::Error;
};

// The server answered -ERR. `serverText` is its reply text after "-ERR ".
class Pop3CommandError : public Error {
public:
    Pop3CommandError(QString userText, QByteArray serverText)
        : Error(std::move(userText)), serverText_(std::move(serverText)) {}
    const QByteArray& serverText() const { return serverText_; }

private:
    QByteArray serverText_;
};

} // namespace wrenlow::mail::pop3
