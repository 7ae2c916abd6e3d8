#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace wrenlow::mail {

// One mailbox of an address header: display name (decoded, may be empty) and address.
// Group syntax (RFC 5322 §3.4) is flattened into the group's members.
struct MailAddress {
    QString name;
    QString email;

    bool operator==(const MailAddress&) const = default;

    // "Name <email>" or "email" for display; not MIME-encoded.
    QString toDisplayString() const;
    // Header form: the display name quoted or RFC 2047 encoded (UTF-8) as needed.
    QByteArray toHeaderValue() const;

    // Parses an address-list header value (raw bytes as received: RFC 2047 words, RFC 6532
    // UTF-8, groups, broken input tolerated). Entries without an address are dropped.
    static QList<MailAddress> parseList(const QByteArray& rawValue);
    // Same, for text a user typed ("a@x, Bob <b@y>").
    static QList<MailAddress> parseList(const QString& text);
    // Header form of a list, joined with ", ".
    static QByteArray listToHeaderValue(const QList<MailAddress>& addresses);
};

} // namespace wrenlow::mail
