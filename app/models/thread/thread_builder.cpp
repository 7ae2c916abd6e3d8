#include "app/models/thread/thread_builder.h"

#include "app/models/thread/conversation_people.h"
#include "app/models/thread/flat_index.h"
#include "app/models/thread/thread_facts.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <typeinfo>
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

// How many records ahead a pass asks for the memory it will need.
constexpr qsizetype kAhead = 8;

// Likewise in conversations, which hold several records each.
constexpr std::size_t kGroupsAhead = 3;

// The fields a build reads lie in the first lines of ThreadFacts.
void prefetchFacts(const void* facts) {
    if (facts != nullptr) {
        const char* bytes = static_cast<const char*>(facts);
        __builtin_prefetch(bytes);
        __builtin_prefetch(bytes + 64);
        __builtin_prefetch(bytes + 128);
        __builtin_prefetch(bytes + 192);
    }
}

// The first elements of a record's list.
template <typename T> void prefetchArray(std::span<const T> list) {
    const char* bytes = reinterpret_cast<const char*>(list.data());
    __builtin_prefetch(bytes);
    __builtin_prefetch(bytes + 64);
    __builtin_prefetch(bytes + 128);
}

// Everything buildThreads needs of one record in one build.
// The values of ThreadFacts the grouping passes read are copied here when the records are
// first visited, so that those passes read one array in order instead of every record's
// values wherever they lie.
struct Item {
    const mail::MessagePtr* message = nullptr;
    const ThreadFacts* facts = nullptr;
    qint64 date = 0;
    quint64 order = 0;       // UID, else sequence number, else 0
    quint32 firstOwn = 0;    // this record's own-address flags in Build::own_
    int people = -1;         // participant key number
    int key = -1;            // message key number (subject grouping)
    bool mayHoldNul = false; // ThreadFacts::mayHoldNul
    bool subjectHoldsNul = false;
    std::string_view keyText; // the message key's text (subject grouping)
    std::span<const ThreadAddress> addresses;
    std::span<const quint32> byLower;
    std::span<const LinkToken> tokens;
    std::string_view keyId; // ThreadFacts::keyId
    quint64 keyIdHash = 0;
    QStringView subject; // ThreadFacts::subject
    quint64 subjectHash = 0;
};

// A participant key: either the sorted lower-case texts picked from one item (a range of
// Build::picked_), or a text of its own ("unknown:…", in Build::unknownKeys_).
struct PeopleKey {
    quint32 firstPicked = 0;
    quint32 pickedCount = 0;
    int text = -1;
};

// The canonical form of an address under the build's domain settings: the kept value for the
// default domains, computed for any others.
class CanonicalForms {
public:
    explicit CanonicalForms(const MailboxAddressSettings& settings)
        : settings_(settings),
          custom_(settings.mainDomain != MailboxAddressSettings::defaults().mainDomain ||
                  settings.aliasDomain != MailboxAddressSettings::defaults().aliasDomain) {}

    // Canonical text and hash of an address, valid until the next call.
    std::pair<const QString*, quint64> of(const ThreadAddress& address) {
        if (!custom_) {
            return {&address.canonical, address.canonicalHash};
        }
        text_ = canonicalMailboxAddress(address.address->email, settings_);
        return {&text_, TextHash::of(text_)};
    }

private:
    const MailboxAddressSettings& settings_;
    bool custom_;
    QString text_;
};

struct Seen {
    int account;
    const QByteArray* id;
};

struct Merge {
    int people;
    int root;
    QStringView subject; // compared by address first: the records share their texts
};

// The working memory of a build, kept for the next build on the same thread: a thread list is
// rebuilt on every publication, and fresh memory for a large mailbox costs more in page faults
// and clearing than much of the work done in it. Holds nothing between builds but capacity.
struct Scratch {
    std::vector<Item> items;
    std::vector<Seen> seen;
    std::vector<PeopleKey> keys;
    std::vector<quint64> hashes;
    std::vector<QStringView> picked;
    std::vector<PeopleKey> people;
    std::vector<std::string_view> texts;
    std::vector<int> parent;
    std::vector<Merge> merges;
    std::vector<int> groupKeys;
    std::vector<int> groupOf;
    std::vector<int> itemGroup;
    std::vector<quint32> groupStart;
    std::vector<quint32> members;
    std::vector<quint32> fill;
    std::vector<std::pair<qint64, quint32>> order;
    FlatIndex::Storage seenIds;
    FlatIndex::Storage peopleIndex;
    FlatIndex::Storage interned;
    FlatIndex::Storage mergeIndex;

    void clear() {
        items.clear();
        seen.clear();
        keys.clear();
        hashes.clear();
        picked.clear();
        people.clear();
        texts.clear();
        parent.clear();
        merges.clear();
        groupKeys.clear();
        groupOf.clear();
        itemGroup.clear();
        groupStart.clear();
        members.clear();
        fill.clear();
        order.clear();
    }
};

// The calling thread's Scratch for the time of one build (a fresh one if a build on this
// thread already holds it).
class ScratchLease {
public:
    ScratchLease() : scratch_(kept_ ? std::move(kept_) : std::make_unique<Scratch>()) {}
    ~ScratchLease() {
        scratch_->clear();
        kept_ = std::move(scratch_);
    }
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;

    Scratch& scratch() { return *scratch_; }

private:
    static thread_local std::unique_ptr<Scratch> kept_;
    std::unique_ptr<Scratch> scratch_;
};

thread_local std::unique_ptr<Scratch> ScratchLease::kept_;

class Build {
public:
    Build(const QList<mail::MessagePtr>& input, ConversationGrouping grouping,
          const AccountIdFunction& accountIdOf, const QStringList& ownAddresses,
          const MailboxAddressSettings& settings)
        : input_(input), bySubject_(grouping == ConversationGrouping::subject),
          accountIdOf_(accountIdOf), canonical_(settings),
          conversationPeople_(std::make_shared<const ConversationPeople>(ownAddresses, settings)) {}

    QList<EmailThread> run() {
        collectItems();
        computePeople();
        const std::vector<int>& groupKeys = bySubject_ ? subjectGroups() : participantGroups();
        formGroups(groupKeys);
        return buildThreadList();
    }

private:
    // Step 1: the same message seen in several folders of one account keeps its first record
    // (as deduplicateRfcMessages).
    void collectItems() {
        items_.reserve(std::size_t(input_.size()));
        QHash<QString, int> accountIndex;
        QString lastAccount;
        int lastIndex = -1;
        std::vector<Seen>& seen = scratch_.seen;
        seen.reserve(std::size_t(input_.size()));
        FlatIndex seenIds(std::size_t(input_.size()), scratch_.seenIds);
        QSet<const mail::MimeMessage*> seenWithoutId;
        const qsizetype count = input_.size();
        const mail::MessagePtr* messages = input_.constData();
        for (qsizetype n = 0; n < count; ++n) {
            // The records, and the values kept on them, lie all over memory: ask for them a
            // few records ahead (the record first, then what it points to).
            if (n + 2 * kAhead < count && messages[n + 2 * kAhead]) {
                __builtin_prefetch(messages[n + 2 * kAhead].get());
            }
            if (n + kAhead < count && messages[n + kAhead]) {
                prefetchFacts(messages[n + kAhead]->derivedValuesView());
            }
            if (n + kAhead / 2 < count && messages[n + kAhead / 2]) {
                const auto* ahead = messages[n + kAhead / 2]->derivedValuesView();
                if (ahead && typeid(*ahead) == typeid(ThreadFacts)) {
                    seenIds.prefetch(static_cast<const ThreadFacts*>(ahead)->canonicalIdHash ^
                                     mixHash(quint64(lastIndex)));
                }
            }
            const mail::MessagePtr& message = messages[n];
            if (!message) {
                continue;
            }
            const ThreadFacts* facts = &ThreadFacts::kept(*message);
            if (facts->canonicalId) {
                const QString account =
                    accountIdOf_ ? accountIdOf_(*message).value_or(QString()) : QString();
                // Records of one account share their account text: a pointer compare
                // settles nearly every record.
                if (lastIndex < 0 ||
                    (account.constData() != lastAccount.constData() && account != lastAccount)) {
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
            item.facts = facts;
            item.date = facts->date;
            item.mayHoldNul = facts->mayHoldNul;
            item.subjectHoldsNul = facts->subjectHoldsNul;
            item.addresses = facts->addresses;
            item.byLower = facts->byLower;
            item.tokens = facts->tokens;
            item.keyId = bytesView(facts->keyId);
            item.keyIdHash = facts->keyIdHash;
            item.subject = facts->subject;
            item.subjectHash = facts->subjectHash;
            if (const auto uid = message->uid()) {
                item.order = *uid;
            } else if (const auto sequence = message->sequenceId()) {
                item.order = *sequence;
            }
            items_.push_back(item);
            addressCount_ += facts->addresses.size();
            tokenCount_ += facts->tokens.size();
        }
    }

    // The participant key of every item: the lower-case e-mail texts of the other people (all
    // addresses when there are no others), without repeats, sorted, joined by "|".
    void computePeople() {
        own_.reserve(addressCount_);
        picked_.reserve(addressCount_);
        // First every item's key and its hash, reading the records' values in input order...
        std::vector<PeopleKey>& keys = scratch_.keys;
        keys.resize(items_.size());
        std::vector<quint64>& hashes = scratch_.hashes;
        hashes.resize(items_.size());
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (i + kAhead < items_.size()) {
                const Item& ahead = items_[i + kAhead];
                prefetchArray(ahead.addresses);
                prefetchArray(ahead.byLower);
            }
            Item& item = items_[i];
            item.firstOwn = quint32(own_.size());
            bool anyOther = false;
            for (const ThreadAddress& address : item.addresses) {
                const auto [canonical, hash] = canonical_.of(address);
                const bool own =
                    conversationPeople_->hasOwn() && conversationPeople_->isOwn(*canonical, hash);
                own_.push_back(own);
                anyOther = anyOther || !own;
            }
            const auto firstPicked = quint32(picked_.size());
            quint64 hash = 0;
            bool first = true;
            for (const quint32 a : item.byLower) {
                if (anyOther && own_[item.firstOwn + a]) {
                    continue;
                }
                const ThreadAddress& address = item.addresses[a];
                picked_.push_back(QStringView(address.lower));
                hash = first ? address.lowerHash
                             : TextHash::join(hash, u'|', address.lowerHash, address.lowerPower);
                first = false;
            }
            PeopleKey key{firstPicked, quint32(picked_.size()) - firstPicked, -1};
            if (key.pickedCount == 0) {
                const auto& id = item.facts->canonicalId;
                unknownKeys_.push_back(
                    QStringLiteral("unknown:") +
                    (id ? QString::fromUtf8(*id) : objectIdentityNumber(**item.message)));
                key.text = int(unknownKeys_.size()) - 1;
                hash = TextHash::of(unknownKeys_.back());
            }
            keys[i] = key;
            hashes[i] = hash;
        }
        // ...then the distinct keys, with the table's slots asked for a few items ahead.
        people_.reserve(items_.size() / 2);
        FlatIndex index(items_.size() / 2, scratch_.peopleIndex);
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (i + kAhead < items_.size()) {
                index.prefetch(hashes[i + kAhead]);
            }
            const int found = index.findOrInsert(hashes[i], int(people_.size()), [&](int other) {
                return samePeople(people_[std::size_t(other)], keys[i]);
            });
            Item& item = items_[i];
            if (found >= 0) {
                item.people = found;
            } else {
                item.people = int(people_.size());
                peopleMayHoldNul_.push_back(item.mayHoldNul);
                people_.push_back(keys[i]);
            }
        }
    }

    QString peopleText(const PeopleKey& key, QStringView prefix = {}) const {
        if (key.text >= 0) {
            return prefix.isEmpty() ? unknownKeys_[std::size_t(key.text)]
                                    : prefix.toString() + unknownKeys_[std::size_t(key.text)];
        }
        qsizetype length = prefix.size() + qsizetype(key.pickedCount) - 1;
        for (quint32 p = 0; p < key.pickedCount; ++p) {
            length += picked_[key.firstPicked + p].size();
        }
        QString text;
        text.reserve(length);
        text.append(prefix);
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

    const std::vector<int>& participantGroups() {
        std::vector<int>& keys = scratch_.groupKeys;
        keys.resize(items_.size());
        for (std::size_t i = 0; i < items_.size(); ++i) {
            keys[i] = items_[i].people;
        }
        return keys;
    }

    // Message key: the raw Message-ID as written, else "seq:N", else the global id, else the
    // object number.
    std::string_view messageKey(Item& item) {
        if (!item.keyId.empty()) {
            return item.keyId;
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
    const std::vector<int>& subjectGroups() {
        const std::size_t tokenCount = tokenCount_;
        std::vector<std::string_view>& texts = scratch_.texts;
        texts.reserve(items_.size() + tokenCount);
        FlatIndex interned(items_.size() + tokenCount / 4, scratch_.interned);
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
        // The records' values and the table's slots are asked for a few items ahead (the
        // slot with the kept hash of the Message-ID; a fallback key is not known that early).
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (i + kAhead < items_.size()) {
                interned.prefetch(items_[i + kAhead].keyIdHash);
            }
            Item& item = items_[i];
            const std::string_view key = messageKey(item);
            item.keyText = key;
            item.key =
                intern(key, key.data() == item.keyId.data() ? item.keyIdHash : bytesHash(key));
        }
        // Links: the slots for the kept hashes of an item's links are asked for a few items
        // ahead, once the item's list of links has arrived.
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (i + kAhead < items_.size()) {
                prefetchArray(items_[i + kAhead].tokens);
            }
            if (i + kAhead / 2 < items_.size()) {
                for (const LinkToken& token : items_[i + kAhead / 2].tokens) {
                    interned.prefetch(token.hash);
                }
            }
            const Item& item = items_[i];
            for (const LinkToken& token : item.tokens) {
                unite(item.key, intern(bytesView(token.text), token.hash));
            }
        }
        std::vector<Merge>& merges = scratch_.merges;
        merges.reserve(items_.size());
        FlatIndex mergeIndex(items_.size(), scratch_.mergeIndex);
        QHash<QString, int> mergesByText; // keys whose parts hold a NUL of their own
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (i + kAhead < items_.size()) {
                const Item& ahead = items_[i + kAhead];
                mergeIndex.prefetch(ahead.subjectHash ^ mixHash(quint64(ahead.people)));
            }
            const Item& item = items_[i];
            const QStringView subject = item.subject;
            if (subject.isEmpty()) {
                continue;
            }
            const int root = find(item.key);
            int recorded = -1;
            const bool subjectHoldsNul = item.subjectHoldsNul;
            if (peopleMayHoldNul_[std::size_t(item.people)] || subjectHoldsNul) {
                const QString people = peopleText(people_[std::size_t(item.people)]);
                if (subjectHoldsNul || people.contains(QChar(0))) {
                    const QString mergeKey = item.facts->subject + QChar(0) + people;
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
                item.subjectHash ^ mixHash(quint64(item.people)), int(merges.size()),
                [&](int other) {
                    const Merge& first = merges[std::size_t(other)];
                    return first.people == item.people && sameText(first.subject, subject);
                });
            if (found >= 0) {
                recorded = merges[std::size_t(found)].root;
            } else {
                merges.push_back(Merge{item.people, root, subject});
            }
            if (recorded >= 0) {
                unite(recorded, root);
            }
        }
        std::vector<int>& keys = scratch_.groupKeys;
        keys.resize(items_.size());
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
        std::vector<int>& groupOf = scratch_.groupOf;
        groupOf.assign(std::size_t(maxKey), -1);
        std::vector<int>& itemGroup = scratch_.itemGroup;
        itemGroup.resize(items_.size());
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
        std::vector<quint32>& fill = scratch_.fill;
        fill.assign(groupStart_.begin(), groupStart_.end() - 1);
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

    // The distinct subjects in message order, compared by their lower case, the first
    // spelling kept; "(no subject)" stands for an empty one.
    QStringList subjectsOf(std::size_t group) {
        const quint32 begin = groupStart_[group];
        const quint32 end = groupStart_[group + 1];
        std::vector<const ThreadFacts*>& kept = keptSubjects_;
        kept.clear();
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
            }
        }
        if (kept.size() == 1) {
            return kept.front()->subjects; // most conversations keep one subject
        }
        QStringList subjects;
        subjects.reserve(qsizetype(kept.size()));
        for (const ThreadFacts* facts : kept) {
            subjects.append(facts->subject.isEmpty() ? noSubject() : facts->subject);
        }
        return subjects;
    }

    QList<EmailThread> buildThreadList() {
        const std::size_t groupCount = groupStart_.size() - 1;
        std::vector<std::pair<qint64, quint32>>& order = scratch_.order;
        order.resize(groupCount);
        for (std::size_t g = 0; g < groupCount; ++g) {
            order[g] = {items_[members_[groupStart_[g + 1] - 1]].date, quint32(g)};
        }
        // Newest first; equal dates keep the order of the groups' first messages.
        std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
        QList<EmailThread> threads;
        threads.reserve(qsizetype(groupCount));
        // The members of a conversation lie anywhere in memory; they are asked for in three
        // steps a few conversations ahead: the item, then the record pointer and the kept
        // values, then the record's reference count (copying the pointer writes it).
        const auto ahead = [&](std::size_t k, int step) {
            if (k >= order.size()) {
                return;
            }
            const quint32 g = order[k].second;
            for (quint32 m = groupStart_[g]; m < groupStart_[g + 1]; ++m) {
                const Item& item = items_[members_[m]];
                if (step == 0) {
                    __builtin_prefetch(&item);
                } else if (step == 1) {
                    __builtin_prefetch(item.message);
                    prefetchFacts(item.facts);
                } else {
                    __builtin_prefetch(reinterpret_cast<const char*>(item.message->get()) - 8);
                }
            }
        };
        for (std::size_t k = 0; k < order.size(); ++k) {
            ahead(k + 3 * kGroupsAhead, 0);
            ahead(k + 2 * kGroupsAhead, 1);
            ahead(k + kGroupsAhead, 2);
            const quint32 g = order[k].second;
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
                id = peopleText(people_[std::size_t(oldest.people)], u"people:");
            } else if (oldest.keyText.data() == oldest.facts->keyId.constData()) {
                id = oldest.facts->keyIdText;
            } else {
                id = QString::fromUtf8(oldest.keyText.data(), qsizetype(oldest.keyText.size()));
            }
            threads.append(
                EmailThread(std::move(id),
                            newest.facts->subject.isEmpty() ? noSubject() : newest.facts->subject,
                            std::move(sorted), EmailThread::ParticipantsFrom(conversationPeople_),
                            subjectsOf(g)));
        }
        return threads;
    }

    const QList<mail::MessagePtr>& input_;
    const bool bySubject_;
    const AccountIdFunction& accountIdOf_;
    CanonicalForms canonical_;
    const std::shared_ptr<const ConversationPeople> conversationPeople_;
    ScratchLease lease_;
    Scratch& scratch_ = lease_.scratch();
    std::vector<Item>& items_ = scratch_.items;
    std::size_t addressCount_ = 0; // of all items
    std::size_t tokenCount_ = 0;   // of all items
    std::vector<bool> own_;        // per address of each item, from Item::firstOwn
    std::vector<QStringView>& picked_ = scratch_.picked; // lower-case texts of people keys
    std::vector<PeopleKey>& people_ = scratch_.people;
    std::vector<QString> unknownKeys_;
    std::vector<bool> peopleMayHoldNul_;
    std::vector<QByteArray> fallbackKeys_;       // message keys not kept on the records
    std::vector<int>& parent_ = scratch_.parent; // the forest of subject grouping
    std::vector<quint32>& groupStart_ = scratch_.groupStart;
    std::vector<quint32>& members_ = scratch_.members;
    std::vector<const ThreadFacts*> keptSubjects_; // scratch state of subjectsOf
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
