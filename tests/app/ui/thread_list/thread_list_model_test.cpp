// The rows of the thread list keep their identity while conversations come, go and move: an
// update is removals, moves and insertions (never a reset), every persistent index follows its
// conversation, and the number of moves stays small for the usual changes.
#include "app/ui/thread_list/thread_list_model.h"
#include "mail/mime/mail_envelope.h"
#include "mail/mime/mime_message.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;

namespace {

// Scope passed to every setThreads call in these tests; apply expects each row's KeyRole to read
// "@all-" followed by the conversation id, so row keys here are built from this scope.
const std::optional<QString> kScope = QStringLiteral("@all");

// One conversation per id, each with its own record.
class Threads {
public:
    // The first lookup of an id creates its thread; later lookups return the same stored thread,
    // so the same id keeps the same records until renew. The returned reference points into the
    // hash, so callers copy it (as of does) before another id is added.
    const EmailThread& operator[](const QString& id) {
        auto found = threads_.find(id);
        if (found == threads_.end()) {
            mail::MailEnvelope e;
            e.subject = id.toUtf8();
            e.messageId = "<" + id.toUtf8() + "@model.test>";
            found = threads_.insert(
                id, EmailThread(id, id, {mail::MimeMessage::fromEnvelope(e)}, {}, {id}));
        }
        return *found;
    }
    // The same conversation with new records (as after its bodies were downloaded).
    void renew(const QString& id) {
        // Removing and then looking up again builds a new message from the same envelope.
        // RowsKeepTheirThreadWhileTheRecordsStayTheSame shows that such a message does not count
        // as the same record under sameRecords.
        threads_.remove(id);
        (*this)[id];
    }
    // Keeps the given order; ids already looked up reuse their stored threads.
    QList<EmailThread> of(const QStringList& ids) {
        QList<EmailThread> out;
        for (const QString& id : ids) {
            out.append((*this)[id]);
        }
        return out;
    }

private:
    QHash<QString, EmailThread> threads_;
};

// One id per character: "abc" gives a, b, c.
QStringList ids(const char* letters) {
    QStringList out;
    for (const char* c = letters; *c; ++c) {
        out.append(QString(QLatin1Char(*c)));
    }
    return out;
}

// numbered(3) gives t0, t1, t2.
QStringList numbered(int count, const QString& prefix = QStringLiteral("t")) {
    QStringList out;
    for (int i = 0; i < count; ++i) {
        out.append(prefix + QString::number(i));
    }
    return out;
}

// Stops at threadCount, so the footer row (rowCount is threadCount + 1) is left out.
QStringList rowsOf(const ThreadListModel& model) {
    QStringList out;
    for (int r = 0; r < model.threadCount(); ++r) {
        out.append(model.index(r).data(ThreadListModel::ThreadIdRole).toString());
    }
    return out;
}

// Applies `after` over `before` and checks that the rows, the persistent indexes and the
// footer row come out right, with no reset.
ThreadListModel::UpdateStats apply(const QStringList& before, const QStringList& after,
                                   const QStringList& renewed = {}) {
    // One Threads serves both lists, so ids present before and after share their records unless
    // they are renewed.
    Threads threads;
    ThreadListModel model;
    // Fatal mode aborts on the first inconsistent signal or index, which catches bad insert,
    // remove or move bookkeeping inside setThreads.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setThreads(kScope, threads.of(before));
    EXPECT_EQ(rowsOf(model), before);

    // Persistent indexes are taken before the update, so afterwards they show whether each row
    // followed its conversation.
    QList<std::pair<QString, QPersistentModelIndex>> tracked;
    for (int r = 0; r < model.threadCount(); ++r) {
        tracked.append({before[r], QPersistentModelIndex(model.index(r))});
    }
    const QPersistentModelIndex footer(model.index(model.footerRow()));
    QSignalSpy resets(&model, &QAbstractItemModel::modelAboutToBeReset);

    // Renewing before building `after` gives those ids new records, which the sameRecords check
    // below must then see in their rows.
    for (const QString& id : renewed) {
        threads.renew(id);
    }
    const QList<EmailThread> fresh = threads.of(after);
    model.setThreads(kScope, fresh);
    EXPECT_EQ(rowsOf(model), after);
    // A row whose id stayed must still show the new thread object, so the model cannot keep the
    // old one just because the id matches.
    for (int r = 0; r < model.threadCount(); ++r) {
        EXPECT_TRUE(sameRecords(model.threadAt(r), fresh[r]))
            << "row " << r << " shows old records";
    }
    EXPECT_EQ(resets.count(), 0);
    // The + 1 is the footer row, which always sits after the last thread.
    EXPECT_EQ(model.rowCount(), after.size() + 1);
    EXPECT_TRUE(footer.isValid());
    EXPECT_EQ(footer.row(), model.footerRow());
    EXPECT_TRUE(footer.data(ThreadListModel::FooterRole).toBool());
    // Ids that are kept must still be found at their persistent index under the same id and key;
    // removed ids must leave their indexes invalid.
    for (const auto& [id, index] : tracked) {
        if (after.contains(id)) {
            EXPECT_TRUE(index.isValid()) << id.toStdString();
            EXPECT_EQ(index.data(ThreadListModel::ThreadIdRole).toString(), id);
            EXPECT_EQ(index.data(ThreadListModel::KeyRole).toString(),
                      QStringLiteral("@all-") + id);
        } else {
            EXPECT_FALSE(index.isValid()) << id.toStdString() << " was removed";
        }
    }
    return model.lastUpdate();
}

} // namespace

TEST(ThreadListModel, UsualChangesAreFewSmallSteps) {
    struct Case {
        const char* what;
        QStringList before;
        QStringList after;
        int inserted;
        int removed;
        int maxMoves;
    };
    // t0 sinks to index 30 and t1 to t30 each rise by one row; up to two moves are allowed.
    QStringList sank = numbered(40);
    sank.move(0, 30);
    QStringList rose = numbered(40);
    // t35 jumps to the top with every other row in order, which is one move.
    rose.move(35, 0);
    QStringList deep = numbered(3000);
    // The same one-row rise, but in 3000 rows, where a full comparison would be costly.
    deep.move(2500, 0);
    QStringList deepSank = numbered(3000);
    deepSank.move(10, 2900);
    // In "everything at once", x, y and z are inserted and a, d and f are removed; the kept b, c,
    // e, g and h become h, b, c, e, g.
    const QList<Case> cases{
        {"new conversation on top", ids("abcde"), ids("nabcde"), 1, 0, 0},
        {"new message moves a conversation to the top", ids("abcdef"), ids("eabcdf"), 0, 0, 1},
        {"a conversation far down rises", numbered(40), rose, 0, 0, 1},
        {"a conversation sinks (its newest message was deleted)", numbered(40), sank, 0, 0, 2},
        {"a reply to a conversation far down the list", numbered(3000), deep, 0, 0, 1},
        {"a conversation sinks far", numbered(3000), deepSank, 0, 0, 1},
        {"archived from the middle", ids("abcdef"), ids("abdef"), 0, 1, 0},
        {"a run archived", ids("abcdefgh"), ids("abgh"), 0, 4, 0},
        {"everything at once", ids("abcdefgh"), ids("xhbcyegz"), 3, 3, 3},
        {"first fill", {}, ids("abc"), 3, 0, 0},
        {"emptied", ids("abc"), {}, 0, 3, 0},
        {"nothing changed", ids("abc"), ids("abc"), 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ThreadListModel::UpdateStats stats = apply(c.before, c.after);
        EXPECT_EQ(stats.inserted, c.inserted);
        EXPECT_EQ(stats.removed, c.removed);
        EXPECT_LE(stats.moved, c.maxMoves);
        // None of the usual changes may fall back to a single layout change; each must go through
        // row signals.
        EXPECT_FALSE(stats.relaidOut);
    }
}

TEST(ThreadListModel, ALargeReorderIsOneLayoutChangeThatKeepsIndexes) {
    // Reversing 300 rows, with one insert and one removal, changes the order everywhere, so a
    // single layout change is expected instead of many moves.
    QStringList before = numbered(300);
    QStringList after = before;
    std::reverse(after.begin(), after.end());
    after.insert(150, QStringLiteral("new"));
    after.removeAll(QStringLiteral("t7"));
    const ThreadListModel::UpdateStats stats = apply(before, after);
    EXPECT_TRUE(stats.relaidOut);

    // A longer list whose order changed throughout (a search keystroke).
    QStringList many = numbered(2000);
    // Rotates 2000 rows by half, then drops one row and inserts one, which also changes the order
    // throughout.
    QStringList shuffled = many.mid(1000) + many.mid(0, 1000);
    shuffled.removeAt(1500);
    shuffled.insert(10, QStringLiteral("new"));
    EXPECT_TRUE(apply(many, shuffled).relaidOut);
}

TEST(ThreadListModel, RandomChangesKeepEveryRowItsIdentity) {
    // A fixed seed makes any failing round repeat on the next run.
    QRandomGenerator random(20261215);
    QStringList current = numbered(60);
    int next = 60;
    for (int round = 0; round < 120; ++round) {
        QStringList after = current;
        // Every tenth round (round % 10 == 0) makes 1 to 70 changes; the others make 1 to 6.
        const int changes = 1 + random.bounded(round % 10 == 0 ? 70 : 6);
        for (int i = 0; i < changes; ++i) {
            switch (random.bounded(3)) {
            case 0:
                // next only grows, so an inserted id never repeats one used before, even one that
                // was removed.
                after.insert(random.bounded(after.size() + 1), QStringLiteral("t%1").arg(next++));
                break;
            case 1:
                if (!after.isEmpty()) {
                    after.removeAt(random.bounded(after.size()));
                }
                break;
            default:
                if (after.size() > 1) {
                    after.move(random.bounded(after.size()), random.bounded(after.size()));
                }
                break;
            }
        }
        QStringList renewed;
        // Up to three ids to renew, chosen at random; the same id can be chosen twice and is then
        // simply renewed again.
        for (int i = 0; i < 3 && !after.isEmpty(); ++i) {
            renewed.append(after[random.bounded(after.size())]);
        }
        SCOPED_TRACE(round);
        // apply builds a fresh model from current each round, so each round checks one step from
        // the previous round's list.
        apply(current, after, renewed);
        current = after;
    }
}

// The same ids under another scope get other keys ("acct-2-b" instead of "acct-1-b"), so every row
// is removed and inserted again, still without a reset, and old persistent indexes become invalid.
TEST(ThreadListModel, AnotherViewReplacesEveryRow) {
    Threads threads;
    ThreadListModel model;
    model.setThreads(QStringLiteral("acct-1"), threads.of(ids("abc")));
    const QPersistentModelIndex b(model.index(1));
    QSignalSpy resets(&model, &QAbstractItemModel::modelAboutToBeReset);
    // The same conversation ids in another view are other rows (their keys differ).
    model.setThreads(QStringLiteral("acct-2"), threads.of(ids("abc")));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_FALSE(b.isValid());
    EXPECT_EQ(model.lastUpdate().removed, 3);
    EXPECT_EQ(model.lastUpdate().inserted, 3);
    EXPECT_EQ(model.keyAt(1), QStringLiteral("acct-2-b"));
}

TEST(ThreadListModel, RowsKeepTheirThreadWhileTheRecordsStayTheSame) {
    mail::MailEnvelope e;
    e.subject = "Budget";
    e.messageId = "<budget@model.test>";
    // Two messages built from the same envelope still count as different records, as the
    // downloaded version of a message would.
    const mail::MessagePtr first = mail::MimeMessage::fromEnvelope(e);
    const mail::MessagePtr hydrated = mail::MimeMessage::fromEnvelope(e);
    const EmailThread a(QStringLiteral("t"), QStringLiteral("Budget"), {first}, {}, {});
    const EmailThread rebuilt(QStringLiteral("t"), QStringLiteral("Budget"), {first}, {}, {});
    const EmailThread withBody(QStringLiteral("t"), QStringLiteral("Budget"), {hydrated}, {}, {});
    EXPECT_TRUE(sameRecords(a, rebuilt));
    EXPECT_FALSE(sameRecords(a, withBody)) << "a record replaced by its downloaded version";
    // Giving a thread its row message yields different records even when the message is already in
    // the thread.
    EXPECT_FALSE(sameRecords(a, a.withListMessage(first))) << "a search result's row message";

    ThreadListModel model;
    model.setThreads(kScope, {a});
    // Same id with other records: the row must show the new thread, whose latest message is the
    // downloaded one.
    model.setThreads(kScope, {withBody});
    EXPECT_EQ(model.threadAt(0).latest(), hydrated);
}
