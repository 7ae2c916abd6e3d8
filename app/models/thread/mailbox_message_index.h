#pragma once

#include "mail/mime/mime_message.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <unordered_map>

namespace wrenlow::app {

// Decides whether two records of one mailbox stand for the same message: by object, by
// canonical Message-ID, by UID (unless two different Message-IDs were seen on that UID), and
// for records with neither id nor UID by sequence number. Owned by whoever merges a mailbox's
// pages; not shared between threads.
class MailboxMessageIndex {
public:
    MailboxMessageIndex() = default;
    explicit MailboxMessageIndex(const QList<mail::MessagePtr>& initial);

    // The record already in the index that stands for the same message; null when none.
    mail::MessagePtr equivalentTo(const mail::MessagePtr& message) const;
    // Adds a record; true when it was new (no equivalent existed).
    bool add(const mail::MessagePtr& message);

    qsizetype memberCount() const { return qsizetype(members_.size()); }

private:
    struct Entry {
        mail::MessagePtr message;
        std::optional<QString> canonicalId;
    };
    mail::MessagePtr equivalentTo(const mail::MessagePtr& message,
                                  const std::optional<QString>& canonicalId) const;

    QHash<QString, mail::MessagePtr> byMessageId_;
    QHash<quint32, Entry> byUid_;
    QSet<quint32> ambiguousUids_;
    QHash<quint32, mail::MessagePtr> bySequence_;
    // Holding the records keeps an address from being reused by a new record.
    std::unordered_map<const mail::MimeMessage*, mail::MessagePtr> members_;
};

// The first record of each equivalence class, in input order.
QList<mail::MessagePtr> deduplicateMailboxMessages(const QList<mail::MessagePtr>& messages);

} // namespace wrenlow::app
