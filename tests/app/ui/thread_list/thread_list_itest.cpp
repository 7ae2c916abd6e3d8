// The thread list against the real test Dovecot: an archive chosen in the context menu moves
// the conversation on the server and the store's undo brings it back; a bulk "Mark read"
// reaches the server; scrolling near the end loads the next page once, and never under the
// unread-only filter.
#include "app/services/mail_session/mail_session.h"
#include "app/ui/thread_list/bulk_action_bar.h"
#include "app/ui/widgets/undo_hint.h"
#include "tests/app/ui/thread_list/thread_list_world.h"
#include "tests/app/ui/widgets/widget_test_support.h"

#include <QPushButton>
#include <QScrollBar>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

// Runs the thread list against the test mail servers and checks their mailboxes directly. Each
// test first writes messages to a fresh account on the server, then starts a ListWorld and waits
// until the store holds the expected number of threads. After that it acts through the list and
// reads the result back with TestServers::messages. kWaitMs caps every wait that needs a server
// round trip, and the fixture skips the test when the servers are not running.
constexpr int kWaitMs = 30000;

QByteArray message(int n, const QString& to, const QString& subject, int daysAgo = 0) {
    const QDateTime date = QDateTime::currentDateTimeUtc().addDays(-daysAgo).addSecs(-3600 * n);
    return "From: Sender " + QByteArray::number(n) + " <s" + QByteArray::number(n) +
           "@example.test>\r\nTo: " + to.toUtf8() + "\r\nSubject: " + subject.toUtf8() +
           "\r\nDate: " + date.toString(Qt::RFC2822Date).toUtf8() + "\r\nMessage-ID: <list." +
           QByteArray::number(n) + "." + subject.toUtf8().replace(' ', '.') +
           "@example.test>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nHello " +
           QByteArray::number(n) + "\r\n";
}

struct ServerList : ::testing::Test {
    TestAccount user;
    AccountConfig account;
    std::unique_ptr<ListWorld> w;

    void SetUp() override {
        if (!TestServers::available()) {
            // Skipping in SetUp also skips the test body.
            GTEST_SKIP() << "test servers not running";
        }
        user = TestServers::freshAccount(QStringLiteral("list"));
        account = dovecotAccount(user);
    }
    // Must run after the messages are written. It waits for the exact thread count, and the
    // failure message reports the count that was reached.
    void start(int expectedThreads, QSize size = QSize(420, 900)) {
        w = std::make_unique<ListWorld>(size, QList<AccountConfig>{account});
        ASSERT_TRUE(
            waitUntil([&] { return w->store->threads().size() == expectedThreads; }, kWaitMs))
            << w->store->threads().size();
        w->refresh();
    }
    // Matches the text "Subject: " plus the subject anywhere in the stored header of one mailbox.
    bool serverHas(const QString& mailbox, const QString& subject) const {
        for (const StoredMessage& m : TestServers::messages(user.email, mailbox)) {
            if (m.header.contains("Subject: " + subject.toUtf8())) {
                return true;
            }
        }
        return false;
    }
    // Searches every mailbox of the account and returns the first message whose header matches.
    std::optional<StoredMessage> stored(const QString& subject) const {
        for (const StoredMessage& m : TestServers::messages(user.email)) {
            if (m.header.contains("Subject: " + subject.toUtf8())) {
                return m;
            }
        }
        return std::nullopt;
    }
};

} // namespace

TEST_F(ServerList, ArchiveFromTheMenuMovesOnTheServerAndUndoBringsItBack) {
    const QStringList subjects{QStringLiteral("Keep me"), QStringLiteral("Archive me"),
                               QStringLiteral("Keep me too")};
    for (int i = 0; i < subjects.size(); ++i) {
        TestServers::save(user.email, QStringLiteral("INBOX"),
                          message(i + 1, user.email, subjects[i]));
    }
    start(3);
    const int row = w->rowWithSubject(QStringLiteral("Archive me"));
    ASSERT_GE(row, 0);
    const QString id = w->idAt(row);

    // The menu call returns a task that stays pending until a choice is made. The archive choice
    // is picked first, and runTask then drives the task to its end.
    auto menu = w->list->showContextMenu(row, w->view().viewport()->mapToGlobal(w->centreOf(row)));
    ASSERT_TRUE(w->choose(QStringLiteral("archive")));
    runTask(std::move(menu), kWaitMs);
    EXPECT_EQ(w->toastText(), withUndoHint(QStringLiteral("Archived")));
    w->refresh();
    // The row leaves the list before the server has moved the message.
    EXPECT_LT(w->rowOf(id), 0) << "the row goes at once";
    ASSERT_TRUE(waitUntil(
        [&] {
            return serverHas(QStringLiteral("Archive"), QStringLiteral("Archive me")) &&
                   !serverHas(QStringLiteral("INBOX"), QStringLiteral("Archive me"));
        },
        kWaitMs));
    // The server move is confirmed first, then the test waits for the store to offer the undo.
    ASSERT_TRUE(waitUntil([&] { return w->store->lastUndo().has_value(); }, kWaitMs));

    // undoLast returns the label of the action it reversed, and the message is back in INBOX when
    // it finishes.
    EXPECT_EQ(runTask(w->store->undoLast(), kWaitMs), std::optional<QString>("Archived"));
    EXPECT_TRUE(serverHas(QStringLiteral("INBOX"), QStringLiteral("Archive me")));
    EXPECT_FALSE(serverHas(QStringLiteral("Archive"), QStringLiteral("Archive me")));
    ASSERT_TRUE(waitUntil(
        [&] {
            w->refresh();
            return w->rowWithSubject(QStringLiteral("Archive me")) >= 0;
        },
        kWaitMs));
    EXPECT_EQ(w->model().threadCount(), 3);
}

TEST_F(ServerList, BulkMarkReadReachesTheServer) {
    const QStringList subjects{QStringLiteral("First"), QStringLiteral("Second"),
                               QStringLiteral("Third"), QStringLiteral("Fourth")};
    for (int i = 0; i < subjects.size(); ++i) {
        TestServers::save(user.email, QStringLiteral("INBOX"),
                          message(i + 1, user.email, subjects[i]));
    }
    start(4);
    for (const QString& subject :
         {QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Fourth")}) {
        // Adds each row to the multi-selection, which the bulk bar counts.
        w->list->toggleRow(w->rowWithSubject(subject));
    }
    EXPECT_EQ(w->list->bulkBar()->countText(), QStringLiteral("3 selected"));
    clickCentre(w->list->bulkBar()->button(BulkActionBar::Action::markRead));
    // The selection empties once the action is dispatched; the server's \Seen flags are then
    // polled separately.
    ASSERT_TRUE(waitUntil([&] { return w->list->multiSelection().isEmpty(); }, kWaitMs));
    auto seen = [&](const QString& subject) {
        const std::optional<StoredMessage> m = stored(subject);
        return m && m->flags.contains(QStringLiteral("\\Seen"));
    };
    EXPECT_TRUE(waitUntil(
        [&] {
            return seen(QStringLiteral("First")) && seen(QStringLiteral("Second")) &&
                   seen(QStringLiteral("Fourth"));
        },
        kWaitMs));
    // The unselected message stays unread on the server.
    EXPECT_FALSE(seen(QStringLiteral("Third")));
    w->refresh();
    EXPECT_FALSE(w->list->bulkBar()->isVisible());
}

TEST_F(ServerList, NearTheEndTheNextPageLoadsOnceAndNeverUnderTheUnreadFilter) {
    // Mail older than a year: the store's own history backfill stops after one more page.
    const int total = MailSession::kPageSize * 2 + 10;
    for (int i = 1; i <= total; ++i) {
        TestServers::deliver(user.email, message(i, user.email, QStringLiteral("Page mail"), 400));
    }
    start(MailSession::kPageSize * 2, QSize(420, 700));
    MailStore& store = *w->store;
    QScrollBar* bar = w->view().verticalScrollBar();
    ASSERT_TRUE(store.canLoadMore());
    EXPECT_EQ(w->list->loadMoreRequests(), 0);

    // Every row is unread here, but with the filter on the end of the list is no reason to load.
    store.toggleUnreadFilter();
    w->refresh();
    bar->setValue(bar->maximum());
    bar->setValue(bar->maximum() - 30);
    bar->setValue(bar->maximum());
    QTest::qWait(50);
    EXPECT_EQ(w->list->loadMoreRequests(), 0);
    EXPECT_FALSE(store.loadingMore());
    store.toggleUnreadFilter();
    w->refresh();

    // Far from the end: nothing; within 120 pixels of it: one load, however much scrolling
    // follows while it runs.
    bar->setValue(0);
    bar->setValue(bar->maximum() - 200);
    EXPECT_EQ(w->list->loadMoreRequests(), 0);
    bar->setValue(bar->maximum() - 100);
    EXPECT_EQ(w->list->loadMoreRequests(), 1);
    EXPECT_TRUE(store.loadingMore());
    // Scrolling again while the load runs adds no request.
    for (int i = 0; i < 5; ++i) {
        bar->setValue(bar->maximum() - i * 10);
    }
    EXPECT_EQ(w->list->loadMoreRequests(), 1);
    ASSERT_TRUE(waitUntil([&] { return !store.loadingMore(); }, kWaitMs));
    w->refresh();
    // After the load every message is listed, and the request count is still one.
    EXPECT_EQ(w->model().threadCount(), total);
    EXPECT_EQ(w->list->loadMoreRequests(), 1);
}
