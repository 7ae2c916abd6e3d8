// The user's change wins until the server has answered it, against the real test Dovecot: a
// report of the server's older state that arrives while the change is still on its way (held
// back by a slow link) does not undo it; once answered, changes made elsewhere count again.

#include "app/state/mail_store.h"
#include "mailbox_fill.h"
#include "support/fault_proxy.h"
#include "support/store_world.h"

#include <QCoroFuture>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

constexpr int kWaitMs = 30000;

QCoro::Task<> awaitFuture(QFuture<void> future) {
    co_await future;
}

} // namespace

TEST(LocalChanges, ReadMarkSurvivesAnOlderServerReport) {
    if (!TestServers::available()) {
        GTEST_SKIP() << "test servers not running";
    }
    StoreWorld world;
    const TestAccount user = TestServers::freshAccount(QStringLiteral("local"));
    AccountConfig account = dovecotAccount(user);
    FaultProxy proxy(TestServers::imapsPort());
    account.incomingPort = proxy.listen();
    ASSERT_NE(account.incomingPort, 0);
    fillMailbox(
        user, QStringLiteral("INBOX"), 10, [](int i) { return qint64(i + 1) * 60; },
        [](int) { return true; });
    world.seed({account});
    MailStoreOptions options = world.options();
    // Without QRESYNC and IDLE every poll reads the flags of the held messages again.
    options.session.useQresync = false;
    options.session.useIdle = false;
    options.session.pollInterval = std::chrono::minutes(30);
    auto store = std::make_unique<MailStore>(options);
    runTask(store->init(), kWaitMs);
    const QString key = account.id + QStringLiteral("|INBOX");
    ASSERT_TRUE(waitUntil([&] { return store->pool(key).size() == 10; }, kWaitMs));
    // Whatever start-up queued on the connection is done (the backfill finds nothing more).
    ASSERT_TRUE(waitUntil([&] { return store->isExhausted(key); }, kWaitMs));
    runTask(store->refresh(true), kWaitMs);
    const mail::MessagePtr message = store->pool(key).first();
    ASSERT_FALSE(message->isSeen());
    const quint32 uid = *message->uid();
    bool marked = false;
    bool undone = false;
    QObject::connect(store.get(), &MailStore::changed,
                     [&] { undone = undone || (marked && !message->isSeen()); });

    // Another client flags the message (so the next poll reports its flags, still unread); a
    // poll starts reading them over a slow link; the user reads the message meanwhile, so the
    // poll's report arrives before the server has the read mark.
    {
        SecondClient other(user);
        other.select(QStringLiteral("INBOX"));
        other.setFlags(uid, {QByteArray("\\Flagged")}, true);
    }
    proxy.setServerDelay(300);
    const QFuture<void> poll = store->incrementalSync();
    waitUntil([] { return false; }, 100);
    marked = true;
    QCoro::Task<> reading = store->markMessageSeen(message);
    ASSERT_TRUE(message->isSeen());
    runTask(awaitFuture(poll), kWaitMs);
    EXPECT_TRUE(message->isSeen());
    EXPECT_TRUE(message->isFlagged()); // the rest of the report counts
    runTask(std::move(reading), kWaitMs);
    EXPECT_FALSE(undone);
    EXPECT_TRUE(message->isSeen());
    proxy.setServerDelay(0);
    bool serverSeen = false;
    for (const StoredMessage& stored : TestServers::messages(user.email)) {
        serverSeen =
            serverSeen || (stored.uid == uid && stored.flags.contains(QStringLiteral("\\Seen")));
    }
    EXPECT_TRUE(serverSeen);

    // Answered: now another client's change is the truth again.
    {
        SecondClient other(user);
        other.select(QStringLiteral("INBOX"));
        other.setFlags(uid, {QByteArray("\\Seen")}, false);
    }
    runTask(awaitFuture(store->incrementalSync()), kWaitMs);
    EXPECT_FALSE(message->isSeen());
    store->dispose();
}
