// Loading and syncing mailboxes against the real test Dovecot and Postfix: the first page of a
// fresh account, new mail by incremental sync and by IDLE push, older pages until the mailbox
// ends, a UIDVALIDITY change, the manual check and the history backfill's horizon.

#include "app/services/mail_session/mail_session.h"
#include "app/state/mail_store.h"
#include "app/state/pool_keys.h"
#include "mailbox_fill.h"
#include "platform/log.h"
#include "support/store_world.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace wrenlow;
using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

constexpr int kConnectMs = 40000;

QByteArray message(const QString& from, const QString& to, const QString& subject,
                   const QDateTime& date, const QByteArray& messageId = {}) {
    return syncMessage(from, to, subject, date, messageId);
}

QCoro::Task<> awaitFuture(QFuture<void> future) {
    co_await future;
}

QSet<QString> subjectsOf(const QList<mail::MessagePtr>& pool) {
    QSet<QString> subjects;
    for (const auto& m : pool) {
        subjects.insert(m->subject());
    }
    return subjects;
}

struct SyncTest : ::testing::Test {
    StoreWorld world;
    TestAccount user;
    AccountConfig account;
    std::unique_ptr<MailStore> store;

    void SetUp() override {
        if (!TestServers::available()) {
            GTEST_SKIP() << "test servers not running";
        }
        user = TestServers::freshAccount(QStringLiteral("sync"));
        account = dovecotAccount(user);
    }

    // Starts the store and waits until the unified Inbox shows its first page.
    void start() {
        world.seed({account});
        store = world.make();
        runTask(store->init(), kConnectMs);
        ASSERT_TRUE(waitUntil(
            [&] {
                return store->mailboxes().contains(account.id) &&
                       store->pageCountOf(inboxKey()).has_value();
            },
            kConnectMs))
            << "accounts " << store->accountRecords().size() << ", error "
            << store->connectionErrors().value(account.id).toStdString();
    }

    // Waits out the start-up refresh: a refresh queued behind it ends after it.
    void settle() { runTask(store->refresh(true), kConnectMs); }

    MailboxInfo box(MailboxRole role) const {
        for (const MailboxInfo& b : store->mailboxesOf(account.id)) {
            if (b.role == role) {
                return b;
            }
        }
        ADD_FAILURE() << "no mailbox for the role";
        return {};
    }
    QString inboxKey() const { return account.id + QStringLiteral("|INBOX"); }
    QList<mail::MessagePtr> inbox() const { return store->pool(inboxKey()); }
    std::shared_ptr<MailSession> session() const { return store->sessionById(account.id); }

    void deliver(const QString& subject, const QByteArray& messageId = {}) {
        TestServers::deliver(user.email,
                             message(QStringLiteral("Ann <ann@example.test>"), user.email, subject,
                                     QDateTime::currentDateTimeUtc(), messageId));
    }
};

} // namespace

TEST_F(SyncTest, FreshAccountFillsInboxAndTakesNewMailByIncrementalSync) {
    deliver(QStringLiteral("one"));
    deliver(QStringLiteral("two"));
    start();
    ASSERT_TRUE(waitUntil([&] { return inbox().size() == 2; }, kConnectMs));
    EXPECT_EQ(store->pageCountOf(inboxKey()), 1);
    EXPECT_TRUE(store->isExhausted(inboxKey()));
    EXPECT_FALSE(store->canLoadMore());
    EXPECT_EQ(store->uidValidityOf(inboxKey()), qint64(TestServers::uidValidity(user.email)));
    EXPECT_TRUE(store->connectionErrors().isEmpty());
    const mail::MessagePtr first = inbox().last();

    // Through Postfix from another account of the same server.
    const TestAccount sender = TestServers::freshAccount(QStringLiteral("snd"));
    TestServers::submit(sender, {user.email},
                        message(sender.email, user.email, QStringLiteral("three"),
                                QDateTime::currentDateTimeUtc(), "<three@sync.test>"));
    ASSERT_TRUE(
        waitUntil([&] { return TestServers::mailboxMessageCount(user.email) == 3; }, kConnectMs));
    runTask(awaitFuture(store->incrementalSync()), kConnectMs);
    ASSERT_EQ(inbox().size(), 3);
    EXPECT_EQ(inbox().first()->subject(), QStringLiteral("three"));
    EXPECT_EQ(MailStore::accountIdOf(inbox().first()), account.id);
    EXPECT_EQ(inbox().last(), first); // the known records are the same objects

    // Nothing new: the pool stays as it is.
    const int revision = store->threadIndexRevision();
    runTask(awaitFuture(store->incrementalSync()), kConnectMs);
    EXPECT_EQ(inbox().size(), 3);
    EXPECT_EQ(store->threadIndexRevision(), revision);
}

TEST_F(SyncTest, PushedMessageArrivesWithoutPolling) {
    start();
    settle();
    ASSERT_TRUE(inbox().isEmpty());
    deliver(QStringLiteral("seed"));
    // The Inbox pool is empty, so only the push can bring this one: incremental sync counts
    // from the highest UID held and skips an empty pool.
    ASSERT_TRUE(waitUntil([&] { return inbox().size() == 1; }, kConnectMs));
    deliver(QStringLiteral("pushed"));
    ASSERT_TRUE(waitUntil([&] { return inbox().size() == 2; }, kConnectMs));
    EXPECT_EQ(inbox().first()->subject(), QStringLiteral("pushed"));
    EXPECT_EQ(MailStore::accountIdOf(inbox().first()), account.id);
}

TEST_F(SyncTest, PushedMessageFromBlockedSenderGoesToJunk) {
    world.storage()->setBlockedSenders({QStringLiteral("spam@example.test")});
    start();
    ASSERT_TRUE(store->blockedSenders().contains(QStringLiteral("spam@example.test")));
    settle();
    TestServers::deliver(user.email,
                         message(QStringLiteral("Spam <SPAM@example.test>"), user.email,
                                 QStringLiteral("buy now"), QDateTime::currentDateTimeUtc()));
    ASSERT_TRUE(waitUntil(
        [&] { return TestServers::mailboxMessageCount(user.email, QStringLiteral("Junk")) == 1; },
        kConnectMs))
        << platform::recentLogLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(TestServers::mailboxMessageCount(user.email), 0);
}

TEST_F(SyncTest, LoadMorePagesOlderMessagesUntilExhausted) {
    fillMailbox(user, QStringLiteral("INBOX"), 130, [](int i) { return qint64(130 - i) * 3600; });
    start();
    runTask(store->selectAccount(account.id), kConnectMs);
    ASSERT_TRUE(waitUntil([&] { return inbox().size() >= 60; }, kConnectMs));
    EXPECT_FALSE(store->isExhausted(inboxKey()));

    // The history backfill may load some of the same pages meanwhile; the pool still ends
    // with every message once, newest page first.
    // A page the backfill is already loading is not asked for twice: loadMore then returns at
    // once and the page lands with the backfill, so rounds are retried until it has.
    for (int round = 0; round < 200 && store->canLoadMore(); ++round) {
        runTask(store->loadMore(), kConnectMs);
        EXPECT_FALSE(store->loadingMore());
        if (store->canLoadMore()) {
            QTest::qWait(25);
        }
    }
    EXPECT_FALSE(store->canLoadMore());
    EXPECT_TRUE(store->isExhausted(inboxKey()));
    EXPECT_EQ(store->pageCountOf(inboxKey()), 3);
    const QList<mail::MessagePtr> pool = inbox();
    ASSERT_EQ(pool.size(), 130);
    EXPECT_EQ(subjectsOf(pool).size(), 130);
    // Pages are appended: every record of the first page is newer than every later one.
    quint32 lowestOfFirstPage = UINT32_MAX;
    quint32 highestLater = 0;
    for (int i = 0; i < pool.size(); ++i) {
        const quint32 uid = pool[i]->uid().value_or(0);
        if (i < 60) {
            lowestOfFirstPage = std::min(lowestOfFirstPage, uid);
        } else {
            highestLater = std::max(highestLater, uid);
        }
    }
    EXPECT_GT(lowestOfFirstPage, highestLater);

    // An exhausted mailbox asks for nothing more.
    const int revision = store->threadIndexRevision();
    runTask(store->loadMore(), kConnectMs);
    EXPECT_EQ(store->threadIndexRevision(), revision);
    EXPECT_EQ(store->pageCountOf(inboxKey()), 3);
}

TEST_F(SyncTest, UidValidityChangeDropsThePoolAndItsBodies) {
    deliver(QStringLiteral("old without id"));
    deliver(QStringLiteral("old with id"), "<old@sync.test>");
    {
        // Coverage of conversation history is only valid for one mailbox generation.
        auto storage = world.storage();
        storage->saveConversationHistoryCoverage(
            {{QStringLiteral("thread"), QDateTime::currentDateTimeUtc()}});
    }
    start();
    ASSERT_TRUE(waitUntil([&] { return inbox().size() == 2; }, kConnectMs));
    ASSERT_FALSE(store->conversationCoverage().isEmpty());
    const qint64 before = *store->uidValidityOf(inboxKey());
    mail::MessagePtr withoutId;
    for (const auto& m : inbox()) {
        if (m->subject() == QStringLiteral("old without id")) {
            withoutId = m;
        }
    }
    ASSERT_TRUE(withoutId);
    const auto cacheKey = store->bodyCacheKeyFor(withoutId);
    ASSERT_TRUE(cacheKey);
    EXPECT_EQ(cacheKey->uidValidity, before);
    const QString cachedFile = store->bodyCache().fileFor(*cacheKey);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(cachedFile); }));

    TestServers::recreateMailbox(user.email, QStringLiteral("INBOX"));
    deliver(QStringLiteral("new generation"));
    // The server may end the session that had the old INBOX selected; refresh until the new
    // generation is seen (the library reconnects on its own).
    ASSERT_TRUE(waitUntil(
        [&] {
            if (!session() || !session()->isConnected()) {
                return false;
            }
            runTask(store->refresh(true), kConnectMs);
            return store->uidValidityOf(inboxKey()) != before;
        },
        kConnectMs));
    ASSERT_EQ(inbox().size(), 1);
    EXPECT_EQ(inbox().first()->subject(), QStringLiteral("new generation"));
    EXPECT_EQ(store->pageCountOf(inboxKey()), 1);
    EXPECT_EQ(store->uidValidityOf(inboxKey()), qint64(TestServers::uidValidity(user.email)));
    EXPECT_TRUE(store->conversationCoverage().isEmpty());
    EXPECT_TRUE(world.storage()->conversationHistoryCoverage().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(cachedFile); }));
}

TEST_F(SyncTest, UidValidityChangeSeenByIncrementalSyncReloadsTheFirstPage) {
    deliver(QStringLiteral("a"));
    deliver(QStringLiteral("b"));
    deliver(QStringLiteral("c"));
    start();
    ASSERT_TRUE(waitUntil([&] { return inbox().size() == 3; }, kConnectMs));
    const qint64 before = *store->uidValidityOf(inboxKey());

    // The new generation has fewer messages than the old highest UID: nothing lies "above" it.
    TestServers::recreateMailbox(user.email, QStringLiteral("INBOX"));
    deliver(QStringLiteral("fresh"));
    ASSERT_TRUE(waitUntil(
        [&] {
            if (!session() || !session()->isConnected()) {
                return false;
            }
            runTask(awaitFuture(store->incrementalSync()), kConnectMs);
            return store->uidValidityOf(inboxKey()) != before;
        },
        kConnectMs));
    ASSERT_EQ(inbox().size(), 1);
    EXPECT_EQ(inbox().first()->subject(), QStringLiteral("fresh"));
}

TEST_F(SyncTest, ManualRefreshTwiceRunsOnceAndReconciles) {
    deliver(QStringLiteral("first"));
    start();
    ASSERT_TRUE(waitUntil([&] { return inbox().size() == 1; }, kConnectMs));
    const quint32 uid = *inbox().first()->uid();
    deliver(QStringLiteral("second"));
    // A flag change elsewhere is only seen by the first-page refresh that follows the check.
    TestServers::addFlags(user.email, QStringLiteral("INBOX"), uid, {QStringLiteral("\\Flagged")});

    QCoro::Task<> first = store->manualRefresh();
    EXPECT_TRUE(store->manualRefreshRunning());
    EXPECT_TRUE(store->refreshing());
    QCoro::Task<> second = store->manualRefresh();
    EXPECT_TRUE(second.isReady()); // joined nothing: the running check is the only one
    runTask(std::move(first), kConnectMs);
    EXPECT_FALSE(store->manualRefreshRunning());
    EXPECT_FALSE(store->refreshing());
    EXPECT_TRUE(
        waitUntil([&] { return inbox().size() == 2 && inbox().last()->isFlagged(); }, kConnectMs));
    EXPECT_EQ(inbox().first()->subject(), QStringLiteral("second"));
}

TEST_F(SyncTest, BackfillStopsAfterOnePageBeyondAYear) {
    // Inbox: all 400 days old (older than the horizon already). Sent: recent, so its backfill
    // (which runs after the Inbox's) shows when the Inbox backfill has ended.
    const qint64 day = 24 * 3600;
    fillMailbox(user, QStringLiteral("INBOX"), 130, [day](int i) { return 400 * day + i * 60; });
    fillMailbox(user, QStringLiteral("Sent"), 70, [](int i) { return qint64(i + 1) * 3600; });
    start();
    const QString sentKey = sentPoolKeyFor(account.id);
    ASSERT_TRUE(waitUntil([&] { return store->pageCountOf(sentKey).value_or(0) >= 2; }, 30000));

    EXPECT_EQ(store->pageCountOf(inboxKey()), 2);
    EXPECT_FALSE(store->isExhausted(inboxKey()));
    const QList<mail::MessagePtr> pool = inbox();
    ASSERT_EQ(pool.size(), 120);
    // Older than 90 days: the backfilled page came without bodies.
    for (int i = 60; i < pool.size(); ++i) {
        EXPECT_TRUE(MailStore::messageNeedsContents(pool[i])) << i;
    }
    EXPECT_FALSE(MailStore::messageNeedsContents(pool[0]));
    EXPECT_EQ(store->pool(sentKey).size(), 70);
    EXPECT_TRUE(store->isExhausted(sentKey));
}

TEST_F(SyncTest, PushStillArrivesAfterAnotherMailboxWasShown) {
    TestServers::save(user.email, QStringLiteral("Archive"),
                      message(QStringLiteral("Ann <ann@example.test>"), user.email,
                              QStringLiteral("archived"), QDateTime::currentDateTimeUtc()));
    start();
    settle();
    // Showing Archive reads it on the one connection; new-mail watching must come back to
    // the Inbox afterwards.
    runTask(store->selectAccount(account.id), kConnectMs);
    runTask(store->selectMailbox(box(MailboxRole::Archive)), kConnectMs);
    const QString archiveKey = poolKeyFor(account.id, box(MailboxRole::Archive));
    ASSERT_EQ(store->pool(archiveKey).size(), 1);
    deliver(QStringLiteral("while in archive"));
    ASSERT_TRUE(waitUntil([&] { return inbox().size() == 1; }, kConnectMs));
    EXPECT_EQ(inbox().first()->subject(), QStringLiteral("while in archive"));
}
