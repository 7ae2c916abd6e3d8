#include "app/models/thread/thread_builder.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <numeric>
#include <vector>

namespace wrenlow::app {

namespace {

const QString& noSubject() {
    static const QString text = QStringLiteral("(no subject)");
    return text;
}

// Everything buildThreads needs of one record, computed once per build.
struct Item {
    const mail::MessagePtr* message = nullptr;
    QString key; // message key (subject grouping)
    QList<mail::MailAddress> addresses;
    QStringList canonical; // canonical form of each address
    QString participantKey;
    QString subject;   // normalised
    qint64 date = 0;   // ms since the epoch; 0 when missing
    quint64 order = 0; // UID, else sequence number, else 0
};

// Canonical addresses repeat a lot within one mailbox; one build keeps each once.
class CanonicalCache {
public:
    explicit CanonicalCache(const MailboxAddressSettings& settings) : settings_(settings) {}
    const QString& operator()(const QString& email) {
        auto found = cache_.find(email);
        if (found == cache_.end()) {
            found = cache_.insert(email, canonicalMailboxAddress(email, settings_));
        }
        return found.value();
    }

private:
    const MailboxAddressSettings& settings_;
    QHash<QString, QString> cache_;
};

// Union-find over interned texts, with path compression.
class TextForest {
public:
    int intern(const QString& text) {
        auto found = ids_.constFind(text);
        if (found != ids_.constEnd()) {
            return found.value();
        }
        const int id = int(parent_.size());
        ids_.insert(text, id);
        parent_.push_back(id);
        return id;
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
    void reserve(qsizetype n) {
        ids_.reserve(n);
        parent_.reserve(std::size_t(n));
    }

private:
    QHash<QString, int> ids_;
    std::vector<int> parent_;
};

QString messageKeyOf(const mail::MimeMessage& message) {
    // A Message-ID header that is present but blank identifies nothing: keying on it would
    // put every such message into one conversation.
    const QByteArray id = message.messageId().trimmed();
    if (!id.isEmpty()) {
        return QString::fromUtf8(id);
    }
    if (const auto sequence = message.sequenceId()) {
        return QStringLiteral("seq:") + QString::number(*sequence);
    }
    if (const auto global = message.globalId()) {
        return QString::number(*global);
    }
    return objectIdentityNumber(message);
}

// Every "<…>" token of the References and In-Reply-To values, in order.
template <typename F> void forEachLinkToken(const mail::MimeMessage& message, F&& visit) {
    const QByteArray text = message.references() + ' ' + message.inReplyTo();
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
        visit(QString::fromUtf8(text.sliced(open, close - open + 1)));
        pos = close + 1;
    }
}

QString participantKeyOf(const Item& item, const QSet<QString>& own) {
    if (item.addresses.isEmpty()) {
        const auto id = canonicalMessageId(**item.message);
        return QStringLiteral("unknown:") + (id ? *id : objectIdentityNumber(**item.message));
    }
    QStringList emails;
    emails.reserve(item.addresses.size());
    for (qsizetype i = 0; i < item.addresses.size(); ++i) {
        if (!own.contains(item.canonical.at(i))) {
            emails.append(item.addresses.at(i).email.toLower());
        }
    }
    if (emails.isEmpty()) {
        for (const mail::MailAddress& address : item.addresses) {
            emails.append(address.email.toLower());
        }
    }
    emails.sort();
    emails.erase(std::unique(emails.begin(), emails.end()), emails.end());
    return emails.join(QLatin1Char('|'));
}

QList<mail::MailAddress> participantsOf(const std::vector<const Item*>& items,
                                        const QSet<QString>& own) {
    QList<mail::MailAddress> stored;
    QHash<QString, qsizetype> positions;
    auto keep = [&](const QString& key, const mail::MailAddress& address) {
        const auto found = positions.constFind(key);
        if (found != positions.constEnd()) {
            stored[found.value()] = address; // a later record replaces, the position stays
        } else {
            positions.insert(key, stored.size());
            stored.append(address);
        }
    };
    for (const Item* item : items) {
        for (qsizetype i = 0; i < item->addresses.size(); ++i) {
            if (!own.contains(item->canonical.at(i))) {
                keep(item->canonical.at(i), item->addresses.at(i));
            }
        }
    }
    if (stored.isEmpty()) {
        for (const Item* item : items) {
            for (const mail::MailAddress& address : item->addresses) {
                keep(address.email.toLower(), address);
            }
        }
    }
    std::vector<std::pair<QString, mail::MailAddress>> sorted;
    sorted.reserve(std::size_t(stored.size()));
    for (const mail::MailAddress& address : stored) {
        sorted.emplace_back(address.email.toLower(), address);
    }
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<mail::MailAddress> result;
    result.reserve(qsizetype(sorted.size()));
    for (auto& entry : sorted) {
        result.append(std::move(entry.second));
    }
    return result;
}

QStringList subjectsOf(const std::vector<const Item*>& items) {
    QStringList subjects;
    QSet<QString> seen;
    for (const Item* item : items) {
        const QString& subject = item->subject.isEmpty() ? noSubject() : item->subject;
        const QString folded = subject.toLower();
        if (!seen.contains(folded)) {
            seen.insert(folded);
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
    const QList<mail::MessagePtr> messages = deduplicateRfcMessages(input, accountIdOf);
    const bool bySubject = grouping == ConversationGrouping::subject;

    CanonicalCache canonical(settings);
    QSet<QString> own;
    for (const QString& address : ownAddresses) {
        own.insert(canonical(address));
    }

    std::vector<Item> items(std::size_t(messages.size()));
    for (qsizetype i = 0; i < messages.size(); ++i) {
        Item& item = items[std::size_t(i)];
        const mail::MimeMessage& message = *messages.at(i);
        item.message = &messages.at(i);
        item.addresses = message.from() + message.to() + message.cc();
        item.canonical.reserve(item.addresses.size());
        for (const mail::MailAddress& address : item.addresses) {
            item.canonical.append(canonical(address.email));
        }
        item.participantKey = participantKeyOf(item, own);
        item.subject = normalizeSubject(message.subject());
        if (const auto date = message.date()) {
            item.date = date->toMSecsSinceEpoch();
        }
        if (const auto uid = message.uid()) {
            item.order = *uid;
        } else if (const auto sequence = message.sequenceId()) {
            item.order = *sequence;
        }
        if (bySubject) {
            item.key = messageKeyOf(message);
        }
    }

    // Group keys: in subject grouping the forest root of each message key.
    TextForest forest;
    std::vector<int> keyIds;
    if (bySubject) {
        forest.reserve(messages.size() * 3);
        keyIds.reserve(items.size());
        for (const Item& item : items) {
            keyIds.push_back(forest.intern(item.key));
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
            forEachLinkToken(**items[i].message, [&](const QString& token) {
                forest.unite(keyIds[i], forest.intern(token));
            });
        }
        QHash<QString, int> firstRoots;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].subject.isEmpty()) {
                continue;
            }
            const QString mergeKey = items[i].subject + QChar(0) + items[i].participantKey;
            const auto found = firstRoots.constFind(mergeKey);
            if (found == firstRoots.constEnd()) {
                firstRoots.insert(mergeKey, forest.find(keyIds[i]));
            } else {
                forest.unite(found.value(), forest.find(keyIds[i]));
            }
        }
    }

    std::vector<std::vector<const Item*>> groups;
    {
        QHash<QString, std::size_t> byPeople;
        QHash<int, std::size_t> byRoot;
        for (std::size_t i = 0; i < items.size(); ++i) {
            std::size_t index = groups.size();
            if (bySubject) {
                const int root = forest.find(keyIds[i]);
                const auto found = byRoot.constFind(root);
                if (found != byRoot.constEnd()) {
                    index = found.value();
                } else {
                    byRoot.insert(root, index);
                }
            } else {
                const auto found = byPeople.constFind(items[i].participantKey);
                if (found != byPeople.constEnd()) {
                    index = found.value();
                } else {
                    byPeople.insert(items[i].participantKey, index);
                }
            }
            if (index == groups.size()) {
                groups.emplace_back();
            }
            groups[index].push_back(&items[i]);
        }
    }

    struct Built {
        qint64 newest;
        EmailThread thread;
    };
    std::vector<Built> built;
    built.reserve(groups.size());
    for (std::vector<const Item*>& group : groups) {
        std::stable_sort(group.begin(), group.end(), [](const Item* a, const Item* b) {
            return a->date != b->date ? a->date < b->date : a->order < b->order;
        });
        QList<mail::MessagePtr> sorted;
        sorted.reserve(qsizetype(group.size()));
        for (const Item* item : group) {
            sorted.append(*item->message);
        }
        const Item& newest = *group.back();
        QString id = bySubject ? group.front()->key
                               : QStringLiteral("people:") + group.front()->participantKey;
        built.push_back(Built{
            newest.date,
            EmailThread(std::move(id), newest.subject.isEmpty() ? noSubject() : newest.subject,
                        std::move(sorted), participantsOf(group, own), subjectsOf(group))});
    }
    std::stable_sort(built.begin(), built.end(),
                     [](const Built& a, const Built& b) { return a.newest > b.newest; });

    QList<EmailThread> threads;
    threads.reserve(qsizetype(built.size()));
    for (Built& entry : built) {
        threads.append(std::move(entry.thread));
    }
    return threads;
}

QList<EmailThread> buildThreads(const QList<mail::MessagePtr>& messages,
                                ConversationGrouping grouping, const QStringList& ownAddresses) {
    return buildThreads(messages, grouping, accountIdFromOwner, ownAddresses);
}

} // namespace wrenlow::app
