#pragma once

#include "platform/error.h"

namespace wrenlow::mail::sasl {

// The server refused the credentials (IMAP NO/BAD to AUTHENTICATE/LOGIN, POP3 -ERR to
// PASS/AUTH, SMTP 535/534/530). `serverText` is the server's own words, for the log.
class AuthenticationError : public Error {
public:
    AuthenticationError(QString userText, QString serverText = {})
        : Error(std::move(userText)), serverText_(std::move(serverText)) {}
    const QString& serverText() const { return serverText_; }

private:
    QString serverText_;
};

} // namespace wrenlow::mail::sasl
