// Accounts against the real test Dovecot: adding, failing to sign in and retrying, removing
// the selected account, and a settings window changing an account under the main window.

#include "app/services/mail_session/mail_session.h"
#include "app/state/mail_store.h"
#include "platform/async/spawn.h"
#include "support/store_world.h"
#include "support/fault_proxy.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

// Upper bound in milliseconds for waits that include a sign-in against the test server.
constexpr int kConnectMs = 20000;

// Fixture that skips every test when the test servers are not running; each test seeds its own
// accounts into world.
struct StoreAccountsTest : ::testing::Test {
    StoreWorld world;

    void SetUp() override {
        if (!TestServers::available()) {
            GTEST_SKIP() << "test servers not running";
        }
    }

    // An account counts as connected only once the store holds both a session and a mailbox list
    // for it.
    static bool connected(const MailStore& store, const QString& id) {
        return store.sessions().contains(id) && store.mailboxes().contains(id);
    }
    // Settled means the connect attempt has ended either way, connected or with an error recorded,
    // so tests can wait on a sign-in that is meant to fail.
    static bool settled(const MailStore& store, const QString& id) {
        return connected(store, id) || store.connectionErrors().contains(id);
    }
};

} // namespace

// Starts with only the demo account, then adds a server account and checks that the demo is
// replaced in records, sessions and the first workspace, and that the new account is selected on
// its Inbox.
TEST_F(StoreAccountsTest, AddingARealAccountReplacesTheDemoAndSelectsIt) {
    // First start: the demo account, connected, and the unified Inbox.
    auto store = world.make();
    runTask(store->init());
    ASSERT_EQ(store->accountRecords().size(), 1);
    EXPECT_EQ(store->accountRecords()[0]->kind, AccountKind::demo);
    // "@all" is the unified selection across accounts, shown together with the Inbox role as "All
    // Threads".
    EXPECT_EQ(store->selectedAccountId(), QStringLiteral("@all"));
    EXPECT_EQ(store->unifiedFlag(), MailboxRole::Inbox);
    EXPECT_EQ(store->viewTitle(), QStringLiteral("All Threads"));
    ASSERT_TRUE(waitUntil([&] { return connected(*store, QStringLiteral("demo")); }));
    EXPECT_TRUE(store->connectionErrors().isEmpty());
    EXPECT_EQ(store->scopedConnectedAccountIds(), QStringList({QStringLiteral("demo")}));
    EXPECT_FALSE(store->mailboxesOf(QStringLiteral("demo")).isEmpty());

    const AccountConfig real = dovecotAccount(TestServers::freshAccount(QStringLiteral("add")));
    // The new account takes the demo's place: still exactly one record, and the demo session is
    // gone.
    runTask(store->addAccount(real), kConnectMs);

    ASSERT_EQ(store->accountRecords().size(), 1);
    EXPECT_EQ(*store->accountRecords()[0], real);
    EXPECT_FALSE(store->sessions().contains(QStringLiteral("demo")));
    EXPECT_TRUE(connected(*store, real.id));
    EXPECT_TRUE(store->connectionErrors().isEmpty());
    // accountIds is optional, so value_or reads an unset list as empty before comparing.
    EXPECT_EQ(store->workspaces()[0].accountIds.value_or(QStringList()), QStringList({real.id}));
    EXPECT_EQ(store->selectedAccountId(), real.id);
    ASSERT_TRUE(store->selectedMailbox().has_value());
    EXPECT_TRUE(mailboxHasRole(*store->selectedMailbox(), MailboxRole::Inbox));
    EXPECT_EQ(store->viewTitle(), store->selectedMailbox()->name);
    EXPECT_EQ(store->selectedSession(), store->sessionById(real.id));

    // Stored for the next start, with the new account in the first workspace.
    auto next = world.make(true);
    runTask(next->initForSettings());
    ASSERT_EQ(next->accountRecords().size(), 1);
    EXPECT_EQ(next->accountRecords()[0]->password, real.password);
    EXPECT_EQ(next->workspaces()[0].accountIds, QStringList({real.id}));
}

TEST_F(StoreAccountsTest, WrongPasswordShowsSignInTextAndRetryRecovers) {
    const TestAccount user = TestServers::freshAccount(QStringLiteral("pw"));
    AccountConfig account = dovecotAccount(user);
    // A wrong password, so the server refuses the first sign-in.
    account.password = QStringLiteral("not-the-password");
    world.seed({account});

    auto store = world.make();
    runTask(store->init());
    // Waits on settled instead of connected, since this attempt ends in an error.
    ASSERT_TRUE(waitUntil([&] { return settled(*store, account.id); }, kConnectMs));
    EXPECT_EQ(store->connectionErrors().value(account.id),
              QStringLiteral("Sign-in failed — check username/password (many providers need an "
                             "app password)."));
    EXPECT_FALSE(store->sessions().contains(account.id));
    // A refused account is left out of the connected accounts in scope.
    EXPECT_TRUE(store->scopedConnectedAccountIds().isEmpty());

    // The password is edited in place through the record pointer and updateAccount saves it, so
    // the retry signs in with the new value; the storage load at the end confirms it was written.
    store->accountById(account.id)->password = user.password;
    runTask(store->updateAccount());
    // Selecting the account before the retry lets the store pick its Inbox once the mailboxes
    // arrive.
    runTask(store->selectAccount(account.id));
    runTask(store->retryConnect(account.id), kConnectMs);
    EXPECT_TRUE(connected(*store, account.id));
    EXPECT_FALSE(store->connectionErrors().contains(account.id));
    EXPECT_EQ(store->scopedConnectedAccountIds(), QStringList({account.id}));
    // The selected account got its Inbox once the mailboxes were known.
    ASSERT_TRUE(store->selectedMailbox().has_value());
    EXPECT_TRUE(mailboxHasRole(*store->selectedMailbox(), MailboxRole::Inbox));
    EXPECT_EQ(runTask(world.storage()->load())[0].password, user.password);
}

TEST_F(StoreAccountsTest, RemovingTheSelectedAccount) {
    const AccountConfig first = dovecotAccount(TestServers::freshAccount(QStringLiteral("rm1")));
    const AccountConfig second = dovecotAccount(TestServers::freshAccount(QStringLiteral("rm2")));
    world.seed({first, second});
    auto store = world.make();
    runTask(store->init());
    // Both accounts must be connected before removal, so the removal also has sessions and mailbox
    // lists to clear.
    ASSERT_TRUE(waitUntil(
        [&] { return connected(*store, first.id) && connected(*store, second.id); }, kConnectMs));

    // Pools, pending reads and caches of the removed account go with it.
    const QString firstInbox = first.id + QStringLiteral("|INBOX");
    // A record in the first account's INBOX pool and a folder cache file on disk give the removal
    // something to clear.
    store->setPool(firstInbox, {mail::MimeMessage::parse("Subject: a\r\n\r\nx\r\n")});
    // Revision taken before removal; it must rise because a pool left the thread index.
    const int revision = store->threadIndexRevision();
    const QString cacheFile = world.storage()->folderCacheFilePath(firstInbox);
    runTask(world.storage()->saveFolderCache(firstInbox, QStringLiteral("{}")));
    ASSERT_TRUE(QFile::exists(cacheFile));

    runTask(store->selectAccount(first.id));
    // Removing the selected account falls back to the unified Inbox of the accounts left.
    runTask(store->removeAccount(first.id));
    EXPECT_EQ(idsOf(store->accountRecords()), QStringList({second.id}));
    EXPECT_EQ(store->selectedAccountId(), QStringLiteral("@all"));
    EXPECT_EQ(store->unifiedFlag(), MailboxRole::Inbox);
    EXPECT_FALSE(store->sessions().contains(first.id));
    EXPECT_FALSE(store->mailboxes().contains(first.id));
    EXPECT_FALSE(store->pools().contains(firstInbox));
    EXPECT_FALSE(store->poolKeys().contains(firstInbox));
    EXPECT_GT(store->threadIndexRevision(), revision);
    EXPECT_FALSE(store->workspaces()[0].accountIds.value_or(QStringList()).contains(first.id));
    // The cache file is waited for, since its deletion can finish after removeAccount returns.
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(cacheFile); }));

    runTask(store->selectAccount(second.id));
    // Removing the last account leaves no selected account or mailbox, no session and no stored
    // account.
    runTask(store->removeAccount(second.id));
    EXPECT_TRUE(store->accountRecords().isEmpty());
    EXPECT_EQ(store->selectedAccountId(), std::nullopt);
    EXPECT_EQ(store->selectedMailbox(), std::nullopt);
    EXPECT_TRUE(store->sessions().isEmpty());
    EXPECT_TRUE(runTask(world.storage()->load()).isEmpty());
}

// Each settings-window edit is saved, the main store reloads, and the test checks which edits
// reconnect and which keep the loaded mail and cached bodies.
TEST_F(StoreAccountsTest, SettingsWindowChangesReachTheMainWindow) {
    const TestAccount user = TestServers::freshAccount(QStringLiteral("reload"));
    const AccountConfig account = dovecotAccount(user);
    world.seed({account});
    auto main = world.make();
    runTask(main->init());
    ASSERT_TRUE(waitUntil([&] { return connected(*main, account.id); }, kConnectMs));

    const QString inbox = account.id + QStringLiteral("|INBOX");
    const auto record = mail::MimeMessage::parse("Subject: kept\r\n\r\nbody\r\n");
    main->setPool(inbox, {record});
    // accountIdOf reads the account from the record once it sits in that account's pool.
    EXPECT_EQ(MailStore::accountIdOf(record), account.id);
    const MessageBodyCacheKey bodyKey{account.id, inbox, 7, QStringLiteral("uid:1")};
    // A cached body for the inbox, read back after the edits to see which of them keep it.
    runTask(main->bodyCache().writeMany({{bodyKey, QByteArray("Subject: kept\r\n\r\nbody\r\n")}}));

    auto settings = world.make(true);
    runTask(settings->initForSettings());
    // Each change edits the account in the settings store, saves it, has the main store reload its
    // configuration, and waits until the main store has settled the account.
    auto change = [&](auto edit) {
        edit(*settings->accountById(account.id));
        runTask(settings->updateAccount());
        runTask(main->reloadConfiguration(), kConnectMs);
        EXPECT_TRUE(waitUntil([&] { return settled(*main, account.id); }, kConnectMs));
    };

    // A wrong password: a new connection, refused, and the loaded mail stays.
    auto firstSession = main->sessionById(account.id);
    change([](AccountConfig& a) { a.password = QStringLiteral("wrong"); });
    EXPECT_FALSE(main->sessions().contains(account.id));
    EXPECT_TRUE(main->connectionErrors().value(account.id).startsWith(QStringLiteral("Sign-in")));
    // A refused sign-in does not clear the pool: the same record is still there.
    EXPECT_EQ(main->pool(inbox), QList<mail::MessagePtr>{record});

    // The right one again: reconnected with a new session, mail still there.
    change([&](AccountConfig& a) { a.password = user.password; });
    ASSERT_TRUE(connected(*main, account.id));
    // After the password changes twice the account has a new session, though its id is the same.
    EXPECT_NE(main->sessionById(account.id), firstSession);
    EXPECT_EQ(main->pool(inbox), QList<mail::MessagePtr>{record});
    EXPECT_EQ(runTask(main->bodyCache().readMany({bodyKey})).size(), 1);

    // A cosmetic edit keeps the very session.
    auto session = main->sessionById(account.id);
    // Only the display name changes, so no reconnect happens and the session pointer stays equal.
    change([](AccountConfig& a) { a.displayName = QStringLiteral("Renamed"); });
    EXPECT_EQ(main->sessionById(account.id), session);
    EXPECT_EQ(main->accountById(account.id)->displayName, QStringLiteral("Renamed"));

    // Another host name for the same server: other mailboxes as far as the client knows, so
    // the loaded mail and the cached bodies go.
    const int revision = main->threadIndexRevision();
    change([](AccountConfig& a) { a.incomingHost = TestServers::host(); });
    EXPECT_TRUE(connected(*main, account.id));
    EXPECT_TRUE(main->pool(inbox).isEmpty());
    EXPECT_GT(main->threadIndexRevision(), revision);
    // The cache read is retried until it comes back empty, since dropping the bodies can finish
    // after the reload returns.
    EXPECT_TRUE(
        waitUntil([&] { return runTask(main->bodyCache().readMany({bodyKey})).isEmpty(); }));
}

TEST_F(StoreAccountsTest, ConnectedAccountsCountTheirInboxes) {
    const TestAccount user = TestServers::freshAccount(QStringLiteral("unseen"));
    const AccountConfig account = dovecotAccount(user);
    world.seed({account});
    auto store = world.make();
    runTask(store->init());
    ASSERT_TRUE(waitUntil([&] { return connected(*store, account.id); }, kConnectMs));

    const QString inbox = account.id + QStringLiteral("|INBOX");
    auto unread = mail::MimeMessage::parse("Subject: new\r\n\r\nx\r\n");
    auto read = mail::MimeMessage::parse("Subject: old\r\n\r\ny\r\n");
    read->setSeen(true);
    // One unseen and one seen record: with no server count set, the local count is 1.
    store->setPool(inbox, {unread, read});
    EXPECT_EQ(store->unseenCountFor(account.id), 1);
    // A server count set for the pool wins over the local count; setting it back to 0 returns to
    // the local count of 1.
    store->setServerUnseenCount(inbox, 3);
    EXPECT_EQ(store->unseenCountFor(account.id), 3);
    EXPECT_EQ(store->totalUnseen(), 3);
    store->setServerUnseenCount(inbox, 0);
    EXPECT_EQ(store->unseenCountFor(account.id), 1);
    // An account id the store does not know counts 0.
    EXPECT_EQ(store->unseenCountFor(QStringLiteral("nobody")), 0);

    // Lookups from a record back to its account, session and mailbox.
    EXPECT_EQ(store->accountFor(unread), store->accountById(account.id));
    EXPECT_EQ(store->sessionForMessage(unread), store->sessionById(account.id));
    ASSERT_TRUE(store->mailboxForMessage(unread).has_value());
    EXPECT_TRUE(mailboxHasRole(*store->mailboxForMessage(unread), MailboxRole::Inbox));
    // The copy is not in any pool, so even tagged with the account it has no mailbox; the lookup
    // needs the record the pool holds.
    auto copy = mail::MimeMessage::parse("Subject: new\r\n\r\nx\r\n"); // equal, not the same
    MailStore::tagAccount(account.id, {copy});
    EXPECT_FALSE(store->mailboxForMessage(copy).has_value());
    // The sender address is upper-cased, yet still counts as the user's own, so the comparison
    // ignores case.
    auto mine = mail::MimeMessage::parse(("From: " + user.email.toUpper() + "\r\n\r\n").toUtf8());
    MailStore::tagAccount(account.id, {mine});
    EXPECT_TRUE(store->isMessageFromMe(mine));
}

// Removal during an unfinished login, and two overlapping retries, must each end with at most one
// open connection per account.
TEST_F(StoreAccountsTest, AConnectOvertakenByRemovalOrRetryLeavesNoSessionBehind) {
    // A slow link keeps each login in flight long enough to act on the account meanwhile.
    FaultProxy proxy(TestServers::imapsPort());
    ASSERT_NE(proxy.listen(), 0);
    proxy.setServerDelay(150);
    AccountConfig removed = dovecotAccount(TestServers::freshAccount(QStringLiteral("race1")));
    // Only this account goes through the proxy at first, so connection 0 is its login.
    removed.incomingPort = proxy.port();
    AccountConfig retried = dovecotAccount(TestServers::freshAccount(QStringLiteral("race2")));
    world.seed({removed});

    auto store = world.make();
    runTask(store->init());
    // The proxy has seen the first connection while the store has no session yet, so the login is
    // still running.
    ASSERT_TRUE(waitUntil([&] { return proxy.connectionCount() == 1; }));
    EXPECT_FALSE(store->sessions().contains(removed.id)); // still signing in
    runTask(store->removeAccount(removed.id));
    // The login still completes on the server, and the session is closed right after it.
    ASSERT_TRUE(waitUntil([&] { return proxy.clientDisconnected(0); }, kConnectMs));
    // Once the late login has been closed, nothing of the removed account remains: no session,
    // error or mailbox list.
    EXPECT_TRUE(store->sessions().isEmpty());
    EXPECT_TRUE(store->connectionErrors().isEmpty());
    EXPECT_TRUE(store->mailboxes().isEmpty());

    // Retrying while the first attempt still runs: one session stays, the first one closes.
    retried.incomingPort = proxy.port();
    // The second account also goes through the proxy; addAccount is awaited until its first
    // connect is done.
    runTask(store->addAccount(retried), kConnectMs);
    ASSERT_TRUE(connected(*store, retried.id));
    // Connections counted so far; each of the two retries adds one more.
    const int before = proxy.connectionCount();
    // The first retry is started without waiting and the second awaited, so the two attempts
    // overlap.
    platform::spawn(store->retryConnect(retried.id), QStringLiteral("retry"));
    runTask(store->retryConnect(retried.id), kConnectMs);
    // Waits until exactly two new connections exist and only one connection of all is still open,
    // i.e. the overtaken attempt's session was closed.
    ASSERT_TRUE(waitUntil(
        [&] {
            int open = 0;
            for (int i = 0; i < proxy.connectionCount(); ++i) {
                open += proxy.clientDisconnected(i) ? 0 : 1;
            }
            return proxy.connectionCount() == before + 2 && open == 1;
        },
        kConnectMs));
    EXPECT_TRUE(connected(*store, retried.id));
    // The last connection the proxy accepted is the one that stays open.
    EXPECT_FALSE(proxy.clientDisconnected(proxy.connectionCount() - 1));
}
