/*
 * Keeps the user's unconfirmed flag changes and removals as entries in one list, each tagged with
 * the token of the call that made it. flag and removal append entries and return that token;
 * finish drops them by token, and removedRecords reads a removal's records back before that.
 * applyTo and pendingFlag replay the entries onto records from the server, matching each by
 * record, Message-ID or UID, with later entries overriding earlier ones.
 */
#include "app/state/pending_local_changes.h"

#include "app/models/thread/message_identity.h"

namespace wrenlow::app {

// Snapshots the message's identity at the time of the change; the token is next_, so callers must
// raise next_ before building entries.
PendingLocalChanges::Entry PendingLocalChanges::entryFor(const QString& poolKey,
                                                         const mail::MessagePtr& record) const {
    Entry entry;
    entry.token = next_;
    entry.poolKey = poolKey;
    entry.record = record;
    entry.messageId = canonicalMessageId(*record);
    entry.uid = record->uid();
    return entry;
}

PendingLocalChanges::Token PendingLocalChanges::flag(const QString& poolKey,
                                                     const mail::MessagePtr& record, Flag flag,
                                                     bool on) {
    // The token is spent even for a null record, which adds no entry, so finish on that token
    // removes nothing.
    ++next_;
    if (!record) {
        return next_;
    }
    Entry entry = entryFor(poolKey, record);
    entry.flag = flag;
    entry.on = on;
    entries_.append(entry);
    return next_;
}

PendingLocalChanges::Token PendingLocalChanges::removal(const QString& poolKey,
                                                        const QList<mail::MessagePtr>& records) {
    // One token covers every record of the removal; null records are skipped, and an empty list
    // yields a token with no entries.
    ++next_;
    for (const mail::MessagePtr& record : records) {
        if (record) {
            Entry entry = entryFor(poolKey, record);
            entry.removal = true;
            entries_.append(entry);
        }
    }
    return next_;
}

void PendingLocalChanges::finish(Token token) {
    entries_.removeIf([token](const Entry& entry) { return entry.token == token; });
}

QList<std::pair<QString, mail::MessagePtr>> PendingLocalChanges::removedRecords(Token token) const {
    QList<std::pair<QString, mail::MessagePtr>> out;
    for (const Entry& entry : entries_) {
        if (entry.token == token && entry.removal) {
            out.append({entry.poolKey, entry.record});
        }
    }
    return out;
}

// Identity of the record comes first. Otherwise Message-IDs decide whenever both sides have one,
// whatever their UIDs say, and UIDs are compared only when either Message-ID is missing.
bool PendingLocalChanges::matches(const Entry& entry, const mail::MimeMessage& message,
                                  const std::optional<QString>& messageId) {
    if (entry.record.get() == &message) {
        return true;
    }
    if (entry.messageId && messageId) {
        return *entry.messageId == *messageId;
    }
    return entry.uid && message.uid() && *entry.uid == *message.uid();
}

QList<mail::MessagePtr> PendingLocalChanges::applyTo(const QString& poolKey,
                                                     QList<mail::MessagePtr> fresh) const {
    // With no entry for this pool the list is returned untouched.
    bool any = false;
    for (const Entry& entry : entries_) {
        any = any || entry.poolKey == poolKey;
    }
    if (!any) {
        return fresh;
    }
    QList<mail::MessagePtr> out;
    out.reserve(fresh.size());
    for (const mail::MessagePtr& record : fresh) {
        if (!record) {
            continue;
        }
        const std::optional<QString> messageId = canonicalMessageId(*record);
        bool removed = false;
        for (const Entry& entry : entries_) {
            if (entry.poolKey != poolKey || !matches(entry, *record, messageId)) {
                continue;
            }
            // A removal drops the record whatever flag entries also match; flag entries write into
            // the fresh record itself, the last matching one winning.
            if (entry.removal) {
                removed = true;
            } else if (entry.flag == Flag::seen) {
                record->setSeen(entry.on);
            } else {
                record->setFlagged(entry.on);
            }
        }
        if (!removed) {
            out.append(record);
        }
    }
    return out;
}

std::optional<bool> PendingLocalChanges::pendingFlag(const QString& poolKey,
                                                     const mail::MessagePtr& record,
                                                     Flag flag) const {
    if (!record || entries_.isEmpty()) {
        return std::nullopt;
    }
    const std::optional<QString> messageId = canonicalMessageId(*record);
    std::optional<bool> value;
    // Scans every entry so the newest matching change wins; removal entries never count as a flag
    // value.
    for (const Entry& entry : entries_) {
        if (!entry.removal && entry.flag == flag && entry.poolKey == poolKey &&
            matches(entry, *record, messageId)) {
            value = entry.on;
        }
    }
    return value;
}

// Plain prefix match on the key; with the "id|" prefix, account "a" does not catch the pools of
// account "ab".
void PendingLocalChanges::dropPrefix(const QString& prefix) {
    entries_.removeIf([&prefix](const Entry& entry) { return entry.poolKey.startsWith(prefix); });
}

} // namespace wrenlow::app
