// Faults of the link to the real test Dovecot, made by the fault proxy: a connection that stays
// open but goes silent, and a first sync cut off at several points. The store notices, shows
// the account's error, reconnects on its own and catches up, with short test time limits.

#include "app/services/mail_session/mail_session.h"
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

constexpr int kWaitMs = 40000;

QCoro::Task<> awaitFuture(QFuture<void> future) {
    co_await future;
}

struct LinkFaults : ::testing::Test {
    StoreWorld world;
    TestAccount user;
    AccountConfig account;
    std::unique_ptr<FaultProxy> proxy;
    std::unique_ptr<MailStore> store;

    void SetUp() override {
        if (!TestServers::available()) {
            GTEST_SKIP() << "test servers not running";
        }
        user = TestServers::freshAccount(QStringLiteral("link"));
        account = dovecotAccount(user);
        proxy = std::make_unique<FaultProxy>(TestServers::imapsPort());
        account.incomingPort = proxy->listen();
        ASSERT_NE(account.incomingPort, 0);
    }

    void TearDown() override {
        if (store) {
            store->dispose();
        }
    }

    static MailStoreOptions shortLimits(const StoreWorld& world) {
        MailStoreOptions o = world.options();
        o.session.responseTimeout = std::chrono::milliseconds(1500);
        o.session.idleRenewInterval = std::chrono::milliseconds(2500);
        o.session.reconnectDelay = std::chrono::milliseconds(300);
        o.session.maxReconnectDelay = std::chrono::milliseconds(1000);
        o.connectRetryDelay = std::chrono::milliseconds(300);
        o.maxConnectRetryDelay = std::chrono::milliseconds(1000);
        o.backfillPace = std::chrono::milliseconds(20);
        o.backfillRetryDelay = std::chrono::milliseconds(300);
        return o;
    }

    void start() {
        world.seed({account});
        store = std::make_unique<MailStore>(shortLimits(world));
        runTask(store->init(), kWaitMs);
    }

    QString inboxKey() const { return account.id + QStringLiteral("|INBOX"); }
    QList<mail::MessagePtr> inbox() const { return store->pool(inboxKey()); }
    bool holds(const QString& subject) const {
        for (const auto& m : inbox()) {
            if (m->subject() == subject) {
                return true;
            }
        }
        return false;
    }
    void deliver(const QString& subject) {
        TestServers::deliver(user.email,
                             syncMessage(QStringLiteral("Ann <ann@example.test>"), user.email,
                                         subject, QDateTime::currentDateTimeUtc()));
    }
};

} // namespace

// An open but silent connection: the renewal of IDLE gets no answer to DONE within the
// response limit, the link is dropped, the account shows its error, the store reconnects and
// the mail that came meanwhile shows, without anyone asking for it.
TEST_F(LinkFaults, SilentConnectionIsDroppedAndNewMailStillArrives) {
    deliver(QStringLiteral("before"));
    start();
    ASSERT_TRUE(waitUntil([&] { return holds(QStringLiteral("before")); }, kWaitMs));
    ASSERT_TRUE(store->connectionErrors().isEmpty());

    proxy->stallAll(); // both directions: the server hears nothing and says nothing
    deliver(QStringLiteral("while silent"));
    // A poll meanwhile ends within the response limit instead of queueing behind IDLE.
    runTask(awaitFuture(store->incrementalSync()), 10000);

    EXPECT_TRUE(waitUntil([&] { return store->connectionErrors().contains(account.id); }, kWaitMs));
    EXPECT_TRUE(waitUntil(
        [&] {
            return holds(QStringLiteral("while silent")) && store->connectionErrors().isEmpty();
        },
        kWaitMs))
        << store->connectionErrors().value(account.id).toStdString();
    EXPECT_GE(proxy->connectionCount(), 2);

    // The new link watches again: the next message is pushed.
    deliver(QStringLiteral("after"));
    EXPECT_TRUE(waitUntil([&] { return holds(QStringLiteral("after")); }, kWaitMs));
}

// The first sync (login, mailbox list, first page, the older pages of the backfill) cut off
// at several points completes by itself once the link works again: every message listed, no
// error left, no manual refresh.
TEST_F(LinkFaults, FirstSyncCutOffCompletesByItself) {
    fillMailbox(user, QStringLiteral("INBOX"), 130, [](int i) { return qint64(i + 1) * 3600; });
    world.seed({account});
    // Bytes from the server (TLS records included) after which the first connection drops:
    // in the handshake, around the login, in the mailbox list or selection, in the first
    // page, in the older pages.
    for (const qint64 cut : {600, 5000, 9000, 40000, 150000}) {
        SCOPED_TRACE(cut);
        const int before = proxy->connectionCount();
        proxy->setServerByteLimit(cut, FaultProxy::Action::Drop);
        StoreWorld fresh; // a first start: no folder cache
        fresh.seed({account});
        store = std::make_unique<MailStore>(shortLimits(fresh));
        runTask(store->init(), kWaitMs);
        // Only the first connection is cut.
        ASSERT_TRUE(waitUntil([&] { return proxy->clientDisconnected(before); }, kWaitMs));
        proxy->clearFaults();
        EXPECT_TRUE(waitUntil(
            [&] {
                return inbox().size() == 130 && store->isExhausted(inboxKey()) &&
                       store->connectionErrors().isEmpty();
            },
            kWaitMs))
            << "pool " << inbox().size() << ", error "
            << store->connectionErrors().value(account.id).toStdString();
        store->dispose();
        store.reset();
    }
}

// A poll of the Inbox that stays selected asks the server without selecting it again: a proxy
// that sees the commands drops the link at the next SELECT, and polls still bring new mail
// over the one connection, flags changed elsewhere included.
TEST_F(LinkFaults, PollOfTheSelectedInboxSelectsNothingAgain) {
    proxy = std::make_unique<FaultProxy>(TestServers::imapsPort());
    proxy->enableTls(TestServers::serverCertificateChain(), TestServers::serverKey(),
                     TestServers::caCertificates());
    account.incomingPort = proxy->listen();
    ASSERT_NE(account.incomingPort, 0);
    deliver(QStringLiteral("first"));
    world.seed({account});
    MailStoreOptions options = shortLimits(world);
    options.session.useIdle = false; // only the polls below talk to the server
    options.session.pollInterval = std::chrono::minutes(30);
    store = std::make_unique<MailStore>(options);
    runTask(store->init(), kWaitMs);
    ASSERT_TRUE(waitUntil([&] { return holds(QStringLiteral("first")); }, kWaitMs));
    // Start-up's other mailboxes (Sent) are done and the Inbox is selected again.
    ASSERT_TRUE(waitUntil([&] { return store->isExhausted(inboxKey()); }, kWaitMs));
    waitUntil([] { return false; }, 800);

    proxy->setClientTrigger("SELECT", FaultProxy::Action::Drop);
    const int connections = proxy->connectionCount();
    deliver(QStringLiteral("second"));
    runTask(awaitFuture(store->incrementalSync()), kWaitMs);
    EXPECT_TRUE(holds(QStringLiteral("second")));
    {
        SecondClient other(user);
        other.select(QStringLiteral("INBOX"));
        const quint32 uid = *inbox().last()->uid();
        other.setFlags(uid, {QByteArray("\\Flagged")}, true);
    }
    runTask(awaitFuture(store->incrementalSync()), kWaitMs);
    EXPECT_TRUE(inbox().last()->isFlagged());
    EXPECT_EQ(proxy->connectionCount(), connections);
    EXPECT_FALSE(proxy->clientDisconnected(connections - 1));
    EXPECT_TRUE(store->connectionErrors().isEmpty());
}
