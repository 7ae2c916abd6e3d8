#include "app/models/thread/thread_builder.h"

#include "app/models/thread/flat_index.h"
#include "app/models/thread/thread_facts.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// The thread list is rebuilt on every publication over every loaded message. Everything that
// depends on one record alone (ids, link tokens, subjects, lower-case and canonical addresses
// and their hashes) is kept on the record (ThreadFacts), so a build only combines precomputed
// 64-bit hashes in flat tables, verifying real equality on every hash hit, and works on
// numbers from there on.

namespace wrenlow::app {

namespace {

const QString& noSubject() {
    static const QString text = QStringLiteral("(no subject)");
    return text;
}

// Everything buildThreads needs of one record in one build.
struct Item {
    const mail::MessagePtr* message = nullptr;
    const ThreadFacts* facts = nullptr;
    qint64 date = 0;
    quint64 order = 0;        // UID, else sequence number, else 0
    quint32 firstOwn = 0;     // this record's own-address flags in Build::own_
    int people = -1;          // participant key number
    int key = -1;             // message key number (subject grouping)
    std::string_view keyText; // the message key's text (subject grouping)
};

// A participant key: either the sorted lower-case texts picked from one item (a range of
// Build::picked_), or a text of its own ("unknown:…", in Build::unknownKeys_).
struct PeopleKey {
    quint32 firstPicked = 0;
    quint32 pickedCount = 0;
    int text = -1;
};

// The canonical form of every address of every item under the build's domain settings: the
// kept values for the default domains, computed per build for any others.
class CanonicalForms {
public:
    explicit CanonicalForms(const MailboxAddressSettings& settings)
        : settings_(settings),
          custom_(settings.mainDomain != MailboxAddressSettings::defaults().mainDomain ||
                  settings.aliasDomain != MailboxAddressSettings::defaults().aliasDomain) {}

    // Canonical text and hash of an address; `slot` numbers the occurrence in this build.
    std::pair<const QString*, quint64> of(const ThreadAddress& address, std::size_t slot) {
        if (!custom_) {
            return {&address.canonical, address.canonicalHash};
        }
        if (texts_.size() <= slot) {
            texts_.resize(slot + 1);
            hashes_.resize(slot + 1);
        }
        texts_[slot] = canonicalMailboxAddress(address.address->email, settings_);
        hashes_[slot] = TextHash::of(texts_[slot]);
        return {&texts_[slot], hashes_[slot]};
    }
    std::pair<const QString*, quint64> stored(const ThreadAddress& address,
                                              std::size_t slot) const {
        return custom_ ? std::pair(&texts_[slot], hashes_[slot])
                       : std::pair(&address.canonical, address.canonicalHash);
    }

private:
    const MailboxAddressSettings& settings_;
    bool custom_;
    std::vector<QString> texts_;
    std::vector<quint64> hashes_;
};

class Build {
public:
    Build(const QList<mail::MessagePtr>& input, ConversationGrouping grouping,
          const AccountIdFunction& accountIdOf, const QStringList& ownAddresses,
          const MailboxAddressSettings& settings)
        : input_(input), bySubject_(grouping == ConversationGrouping::subject),
          accountIdOf_(accountIdOf), canonical_(settings) {
        for (const QString& address : ownAddresses) {
            const QString canonical = canonicalMailboxAddress(address, settings);
            ownSet_.append(std::pair(TextHash::of(canonical), canonical));
        }
    }

    QList<EmailThread> run() {
        collectItems();
        computePeople();
        std::vector<int> groupKeys = bySubject_ ? subjectGroups() : participantGroups();
        formGroups(groupKeys);
        return buildThreadList();
    }

private:
    // Step 1: the same message seen in several folders of one account keeps its first record
    // (as deduplicateRfcMessages).
    void collectItems() {
        factsHeld_.reserve(std::size_t(input_.size()));
        items_.reserve(std::size_t(input_.size()));
        QHash<QString, int> accountIndex;
        QString lastAccount;
        int lastIndex = -1;
        struct Seen {
            int account;
            const QByteArray* id;
        };
        std::vector<Seen> seen;
        seen.reserve(std::size_t(input_.size()));
        FlatIndex seenIds(std::size_t(input_.size()));
        QSet<const mail::MimeMessage*> seenWithoutId;
        for (const mail::MessagePtr& message : input_) {
            if (!message) {
                continue;
            }
            std::shared_ptr<const ThreadFacts> facts = ThreadFacts::of(*message);
            if (facts->canonicalId) {
                const QString account =
                    accountIdOf_ ? accountIdOf_(*message).value_or(QString()) : QString();
                if (lastIndex < 0 || account != lastAccount) {
                    lastIndex = accountIndex.value(account, int(accountIndex.size()));
                    accountIndex.insert(account, lastIndex);
                    lastAccount = account;
                }
                const QByteArray* id = &*facts->canonicalId;
                const int found =
                    seenIds.findOrInsert(facts->canonicalIdHash ^ mixHash(quint64(lastIndex)),
                                         int(seen.size()), [&](int other) {
                                             return seen[std::size_t(other)].account == lastIndex &&
                                                    *seen[std::size_t(other)].id == *id;
                                         });
                if (found >= 0) {
                    continue;
                }
                seen.push_back(Seen{lastIndex, id});
            } else {
                const qsizetype before = seenWithoutId.size();
                seenWithoutId.insert(message.get());
                if (seenWithoutId.size() == before) {
                    continue;
                }
            }
            Item item;
            item.message = &message;
            item.facts = facts.get();
            item.date = facts->date;
            if (const auto uid = message->uid()) {
                item.order = *uid;
            } else if (const auto sequence = message->sequenceId()) {
                item.order = *sequence;
            }
            items_.push_back(item);
            factsHeld_.push_back(std::move(facts));
        }
    }

    bool isOwn(const QString& canonical, quint64 hash) const {
        for (const auto& [ownHash, own] : ownSet_) {
            if (ownHash == hash && sameText(own, canonical)) {
                return true;
            }
        }
        return false;
    }

    // The participant key of every item: the lower-case e-mail texts of the other people (all
    // addresses when there are no others), without repeats, sorted, joined by "|".
    void computePeople() {
        std::size_t addressCount = 0;
        for (const Item& item : items_) {
            addressCount += item.facts->addresses.size();
        }
        own_.reserve(addressCount);
        picked_.reserve(addressCount);
        people_.reserve(items_.size() / 2);
        FlatIndex index(items_.size() / 2);
        for (std::size_t i = 0; i < items_.size(); ++i) {
            Item& item = items_[i];
            const ThreadFacts& facts = *item.facts;
            item.firstOwn = quint32(own_.size());
            bool anyOther = false;
            for (const ThreadAddress& address : facts.addresses) {
                const auto [canonical, hash] = canonical_.of(address, own_.size());
                const bool own = !ownSet_.isEmpty() && isOwn(*canonical, hash);
                own_.push_back(own);
                anyOther = anyOther || !own;
            }
            const auto firstPicked = quint32(picked_.size());
            quint64 hash = 0;
            bool first = true;
            for (const quint32 a : facts.byLower) {
                if (anyOther && own_[item.firstOwn + a]) {
                    continue;
                }
                const ThreadAddress& address = facts.addresses[a];
                picked_.push_back(QStringView(address.lower));
                hash = first ? address.lowerHash
                             : TextHash::join(hash, u'|', address.lowerHash, address.lowerPower);
                first = false;
            }
            PeopleKey key{firstPicked, quint32(picked_.size()) - firstPicked, -1};
            if (key.pickedCount == 0) {
                const auto& id = facts.canonicalId;
                unknownKeys_.push_back(
                    QStringLiteral("unknown:") +
                    (id ? QString::fromUtf8(*id) : objectIdentityNumber(**item.message)));
                key.text = int(unknownKeys_.size()) - 1;
                hash = TextHash::of(unknownKeys_.back());
            }
            const int found = index.findOrInsert(hash, int(people_.size()), [&](int other) {
                return samePeople(people_[std::size_t(other)], key);
            });
            if (found >= 0) {
                item.people = found;
                // A repeated key keeps nothing of its own.
                picked_.resize(firstPicked);
                if (key.text >= 0) {
                    unknownKeys_.pop_back();
                }
            } else {
                item.people = int(people_.size());
                peopleMayHoldNul_.push_back(facts.mayHoldNul);
                people_.push_back(key);
            }
        }
    }

    QString peopleText(const PeopleKey& key) const {
        if (key.text >= 0) {
            return unknownKeys_[std::size_t(key.text)];
        }
        qsizetype length = qsizetype(key.pickedCount) - 1;
        for (quint32 p = 0; p < key.pickedCount; ++p) {
            length += picked_[key.firstPicked + p].size();
        }
        QString text;
        text.reserve(length);
        for (quint32 p = 0; p < key.pickedCount; ++p) {
            if (p > 0) {
                text.append(QLatin1Char('|'));
            }
            text.append(picked_[key.firstPicked + p]);
        }
        return text;
    }

    bool samePeople(const PeopleKey& a, const PeopleKey& b) const {
        if (a.text < 0 && b.text < 0) {
            if (a.pickedCount != b.pickedCount) {
                return false;
            }
            for (quint32 p = 0; p < a.pickedCount; ++p) {
                if (!sameText(picked_[a.firstPicked + p], picked_[b.firstPicked + p])) {
                    return false;
                }
            }
            return true;
        }
        return peopleText(a) == peopleText(b);
    }

    std::vector<int> participantGroups() const {
        std::vector<int> keys(items_.size());
        for (std::size_t i = 0; i < items_.size(); ++i) {
            keys[i] = items_[i].people;
        }
        return keys;
    }

    // Message key: the raw Message-ID as written, else "seq:N", else the global id, else the
    // object number.
    std::string_view messageKey(Item& item) {
        const ThreadFacts& facts = *item.facts;
        if (!facts.keyId.isEmpty()) {
            return bytesView(facts.keyId);
        }
        const mail::MimeMessage& message = **item.message;
        QByteArray key;
        if (const auto sequence = message.sequenceId()) {
            key = QByteArrayLiteral("seq:") + QByteArray::number(*sequence);
        } else if (const auto global = message.globalId()) {
            key = QByteArray::number(*global);
        } else {
            key = objectIdentityNumber(message).toLatin1();
        }
        fallbackKeys_.push_back(std::move(key));
        return bytesView(fallbackKeys_.back());
    }

    // Subject grouping: header links join message keys in a forest; equal normalised subjects
    // join when the participant keys are equal too. The group of a message is its root.
    std::vector<int> subjectGroups() {
        std::size_t tokenCount = 0;
        for (const Item& item : items_) {
            tokenCount += item.facts->tokens.size();
        }
        std::vector<std::string_view> texts;
        texts.reserve(items_.size() + tokenCount);
        FlatIndex interned(items_.size() + tokenCount / 4);
        auto intern = [&](std::string_view text, quint64 hash) {
            const int found = interned.findOrInsert(hash, int(texts.size()), [&](int other) {
                return sameBytes(texts[std::size_t(other)], text);
            });
            if (found >= 0) {
                return found;
            }
            texts.push_back(text);
            parent_.push_back(int(parent_.size()));
            return int(texts.size()) - 1;
        };
        parent_.reserve(items_.size() + tokenCount);
        for (Item& item : items_) {
            const std::string_view key = messageKey(item);
            item.keyText = key;
            item.key =
                intern(key, key.data() == item.facts->keyId.constData() ? item.facts->keyIdHash
                                                                        : bytesHash(key));
        }
        for (const Item& item : items_) {
            for (const LinkToken& token : item.facts->tokens) {
                unite(item.key, intern(bytesView(token.text), token.hash));
            }
        }

        struct Merge {
            int people;
            const QString* subject;
            int root;
        };
        std::vector<Merge> merges;
        merges.reserve(items_.size());
        FlatIndex mergeIndex(items_.size());
        QHash<QString, int> mergesByText; // keys whose parts hold a NUL of their own
        for (std::size_t i = 0; i < items_.size(); ++i) {
            const Item& item = items_[i];
            const QString& subject = item.facts->subject;
            if (subject.isEmpty()) {
                continue;
            }
            const int root = find(item.key);
            int recorded = -1;
            const bool subjectHoldsNul = item.facts->subjectHoldsNul;
            if (peopleMayHoldNul_[std::size_t(item.people)] || subjectHoldsNul) {
                const QString people = peopleText(people_[std::size_t(item.people)]);
                if (subjectHoldsNul || people.contains(QChar(0))) {
                    const QString mergeKey = subject + QChar(0) + people;
                    const auto found = mergesByText.constFind(mergeKey);
                    if (found == mergesByText.constEnd()) {
                        mergesByText.insert(mergeKey, root);
                    } else {
                        unite(found.value(), root);
                    }
                    continue;
                }
            }
            const int found = mergeIndex.findOrInsert(
                item.facts->subjectHash ^ mixHash(quint64(item.people)), int(merges.size()),
                [&](int other) {
                    const Merge& first = merges[std::size_t(other)];
                    return first.people == item.people && sameText(*first.subject, subject);
                });
            if (found >= 0) {
                recorded = merges[std::size_t(found)].root;
            } else {
                merges.push_back(Merge{item.people, &subject, root});
            }
            if (recorded >= 0) {
                unite(recorded, root);
            }
        }
        std::vector<int> keys(items_.size());
        for (std::size_t i = 0; i < items_.size(); ++i) {
            keys[i] = find(items_[i].key);
        }
        return keys;
    }

    int find(int id) {
        int root = id;
        while (parent_[std::size_t(root)] != root) {
            root = parent_[std::size_t(root)];
        }
        while (parent_[std::size_t(id)] != root) {
            const int next = parent_[std::size_t(id)];
            parent_[std::size_t(id)] = root;
            id = next;
        }
        return root;
    }
    // The root of `a` becomes the parent of the root of `b`.
    void unite(int a, int b) {
        const int rootA = find(a);
        const int rootB = find(b);
        if (rootA != rootB) {
            parent_[std::size_t(rootB)] = rootA;
        }
    }

    // Groups in the order of their first message, laid out one after another in `members_`,
    // each sorted by date, then UID or sequence number (stable).
    void formGroups(const std::vector<int>& groupKeys) {
        const int maxKey =
            groupKeys.empty() ? 0 : *std::max_element(groupKeys.begin(), groupKeys.end()) + 1;
        std::vector<int> groupOf(std::size_t(maxKey), -1);
        std::vector<int> itemGroup(items_.size());
        for (std::size_t i = 0; i < items_.size(); ++i) {
            int& index = groupOf[std::size_t(groupKeys[i])];
            if (index < 0) {
                index = int(groupStart_.size());
                groupStart_.push_back(0);
            }
            ++groupStart_[std::size_t(index)];
            itemGroup[i] = index;
        }
        // Counts to start offsets, with one end offset after the last group.
        quint32 offset = 0;
        for (quint32& start : groupStart_) {
            const quint32 count = start;
            start = offset;
            offset += count;
        }
        groupStart_.push_back(offset);
        std::vector<quint32> fill(groupStart_.begin(), groupStart_.end() - 1);
        members_.resize(items_.size());
        for (std::size_t i = 0; i < items_.size(); ++i) {
            members_[fill[std::size_t(itemGroup[i])]++] = quint32(i);
        }
        const auto before = [this](quint32 a, quint32 b) {
            const Item& x = items_[a];
            const Item& y = items_[b];
            return x.date != y.date ? x.date < y.date : x.order < y.order;
        };
        for (std::size_t g = 0; g + 1 < groupStart_.size(); ++g) {
            const auto begin = members_.begin() + groupStart_[g];
            const auto end = members_.begin() + groupStart_[g + 1];
            if (end - begin <= 16) {
                for (auto it = begin + 1; it < end; ++it) { // insertion sort keeps ties in order
                    const quint32 value = *it;
                    auto hole = it;
                    while (hole != begin && before(value, *(hole - 1))) {
                        *hole = *(hole - 1);
                        --hole;
                    }
                    *hole = value;
                }
            } else {
                std::stable_sort(begin, end, before);
            }
        }
    }

    // The other people of a group: every address of every message in order, keyed by its
    // canonical form, own addresses left out, a later record replacing the stored one for the
    // same key while the key keeps its position; when that leaves nobody, all addresses keyed
    // by lower case. Sorted by lower case (stable).
    QList<mail::MailAddress> participantsOf(std::size_t group) {
        const quint32 begin = groupStart_[group];
        const quint32 end = groupStart_[group + 1];
        std::size_t total = 0;
        for (quint32 m = begin; m < end; ++m) {
            total += items_[members_[m]].facts->addresses.size();
        }
        for (const bool byCanonical : {true, false}) {
            stored_.clear();
            // Few distinct people per conversation: a linear scan beats hashing until a
            // conversation is large.
            std::optional<FlatIndex> index;
            if (total > 24) {
                index.emplace(total);
            }
            for (quint32 m = begin; m < end; ++m) {
                const Item& item = items_[members_[m]];
                const std::vector<ThreadAddress>& addresses = item.facts->addresses;
                for (std::size_t a = 0; a < addresses.size(); ++a) {
                    const std::size_t slot = item.firstOwn + a;
                    if (byCanonical && own_[slot]) {
                        continue;
                    }
                    const auto [text, hash] =
                        byCanonical ? canonical_.stored(addresses[a], slot)
                                    : std::pair(&addresses[a].lower, addresses[a].lowerHash);
                    keep(StoredAddress{&addresses[a], text, hash}, index);
                }
            }
            if (!stored_.empty()) {
                break;
            }
        }
        std::stable_sort(stored_.begin(), stored_.end(),
                         [](const StoredAddress& a, const StoredAddress& b) {
                             return a.address->lower < b.address->lower;
                         });
        QList<mail::MailAddress> result;
        result.reserve(qsizetype(stored_.size()));
        for (const StoredAddress& entry : stored_) {
            result.append(*entry.address->address);
        }
        return result;
    }

    struct StoredAddress {
        const ThreadAddress* address;
        const QString* key;
        quint64 hash;
    };

    void keep(const StoredAddress& entry, std::optional<FlatIndex>& index) {
        int found = -1;
        if (index) {
            found = index->findOrInsert(entry.hash, int(stored_.size()), [&](int other) {
                return sameText(*stored_[std::size_t(other)].key, *entry.key);
            });
        } else {
            for (std::size_t s = 0; s < stored_.size(); ++s) {
                if (stored_[s].hash == entry.hash && sameText(*stored_[s].key, *entry.key)) {
                    found = int(s);
                    break;
                }
            }
        }
        if (found >= 0) {
            stored_[std::size_t(found)] = entry;
        } else {
            stored_.push_back(entry);
        }
    }

    // The distinct subjects in message order, compared by their lower case, the first
    // spelling kept; "(no subject)" stands for an empty one.
    QStringList subjectsOf(std::size_t group) const {
        const quint32 begin = groupStart_[group];
        const quint32 end = groupStart_[group + 1];
        QStringList subjects;
        std::vector<const ThreadFacts*> kept;
        std::optional<FlatIndex> index;
        if (end - begin > 24) {
            index.emplace(end - begin);
        }
        for (quint32 m = begin; m < end; ++m) {
            const ThreadFacts* facts = items_[members_[m]].facts;
            bool seen = false;
            if (index) {
                seen =
                    index->findOrInsert(facts->subjectLowerHash, int(kept.size()), [&](int other) {
                        return sameText(kept[std::size_t(other)]->subjectLower,
                                        facts->subjectLower);
                    }) >= 0;
            } else {
                for (const ThreadFacts* other : kept) {
                    if (other->subjectLowerHash == facts->subjectLowerHash &&
                        sameText(other->subjectLower, facts->subjectLower)) {
                        seen = true;
                        break;
                    }
                }
            }
            if (!seen) {
                kept.push_back(facts);
                subjects.append(facts->subject.isEmpty() ? noSubject() : facts->subject);
            }
        }
        return subjects;
    }

    QList<EmailThread> buildThreadList() {
        const std::size_t groupCount = groupStart_.size() - 1;
        std::vector<std::pair<qint64, quint32>> order(groupCount);
        for (std::size_t g = 0; g < groupCount; ++g) {
            order[g] = {items_[members_[groupStart_[g + 1] - 1]].date, quint32(g)};
        }
        // Newest first; equal dates keep the order of the groups' first messages.
        std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
        QList<EmailThread> threads;
        threads.reserve(qsizetype(groupCount));
        for (const auto& [date, g] : order) {
            const quint32 begin = groupStart_[g];
            const quint32 end = groupStart_[g + 1];
            QList<mail::MessagePtr> sorted;
            sorted.reserve(qsizetype(end - begin));
            for (quint32 m = begin; m < end; ++m) {
                sorted.append(*items_[members_[m]].message);
            }
            const Item& oldest = items_[members_[begin]];
            const Item& newest = items_[members_[end - 1]];
            QString id;
            if (!bySubject_) {
                id = QStringLiteral("people:") + peopleText(people_[std::size_t(oldest.people)]);
            } else if (oldest.keyText.data() == oldest.facts->keyId.constData()) {
                id = oldest.facts->keyIdText;
            } else {
                id = QString::fromUtf8(oldest.keyText.data(), qsizetype(oldest.keyText.size()));
            }
            threads.append(
                EmailThread(std::move(id),
                            newest.facts->subject.isEmpty() ? noSubject() : newest.facts->subject,
                            std::move(sorted), participantsOf(g), subjectsOf(g)));
        }
        return threads;
    }

    const QList<mail::MessagePtr>& input_;
    const bool bySubject_;
    const AccountIdFunction& accountIdOf_;
    CanonicalForms canonical_;
    QList<std::pair<quint64, QString>> ownSet_;
    std::vector<std::shared_ptr<const ThreadFacts>> factsHeld_;
    std::vector<Item> items_;
    std::vector<bool> own_;           // per address of each item, from Item::firstOwn
    std::vector<QStringView> picked_; // lower-case texts of the participant keys
    std::vector<PeopleKey> people_;
    std::vector<QString> unknownKeys_;
    std::vector<bool> peopleMayHoldNul_;
    std::vector<QByteArray> fallbackKeys_; // message keys not kept on the records
    std::vector<int> parent_;              // the forest of subject grouping
    std::vector<quint32> groupStart_;
    std::vector<quint32> members_;
    std::vector<StoredAddress> stored_; // scratch state of participantsOf
};

} // namespace

QList<EmailThread> buildThreads(const QList<mail::MessagePtr>& messages,
                                ConversationGrouping grouping, const AccountIdFunction& accountIdOf,
                                const QStringList& ownAddresses,
                                const MailboxAddressSettings& settings) {
    return Build(messages, grouping, accountIdOf, ownAddresses, settings).run();
}

QList<EmailThread> buildThreads(const QList<mail::MessagePtr>& messages,
                                ConversationGrouping grouping, const QStringList& ownAddresses) {
    return buildThreads(messages, grouping, accountIdFromOwner, ownAddresses);
}

} // namespace wrenlow::app
