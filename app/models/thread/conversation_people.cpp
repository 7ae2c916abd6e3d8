/*
 * Works out the people a conversation shows: each distinct address across its messages' kept
 * thread facts, listed once and sorted by lower-case address. People are matched by canonical
 * mailbox form, leaving out the owner's own addresses, which the constructor canonicalises with
 * the same settings. If that leaves nobody, a second pass matches by lower-case address and keeps
 * own addresses.
 */
#include "app/models/thread/conversation_people.h"

#include "app/models/thread/flat_index.h"
#include "app/models/thread/thread_facts.h"

#include <QVarLengthArray>
#include <algorithm>
#include <optional>
#include <vector>

namespace wrenlow::app {

// custom_ is set only when a domain differs from the defaults; of() then recomputes canonical
// forms instead of using those kept on the records.
ConversationPeople::ConversationPeople(const QStringList& ownAddresses,
                                       const MailboxAddressSettings& settings)
    : settings_(settings),
      custom_(settings.mainDomain != MailboxAddressSettings::defaults().mainDomain ||
              settings.aliasDomain != MailboxAddressSettings::defaults().aliasDomain) {
    for (const QString& address : ownAddresses) {
        const QString canonical = canonicalMailboxAddress(address, settings);
        own_.append(std::pair(TextHash::of(canonical), canonical));
    }
}

namespace {

// One candidate person: its address entry, the key it is matched by, and that key's hash.
struct Stored {
    const ThreadAddress* address;
    const QString* key;
    quint64 hash;
};

} // namespace

QList<mail::MailAddress> ConversationPeople::of(const QList<mail::MessagePtr>& messages) const {
    // The values kept on the records outlive this call: `messages` holds the records.
    QVarLengthArray<const ThreadFacts*, 16> facts;
    facts.reserve(messages.size());
    std::size_t total = 0;
    for (const mail::MessagePtr& message : messages) {
        facts.append(&ThreadFacts::kept(*message));
        total += facts.back()->addresses.size();
    }
    // Under other domain settings than the kept ones, the canonical forms are made here.
    std::vector<QString> customKeys;
    if (custom_) {
        customKeys.reserve(total);
        for (const ThreadFacts* record : facts) {
            for (const ThreadAddress& address : record->addresses) {
                customKeys.push_back(canonicalMailboxAddress(address.address->email, settings_));
            }
        }
    }
    QVarLengthArray<Stored, 16> stored;
    // The lower-case pass runs only when the canonical pass found nobody, such as a conversation
    // among the owner's own addresses only.
    for (const bool byCanonical : {true, false}) {
        stored.clear();
        // Few distinct people per conversation: a linear scan beats hashing until a
        // conversation is large.
        std::optional<FlatIndex> index;
        // Above 24 addresses in total, a hash index replaces the linear scan.
        if (total > 24) {
            index.emplace(total);
        }
        std::size_t slot = 0;
        for (const ThreadFacts* record : facts) {
            for (const ThreadAddress& address : record->addresses) {
                Stored entry{&address, &address.lower, address.lowerHash};
                if (byCanonical) {
                    if (custom_) {
                        entry.key = &customKeys[slot];
                        entry.hash = TextHash::of(*entry.key);
                    } else {
                        entry.key = &address.canonical;
                        entry.hash = address.canonicalHash;
                    }
                }
                // The slot advances before the own-address skip so it stays aligned with
                // customKeys, which holds one key per address in this same order.
                ++slot;
                if (byCanonical && !own_.isEmpty() && isOwn(*entry.key, entry.hash)) {
                    continue;
                }
                const auto same = [&](const Stored& other) {
                    return other.hash == entry.hash &&
                           (other.key->constData() == entry.key->constData() ||
                            *other.key == *entry.key);
                };
                qsizetype found = -1;
                if (index) {
                    found = index->findOrInsert(entry.hash, int(stored.size()),
                                                [&](int other) { return same(stored[other]); });
                } else {
                    const auto it = std::find_if(stored.begin(), stored.end(), same);
                    found = it == stored.end() ? -1 : qsizetype(it - stored.begin());
                }
                // A repeated person keeps its first place but takes the latest occurrence's
                // address, so the name shown comes from the last message listing it.
                if (found >= 0) {
                    stored[found] = entry;
                } else {
                    stored.append(entry);
                }
            }
        }
        if (!stored.isEmpty()) {
            break;
        }
    }
    // Stable, so ties keep their first-seen order.
    std::stable_sort(stored.begin(), stored.end(), [](const Stored& a, const Stored& b) {
        return a.address->lower < b.address->lower;
    });
    QList<mail::MailAddress> result;
    result.reserve(stored.size());
    for (const Stored& entry : stored) {
        result.append(*entry.address->address);
    }
    return result;
}

} // namespace wrenlow::app
