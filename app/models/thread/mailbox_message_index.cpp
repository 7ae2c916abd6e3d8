/*
 * Matches each new mailbox record against the records already added, and drives
 * deduplicateMailboxMessages. add first asks the private equivalentTo for a match, then files the
 * record under that match (its representative) in each table it qualifies for, so later copies
 * resolve to the first record of their class. Lookups go in a fixed order: object, canonical
 * Message-ID, UID, then sequence number. A UID on which two different Message-IDs were filed is
 * removed from byUid_ and recorded in ambiguousUids_, and is never used for matching again.
 */
#include "app/models/thread/mailbox_message_index.h"

#include "app/models/thread/message_identity.h"

namespace wrenlow::app {

MailboxMessageIndex::MailboxMessageIndex(const QList<mail::MessagePtr>& initial) {
    for (const mail::MessagePtr& message : initial) {
        add(message);
    }
}

mail::MessagePtr MailboxMessageIndex::equivalentTo(const mail::MessagePtr& message) const {
    if (!message) {
        return nullptr;
    }
    return equivalentTo(message, canonicalMessageId(*message));
}

mail::MessagePtr
MailboxMessageIndex::equivalentTo(const mail::MessagePtr& message,
                                  const std::optional<QString>& canonicalId) const {
    // A record added before answers with itself, since members_ maps each record to its own
    // pointer rather than to its representative.
    if (const auto member = members_.find(message.get()); member != members_.end()) {
        return member->second;
    }
    if (canonicalId) {
        if (const auto found = byMessageId_.constFind(*canonicalId);
            found != byMessageId_.constEnd()) {
            return found.value();
        }
    }
    const std::optional<quint32> uid = message->uid();
    if (uid && !ambiguousUids_.contains(*uid)) {
        if (const auto found = byUid_.constFind(*uid); found != byUid_.constEnd()) {
            const Entry& entry = found.value();
            // A UID hit is refused only when both sides have Message-IDs and they differ: UID 7
            // filed with "<a@x>" does not match a record with UID 7 and "<b@x>".
            if (!canonicalId || !entry.canonicalId || *canonicalId == *entry.canonicalId) {
                return entry.message;
            }
        }
    }
    // Sequence numbers are consulted only for records with neither id nor UID, matching how add
    // files them.
    if (!canonicalId && !uid) {
        if (const auto sequence = message->sequenceId()) {
            return bySequence_.value(*sequence);
        }
    }
    return nullptr;
}

bool MailboxMessageIndex::add(const mail::MessagePtr& message) {
    if (!message) {
        return false;
    }
    const std::optional<QString> canonicalId = canonicalMessageId(*message);
    const mail::MessagePtr equivalent = equivalentTo(message, canonicalId);
    const mail::MessagePtr& representative = equivalent ? equivalent : message;
    // Every added record is held here, duplicates included, so memberCount counts records rather
    // than distinct messages.
    members_.emplace(message.get(), message);

    // The first record filed under an id keeps the slot; later records never overwrite it.
    if (canonicalId && !byMessageId_.contains(*canonicalId)) {
        byMessageId_.insert(*canonicalId, representative);
    }
    const std::optional<quint32> uid = message->uid();
    if (uid && !ambiguousUids_.contains(*uid)) {
        const auto found = byUid_.constFind(*uid);
        // Filing the same representative again refreshes its entry with the representative's own
        // id.
        if (found == byUid_.constEnd() || found->message == representative) {
            byUid_.insert(*uid, Entry{representative, canonicalMessageId(*representative)});
        } else {
            const std::optional<QString> representativeId = canonicalMessageId(*representative);
            // When either side lacks an id the existing entry stays, so the UID keeps matching.
            if (found->canonicalId && representativeId &&
                *found->canonicalId != *representativeId) {
                byUid_.remove(*uid);
                ambiguousUids_.insert(*uid);
            }
        }
    }
    if (!canonicalId && !uid) {
        if (const auto sequence = message->sequenceId();
            sequence && !bySequence_.contains(*sequence)) {
            bySequence_.insert(*sequence, representative);
        }
    }
    return !equivalent;
}

QList<mail::MessagePtr> deduplicateMailboxMessages(const QList<mail::MessagePtr>& messages) {
    MailboxMessageIndex index;
    QList<mail::MessagePtr> result;
    result.reserve(messages.size());
    for (const mail::MessagePtr& message : messages) {
        if (index.add(message)) {
            result.append(message);
        }
    }
    return result;
}

} // namespace wrenlow::app
