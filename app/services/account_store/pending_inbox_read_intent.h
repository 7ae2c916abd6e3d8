#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

namespace wrenlow::app {

// "Mark all read" on an inbox, kept until the server confirms it. One per account and
// mailbox.
struct PendingInboxReadIntent {
    QString accountId;   // not empty
    QString mailboxPath; // not empty
    std::optional<qint64> uidValidity;
    std::optional<qint64> throughUid; // every UID up to and including this one is read
    QDateTime createdAt;              // UTC

    // Account id, U+0000, mailbox path.
    QString mapKey() const;

    // "accountId", "mailboxPath", "uidValidity" and "throughUid" when present, "createdAt".
    QByteArray toJsonText() const;
    QJsonObject toJson() const;
    // Reads the current form and the older key names; nothing for anything else.
    static std::optional<PendingInboxReadIntent> fromJson(const QJsonValue& value);

    friend bool operator==(const PendingInboxReadIntent& a, const PendingInboxReadIntent& b) {
        return a.accountId == b.accountId && a.mailboxPath == b.mailboxPath &&
               a.uidValidity == b.uidValidity && a.throughUid == b.throughUid &&
               a.createdAt.toUTC() == b.createdAt.toUTC();
    }
};

// Drops records without account or mailbox or with negative numbers; of several records of
// one account and mailbox keeps the latest created (on equal times the later in the list).
QList<PendingInboxReadIntent>
normalisePendingInboxReadIntents(const QList<PendingInboxReadIntent>& intents);

} // namespace wrenlow::app
