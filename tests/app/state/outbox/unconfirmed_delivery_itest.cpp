// Deliveries whose outcome the program cannot know, at the real test Postfix behind a fault
// proxy that ends TLS: the connection dropped right after the message's final "." reached the
// server (which took it) is kept as unconfirmed with a marked copy in Sent, and a retry looks
// there before it sends anything again; a connection dropped before the data was handed over
// is plainly not sent, and a retry sends it.

#include "app/models/thread/message_identity.h"
#include "app/services/mail_delivery/mail_delivery_errors.h"
#include "app/state/mail_store.h"
#include "support/fault_proxy.h"
#include "support/store_world.h"

#include <QUuid>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

constexpr int kWaitMs = 30000;

// Each test gets fresh accounts and a proxy in front of SMTP submission. Because the proxy ends
// TLS, it sees the plaintext SMTP and can cut the connection at chosen bytes.
struct UnconfirmedDelivery : ::testing::Test {
    StoreWorld world;
    TestAccount user;
    TestAccount peer;
    AccountConfig account;
    std::unique_ptr<FaultProxy> proxy;
    std::unique_ptr<MailStore> store;

    void SetUp() override {
        if (!TestServers::available()) {
            GTEST_SKIP() << "test servers not running";
        }
        user = TestServers::freshAccount(QStringLiteral("unc"));
        peer = TestServers::freshAccount(QStringLiteral("unp"));
        account = dovecotAccount(user);
        proxy = std::make_unique<FaultProxy>(TestServers::submissionsPort());
        // The proxy presents the server's own certificate chain and key to the client, and it
        // checks the real server against the test CA.
        proxy->enableTls(TestServers::serverCertificateChain(), TestServers::serverKey(),
                         TestServers::caCertificates());
        // Postfix offers CHUNKING; hidden, the message goes with DATA and ends in ".".
        proxy->rewriteServerText("CHUNKING", "XCHUNKIN");
        account.outgoingPort = proxy->listen();
        ASSERT_NE(account.outgoingPort, 0);
        // The account must be seeded with the proxy's port before the store is created, so every
        // delivery passes through the proxy.
        world.seed({account});
        store = std::make_unique<MailStore>(world.options());
        runTask(store->init(), kWaitMs);
        ASSERT_TRUE(waitUntil(
            [&] {
                auto session = store->sessionById(account.id);
                return session && session->isConnected() && store->mailboxes().contains(account.id);
            },
            kWaitMs));
    }

    // SetUp may skip before the store exists, so dispose is called only when one was made.
    void TearDown() override {
        if (store) {
            store->dispose();
        }
    }

    // Returns raw bytes rather than a parsed message, so the same text and Message-ID can later be
    // saved to Sent as the provider's own copy.
    QByteArray outgoing(const QString& subject, const QByteArray& id) const {
        return "From: Tester <" + user.email.toUtf8() + ">\r\nTo: Peer <" + peer.email.toUtf8() +
               ">\r\nSubject: " + subject.toUtf8() + "\r\nMessage-ID: " + id +
               "\r\nDate: Tue, 15 Dec 2026 09:00:00 +0000\r\nMIME-Version: 1.0\r\n"
               "Content-Type: text/plain; charset=utf-8\r\n\r\nHello there\r\n";
    }
    static QByteArray newId() {
        return "<" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + "@unconfirmed.test>";
    }

    // The message is due at once, so delivery starts without waiting.
    QString enqueue(const QByteArray& raw) {
        return runTask(store->enqueueOutgoing(account.id, user.email, mail::MimeMessage::parse(raw),
                                              QDateTime::currentDateTimeUtc()));
    }
    std::optional<QueuedOutgoingMessage> queued(const QString& id) const {
        for (const QueuedOutgoingMessage& m : store->outbox()) {
            if (m.id == id) {
                return m;
            }
        }
        return std::nullopt;
    }
    bool failed(const QString& id) const {
        return queued(id) && queued(id)->state == OutgoingState::failed;
    }
    int arrived(const QString& subject) const {
        int count = 0;
        for (const StoredMessage& m : TestServers::messages(peer.email)) {
            count += m.header.contains(subject.toUtf8()) ? 1 : 0;
        }
        return count;
    }
    // Looks only in the user's Sent mailbox on the server, where a copy marked as unconfirmed is
    // expected.
    QList<StoredMessage> sentCopies(const QString& subject) const {
        QList<StoredMessage> out;
        for (const StoredMessage& m : TestServers::messages(user.email, QStringLiteral("Sent"))) {
            if (m.header.contains(subject.toUtf8())) {
                out.append(m);
            }
        }
        return out;
    }
};

} // namespace

TEST_F(UnconfirmedDelivery, AcceptedButUnansweredIsNeverSentTwice) {
    // ForwardThenDrop passes the end-of-data sequence on to Postfix and then cuts the connection,
    // so the server accepts the message but the client never hears the reply.
    proxy->setClientTrigger("\r\n.\r\n", FaultProxy::Action::ForwardThenDrop);
    const QByteArray messageId = newId();
    const QString id = enqueue(outgoing(QStringLiteral("Taken but unanswered"), messageId));
    ASSERT_TRUE(waitUntil([&] { return failed(id); }, kWaitMs));
    const QueuedOutgoingMessage entry = *queued(id);
    EXPECT_TRUE(entry.deliveryUnknown);
    // The stored Message-ID is the normalized one; it is what a retry looks for in Sent.
    EXPECT_EQ(entry.messageId, normalizeMessageId(QString::fromUtf8(messageId)));
    const QString text = entry.lastError.value_or(QString());
    EXPECT_TRUE(text.contains(QStringLiteral("may have delivered"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Sent"))) << text.toStdString();
    // Postfix took it; the copy in Sent says so, marked as unconfirmed.
    EXPECT_TRUE(
        waitUntil([&] { return arrived(QStringLiteral("Taken but unanswered")) == 1; }, kWaitMs));
    ASSERT_TRUE(waitUntil(
        [&] { return sentCopies(QStringLiteral("Taken but unanswered")).size() == 1; }, kWaitMs));
    // The copy carries kUnconfirmedDeliveryHeader, which marks it as a copy the program filed
    // without knowing the outcome.
    EXPECT_TRUE(sentCopies(QStringLiteral("Taken but unanswered"))
                    .first()
                    .header.contains(kUnconfirmedDeliveryHeader));

    // Retry finds the copy and sends nothing; the entry still explains.
    proxy->clearFaults();
    // If the count is unchanged after the retry, the retry opened no SMTP connection.
    const int connections = proxy->connectionCount();
    runTask(store->retryOutgoing(id), kWaitMs);
    ASSERT_TRUE(failed(id));
    // Finding only its own marked copy, the retry keeps the entry failed with the same
    // explanation.
    EXPECT_EQ(queued(id)->lastError, entry.lastError);
    EXPECT_EQ(proxy->connectionCount(), connections);

    // The provider's own copy in Sent (as Gmail files it) confirms the delivery: the entry
    // leaves the outbox, still without a second send.
    TestServers::save(user.email, QStringLiteral("Sent"),
                      outgoing(QStringLiteral("Taken but unanswered"), messageId),
                      {QStringLiteral("\\Seen")});
    // A copy without the marker header counts as confirmation, so the entry is removed without a
    // send.
    runTask(store->retryOutgoing(id), kWaitMs);
    EXPECT_FALSE(queued(id));
    EXPECT_EQ(proxy->connectionCount(), connections);
    EXPECT_EQ(arrived(QStringLiteral("Taken but unanswered")), 1);
}

TEST_F(UnconfirmedDelivery, DeletingTheUnconfirmedCopyLetsRetrySendAgain) {
    proxy->setClientTrigger("\r\n.\r\n", FaultProxy::Action::ForwardThenDrop);
    const QString id = enqueue(outgoing(QStringLiteral("Deleted copy"), newId()));
    ASSERT_TRUE(waitUntil([&] { return failed(id); }, kWaitMs));
    ASSERT_TRUE(
        waitUntil([&] { return sentCopies(QStringLiteral("Deleted copy")).size() == 1; }, kWaitMs));
    // With the marked copy expunged, the retry has nothing in Sent to go on and sends again.
    TestServers::expunge(user.email, QStringLiteral("Sent"),
                         sentCopies(QStringLiteral("Deleted copy")).first().uid);
    proxy->clearFaults();
    runTask(store->retryOutgoing(id), kWaitMs);
    EXPECT_TRUE(waitUntil([&] { return !queued(id); }, kWaitMs));
    // The count is 2 because the first attempt did reach the peer before the drop.
    EXPECT_TRUE(waitUntil([&] { return arrived(QStringLiteral("Deleted copy")) == 2; }, kWaitMs));
}

TEST_F(UnconfirmedDelivery, DroppedBeforeTheDataIsNotSentAndRetrySendsIt) {
    // Cutting at RCPT TO happens before any message data is sent, so the outcome is known: nothing
    // was delivered.
    proxy->setClientTrigger("RCPT TO", FaultProxy::Action::Drop);
    const QString id = enqueue(outgoing(QStringLiteral("Never handed over"), newId()));
    ASSERT_TRUE(waitUntil([&] { return failed(id); }, kWaitMs));
    EXPECT_FALSE(queued(id)->deliveryUnknown);
    // The text is what MailDeliveryNotSent(false) gives, and no marked copy is filed in Sent.
    EXPECT_EQ(queued(id)->lastError, MailDeliveryNotSent(false).userText());
    EXPECT_TRUE(sentCopies(QStringLiteral("Never handed over")).isEmpty());

    proxy->clearFaults();
    runTask(store->retryOutgoing(id), kWaitMs);
    EXPECT_TRUE(waitUntil([&] { return !queued(id); }, kWaitMs));
    EXPECT_TRUE(
        waitUntil([&] { return arrived(QStringLiteral("Never handed over")) == 1; }, kWaitMs));
}
