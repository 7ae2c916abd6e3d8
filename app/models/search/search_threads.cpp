#include "app/models/search/search_threads.h"

#include "app/models/thread/conversation_people.h"
#include "app/models/thread/message_identity.h"
#include "app/models/thread/thread_builder.h"
#include "app/models/thread/thread_facts.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <numeric>

namespace wrenlow::app {

namespace {

const QString& noSubject() {
    static const QString text = QStringLiteral("(no subject)");
    return text;
}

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
    bool isGrouped = false;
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
    // Per component: whether any subset is that one conversation with the other messages left
    // out (participant grouping: every message has the same people), and whether all its
    // messages have the same subject.
    std::vector<bool> trimmable;
    std::vector<bool> oneSubject;
    // What a trimmed conversation needs of each record of a trimmable component, by position:
    // its thread facts (subject, its lower-case number, date), and — computed when first asked —
    // the people shown when it is the newest message.
    std::vector<std::shared_ptr<const ThreadFacts>> facts;
    std::vector<int> subjectNumber;
    mutable std::vector<quint32> subjectSeen; // per subject number: the last trim that saw it
    mutable quint32 trims = 0;
    std::shared_ptr<const ConversationPeople> people; // the builder's rule for the people
    std::vector<int> componentOf; // by position; -1 for none
    // The last answer: what was chosen, and the rows of each component.
    DocSet lastChosen;
    std::vector<std::vector<Row>> rowsOf;

    void group();
    Row trimmed(std::size_t component, const DocSet& chosen, quint32 first) const;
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
    componentOf.assign(count, -1);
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
    oneSubject.assign(std::size_t(components), false);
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
        trimmable[component] = true;
    }
    // The facts of the records of trimmable components, their lower-case subjects numbered.
    facts.resize(count);
    subjectNumber.assign(count, -1);
    QHash<QString, int> subjects;
    for (int c = 0; c < components; ++c) {
        const auto component = std::size_t(c);
        if (!trimmable[component]) {
            continue;
        }
        bool same = true;
        const QString* first = nullptr;
        for (quint32 i = componentStart[component]; i < componentStart[component + 1]; ++i) {
            const quint32 p = componentPositions[i];
            facts[p] = ThreadFacts::of(*records[qsizetype(p)]);
            const auto found = subjects.constFind(facts[p]->subjectLower);
            subjectNumber[p] = found != subjects.constEnd()
                                   ? found.value()
                                   : *subjects.insert(facts[p]->subjectLower, int(subjects.size()));
            if (!first) {
                first = &facts[p]->subject;
            }
            same = same && facts[p]->subject == *first;
        }
        oneSubject[component] = same;
    }
    subjectSeen.assign(std::size_t(subjects.size()), 0);
    people = std::make_shared<ConversationPeople>(ownAddresses,
                                                  MailboxAddressSettings::defaults());
}

// The conversation of a component in participant grouping with the messages not chosen left
// out: same id (every message names the same people); the newest chosen message gives the
// subject; the subjects and the names shown for the people are those of the chosen messages.
Row SearchThreads::Grouped::trimmed(std::size_t component, const DocSet& chosen,
                                    quint32 first) const {
    const Whole& whole = wholes[wholeOf[wholeStart[component]]];
    const QList<mail::MessagePtr>& messages = whole.row.messages();
    const quint32* positions = wholePositions.data() + whole.positionsStart;
    const bool newestKept = chosen.test(positions[messages.size() - 1]);
    const bool sameSubjects = newestKept && oneSubject[component];
    QList<mail::MessagePtr> kept;
    kept.reserve(messages.size());
    QStringList subjects;
    ++trims;
    quint32 newestPosition = 0;
    for (qsizetype m = 0; m < messages.size(); ++m) {
        const quint32 p = positions[m];
        if (!chosen.test(p)) {
            continue;
        }
        kept.append(messages[m]);
        newestPosition = p;
        // Distinct by lower case, first spelling kept, as the builder lists them.
        if (!sameSubjects) {
            quint32& seen = subjectSeen[std::size_t(subjectNumber[p])];
            if (seen != trims) {
                seen = trims;
                subjects.append(facts[p]->subject.isEmpty() ? noSubject() : facts[p]->subject);
            }
        }
    }
    mail::MessagePtr newest = kept.last();
    const ThreadFacts& newestFacts = *facts[newestPosition];
    QString subject = newestFacts.subject.isEmpty() ? noSubject() : newestFacts.subject;
    if (sameSubjects) {
        subject = whole.row.subject();
        subjects = whole.row.subjects();
    }
    // The people are worked out from the kept messages when first shown.
    return Row{newestFacts.date, first,
               EmailThread(whole.row.id(), std::move(subject), std::move(kept),
                           EmailThread::ParticipantsFrom(people), std::move(subjects))
                   .withListMessage(std::move(newest))};
}

QList<EmailThread> SearchThreads::threadsOf(const DocSet& chosen) {
    if (!grouped_) {
        return {};
    }
    Grouped& g = *grouped_;
    if (!g.isGrouped) {
        // Grouping everything costs about two builds over all records: worth it once many
        // records are chosen (short texts), not for the few a longer text finds, which are
        // simply built. New mail or server results change the records while a text is typed.
        const std::size_t chosenCount = chosen.count();
        if (chosenCount * 8 < std::size_t(g.records.size())) {
            QList<mail::MessagePtr> subset;
            subset.reserve(qsizetype(chosenCount));
            chosen.forEach([&](std::size_t p) {
                if (p < std::size_t(g.records.size()) && g.records[qsizetype(p)]) {
                    subset.append(g.records[qsizetype(p)]);
                }
            });
            QList<EmailThread> threads = buildThreads(subset, g.grouping, g.ownAddresses);
            for (EmailThread& thread : threads) {
                thread = thread.withListMessage(thread.latest());
            }
            return threads;
        }
        g.group();
        g.isGrouped = true;
    }
    // A component whose chosen records are those of the last call keeps its rows: typing on
    // within a word mostly changes few components, and the rows keep their cached values.
    const std::size_t components = g.componentStart.size() - 1;
    if (g.rowsOf.size() != components) {
        g.rowsOf.assign(components, {});
        g.lastChosen = DocSet();
    }
    std::vector<quint32> regroup;
    for (std::size_t c = 0; c < components; ++c) {
        const quint32* begin = g.componentPositions.data() + g.componentStart[c];
        const quint32* end = g.componentPositions.data() + g.componentStart[c + 1];
        const quint32* hit = nullptr;
        bool same = true;
        for (const quint32* p = begin; p != end; ++p) {
            const bool now = chosen.test(*p);
            if (now && !hit) {
                hit = p;
            }
            same = same && now == g.lastChosen.test(*p);
        }
        std::vector<Row>& rows = g.rowsOf[c];
        if (same) {
            continue;
        }
        rows.clear();
        if (!hit) {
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
            rows.push_back(g.trimmed(c, chosen, *hit));
            continue;
        }
        for (const quint32* p = hit; p != end; ++p) {
            if (chosen.test(*p)) {
                regroup.push_back(*p);
            }
        }
    }
    g.lastChosen = chosen;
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
            g.rowsOf[std::size_t(g.componentOf[first])].push_back(
                Row{dateOf(thread), first, thread.withListMessage(thread.latest())});
        }
    }
    std::vector<const Row*> order;
    order.reserve(std::size_t(g.wholes.size()));
    for (const std::vector<Row>& rows : g.rowsOf) {
        for (const Row& row : rows) {
            order.push_back(&row);
        }
    }
    std::sort(order.begin(), order.end(), [](const Row* x, const Row* y) {
        return x->date != y->date ? x->date > y->date : x->first < y->first;
    });
    QList<EmailThread> threads;
    threads.reserve(qsizetype(order.size()));
    for (const Row* row : order) {
        threads.append(row->thread);
    }
    return threads;
}

} // namespace wrenlow::app
