// A window process is killed with SIGKILL while a message waits in the outbox and an Inbox
// "mark all read" waits for the server. The next start sends the message once and marks the
// Inbox read on the server; a message the server had confirmed before the kill is not sent
// again.

#include "app/services/mail_session/mail_session.h"
#include "app/state/mail_store.h"
#include "support/fault_proxy.h"
#include "support/store_world.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QUuid>
#include <csignal>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

// Bound for every wait in both processes; the child's final idle wait uses it too, so the parent's
// SIGKILL always lands while the child is still waiting.
constexpr int kWaitMs = 60000;
// The parent passes these variables to the child; an empty kChildDir is what makes the child test
// skip itself in an ordinary run.
const char* const kChildDir = "WRENLOW_CRASH_CHILD_DIR";
const char* const kChildService = "WRENLOW_CRASH_CHILD_SERVICE";
const char* const kChildPeer = "WRENLOW_CRASH_CHILD_PEER";

// Each call gets a fresh UUID Message-ID, so two messages with one subject are still distinct;
// arrived() later counts deliveries by the subject text.
mail::MessagePtr outgoing(const QString& from, const QString& to, const QString& subject) {
    return mail::MimeMessage::parse(
        "From: <" + from.toUtf8() + ">\r\nTo: <" + to.toUtf8() +
        ">\r\nSubject: " + subject.toUtf8() + "\r\nMessage-ID: <" +
        QUuid::createUuid().toByteArray(QUuid::WithoutBraces) +
        "@crash.test>\r\nDate: Tue, 15 Dec 2026 09:00:00 +0000\r\nMIME-Version: 1.0\r\n"
        "Content-Type: text/plain\r\n\r\nHello\r\n");
}

// Opening WriteOnly creates an empty file. The two processes use such files in the shared store
// directory as handshake signals ("sent", "blocked", "ready").
void touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// Matches the subject anywhere in the stored header bytes. The subjects used here do not contain
// one another, so a count of 1 means exactly one delivery.
int arrived(const QString& user, const QString& subject) {
    int count = 0;
    for (const StoredMessage& m : TestServers::messages(user)) {
        count += m.header.contains(subject.toUtf8()) ? 1 : 0;
    }
    return count;
}

} // namespace

// The process that gets killed: it runs only when a CrashTest starts it.
TEST(CrashChild, SendsOneQueuesOneAndMarksTheInboxReadOffline) {
    const QString dir = qEnvironmentVariable(kChildDir);
    if (dir.isEmpty()) {
        GTEST_SKIP() << "runs only as the child process of CrashTest";
    }
    const QString peer = qEnvironmentVariable(kChildPeer);
    // The child opens the store at the same directory and service the parent seeded, so whatever
    // it writes is what the parent reads after the kill.
    auto store = std::make_unique<MailStore>(
        StoreWorld::optionsAt(dir, qEnvironmentVariable(kChildService)));
    runTask(store->init(), kWaitMs);
    ASSERT_EQ(store->accountRecords().size(), 1);
    const AccountConfig account = *store->accountRecords().first();
    // markMailboxRead needs the Inbox's MailboxInfo, so the child waits for a live session and a
    // loaded mailbox list before looking it up.
    ASSERT_TRUE(waitUntil(
        [&] {
            auto session = store->sessionById(account.id);
            return session && session->isConnected() && store->mailboxes().contains(account.id);
        },
        kWaitMs));
    // If several mailboxes have the Inbox role, the last one wins; if none does, inbox stays
    // default-constructed.
    MailboxInfo inbox;
    for (const MailboxInfo& box : store->mailboxesOf(account.id)) {
        if (box.role == MailboxRole::Inbox) {
            inbox = box;
        }
    }

    // Confirmed by the server before the kill.
    runTask(store->enqueueOutgoing(account.id, account.email,
                                   outgoing(account.email, peer, QStringLiteral("Sent before")),
                                   QDateTime::currentDateTimeUtc()));
    // An empty outbox means the server confirmed the first message, and only then is the "sent"
    // signal written.
    ASSERT_TRUE(waitUntil([&] { return store->outbox().isEmpty(); }, kWaitMs));
    touch(dir + QStringLiteral("/sent"));

    // The parent cuts the mail server off; both requests must wait for it.
    ASSERT_TRUE(
        waitUntil([&] { return QFile::exists(dir + QStringLiteral("/blocked")); }, kWaitMs));
    // The child waits until its session has seen the cut, so both requests below are taken offline
    // instead of being sent.
    ASSERT_TRUE(waitUntil(
        [&] {
            auto session = store->sessionById(account.id);
            return !session || !session->isConnected();
        },
        kWaitMs));
    // A pending result means the read was stored for later. The parent checks this with
    // loadPendingInboxReadIntents after the kill.
    EXPECT_EQ(runTask(store->markMailboxRead(account.id, inbox), kWaitMs),
              MailboxReadSyncOutcome::pending);
    runTask(store->enqueueOutgoing(account.id, account.email,
                                   outgoing(account.email, peer, QStringLiteral("Queued at kill")),
                                   QDateTime::currentDateTimeUtc().addSecs(2)));
    // Both requests have returned, so the parent may kill the child now.
    touch(dir + QStringLiteral("/ready"));
    // The predicate is always false, so this only idles; the result is ignored because SIGKILL
    // ends the process during the wait.
    waitUntil([] { return false; }, kWaitMs); // killed here
}

TEST(CrashTest, QueuedMessageAndPendingReadSurviveSigkill) {
    if (!TestServers::available()) {
        GTEST_SKIP() << "test servers not running";
    }
    StoreWorld world;
    const TestAccount user = TestServers::freshAccount(QStringLiteral("crash"));
    const TestAccount peer = TestServers::freshAccount(QStringLiteral("crashp"));
    // Two unread messages give "mark all read" something to change on the server; the final check
    // requires every message in the account to be \Seen.
    for (int n = 0; n < 2; ++n) {
        TestServers::save(
            user.email, QStringLiteral("INBOX"),
            outgoing(peer.email, user.email, QStringLiteral("Unread %1").arg(n))->render());
    }
    // Only IMAP goes through the proxy; the account's incoming port is pointed at it below.
    FaultProxy proxy(TestServers::imapsPort());
    AccountConfig account = dovecotAccount(user);
    account.incomingPort = proxy.listen();
    ASSERT_NE(account.incomingPort, 0);
    // The account is written into the world directory before the child starts, since the child
    // reads it from there.
    world.seed({account});

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildDir), world.dir.path());
    env.insert(QString::fromLatin1(kChildService), world.service);
    env.insert(QString::fromLatin1(kChildPeer), peer.email);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // The child is this same test binary, filtered to the CrashChild tests.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=CrashChild.*")});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(world.dir.filePath(QStringLiteral("sent"))); },
                          kWaitMs));
    // A byte limit of 0 with Drop cuts every new connection, and dropAll closes the open one, so
    // the child loses its session and cannot reconnect.
    proxy.setServerByteLimit(0, FaultProxy::Action::Drop);
    proxy.dropAll();
    touch(world.dir.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(waitUntil(
        [&] { return QFile::exists(world.dir.filePath(QStringLiteral("ready"))); }, kWaitMs));
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_TRUE(waitUntil([&] { return arrived(peer.email, QStringLiteral("Sent before")) == 1; },
                          kWaitMs));
    EXPECT_EQ(arrived(peer.email, QStringLiteral("Queued at kill")), 0);
    // Exactly one pending Inbox read must be on disk, written by the child before it was killed.
    ASSERT_EQ(world.storage()->loadPendingInboxReadIntents().size(), 1);

    // The next start, with the server back.
    proxy.clearFaults();
    // A new MailStore in the parent over the same directory plays the part of the next start.
    auto store = world.make();
    runTask(store->init(), kWaitMs);
    EXPECT_TRUE(waitUntil(
        [&] { return arrived(peer.email, QStringLiteral("Queued at kill")) == 1; }, kWaitMs));
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const StoredMessage& m : TestServers::messages(user.email)) {
                if (!m.flags.contains(QStringLiteral("\\Seen"))) {
                    return false;
                }
            }
            return true;
        },
        kWaitMs));
    EXPECT_TRUE(waitUntil([&] { return store->pendingInboxReads().isEmpty(); }, kWaitMs));
    EXPECT_TRUE(waitUntil([&] { return store->outbox().isEmpty(); }, kWaitMs));
    // After the restart the message confirmed before the kill still counts 1, so the restart did
    // not send it a second time.
    EXPECT_EQ(arrived(peer.email, QStringLiteral("Sent before")), 1);
    EXPECT_EQ(arrived(peer.email, QStringLiteral("Queued at kill")), 1);
}
