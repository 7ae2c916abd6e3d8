// The background run against the real Dovecot of the test world, with its notifications going
// to a notification server on the private session bus.
#include "app/models/thread/message_identity.h"
#include "app/services/background_sync/background_mail_sync.h"
#include "app/services/background_sync/background_sync_status_store.h"
#include "support/async_test.h"
#include "support/fake_notification_server.h"
#include "support/scripted_server.h"
#include "support/store_world.h"
#include "support/test_servers.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QUuid>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using mail::MessagePtr;
using wrenlow::test::FakeNotificationServer;
using wrenlow::test::runTask;
using wrenlow::test::StoreWorld;
using wrenlow::test::TestServers;

namespace {

// Each call makes a new random Message-ID, so two mails with the same sender and subject still
// count as distinct messages.
QByteArray mailFrom(const QString& from, const QString& subject, const QString& body) {
    return QStringLiteral("From: %1\r\nTo: someone@example.test\r\nSubject: %2\r\n"
                          "Message-ID: <%3@example.test>\r\n"
                          "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                          "Content-Type: text/plain; charset=utf-8\r\n\r\n%4\r\n")
        .arg(from, subject, QUuid::createUuid().toString(QUuid::Id128), body)
        .toUtf8();
}

// A missing UID shows up as 0, so the list comparisons still run and fail visibly.
QList<quint32> uidsOf(const QList<MessagePtr>& messages) {
    QList<quint32> uids;
    for (const MessagePtr& m : messages) {
        uids.append(m->uid().value_or(0));
    }
    return uids;
}

// Tests are skipped when the test mail servers or the session bus are missing. Each test gets its
// own notification server under a unique service name, so posts from other tests cannot be counted
// here.
class BackgroundMailSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestServers::available()) {
            GTEST_SKIP() << "test mail servers are not running";
        }
        if (!QDBusConnection::sessionBus().isConnected()) {
            GTEST_SKIP() << "no session bus (run inside tools/test-env)";
        }
        server =
            std::make_unique<FakeNotificationServer>(FakeNotificationServer::uniqueServiceName());
        server->start();
    }

    // Extra CA certificates let the session verify the test servers' TLS, and notifications go to
    // this test's own server.
    BackgroundMailSyncOptions options() const {
        BackgroundMailSyncOptions o;
        o.accountStore = world.storeOptions();
        o.session.extraCaCertificates = TestServers::caCertificates();
        o.notifications.service = server->serviceName();
        return o;
    }

    BackgroundMailSyncResult runSync() {
        BackgroundMailSync sync(options());
        // A fresh sync object per run, with 120000 passed to runTask as the run's time limit.
        return runTask(sync.run(), 120000);
    }

    std::optional<BackgroundInboxSnapshot> snapshotOf(const AccountConfig& account) {
        // Points a store at the same support folder the sync writes to, so the test reads what the
        // run saved.
        BackgroundInboxSnapshotStore store([dir = world.storeOptions().supportDirectory] {
            return dir + QStringLiteral("/background_inbox");
        });
        return runTask(store.load(account.id, QStringLiteral("INBOX")));
    }

    BackgroundSyncStatus status() const {
        // Reads the status the run wrote into the preferences file.
        return BackgroundSyncStatusStore(world.storeOptions().preferencesFile).load();
    }

    StoreWorld world;
    std::unique_ptr<FakeNotificationServer> server;
};

TEST_F(BackgroundMailSyncTest, NotifiesOnlyNewUnseenMailFromOthers) {
    const auto user = TestServers::freshAccount();
    const AccountConfig account = wrenlow::test::dovecotAccount(user);
    world.seed({account});
    world.storage()->setBlockedSenders({QStringLiteral(" Spam@Junk.test ")});

    TestServers::deliver(user.email, mailFrom(QStringLiteral("Ann <ann@example.test>"),
                                              QStringLiteral("Before"), QStringLiteral("old")));
    TestServers::deliver(user.email,
                         mailFrom(user.email, QStringLiteral("Mine"), QStringLiteral("x")));
    // Three messages exist before the first run: UID 1 from Ann, unseen; UID 2 from the account
    // itself; UID 3 saved as seen and flagged.
    TestServers::save(
        user.email, QStringLiteral("INBOX"),
        mailFrom(QStringLiteral("carl@example.test"), QStringLiteral("Read"), QStringLiteral("y")),
        {QStringLiteral("\\Seen"), QStringLiteral("\\Flagged")});

    // First run: the inbox is recorded, nothing is announced.
    const BackgroundMailSyncResult first = runSync();
    EXPECT_EQ(first.successfulAccounts, 1);
    EXPECT_EQ(first.failedAccounts, 0);
    EXPECT_EQ(first.cachedMessages, 3);
    EXPECT_EQ(first.postedNotifications, 0);
    EXPECT_EQ(first.systemNotificationsAllowed, std::optional<bool>(true));
    EXPECT_FALSE(first.lastError);
    EXPECT_TRUE(server->posted().isEmpty());
    // The first run only sets the threshold to the highest UID seen, 3; mail at or below it is
    // never announced.
    EXPECT_EQ(world.storage()->lastNotifiedUid(account.id), 3);

    const auto snapshot = snapshotOf(account);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(uidsOf(snapshot->messages), (QList<quint32>{3, 2, 1})) << "newest first";
    EXPECT_EQ(snapshot->uidValidity, qint64(TestServers::uidValidity(user.email)));
    // Newest first, so index 0 is UID 3, the seen and flagged one, index 1 is the account's own
    // unseen mail, and index 2 is Ann's small first mail, whose body was fetched.
    EXPECT_TRUE(snapshot->messages[0]->isSeen());
    EXPECT_TRUE(snapshot->messages[0]->isFlagged());
    EXPECT_FALSE(snapshot->messages[1]->isSeen());
    EXPECT_TRUE(hasRenderableBody(*snapshot->messages[2])) << "small new bodies are prefetched";

    BackgroundSyncStatus recorded = status();
    ASSERT_TRUE(recorded.lastStartedAt && recorded.lastCompletedAt);
    EXPECT_LE(*recorded.lastStartedAt, *recorded.lastCompletedAt);
    EXPECT_EQ(recorded.successfulAccounts, 1);
    EXPECT_EQ(recorded.cachedMessages, 3);
    EXPECT_EQ(recorded.systemNotificationsAllowed, std::optional<bool>(true));
    EXPECT_FALSE(recorded.lastError);

    // New mail: one from someone else, one from the account itself, one from a blocked sender,
    // one already read.
    const QByteArray lunch = mailFrom(QStringLiteral("Ann Example <ann@example.test>"),
                                      QStringLiteral("Lunch"), QStringLiteral("See you at noon"));
    // This batch becomes UIDs 4 to 7: Lunch, the note to self, the blocked sender's mail and a
    // seen one. Only UID 4 is unseen mail from an unblocked sender other than the account itself.
    TestServers::deliver(user.email, lunch);
    TestServers::deliver(user.email,
                         mailFrom(user.email, QStringLiteral("Note to self"), QStringLiteral("z")));
    TestServers::deliver(user.email, mailFrom(QStringLiteral("spam@junk.test"),
                                              QStringLiteral("Buy"), QStringLiteral("now")));
    TestServers::save(
        user.email, QStringLiteral("INBOX"),
        mailFrom(QStringLiteral("carl@example.test"), QStringLiteral("Seen"), QStringLiteral("w")),
        {QStringLiteral("\\Seen")});

    const BackgroundMailSyncResult second = runSync();
    EXPECT_EQ(second.postedNotifications, 1);
    EXPECT_EQ(second.cachedMessages, 7);
    ASSERT_EQ(server->posted().size(), 1);
    const auto& posted = server->posted()[0];
    EXPECT_EQ(posted.summary, QStringLiteral("Ann Example"));
    // The body is the subject, a newline, then the start of the text.
    EXPECT_EQ(posted.body, QStringLiteral("Lunch\nSee you at noon"));
    // The notification's payload hint must decode back to the account, UID 4 and the canonical id
    // of the same raw mail.
    const auto target =
        MailNotificationTarget::fromPayload(posted.hint(QStringLiteral("x-wrenlow-payload")));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->accountId, account.id);
    EXPECT_EQ(target->uid, 4);
    EXPECT_EQ(target->messageId, canonicalMessageId(*mail::MimeMessage::parse(lunch)));
    // The threshold moves past all four new UIDs, including the three that were not announced.
    EXPECT_EQ(world.storage()->lastNotifiedUid(account.id), 7);
    EXPECT_EQ(status().postedNotifications, 1);
    EXPECT_EQ(uidsOf(snapshotOf(account)->messages), (QList<quint32>{7, 6, 5, 4, 3, 2, 1}));

    // Nothing new: nothing posted.
    const BackgroundMailSyncResult third = runSync();
    EXPECT_EQ(third.postedNotifications, 0);
    EXPECT_EQ(third.successfulAccounts, 1);
    EXPECT_EQ(server->posted().size(), 1);
    // The status records only the latest run's posts, so it drops back to 0.
    EXPECT_EQ(status().postedNotifications, 0);
}

TEST_F(BackgroundMailSyncTest, SwitchedOffNotificationsPostNothingButTheThresholdMoves) {
    const auto user = TestServers::freshAccount();
    AccountConfig account = wrenlow::test::dovecotAccount(user);
    account.notificationsEnabled = false;
    world.seed({account});
    TestServers::deliver(user.email, mailFrom(QStringLiteral("a@example.test"), QStringLiteral("1"),
                                              QStringLiteral("x")));
    runSync();
    TestServers::deliver(user.email, mailFrom(QStringLiteral("a@example.test"), QStringLiteral("2"),
                                              QStringLiteral("x")));
    EXPECT_EQ(runSync().postedNotifications, 0);
    EXPECT_TRUE(server->posted().isEmpty());
    // With notifications switched off, the threshold still advances to UID 2, and nothing reaches
    // the server.
    EXPECT_EQ(world.storage()->lastNotifiedUid(account.id), 2);
}

TEST_F(BackgroundMailSyncTest, FailedAccountIsCountedAndTheNextOneStillSynced) {
    const auto user = TestServers::freshAccount();
    const AccountConfig good = wrenlow::test::dovecotAccount(user);
    const AccountConfig offline = wrenlow::test::offlineAccount(QStringLiteral("offline-1"));
    // The offline account is seeded first, so the good account after it shows that a failure does
    // not stop the run.
    world.seed({offline, AccountConfig::demo(), good});
    TestServers::deliver(user.email, mailFrom(QStringLiteral("a@example.test"), QStringLiteral("1"),
                                              QStringLiteral("x")));

    const BackgroundMailSyncResult result = runSync();
    EXPECT_EQ(result.failedAccounts, 1);
    EXPECT_EQ(result.successfulAccounts, 1) << "the demo account is left out";
    EXPECT_EQ(result.cachedMessages, 1);
    ASSERT_TRUE(result.lastError);
    EXPECT_FALSE(result.lastError->isEmpty());
    EXPECT_EQ(status().lastError, result.lastError);
    EXPECT_EQ(status().failedAccounts, 1);
    EXPECT_TRUE(snapshotOf(good));

    // The sync task reports failure when any account failed, while an unknown task id returns
    // true.
    EXPECT_FALSE(
        runTask(runBackgroundTask(QString::fromLatin1(kBackgroundMailSyncTask), options()), 120000))
        << "a failed account is a failed task";
    EXPECT_TRUE(runTask(runBackgroundTask(QStringLiteral("some.other.task"), options())));
}

TEST_F(BackgroundMailSyncTest, ServerWithoutInboxFailsThatAccountOnly) {
    // A server whose LIST has no INBOX: no real server does that on demand.
    wrenlow::test::ScriptedServer imap(
        {QStringLiteral("S: * OK [CAPABILITY IMAP4rev1 LITERAL+] ready"),
         QStringLiteral("C: W1 LOGIN * *"), QStringLiteral("S: W1 OK [CAPABILITY IMAP4rev1] in"),
         QStringLiteral("C: W2 SELECT INBOX"),
         QStringLiteral("S: W2 NO [NONEXISTENT] Mailbox doesn't exist: INBOX"),
         QStringLiteral("C~ W3 LIST .*"),
         QStringLiteral("S: * LIST (\\HasNoChildren) \"/\" Archive"),
         QStringLiteral("S: W3 OK done"), QStringLiteral("C~ W4 LOGOUT"),
         QStringLiteral("S: * BYE bye"), QStringLiteral("S: W4 OK done"), QStringLiteral("CLOSE")});
    const quint16 port = imap.listen();
    AccountConfig noInbox = wrenlow::test::offlineAccount(QStringLiteral("no-inbox"));
    noInbox.incomingPort = port;
    // Plain security, because the scripted server speaks no TLS.
    noInbox.incomingSecurity = Security::plain;
    const auto user = TestServers::freshAccount();
    const AccountConfig good = wrenlow::test::dovecotAccount(user);
    world.seed({noInbox, good});
    TestServers::deliver(user.email, mailFrom(QStringLiteral("a@example.test"), QStringLiteral("1"),
                                              QStringLiteral("x")));

    const BackgroundMailSyncResult result = runSync();
    // Any step that left the script is listed in failures().
    EXPECT_TRUE(imap.failures().isEmpty()) << imap.failures().join(u'\n').toStdString();
    EXPECT_EQ(result.failedAccounts, 1);
    EXPECT_EQ(result.successfulAccounts, 1);
    // The error names the account by its address.
    EXPECT_EQ(result.lastError, QStringLiteral("No Inbox was reported for no-inbox@example.test."));
}

TEST_F(BackgroundMailSyncTest, NewUidValidityDropsThePreviousMessages) {
    const auto user = TestServers::freshAccount();
    const AccountConfig account = wrenlow::test::dovecotAccount(user);
    world.seed({account});
    TestServers::deliver(user.email,
                         mailFrom(QStringLiteral("a@example.test"),
                                  QStringLiteral("Old generation"), QStringLiteral("x")));
    runSync();
    // The mailbox is recreated before new mail arrives, and the snapshot's uidValidity is then
    // compared with the server's current value.
    TestServers::recreateMailbox(user.email, QStringLiteral("INBOX"));
    TestServers::deliver(user.email,
                         mailFrom(QStringLiteral("a@example.test"),
                                  QStringLiteral("New generation"), QStringLiteral("y")));
    runSync();
    const auto snapshot = snapshotOf(account);
    ASSERT_TRUE(snapshot);
    ASSERT_EQ(snapshot->messages.size(), 1);
    EXPECT_EQ(snapshot->messages[0]->subject(), QStringLiteral("New generation"));
    EXPECT_EQ(snapshot->uidValidity, qint64(TestServers::uidValidity(user.email)));
}

TEST_F(BackgroundMailSyncTest, UnreadablePreviousSnapshotIsReplaced) {
    const auto user = TestServers::freshAccount();
    const AccountConfig account = wrenlow::test::dovecotAccount(user);
    world.seed({account});
    TestServers::deliver(user.email, mailFrom(QStringLiteral("a@example.test"),
                                              QStringLiteral("Kept"), QStringLiteral("x")));
    const QString folder =
        world.storeOptions().supportDirectory + QStringLiteral("/background_inbox");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The file uses the name the store would pick, and holds JSON cut off in the middle of an
    // entry.
    QFile hostile(folder + QLatin1Char('/') +
                  backgroundInboxFileName(account.id, QStringLiteral("INBOX")));
    ASSERT_TRUE(hostile.open(QIODevice::WriteOnly));
    hostile.write(R"({"version":1,"accountId":")" + account.id.toUtf8() + R"(","entries":[{"mime)");
    hostile.close();

    const BackgroundMailSyncResult result = runSync();
    EXPECT_EQ(result.successfulAccounts, 1);
    EXPECT_EQ(result.postedNotifications, 0) << "without a readable previous run, nothing is new";
    const auto snapshot = snapshotOf(account);
    ASSERT_TRUE(snapshot);
    ASSERT_EQ(snapshot->messages.size(), 1);
    // The unreadable file is overwritten with a snapshot built from the server's mail alone.
    EXPECT_EQ(snapshot->messages[0]->subject(), QStringLiteral("Kept"));
}

// With only the demo account, the run counts neither a success nor a failure, and the task as a
// whole succeeds.
TEST_F(BackgroundMailSyncTest, DemoOnlyRunOpensNoSessionAndSucceeds) {
    world.seed({AccountConfig::demo()});
    const BackgroundMailSyncResult result = runSync();
    EXPECT_EQ(result.successfulAccounts, 0);
    EXPECT_EQ(result.failedAccounts, 0);
    EXPECT_FALSE(result.lastError);
    EXPECT_TRUE(
        runTask(runBackgroundTask(QString::fromLatin1(kBackgroundMailSyncTask), options())));
    // No snapshot folder is created when no real account was synced.
    EXPECT_FALSE(
        QDir(world.storeOptions().supportDirectory + QStringLiteral("/background_inbox")).exists());
}

} // namespace
