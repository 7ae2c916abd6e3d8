#pragma once

#include "mail/net/net_errors.h"
#include "mail/smtp/smtp_reply.h"
#include "platform/error.h"

#include <QList>

namespace wrenlow::mail::smtp {

// The server's bytes are not SMTP replies, or a reply came that makes no sense here.
class SmtpProtocolError : public Error {
public:
    using Error::Error;
};

// The server refused a command. `reply` is what it said.
class SmtpCommandError : public Error {
public:
    SmtpCommandError(QString userText, SmtpReply reply)
        : Error(std::move(userText)), reply_(std::move(reply)) {}
    const SmtpReply& reply() const { return reply_; }

private:
    SmtpReply reply_;
};

// The message is larger than the server's announced SIZE (RFC 1870); nothing was sent.
class SmtpMessageTooLarge : public Error {
public:
    using Error::Error;
};

struct SmtpRecipientRejection {
    QString recipient;
    SmtpReply reply;
};

// Every recipient was refused at RCPT; the transaction was reset and nothing was sent.
class SmtpRecipientsRejected : public Error {
public:
    SmtpRecipientsRejected(QString userText, QList<SmtpRecipientRejection> rejections)
        : Error(std::move(userText)), rejections_(std::move(rejections)) {}
    const QList<SmtpRecipientRejection>& rejections() const { return rejections_; }

private:
    QList<SmtpRecipientRejection> rejections_;
};

// The message data was sent but no final reply came in time: delivery status is unknown.
class SmtpDeliveryTimeout : public net::ConnectionTimeout {
public:
    using net::ConnectionTimeout::ConnectionTimeout;
};

// The connection ended after the message data began and before the final reply: delivery
// status is unknown.
class SmtpDeliveryLost : public net::ConnectionLost {
public:
    using net::ConnectionLost::ConnectionLost;
};

} // namespace wrenlow::mail::smtp
