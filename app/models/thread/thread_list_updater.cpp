#include "app/models/thread/thread_list_updater.h"

#include "app/models/thread/conversation_people.h"
#include "app/models/thread/message_identity.h"
#include "app/models/thread/thread_builder.h"

#include <algorithm>

namespace wrenlow::app {

namespace {

// More new records than this in one step are grouped with all the others.
constexpr qsizetype kMostAdded = 512;

// Where the first record of each conversation lies in `messages`.
std::vector<qsizetype> firstPositions(const QList<mail::MessagePtr>& messages,
                                      const std::vector<const EmailThread*>& threads) {
    QHash<const mail::MimeMessage*, std::size_t> threadOf;
    for (std::size_t t = 0; t < threads.size(); ++t) {
        for (const mail::MessagePtr& message : threads[t]->messages()) {
            threadOf.insert(message.get(), t);
        }
    }
    std::vector<qsizetype> first(threads.size(), messages.size());
    for (qsizetype j = 0; j < messages.size(); ++j) {
        const auto found = threadOf.constFind(messages[j].get());
        if (found != threadOf.cend()) {
            qsizetype& at = first[*found];
            at = std::min(at, j);
        }
    }
    return first;
}

qint64 newestDate(const EmailThread& thread) {
    return ThreadFacts::kept(*thread.latest()).date;
}

quint64 orderOf(const mail::MimeMessage& message) {
    if (const auto uid = message.uid()) {
        return *uid;
    }
    if (const auto sequence = message.sequenceId()) {
        return *sequence;
    }
    return 0;
}

} // namespace

QList<EmailThread> ThreadListUpdater::update(const QList<mail::MessagePtr>& messages,
                                             ConversationGrouping grouping,
                                             const QStringList& ownAddresses) {
    lastIncremental_ = false;
    if (!valid_ || grouping != grouping_ || ownAddresses != own_) {
        return rebuild(messages, grouping, ownAddresses);
    }
    // The earlier records, in their order and with their header values, with new ones among
    // them.
    std::vector<qsizetype> added;
    qsizetype i = 0;
    const qsizetype oldCount = input_.size();
    for (qsizetype j = 0; j < messages.size(); ++j) {
        const mail::MimeMessage* message = messages[j].get();
        if (i < oldCount && message == input_[i].get()) {
            // Headers replaced, or a new UID (the order within a conversation).
            if (message != nullptr &&
                (message->derivedValuesView() != facts_[std::size_t(i)].get() ||
                 orderOf(*message) != orders_[std::size_t(i)])) {
                return rebuild(messages, grouping, ownAddresses);
            }
            ++i;
        } else {
            added.push_back(j);
            if (qsizetype(added.size()) > kMostAdded) {
                return rebuild(messages, grouping, ownAddresses);
            }
        }
    }
    if (i != oldCount) {
        return rebuild(messages, grouping, ownAddresses);
    }
    if (added.empty()) {
        lastIncremental_ = true;
        return threads_;
    }
    if (!addTo(messages, added)) {
        return rebuild(messages, grouping, ownAddresses);
    }
    lastIncremental_ = true;
    return threads_;
}

QList<EmailThread> ThreadListUpdater::rebuild(const QList<mail::MessagePtr>& messages,
                                              ConversationGrouping grouping,
                                              const QStringList& ownAddresses) {
    threads_ = buildThreads(messages, grouping, ownAddresses);
    grouping_ = grouping;
    own_ = ownAddresses;
    people_ = std::make_shared<const ConversationPeople>(ownAddresses,
                                                         MailboxAddressSettings::defaults());
    input_ = messages;
    facts_.clear();
    facts_.reserve(std::size_t(messages.size()));
    orders_.clear();
    orders_.reserve(std::size_t(messages.size()));
    for (const mail::MessagePtr& message : messages) {
        facts_.push_back(message ? ThreadFacts::of(*message) : nullptr);
        orders_.push_back(message ? orderOf(*message) : 0);
    }
    // The link index is made when the first new record arrives.
    indexed_ = false;
    nodes_.clear();
    parent_.clear();
    identities_.clear();
    rootOf_.clear();
    valid_ = true;
    return threads_;
}

bool ThreadListUpdater::keysOf(const mail::MimeMessage& message, const ThreadFacts& facts,
                               QStringList& links, QString& identity) const {
    links.clear();
    const std::optional<QString> account = accountIdFromOwner(message);
    if (facts.canonicalId) {
        identity = QLatin1Char('I') + account.value_or(QString()) + QChar(0) +
                   QString::fromLatin1(*facts.canonicalId);
    } else {
        identity = QLatin1Char('R') + QString::number(quintptr(&message));
    }
    if (facts.mayHoldNul || facts.subjectHoldsNul) {
        return false;
    }
    // The participant key as the builder makes it: the other people's lower-case texts, sorted
    // and joined by "|" (everybody when there is nobody else).
    bool anyOther = false;
    std::vector<bool> own;
    own.reserve(facts.addresses.size());
    for (const ThreadAddress& address : facts.addresses) {
        const bool isOwn =
            people_->hasOwn() && people_->isOwn(address.canonical, address.canonicalHash);
        own.push_back(isOwn);
        anyOther = anyOther || !isOwn;
    }
    QString people;
    bool first = true;
    for (const quint32 a : facts.byLower) {
        if (anyOther && own[a]) {
            continue;
        }
        const QString& lower = facts.addresses[a].lower;
        // Texts that a joined key would not tell apart from others.
        if (lower.contains(QLatin1Char('|')) || lower.startsWith(QLatin1String("unknown:"))) {
            return false;
        }
        if (!first) {
            people += QLatin1Char('|');
        }
        people += lower;
        first = false;
    }
    if (first) {
        // Nobody at all: a key of the record's own (an object number when it has no id,
        // which a later look could not find again).
        if (!facts.canonicalId) {
            return false;
        }
        people = QStringLiteral("unknown:") + QString::fromUtf8(*facts.canonicalId);
    }
    if (grouping_ == ConversationGrouping::participants) {
        links.append(QLatin1Char('P') + people);
        return true;
    }
    // A record without a Message-ID goes by its sequence number or global id, which may
    // change under it.
    if (facts.keyId.isEmpty()) {
        return false;
    }
    links.append(QLatin1Char('L') + QString::fromLatin1(facts.keyId));
    for (const LinkToken& token : facts.tokens) {
        links.append(QLatin1Char('L') + QString::fromLatin1(token.text));
    }
    if (!facts.subject.isEmpty()) {
        links.append(QLatin1Char('S') + facts.subject + QChar(0) + people);
    }
    return true;
}

int ThreadListUpdater::node(const QString& key) {
    const auto found = nodes_.constFind(key);
    if (found != nodes_.cend()) {
        return *found;
    }
    const int made = int(parent_.size());
    parent_.push_back(made);
    nodes_.insert(key, made);
    return made;
}

int ThreadListUpdater::find(int id) {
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

int ThreadListUpdater::unite(int a, int b) {
    const int rootA = find(a);
    const int rootB = find(b);
    if (rootA != rootB) {
        parent_[std::size_t(rootB)] = rootA;
    }
    return rootA;
}

bool ThreadListUpdater::indexAll() {
    nodes_.clear();
    parent_.clear();
    identities_.clear();
    rootOf_.clear();
    nodes_.reserve(input_.size() * 3);
    identities_.reserve(input_.size());
    QStringList links;
    QString identity;
    for (qsizetype n = 0; n < input_.size(); ++n) {
        if (input_[n]) {
            // Every record, the dropped repeats too: a new record like them is a repeat.
            if (!keysOf(*input_[n], *facts_[std::size_t(n)], links, identity)) {
                return false;
            }
            identities_.insert(identity);
        }
    }
    rootOf_.reserve(std::size_t(threads_.size()));
    for (const EmailThread& thread : std::as_const(threads_)) {
        int root = -1;
        for (const mail::MessagePtr& message : thread.messages()) {
            keysOf(*message, ThreadFacts::kept(*message), links, identity);
            for (const QString& link : std::as_const(links)) {
                root = root < 0 ? find(node(link)) : unite(root, node(link));
            }
        }
        rootOf_.push_back(root);
    }
    indexed_ = true;
    return true;
}

bool ThreadListUpdater::addTo(const QList<mail::MessagePtr>& messages,
                              const std::vector<qsizetype>& added) {
    if (!indexed_ && !indexAll()) {
        return false;
    }
    // The new records' links, and the conversations those reach.
    QList<mail::MessagePtr> fresh;
    std::vector<QStringList> freshLinks;
    QSet<QString> freshIdentities;
    QSet<int> reached;
    QString identity;
    for (const qsizetype j : added) {
        const mail::MessagePtr& message = messages[j];
        if (!message) {
            continue;
        }
        QStringList links;
        if (!keysOf(*message, ThreadFacts::kept(*message), links, identity) ||
            identities_.contains(identity) || freshIdentities.contains(identity)) {
            return false; // a repeat keeps whichever record comes first in the whole list
        }
        freshIdentities.insert(identity);
        for (const QString& link : std::as_const(links)) {
            const auto found = nodes_.constFind(link);
            if (found != nodes_.cend()) {
                reached.insert(find(*found));
            }
        }
        fresh.append(message);
        freshLinks.push_back(std::move(links));
    }
    // The reached conversations' records first (each in its order, which is the input order
    // but for records with equal dates and numbers), then the new ones in input order.
    QList<mail::MessagePtr> local;
    std::vector<qsizetype> reachedAt;
    for (qsizetype t = 0; t < threads_.size() && !reached.isEmpty(); ++t) {
        if (reached.contains(find(rootOf_[std::size_t(t)]))) {
            reachedAt.push_back(t);
            local += threads_[t].messages();
        }
    }
    local += fresh;
    const QList<EmailThread> joined = buildThreads(local, grouping_, own_);
    QHash<const mail::MimeMessage*, int> joinedOf;
    for (qsizetype g = 0; g < joined.size(); ++g) {
        const QList<mail::MessagePtr>& list = joined[g].messages();
        for (qsizetype m = 0; m < list.size(); ++m) {
            joinedOf.insert(list[m].get(), int(g));
            // Equal dates and numbers leave the order to the input, which is not known here.
            if (m > 0) {
                const ThreadFacts& a = ThreadFacts::kept(*list[m - 1]);
                const ThreadFacts& b = ThreadFacts::kept(*list[m]);
                if (a.date == b.date && orderOf(*list[m - 1]) == orderOf(*list[m])) {
                    return false;
                }
            }
        }
    }
    // The links of each new conversation under one root.
    std::vector<int> joinedRoot(std::size_t(joined.size()), -1);
    auto join = [&](int g, int id) {
        int& root = joinedRoot[std::size_t(g)];
        root = root < 0 ? find(id) : unite(root, id);
    };
    for (const qsizetype t : reachedAt) {
        join(joinedOf.value(threads_[t].messages().constFirst().get()), rootOf_[std::size_t(t)]);
    }
    for (qsizetype n = 0; n < fresh.size(); ++n) {
        const int g = joinedOf.value(fresh[n].get());
        for (const QString& link : freshLinks[std::size_t(n)]) {
            join(g, node(link));
        }
    }
    // The reached conversations leave the list; the joined ones take their places by date.
    QList<EmailThread> kept;
    std::vector<int> keptRoots;
    kept.reserve(threads_.size() + joined.size());
    keptRoots.reserve(std::size_t(threads_.size() + joined.size()));
    std::size_t next = 0;
    for (qsizetype t = 0; t < threads_.size(); ++t) {
        if (next < reachedAt.size() && reachedAt[next] == t) {
            ++next;
            continue;
        }
        kept.append(threads_[t]);
        keptRoots.push_back(rootOf_[std::size_t(t)]);
    }
    for (qsizetype g = 0; g < joined.size(); ++g) {
        const qint64 date = newestDate(joined[g]);
        const auto at = std::partition_point(
            kept.cbegin(), kept.cend(), [date](const auto& t) { return newestDate(t) > date; });
        const auto end = std::partition_point(
            at, kept.cend(), [date](const auto& t) { return newestDate(t) == date; });
        qsizetype position = at - kept.cbegin();
        if (at != end) {
            // Equal newest dates keep the order of the conversations' first records in the
            // input.
            std::vector<const EmailThread*> tied{&joined[g]};
            for (auto t = at; t != end; ++t) {
                tied.push_back(&*t);
            }
            const std::vector<qsizetype> first = firstPositions(messages, tied);
            for (std::size_t t = 1; t < tied.size(); ++t) {
                position += first[t] < first[0] ? 1 : 0;
            }
        }
        kept.insert(position, joined[g]);
        keptRoots.insert(keptRoots.begin() + position, joinedRoot[std::size_t(g)]);
    }
    for (const QString& id : std::as_const(freshIdentities)) {
        identities_.insert(id);
    }
    threads_ = std::move(kept);
    rootOf_ = std::move(keptRoots);
    input_ = messages;
    std::vector<std::shared_ptr<const ThreadFacts>> facts;
    std::vector<quint64> orders;
    facts.reserve(std::size_t(messages.size()));
    orders.reserve(std::size_t(messages.size()));
    std::size_t old = 0;
    std::size_t a = 0;
    for (qsizetype j = 0; j < messages.size(); ++j) {
        if (a < added.size() && added[a] == j) {
            ++a;
            facts.push_back(messages[j] ? ThreadFacts::of(*messages[j]) : nullptr);
            orders.push_back(messages[j] ? orderOf(*messages[j]) : 0);
        } else {
            facts.push_back(std::move(facts_[old]));
            orders.push_back(orders_[old]);
            ++old;
        }
    }
    facts_ = std::move(facts);
    orders_ = std::move(orders);
    return true;
}

} // namespace wrenlow::app
