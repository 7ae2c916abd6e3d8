#include "app/models/search/search_threads.h"

#include "app/models/thread/message_identity.h"
#include "app/models/thread/thread_builder.h"
#include "app/models/thread/thread_facts.h"

#include <QHash>
#include <algorithm>
#include <numeric>

namespace wrenlow::app {

namespace {

qint64 dateOf(const EmailThread& thread) {
    return ThreadFacts::of(*thread.latest())->date;
}

// One row of the result, with the keys buildThreads orders by: the newest message's date
// (newest first), then the first position any of its records holds in the input.
struct Row {
    qint64 date;
    quint32 first;
    EmailThread thread;
};

} // namespace

struct SearchThreads::Grouped {
    QList<mail::MessagePtr> records;
    ConversationGrouping grouping = ConversationGrouping::participants;
    QStringList ownAddresses;
    QHash<const mail::MimeMessage*, quint32> positionOf; // first position of a record

    // Components: their positions, ascending, one component after another.
    std::vector<quint32> componentStart;
    std::vector<quint32> componentPositions;
    // The whole conversations of each component.
    std::vector<quint32> wholeStart;
    std::vector<quint32> wholeOf;
    // Per whole conversation: its row, keys and the positions of its messages in its order.
    struct Whole {
        EmailThread row;
        qint64 date;
        quint32 first;
        quint32 positionsStart;
    };
    std::vector<Whole> wholes;
    std::vector<quint32> wholePositions;
    // Per component: whether a subset holding its newest message is that conversation with
    // the other messages left out.
    std::vector<bool> trimmable;

    void group();
};

SearchThreads::SearchThreads() = default;
SearchThreads::~SearchThreads() = default;

void SearchThreads::update(const QList<mail::MessagePtr>& records, ConversationGrouping grouping,
                           const QStringList& ownAddresses) {
    if (grouped_ && grouped_->grouping == grouping && grouped_->ownAddresses == ownAddresses &&
        grouped_->records.size() == records.size() &&
        std::equal(records.cbegin(), records.cend(), grouped_->records.cbegin())) {
        return;
    }
    grouped_ = std::make_unique<Grouped>();
    grouped_->records = records;
    grouped_->grouping = grouping;
    grouped_->ownAddresses = ownAddresses;
    grouped_->group();
}

void SearchThreads::Grouped::group() {
    const auto count = quint32(records.size());
    positionOf.reserve(records.size());
    for (quint32 p = 0; p < count; ++p) {
        if (records[p] && !positionOf.contains(records[p].get())) {
            positionOf.insert(records[p].get(), p);
        }
    }

    // Every record in a group of its own: the grouping without dropping copies (an account
    // per record object), so that any copy a subset keeps has its group.
    const QList<EmailThread> loose = buildThreads(
        records, grouping,
        [](const mail::MimeMessage& message) {
            return std::optional<QString>(objectIdentityNumber(message));
        },
        ownAddresses);
    std::vector<int> parent(std::size_t(loose.size()));
    std::iota(parent.begin(), parent.end(), 0);
    const auto find = [&](int x) {
        while (parent[std::size_t(x)] != x) {
            parent[std::size_t(x)] = parent[std::size_t(parent[std::size_t(x)])];
            x = parent[std::size_t(x)];
        }
        return x;
    };
    std::vector<int> looseOf(count, -1);
    for (qsizetype t = 0; t < loose.size(); ++t) {
        for (const mail::MessagePtr& message : loose[t].messages()) {
            looseOf[positionOf.value(message.get())] = int(t);
        }
    }
    for (quint32 p = 0; p < count; ++p) {
        if (records[p] && looseOf[p] < 0) {
            looseOf[p] = looseOf[positionOf.value(records[p].get())];
        }
    }
    // Copies of one message in one account belong together: a subset keeps whichever copy
    // comes first among its records.
    QHash<QString, int> copies;
    for (quint32 p = 0; p < count; ++p) {
        if (!records[p] || looseOf[p] < 0) {
            continue;
        }
        const std::optional<QString> id = canonicalMessageId(*records[p]);
        if (!id) {
            continue;
        }
        const QString key = accountIdFromOwner(*records[p]).value_or(QString()) + QChar(0) + *id;
        const auto it = copies.constFind(key);
        if (it == copies.constEnd()) {
            copies.insert(key, looseOf[p]);
        } else {
            const int a = find(it.value());
            const int b = find(looseOf[p]);
            if (a != b) {
                parent[std::size_t(b)] = a;
            }
        }
    }

    // Number the components and lay out their positions.
    std::vector<int> componentOfRoot(parent.size(), -1);
    std::vector<int> componentOf(count, -1);
    int components = 0;
    for (quint32 p = 0; p < count; ++p) {
        if (looseOf[p] >= 0) {
            int& component = componentOfRoot[std::size_t(find(looseOf[p]))];
            if (component < 0) {
                component = components++;
            }
            componentOf[p] = component;
        }
    }
    componentStart.assign(std::size_t(components) + 1, 0);
    for (quint32 p = 0; p < count; ++p) {
        if (componentOf[p] >= 0) {
            ++componentStart[std::size_t(componentOf[p]) + 1];
        }
    }
    std::partial_sum(componentStart.begin(), componentStart.end(), componentStart.begin());
    componentPositions.resize(componentStart.back());
    std::vector<quint32> fill(componentStart.begin(), componentStart.end() - 1);
    for (quint32 p = 0; p < count; ++p) {
        if (componentOf[p] >= 0) {
            componentPositions[fill[std::size_t(componentOf[p])]++] = p;
        }
    }

    // The whole conversations, as the subsets that keep every record see them.
    const QList<EmailThread> whole = buildThreads(records, grouping, ownAddresses);
    wholes.reserve(std::size_t(whole.size()));
    std::vector<int> wholeComponent;
    wholeComponent.reserve(std::size_t(whole.size()));
    for (const EmailThread& thread : whole) {
        Whole entry{thread.withListMessage(thread.latest()), dateOf(thread), count,
                    quint32(wholePositions.size())};
        for (const mail::MessagePtr& message : thread.messages()) {
            const quint32 p = positionOf.value(message.get());
            wholePositions.push_back(p);
            entry.first = std::min(entry.first, p);
        }
        wholeComponent.push_back(componentOf[entry.first]);
        wholes.push_back(std::move(entry));
    }
    wholeStart.assign(std::size_t(components) + 1, 0);
    for (const int component : wholeComponent) {
        ++wholeStart[std::size_t(component) + 1];
    }
    std::partial_sum(wholeStart.begin(), wholeStart.end(), wholeStart.begin());
    wholeOf.resize(wholeStart.back());
    fill.assign(wholeStart.begin(), wholeStart.end() - 1);
    for (std::size_t w = 0; w < wholeComponent.size(); ++w) {
        wholeOf[fill[std::size_t(wholeComponent[w])]++] = quint32(w);
    }

    trimmable.assign(std::size_t(components), false);
    if (grouping != ConversationGrouping::participants) {
        return;
    }
    for (int c = 0; c < components; ++c) {
        const auto component = std::size_t(c);
        if (wholeStart[component + 1] - wholeStart[component] != 1) {
            continue;
        }
        const Whole& only = wholes[wholeOf[wholeStart[component]]];
        const QList<mail::MessagePtr>& messages = only.row.messages();
        if (qsizetype(componentStart[component + 1] - componentStart[component]) !=
            messages.size()) {
            continue; // copies of a message: which one a subset keeps may change
        }
        const QString& subject = ThreadFacts::of(*messages.last())->subject;
        trimmable[component] =
            std::all_of(messages.cbegin(), messages.cend(), [&](const mail::MessagePtr& message) {
                return ThreadFacts::of(*message)->subject == subject;
            });
    }
}

QList<EmailThread> SearchThreads::threadsOf(const DocSet& chosen) const {
    if (!grouped_) {
        return {};
    }
    const Grouped& g = *grouped_;
    std::vector<Row> rows;
    std::vector<quint32> regroup;
    const std::size_t components = g.componentStart.size() - 1;
    for (std::size_t c = 0; c < components; ++c) {
        const quint32* begin = g.componentPositions.data() + g.componentStart[c];
        const quint32* end = g.componentPositions.data() + g.componentStart[c + 1];
        const quint32* hit = std::find_if(begin, end, [&](quint32 p) { return chosen.test(p); });
        if (hit == end) {
            continue;
        }
        const quint32* wholeBegin = g.wholeOf.data() + g.wholeStart[c];
        const quint32* wholeEnd = g.wholeOf.data() + g.wholeStart[c + 1];
        const bool everyKept = std::all_of(wholeBegin, wholeEnd, [&](quint32 w) {
            const quint32 from = g.wholes[w].positionsStart;
            const auto size = quint32(g.wholes[w].row.messages().size());
            return std::all_of(g.wholePositions.data() + from,
                               g.wholePositions.data() + from + size,
                               [&](quint32 p) { return chosen.test(p); });
        });
        if (everyKept) {
            for (const quint32* w = wholeBegin; w != wholeEnd; ++w) {
                const Grouped::Whole& whole = g.wholes[*w];
                rows.push_back(Row{whole.date, whole.first, whole.row});
            }
            continue;
        }
        if (g.trimmable[c]) {
            const Grouped::Whole& whole = g.wholes[*wholeBegin];
            const QList<mail::MessagePtr>& messages = whole.row.messages();
            const quint32* positions = g.wholePositions.data() + whole.positionsStart;
            if (chosen.test(positions[messages.size() - 1])) {
                QList<mail::MessagePtr> kept;
                kept.reserve(messages.size());
                for (qsizetype m = 0; m < messages.size(); ++m) {
                    if (chosen.test(positions[m])) {
                        kept.append(messages[m]);
                    }
                }
                mail::MessagePtr newest = kept.last();
                rows.push_back(Row{whole.date, *hit,
                                   EmailThread(whole.row.id(), whole.row.subject(), std::move(kept),
                                               whole.row.participants(), whole.row.subjects(),
                                               std::move(newest))});
                continue;
            }
        }
        for (const quint32* p = hit; p != end; ++p) {
            if (chosen.test(*p)) {
                regroup.push_back(*p);
            }
        }
    }
    if (!regroup.empty()) {
        std::sort(regroup.begin(), regroup.end());
        QList<mail::MessagePtr> input;
        input.reserve(qsizetype(regroup.size()));
        // Where each record first comes among the chosen ones (a record listed twice may be
        // chosen at its later place only).
        QHash<const mail::MimeMessage*, quint32> firstChosen;
        firstChosen.reserve(qsizetype(regroup.size()));
        for (const quint32 p : regroup) {
            input.append(g.records[p]);
            if (!firstChosen.contains(g.records[p].get())) {
                firstChosen.insert(g.records[p].get(), p);
            }
        }
        for (const EmailThread& thread : buildThreads(input, g.grouping, g.ownAddresses)) {
            quint32 first = quint32(g.records.size());
            for (const mail::MessagePtr& message : thread.messages()) {
                first = std::min(first, firstChosen.value(message.get()));
            }
            rows.push_back(Row{dateOf(thread), first, thread.withListMessage(thread.latest())});
        }
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return a.date != b.date ? a.date > b.date : a.first < b.first;
    });
    QList<EmailThread> threads;
    threads.reserve(qsizetype(rows.size()));
    for (Row& row : rows) {
        threads.append(std::move(row.thread));
    }
    return threads;
}

} // namespace wrenlow::app
