// The outbox against the real test Dovecot and Postfix: a message undone inside its window
// never reaches the server, one left alone is delivered after it and shows in the Sent view at
// once before the server's copy replaces it, and a delivery that fails stays failed with its
// text until the user retries it. A message due while its account cannot reach the server
// waits, across a restart too, and goes out once the server answers again.

#include "app/models/thread/message_identity.h"
#include "app/services/compose_persistence/compose_persistence.h"
#include "app/services/mail_session/mail_session.h"
#include "app/state/mail_store.h"
#include "app/state/pool_keys.h"
#include "support/fault_proxy.h"
#include "support/store_world.h"

#include <QUuid>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

constexpr int kWaitMs = 30000;

struct OutboxTest : ::testing::Test {
    StoreWorld world;
    TestAccount user;
    TestAccount peer;
    AccountConfig account;
    std::unique_ptr<MailStore> store;

    void SetUp() override {
        if (!TestServers::available()) {
            GTEST_SKIP() << "test servers not running";
        }
        user = TestServers::freshAccount(QStringLiteral("obx"));
        peer = TestServers::freshAccount(QStringLiteral("obp"));
        account = dovecotAccount(user);
    }

    void start() {
        world.seed({account});
        MailStoreOptions options = world.options();
        options.outboxUndoWindow = std::chrono::milliseconds(1500);
        store = std::make_unique<MailStore>(options);
        runTask(store->init(), kWaitMs);
        ASSERT_TRUE(waitUntil(
            [&] {
                auto session = store->sessionById(account.id);
                return session && session->isConnected() && store->mailboxes().contains(account.id);
            },
            kWaitMs));
    }

    mail::MessagePtr outgoing(const QString& subject) const {
        const QByteArray id =
            "<" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + "@outbox.test>";
        return mail::MimeMessage::parse(
            "From: Tester <" + user.email.toUtf8() + ">\r\nTo: Peer <" + peer.email.toUtf8() +
            ">\r\nSubject: " + subject.toUtf8() + "\r\nMessage-ID: " + id +
            "\r\nDate: Tue, 15 Dec 2026 09:00:00 +0000\r\nMIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n\r\nHello there\r\n");
    }

    int arrived(const QString& subject) const {
        int count = 0;
        for (const StoredMessage& m : TestServers::messages(peer.email)) {
            count += m.header.contains(subject.toUtf8()) ? 1 : 0;
        }
        return count;
    }

    std::optional<QueuedOutgoingMessage> queued(const QString& id) const {
        for (const QueuedOutgoingMessage& m : store->outbox()) {
            if (m.id == id) {
                return m;
            }
        }
        return std::nullopt;
    }
};

} // namespace

TEST_F(OutboxTest, UndoneInsideTheWindowIsNeverSentAndTheNextOneIsDeliveredAndReconciled) {
    start();
    const QString undone = runTask(
        store->enqueueOutgoing(account.id, user.email, outgoing(QStringLiteral("Undo me"))));
    ASSERT_TRUE(queued(undone));
    EXPECT_EQ(queued(undone)->state, OutgoingState::waiting);
    // The queued message is on disk before the caller hears back.
    ComposePersistence disk(world.dir.filePath(QStringLiteral("support")));
    EXPECT_EQ(runTask(disk.load()).outbox.size(), 1);
    EXPECT_EQ(store->recentRecipients().value(0), peer.email.toLower());

    EXPECT_TRUE(runTask(store->undoOutgoing(undone)));
    EXPECT_TRUE(store->outbox().isEmpty());
    EXPECT_TRUE(runTask(disk.load()).outbox.isEmpty());

    const mail::MessagePtr kept = outgoing(QStringLiteral("Keep me"));
    const QString messageId = canonicalMessageId(*kept).value();
    const QString sent = runTask(store->enqueueOutgoing(account.id, user.email, kept));
    ASSERT_TRUE(queued(sent));
    ASSERT_TRUE(waitUntil([&] { return store->outbox().isEmpty(); }, kWaitMs));
    EXPECT_TRUE(waitUntil([&] { return arrived(QStringLiteral("Keep me")) == 1; }, kWaitMs));
    EXPECT_EQ(arrived(QStringLiteral("Undo me")), 0);
    EXPECT_FALSE(runTask(store->undoOutgoing(sent))) << "already gone";

    // Shown in the Sent view at once, then replaced by the server's copy (which has a UID).
    auto sentCopy = [&]() -> mail::MessagePtr {
        for (const mail::MessagePtr& m : store->pool(sentPoolKeyFor(account.id))) {
            if (canonicalMessageId(*m) == messageId) {
                return m;
            }
        }
        return nullptr;
    };
    ASSERT_TRUE(sentCopy());
    EXPECT_TRUE(sentCopy()->isSeen());
    EXPECT_TRUE(waitUntil([&] { return sentCopy() && sentCopy()->uid().has_value(); }, kWaitMs));
    int copies = 0;
    for (const mail::MessagePtr& m : store->pool(sentPoolKeyFor(account.id))) {
        copies += canonicalMessageId(*m) == messageId ? 1 : 0;
    }
    EXPECT_EQ(copies, 1);
}

TEST_F(OutboxTest, AFailedDeliveryWaitsForTheUserAndIsSentOnRetry) {
    FaultProxy proxy(TestServers::submissionsPort());
    account.outgoingPort = proxy.listen();
    ASSERT_NE(account.outgoingPort, 0);
    proxy.setServerByteLimit(0, FaultProxy::Action::Drop); // the SMTP server is unreachable
    start();

    const QString id =
        runTask(store->enqueueOutgoing(account.id, user.email, outgoing(QStringLiteral("Retry me")),
                                       QDateTime::currentDateTimeUtc()));
    ASSERT_TRUE(waitUntil([&] { return queued(id) && queued(id)->state == OutgoingState::failed; },
                          kWaitMs));
    EXPECT_FALSE(queued(id)->lastError.value_or(QString()).isEmpty());
    const int attempts = proxy.connectionCount();

    // Another message queued and undone runs the scheduler again; the failed one stays put.
    const QString other =
        runTask(store->enqueueOutgoing(account.id, user.email, outgoing(QStringLiteral("Other"))));
    EXPECT_TRUE(runTask(store->undoOutgoing(other)));
    EXPECT_EQ(queued(id)->state, OutgoingState::failed);
    EXPECT_EQ(proxy.connectionCount(), attempts);

    proxy.clearFaults();
    runTask(store->retryOutgoing(id));
    EXPECT_TRUE(waitUntil([&] { return !queued(id); }, kWaitMs));
    EXPECT_TRUE(waitUntil([&] { return arrived(QStringLiteral("Retry me")) == 1; }, kWaitMs));
}

TEST_F(OutboxTest, ADueMessageWaitsForAnUnreachableServerAndGoesOutOnceItIsBack) {
    FaultProxy imap(TestServers::imapsPort());
    account.incomingPort = imap.listen();
    ASSERT_NE(account.incomingPort, 0);
    imap.setServerByteLimit(0, FaultProxy::Action::Drop); // every connect is cut at once
    world.seed({account});
    MailStoreOptions options = world.options();
    options.connectRetryDelay = std::chrono::milliseconds(300);
    options.maxConnectRetryDelay = std::chrono::milliseconds(1000);
    options.outboxOfflineRetry = std::chrono::milliseconds(400);
    auto stillWaiting = [&](const QString& id) {
        return queued(id) && queued(id)->state == OutgoingState::waiting && !queued(id)->lastError;
    };

    // Queued already due while offline: it waits, the outbox looks again now and then.
    store = std::make_unique<MailStore>(options);
    runTask(store->init(), kWaitMs);
    ASSERT_TRUE(waitUntil([&] { return imap.connectionCount() > 0; }, kWaitMs));
    const QString id =
        runTask(store->enqueueOutgoing(account.id, user.email, outgoing(QStringLiteral("Offline")),
                                       QDateTime::currentDateTimeUtc()));
    waitUntil([] { return false; }, 1500);
    EXPECT_TRUE(stillWaiting(id));

    // The next start finds it due on disk, still offline.
    store->dispose();
    store.reset();
    store = std::make_unique<MailStore>(options);
    runTask(store->init(), kWaitMs);
    ASSERT_EQ(store->outbox().size(), 1);
    waitUntil([] { return false; }, 1500);
    EXPECT_TRUE(stillWaiting(id));
    EXPECT_EQ(arrived(QStringLiteral("Offline")), 0);

    imap.clearFaults();
    EXPECT_TRUE(waitUntil([&] { return store->outbox().isEmpty(); }, kWaitMs));
    EXPECT_TRUE(waitUntil([&] { return arrived(QStringLiteral("Offline")) == 1; }, kWaitMs));
    waitUntil([] { return false; }, 1000);
    EXPECT_EQ(arrived(QStringLiteral("Offline")), 1);
}
