#pragma once

#include <QByteArray>
#include <QList>

namespace wrenlow::mail {

// The fields of an IMAP ENVELOPE (RFC 3501 §7.4.2) as the server sent them: texts stay raw
// bytes (RFC 2047 words undecoded) so the protocol layer needs no MIME knowledge. A record
// built from it decodes on demand.
struct MailEnvelope {
    struct Address {
        QByteArray name;  // raw display name, may hold encoded words
        QByteArray email; // mailbox@host; group markers are left out by the caller
        bool operator==(const Address&) const = default;
    };

    QByteArray date; // RFC 5322 date text
    QByteArray subject;
    QList<Address> from, sender, replyTo, to, cc, bcc;
    QByteArray inReplyTo;
    QByteArray messageId;

    bool operator==(const MailEnvelope&) const = default;
};

} // namespace wrenlow::mail
