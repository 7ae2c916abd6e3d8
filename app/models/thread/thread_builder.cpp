#include "app/models/thread/thread_builder.h"

#include <QHash>
#include <QSet>
#include <QVarLengthArray>
#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

// The thread list is rebuilt on every publication over every loaded message, so this file
// keeps one pass per step and computes each per-message value once: addresses are looked up
// once per distinct e-mail text, ids and links are handled as bytes, and the group maps are
// keyed by small integers wherever a text has already been interned.

namespace wrenlow::app {

namespace {

const QString& noSubject() {
    static const QString text = QStringLiteral("(no subject)");
    return text;
}

bool isAsciiSpace(char c) {
    // QChar::isSpace restricted to ASCII.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// normalizeMessageId on the raw bytes, as UTF-8 bytes. Pure ASCII (nearly every id) avoids
// the detour through QString.
std::optional<QByteArray> canonicalIdBytes(QByteArrayView raw) {
    for (const char c : raw) {
        if (uchar(c) >= 0x80) {
            const auto id = normalizeMessageId(QString::fromUtf8(raw));
            return id ? std::optional<QByteArray>(id->toUtf8()) : std::nullopt;
        }
    }
    // "<" + the text without blanks, lower case + ">", written in place.
    QByteArray out(raw.size() + 2, Qt::Uninitialized);
    char* const data = out.data();
    qsizetype length = 0;
    data[length++] = '<';
    for (const char c : raw) {
        if (!isAsciiSpace(c)) {
            data[length++] = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
        }
    }
    qsizetype begin = 1; // the compact text is data[begin, end)
    qsizetype end = length;
    if (end - begin > 1 && data[begin] == '<' && data[end - 1] == '>') {
        ++begin;
        --end;
    }
    if (end <= begin) {
        return std::nullopt;
    }
    if (begin == 2) { // "<<id>": the brackets of the id itself are kept
        out.resize(length);
        out.remove(0, 1);
        return out;
    }
    data[length++] = '>';
    out.resize(length);
    return out;
}

// Per distinct e-mail text: its lower case, whether it is one of the user's addresses, and
// numbers for its canonical form and its lower case (equal numbers mean equal texts).
struct AddressInfo {
    QString lower;
    int canonicalId = 0;
    int lowerId = 0;
    bool own = false;
};

class AddressTable {
public:
    AddressTable(const MailboxAddressSettings& settings, const QStringList& ownAddresses)
        : settings_(settings) {
        for (const QString& address : ownAddresses) {
            own_.insert(canonicalMailboxAddress(address, settings_));
        }
    }

    int infoOf(const QString& email) {
        const auto found = byEmail_.constFind(email);
        if (found != byEmail_.constEnd()) {
            return found.value();
        }
        AddressInfo info;
        const QString canonical = canonicalMailboxAddress(email, settings_);
        info.own = own_.contains(canonical);
        info.canonicalId = intern(canonicalIds_, canonical);
        info.lower = email.toLower();
        info.lowerId = intern(lowerIds_, info.lower);
        const int index = int(infos_.size());
        infos_.push_back(std::move(info));
        byEmail_.insert(email, index);
        return index;
    }

    const AddressInfo& at(int index) const { return infos_[std::size_t(index)]; }
    int canonicalCount() const { return int(canonicalIds_.size()); }
    int lowerCount() const { return int(lowerIds_.size()); }

private:
    static int intern(QHash<QString, int>& ids, const QString& text) {
        const auto found = ids.constFind(text);
        if (found != ids.constEnd()) {
            return found.value();
        }
        const int id = int(ids.size());
        ids.insert(text, id);
        return id;
    }

    const MailboxAddressSettings& settings_;
    QSet<QString> own_;
    QHash<QString, int> byEmail_;
    QHash<QString, int> canonicalIds_;
    QHash<QString, int> lowerIds_;
    std::vector<AddressInfo> infos_;
};

// One address of one message: the record and its entry in the address table.
struct AddressRef {
    const mail::MailAddress* address;
    int info;
};

// What the builder needs of a record's headers. It depends on nothing but the headers, so it
// is computed once per record and kept on it: a thread list is rebuilt far more often than
// records arrive.
struct ThreadFacts final : mail::MimeMessage::DerivedValues {
    std::optional<QByteArray> canonicalId;
    QByteArray keyId; // the Message-ID as written (header, else envelope), trimmed; may be empty
    QByteArray links; // References + " " + In-Reply-To
    QString subject;  // normalised
    qint64 date = 0;  // ms since the epoch; 0 when missing
    // The address lists stay referenced here so that the AddressRef pointers stay valid.
    QList<mail::MailAddress> from, to, cc;
};

std::shared_ptr<const ThreadFacts> computeFacts(const mail::MimeMessage& message) {
    auto facts = std::make_shared<ThreadFacts>();
    const std::optional<QByteArray> header = message.rawHeader("Message-ID");
    const mail::MailEnvelope* envelope = message.envelope();
    if (header) {
        facts->canonicalId = canonicalIdBytes(*header);
    }
    if (!facts->canonicalId && envelope != nullptr && !envelope->messageId.isNull()) {
        facts->canonicalId = canonicalIdBytes(envelope->messageId);
    }
    // A Message-ID header that is present but blank identifies nothing: keying on it would
    // put every such message into one conversation.
    facts->keyId = header ? header->trimmed()
                          : (envelope != nullptr ? envelope->messageId.trimmed() : QByteArray());
    const QByteArray references = message.references();
    const QByteArray inReplyTo = message.inReplyTo();
    facts->links.reserve(references.size() + 1 + inReplyTo.size());
    facts->links.append(references).append(' ').append(inReplyTo);
    facts->subject = normalizeSubject(message.subject());
    if (const auto date = message.date()) {
        facts->date = date->toMSecsSinceEpoch();
    }
    facts->from = message.from();
    facts->to = message.to();
    facts->cc = message.cc();
    return facts;
}

std::shared_ptr<const ThreadFacts> factsOf(const mail::MimeMessage& message) {
    if (auto kept = std::dynamic_pointer_cast<const ThreadFacts>(message.derivedValues())) {
        return kept;
    }
    auto facts = computeFacts(message);
    message.setDerivedValues(facts);
    return facts;
}

// Everything buildThreads needs of one record in one build.
struct Item {
    const mail::MessagePtr* message = nullptr;
    std::shared_ptr<const ThreadFacts> facts;
    std::size_t firstAddress = 0;
    std::size_t addressCount = 0;
    QByteArray key;    // message key (subject grouping)
    quint64 order = 0; // UID, else sequence number, else 0
    int people = 0;    // interned participant key
};

// A hash table from byte strings to consecutive numbers; the bytes must outlive the table.
class ByteInterner {
public:
    explicit ByteInterner(std::size_t expected) {
        std::size_t capacity = 16;
        while (capacity < expected * 2) {
            capacity *= 2;
        }
        slots_.assign(capacity, Slot{});
    }

    int intern(std::string_view text) {
        if ((count_ + 1) * 2 > slots_.size()) {
            grow();
        }
        const std::size_t hash = std::hash<std::string_view>()(text);
        std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.id < 0) {
                slot = Slot{text, hash, int(count_)};
                return int(count_++);
            }
            if (slot.hash == hash && slot.text == text) {
                return slot.id;
            }
        }
    }

private:
    struct Slot {
        std::string_view text;
        std::size_t hash = 0;
        int id = -1;
    };

    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.id < 0) {
                continue;
            }
            std::size_t i = slot.hash & mask;
            while (slots_[i].id >= 0) {
                i = (i + 1) & mask;
            }
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

std::string_view bytesView(const QByteArray& bytes) {
    return std::string_view(bytes.constData(), std::size_t(bytes.size()));
}

// Union-find over numbers, with path compression. Uniting makes the root of `a` the parent
// of the root of `b`.
class Forest {
public:
    int add() {
        parent_.push_back(int(parent_.size()));
        return parent_.back();
    }
    void ensure(int id) {
        while (int(parent_.size()) <= id) {
            add();
        }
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
    void unite(int a, int b) {
        const int rootA = find(a);
        const int rootB = find(b);
        if (rootA != rootB) {
            parent_[std::size_t(rootB)] = rootA;
        }
    }
    void reserve(std::size_t n) { parent_.reserve(n); }

private:
    std::vector<int> parent_;
};

QByteArray messageKeyOf(const mail::MimeMessage& message, const ThreadFacts& facts) {
    if (!facts.keyId.isEmpty()) {
        return facts.keyId;
    }
    if (const auto sequence = message.sequenceId()) {
        return QByteArrayLiteral("seq:") + QByteArray::number(*sequence);
    }
    if (const auto global = message.globalId()) {
        return QByteArray::number(*global);
    }
    return objectIdentityNumber(message).toLatin1();
}

// Every "<…>" token of the link text, in order.
template <typename F> void forEachLinkToken(const QByteArray& text, F&& visit) {
    qsizetype pos = 0;
    while (true) {
        const qsizetype open = text.indexOf('<', pos);
        if (open < 0) {
            return;
        }
        const qsizetype close = text.indexOf('>', open + 1);
        if (close < 0) {
            return;
        }
        if (close == open + 1) {
            pos = open + 1; // "<>" holds no id
            continue;
        }
        visit(std::string_view(text.constData() + open, std::size_t(close - open + 1)));
        pos = close + 1;
    }
}

// The participant key: the lower-cased e-mail texts of the other people (all addresses when
// there are no others), without repeats, sorted, joined by "|".
QString participantKeyOf(const Item& item, const std::vector<AddressRef>& refs,
                         const AddressTable& table) {
    if (item.addressCount == 0) {
        const mail::MimeMessage& message = **item.message;
        const auto& id = item.facts->canonicalId;
        return QStringLiteral("unknown:") +
               (id ? QString::fromUtf8(*id) : objectIdentityNumber(message));
    }
    QVarLengthArray<int, 8> picked;
    const auto begin = refs.begin() + std::ptrdiff_t(item.firstAddress);
    const auto end = begin + std::ptrdiff_t(item.addressCount);
    for (auto it = begin; it != end; ++it) {
        if (!table.at(it->info).own) {
            picked.append(it->info);
        }
    }
    if (picked.isEmpty()) {
        for (auto it = begin; it != end; ++it) {
            picked.append(it->info);
        }
    }
    if (picked.size() == 1) {
        return table.at(picked.front()).lower;
    }
    std::sort(picked.begin(), picked.end(),
              [&](int a, int b) { return table.at(a).lower < table.at(b).lower; });
    picked.erase(
        std::unique(picked.begin(), picked.end(),
                    [&](int a, int b) { return table.at(a).lowerId == table.at(b).lowerId; }),
        picked.end());
    qsizetype length = picked.size() - 1;
    for (const int info : picked) {
        length += table.at(info).lower.size();
    }
    QString key;
    key.reserve(length);
    for (qsizetype i = 0; i < picked.size(); ++i) {
        if (i > 0) {
            key.append(QLatin1Char('|'));
        }
        key.append(table.at(picked[i]).lower);
    }
    return key;
}

// Scratch state reused for every thread of one build: position of each key in the thread's
// participant list, -1 when absent.
class ParticipantCollector {
public:
    ParticipantCollector(const AddressTable& table)
        : table_(table), byCanonical_(std::size_t(table.canonicalCount()), -1),
          byLower_(std::size_t(table.lowerCount()), -1) {}

    QList<mail::MailAddress> collect(const std::vector<const Item*>& items,
                                     const std::vector<AddressRef>& refs) {
        stored_.clear();
        for (const Item* item : items) {
            for (std::size_t i = 0; i < item->addressCount; ++i) {
                const AddressRef& ref = refs[item->firstAddress + i];
                const AddressInfo& info = table_.at(ref.info);
                if (!info.own) {
                    keep(byCanonical_[std::size_t(info.canonicalId)], ref);
                }
            }
        }
        for (const AddressRef& ref : stored_) {
            byCanonical_[std::size_t(table_.at(ref.info).canonicalId)] = -1;
        }
        if (stored_.empty()) {
            for (const Item* item : items) {
                for (std::size_t i = 0; i < item->addressCount; ++i) {
                    const AddressRef& ref = refs[item->firstAddress + i];
                    keep(byLower_[std::size_t(table_.at(ref.info).lowerId)], ref);
                }
            }
            for (const AddressRef& ref : stored_) {
                byLower_[std::size_t(table_.at(ref.info).lowerId)] = -1;
            }
        }
        std::stable_sort(stored_.begin(), stored_.end(),
                         [this](const AddressRef& a, const AddressRef& b) {
                             return table_.at(a.info).lower < table_.at(b.info).lower;
                         });
        QList<mail::MailAddress> result;
        result.reserve(qsizetype(stored_.size()));
        for (const AddressRef& ref : stored_) {
            result.append(*ref.address);
        }
        return result;
    }

private:
    // A later record replaces the stored one for the same key; the key keeps its position.
    void keep(int& position, const AddressRef& ref) {
        if (position >= 0) {
            stored_[std::size_t(position)] = ref;
        } else {
            position = int(stored_.size());
            stored_.push_back(ref);
        }
    }

    const AddressTable& table_;
    std::vector<int> byCanonical_;
    std::vector<int> byLower_;
    std::vector<AddressRef> stored_;
};

// The distinct subjects in message order, compared case-insensitively (lower case), the first
// spelling kept.
QStringList subjectsOf(const std::vector<const Item*>& items) {
    QStringList subjects;
    if (items.size() == 1) {
        subjects.append(items.front()->facts->subject.isEmpty() ? noSubject()
                                                                : items.front()->facts->subject);
        return subjects;
    }
    QVarLengthArray<QString, 4> folded;
    for (const Item* item : items) {
        const QString& subject =
            item->facts->subject.isEmpty() ? noSubject() : item->facts->subject;
        if (subjects.contains(subject)) {
            continue; // same spelling, so same lower case
        }
        const QString lower = subject.toLower();
        if (std::find(folded.begin(), folded.end(), lower) == folded.end()) {
            folded.append(lower);
            subjects.append(subject);
        }
    }
    return subjects;
}

} // namespace

QList<EmailThread> buildThreads(const QList<mail::MessagePtr>& input, ConversationGrouping grouping,
                                const AccountIdFunction& accountIdOf,
                                const QStringList& ownAddresses,
                                const MailboxAddressSettings& settings) {
    const bool bySubject = grouping == ConversationGrouping::subject;

    // Step 1: the same message seen in several folders of one account keeps its first record
    // (as deduplicateRfcMessages), keeping each record's canonical id for later.
    std::vector<Item> items;
    items.reserve(std::size_t(input.size()));
    {
        QHash<QString, int> accountIndex;
        std::vector<QSet<QByteArray>> idsByAccount;
        QSet<const mail::MimeMessage*> seenWithoutId;
        QString lastAccount;
        int lastIndex = -1;
        for (const mail::MessagePtr& message : input) {
            if (!message) {
                continue;
            }
            Item item;
            item.message = &message;
            item.facts = factsOf(*message);
            if (item.facts->canonicalId) {
                const QString account =
                    accountIdOf ? accountIdOf(*message).value_or(QString()) : QString();
                if (lastIndex < 0 || account != lastAccount) {
                    const auto found = accountIndex.constFind(account);
                    if (found != accountIndex.constEnd()) {
                        lastIndex = found.value();
                    } else {
                        lastIndex = int(idsByAccount.size());
                        accountIndex.insert(account, lastIndex);
                        idsByAccount.emplace_back();
                        idsByAccount.back().reserve(input.size());
                    }
                    lastAccount = account;
                }
                QSet<QByteArray>& ids = idsByAccount[std::size_t(lastIndex)];
                const qsizetype before = ids.size();
                ids.insert(*item.facts->canonicalId);
                if (ids.size() == before) {
                    continue;
                }
            } else {
                const qsizetype before = seenWithoutId.size();
                seenWithoutId.insert(message.get());
                if (seenWithoutId.size() == before) {
                    continue;
                }
            }
            if (bySubject) {
                item.key = messageKeyOf(*message, *item.facts);
            }
            items.push_back(std::move(item));
        }
    }

    // Per-message values, each computed once.
    AddressTable table(settings, ownAddresses);
    std::vector<AddressRef> refs;
    refs.reserve(items.size() * 3);
    QHash<QString, int> peopleIds;
    peopleIds.reserve(qsizetype(items.size()));
    std::vector<QString> peopleKeys;
    for (Item& item : items) {
        const mail::MimeMessage& message = **item.message;
        const ThreadFacts& facts = *item.facts;
        item.firstAddress = refs.size();
        for (const QList<mail::MailAddress>* list : {&facts.from, &facts.to, &facts.cc}) {
            for (const mail::MailAddress& address : *list) {
                refs.push_back(AddressRef{&address, table.infoOf(address.email)});
            }
        }
        item.addressCount = refs.size() - item.firstAddress;
        QString key = participantKeyOf(item, refs, table);
        const auto found = peopleIds.constFind(key);
        if (found != peopleIds.constEnd()) {
            item.people = found.value();
        } else {
            item.people = int(peopleKeys.size());
            peopleIds.insert(key, item.people);
            peopleKeys.push_back(std::move(key));
        }
        if (const auto uid = message.uid()) {
            item.order = *uid;
        } else if (const auto sequence = message.sequenceId()) {
            item.order = *sequence;
        }
    }

    // Group numbers: in subject grouping the forest root of each message key, in participant
    // grouping the participant key's number.
    std::vector<int> groupKeys(items.size());
    if (bySubject) {
        ByteInterner texts(items.size() * 3);
        Forest forest;
        forest.reserve(items.size() * 3);
        std::vector<int> keyIds(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            keyIds[i] = texts.intern(bytesView(items[i].key));
            forest.ensure(keyIds[i]);
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
            forEachLinkToken(items[i].facts->links, [&](std::string_view token) {
                const int id = texts.intern(token);
                forest.ensure(id);
                forest.unite(keyIds[i], id);
            });
        }
        // Equal normalised subjects join when the participant keys are equal too.
        QHash<std::pair<QString, int>, int> firstRoots;
        firstRoots.reserve(qsizetype(items.size()));
        QHash<QString, int> firstRootsByText; // keys whose parts hold a NUL of their own
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Item& item = items[i];
            if (item.facts->subject.isEmpty()) {
                continue;
            }
            const QString& people = peopleKeys[std::size_t(item.people)];
            int* recorded = nullptr;
            const int root = forest.find(keyIds[i]);
            if (item.facts->subject.contains(QChar(0)) || people.contains(QChar(0))) {
                const QString mergeKey = item.facts->subject + QChar(0) + people;
                auto found = firstRootsByText.find(mergeKey);
                if (found == firstRootsByText.end()) {
                    firstRootsByText.insert(mergeKey, root);
                } else {
                    recorded = &found.value();
                }
            } else {
                auto found = firstRoots.find(std::pair(item.facts->subject, item.people));
                if (found == firstRoots.end()) {
                    firstRoots.insert(std::pair(item.facts->subject, item.people), root);
                } else {
                    recorded = &found.value();
                }
            }
            if (recorded != nullptr) {
                forest.unite(*recorded, root);
            }
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
            groupKeys[i] = forest.find(keyIds[i]);
        }
    } else {
        for (std::size_t i = 0; i < items.size(); ++i) {
            groupKeys[i] = items[i].people;
        }
    }

    // Groups in the order of their first message; group numbers are dense (< items + links).
    std::vector<std::vector<const Item*>> groups;
    {
        const int maxKey =
            groupKeys.empty() ? 0 : *std::max_element(groupKeys.begin(), groupKeys.end()) + 1;
        std::vector<int> groupOf(std::size_t(maxKey), -1);
        for (std::size_t i = 0; i < items.size(); ++i) {
            int& index = groupOf[std::size_t(groupKeys[i])];
            if (index < 0) {
                index = int(groups.size());
                groups.emplace_back();
            }
            groups[std::size_t(index)].push_back(&items[i]);
        }
    }

    ParticipantCollector participants(table);
    std::vector<std::pair<qint64, EmailThread>> built;
    built.reserve(groups.size());
    for (std::vector<const Item*>& group : groups) {
        std::stable_sort(group.begin(), group.end(), [](const Item* a, const Item* b) {
            return a->facts->date != b->facts->date ? a->facts->date < b->facts->date
                                                    : a->order < b->order;
        });
        QList<mail::MessagePtr> sorted;
        sorted.reserve(qsizetype(group.size()));
        for (const Item* item : group) {
            sorted.append(*item->message);
        }
        const Item& newest = *group.back();
        QString id =
            bySubject ? QString::fromUtf8(group.front()->key)
                      : QStringLiteral("people:") + peopleKeys[std::size_t(group.front()->people)];
        built.emplace_back(
            newest.facts->date,
            EmailThread(std::move(id),
                        newest.facts->subject.isEmpty() ? noSubject() : newest.facts->subject,
                        std::move(sorted), participants.collect(group, refs), subjectsOf(group)));
    }
    std::vector<std::size_t> order(built.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return built[a].first > built[b].first; });

    QList<EmailThread> threads;
    threads.reserve(qsizetype(built.size()));
    for (const std::size_t index : order) {
        threads.append(std::move(built[index].second));
    }
    return threads;
}

QList<EmailThread> buildThreads(const QList<mail::MessagePtr>& messages,
                                ConversationGrouping grouping, const QStringList& ownAddresses) {
    return buildThreads(messages, grouping, accountIdFromOwner, ownAddresses);
}

} // namespace wrenlow::app
