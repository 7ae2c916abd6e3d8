// "Mark all read" on an Inbox against the real test Dovecot: confirmed at once when the server
// is there; with the connection failing it shows read at once, is kept across a restart, and
// reaches the server once the account connects again.

#include "app/services/mail_session/mail_session.h"
#include "app/state/mail_store.h"
#include "app/state/pool_keys.h"
#include "support/fault_proxy.h"
#include "support/store_world.h"

#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

// Upper bound in milliseconds for connecting and for each wait on a server round trip.
constexpr int kConnectMs = 20000;

// Message n has its Date minute set to n and a Message-ID built from n. The "10:0" prefix keeps
// the date valid only for n from 1 to 9.
QByteArray message(const QString& to, int n) {
    return "From: Sender <sender@example.test>\r\nTo: " + to.toUtf8() + "\r\nSubject: Unread " +
           QByteArray::number(n) + "\r\nDate: Mon, 14 Dec 2026 10:0" + QByteArray::number(n) +
           ":00 +0000\r\nMessage-ID: <unread" + QByteArray::number(n) +
           "@reads.test>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nHello\r\n";
}

// Each test gets a fresh account with three unread messages in its Inbox. A test must seed the
// world with the account before it calls start().
struct InboxReadTest : ::testing::Test {
    StoreWorld world;
    TestAccount user;
    AccountConfig account;
    std::unique_ptr<MailStore> store;

    void SetUp() override {
        if (!TestServers::available()) {
            GTEST_SKIP() << "test servers not running";
        }
        user = TestServers::freshAccount(QStringLiteral("reads"));
        account = dovecotAccount(user);
        for (int n = 1; n <= 3; ++n) {
            TestServers::deliver(user.email, message(user.email, n));
        }
        // Delivery may lag, so the test waits until the server holds all three; the unseen counts
        // that follow depend on it.
        ASSERT_TRUE(waitUntil([&] { return TestServers::mailboxMessageCount(user.email) == 3; },
                              kConnectMs));
    }

    // Builds a new store and waits until it is connected and has the mailbox list. The restart
    // test calls this again without seeding, so it relies on the account already seeded in the
    // world.
    void start() {
        store = world.make();
        runTask(store->init(), kConnectMs);
        ASSERT_TRUE(waitUntil(
            [&] {
                auto session = store->sessionById(account.id);
                return session && session->isConnected() && store->mailboxes().contains(account.id);
            },
            kConnectMs));
    }

    MailboxInfo inbox() const {
        for (const MailboxInfo& box : store->mailboxesOf(account.id)) {
            if (box.role == MailboxRole::Inbox) {
                return box;
            }
        }
        // Returns a default MailboxInfo when no mailbox has the Inbox role.
        return {};
    }

    // Loads the Inbox's envelopes into its pool, as a folder load would.
    void fillInbox() {
        auto session = store->sessionById(account.id);
        const QList<mail::MessagePtr> list = runTask(
            session->fetchMessages(inbox(), MailSession::FetchPreference::EnvelopeOnly, 1, true),
            kConnectMs);
        ASSERT_EQ(list.size(), 3);
        // The pool must be filled before any unseen count is read from the store, which counts
        // from its pools.
        store->setPool(poolKeyFor(account.id, inbox()), list);
    }

    // Counts messages without \Seen as the server itself reports them, apart from anything the
    // store holds.
    int unseenOnServer() const {
        int unseen = 0;
        for (const StoredMessage& m : TestServers::messages(user.email)) {
            unseen += m.flags.contains(QStringLiteral("\\Seen")) ? 0 : 1;
        }
        return unseen;
    }
};

} // namespace

TEST_F(InboxReadTest, ConfirmedAtOnceWhenTheServerIsThere) {
    world.seed({account});
    start();
    fillInbox();
    ASSERT_EQ(store->unseenCountFor(account.id), 3);

    // The account is passed twice, and synced == 1 shows that the duplicate is handled as one
    // Inbox.
    const MailStore::InboxReadTally tally =
        runTask(store->markInboxesRead({account.id, account.id}), kConnectMs);
    EXPECT_EQ(tally.synced, 1);
    EXPECT_EQ(tally.pending + tally.failed, 0);
    EXPECT_EQ(store->unseenCountFor(account.id), 0);
    EXPECT_EQ(unseenOnServer(), 0);
    EXPECT_TRUE(store->pendingInboxReads().isEmpty());
    // The saved intent is removed from storage without being awaited, so the test polls for it.
    EXPECT_TRUE(
        waitUntil([&] { return world.storage()->loadPendingInboxReadIntents().isEmpty(); }));

    // Other mailboxes are not touched.
    MailboxInfo other = inbox();
    // The same mailbox relabelled as Archive: only Inbox reads are sent to the server, so this one
    // stays localOnly.
    other.role = MailboxRole::Archive;
    EXPECT_EQ(runTask(store->markMailboxRead(account.id, other)),
              MailboxReadSyncOutcome::localOnly);
}

TEST_F(InboxReadTest, KeptAcrossARestartAndAppliedWhenTheServerAnswersAgain) {
    // The proxy sits between the store and the IMAPS port so that the connection can be made to
    // fail.
    FaultProxy proxy(TestServers::imapsPort());
    account.incomingPort = proxy.listen();
    ASSERT_NE(account.incomingPort, 0);
    world.seed({account});
    start();
    fillInbox();

    // The server becomes unreachable: the live connection drops and new ones die at once.
    proxy.setServerByteLimit(0, FaultProxy::Action::Drop);
    proxy.dropAll();
    const MailboxReadSyncOutcome outcome =
        runTask(store->markMailboxRead(account.id, inbox()), kConnectMs);
    // Pending means the read is applied locally but not on the server: the unseen count is 0,
    // every record in the pool is seen, and the server still has 3 unseen.
    EXPECT_EQ(outcome, MailboxReadSyncOutcome::pending);
    EXPECT_EQ(store->unseenCountFor(account.id), 0);
    for (const mail::MessagePtr& m : store->pool(poolKeyFor(account.id, inbox()))) {
        EXPECT_TRUE(m->isSeen());
    }
    EXPECT_EQ(unseenOnServer(), 3);
    ASSERT_TRUE(waitUntil(
        [&] { return world.storage()->loadPendingInboxReadIntents().size() == 1; }, kConnectMs));
    const PendingInboxReadIntent saved = world.storage()->loadPendingInboxReadIntents().first();
    EXPECT_EQ(saved.accountId, account.id);
    EXPECT_EQ(saved.mailboxPath, inbox().path);
    // UIDs in a fresh mailbox are 1 to 3, so the intent covers exactly the three delivered
    // messages.
    EXPECT_EQ(saved.throughUid, std::optional<qint64>(3));

    // The next start, with the server reachable, finishes the job on connect.
    store->dispose();
    store.reset();
    proxy.clearFaults();
    start();
    // The server, the store's memory and storage each clear on their own, so each is awaited
    // separately.
    EXPECT_TRUE(waitUntil([&] { return unseenOnServer() == 0; }, kConnectMs));
    EXPECT_TRUE(waitUntil([&] { return store->pendingInboxReads().isEmpty(); }, kConnectMs));
    EXPECT_TRUE(waitUntil([&] { return world.storage()->loadPendingInboxReadIntents().isEmpty(); },
                          kConnectMs));
}
