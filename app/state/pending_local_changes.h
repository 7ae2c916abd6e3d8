#pragma once

#include "mail/mime/mime_message.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace wrenlow::app {

// Changes the user made here that the server has not confirmed yet: read, unread, flagged
// and unflagged messages, and messages moved or deleted away, per pool. A copy of such a
// message that a fetch or a push brings meanwhile shows the user's change, not the server's
// older state; once the change is confirmed or refused it is forgotten and the server's
// reports count again.
//
// A message is matched by its record, its Message-ID or its UID (as MailboxMessageIndex
// matches two records of one mailbox).
class PendingLocalChanges {
public:
    using Token = quint64;
    enum class Flag { seen, flagged };

    // The user set or cleared a flag of `record` in the pool.
    Token flag(const QString& poolKey, const mail::MessagePtr& record, Flag flag, bool on);
    // The user moved or deleted these records out of the pool.
    Token removal(const QString& poolKey, const QList<mail::MessagePtr>& records);
    // The server confirmed or refused the change.
    void finish(Token token);
    // The records of a removal (to put back when the server refused it).
    QList<std::pair<QString, mail::MessagePtr>> removedRecords(Token token) const;

    // Fresh copies from the server: those of messages being removed are left out, the others
    // carry the user's pending flags.
    QList<mail::MessagePtr> applyTo(const QString& poolKey, QList<mail::MessagePtr> fresh) const;
    // The user's pending value of a flag for the message with this UID or record, if any.
    std::optional<bool> pendingFlag(const QString& poolKey, const mail::MessagePtr& record,
                                    Flag flag) const;

    bool isEmpty() const { return entries_.isEmpty(); }
    // Forgets everything about the pools of an account ("id|" prefix).
    void dropPrefix(const QString& prefix);

private:
    struct Entry {
        Token token = 0;
        QString poolKey;
        mail::MessagePtr record;
        std::optional<QString> messageId;
        std::optional<quint32> uid;
        bool removal = false;
        Flag flag = Flag::seen;
        bool on = false;
    };
    static bool matches(const Entry& entry, const mail::MimeMessage& message,
                        const std::optional<QString>& messageId);
    Entry entryFor(const QString& poolKey, const mail::MessagePtr& record) const;

    QList<Entry> entries_; // oldest first: a later change of the same flag wins
    Token next_ = 0;
};

} // namespace wrenlow::app
