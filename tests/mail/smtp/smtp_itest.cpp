/*
 * Sends real mail through the test servers' submission service and confirms delivery by polling
 * the recipient's stored messages. Each test is skipped when TestServers reports the servers
 * unavailable. Otherwise it creates fresh accounts and goes through deliver, which connects,
 * authenticates with a chosen SASL mechanism, sends from the user's own address and quits, in that
 * order.
 */
#include "mail/sasl/authentication_error.h"
#include "mail/smtp/smtp_client.h"
#include "support/async_test.h"
#include "support/test_servers.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace wrenlow::mail;
using namespace wrenlow::mail::smtp;
using wrenlow::test::runTask;
using wrenlow::test::TestAccount;
using wrenlow::test::TestServers;
using wrenlow::test::waitUntil;

namespace {

// Implicit TLS uses the submissions port and every other security mode uses the submission port;
// the test servers' CA certificates are added so their certificates can be checked.
net::Endpoint submission(net::Security security) {
    net::Endpoint e;
    e.host = TestServers::hostName();
    e.port = security == net::Security::Tls ? TestServers::submissionsPort()
                                            : TestServers::submissionPort();
    e.security = security;
    e.connectTimeout = 10s;
    e.extraCaCertificates = TestServers::caCertificates();
    return e;
}

// Builds an LF-only message whose Subject and Message-ID come from subject, with a body line that
// starts with a dot so the server has stuffing to undo.
QByteArray messageTo(const QString& to, const QByteArray& subject) {
    return "From: sender@example.test\nTo: " + to.toUtf8() + "\nSubject: " + subject +
           "\nMessage-ID: <" + subject + "@example.test>\n\nHello.\n.dot line\n";
}

// Calls authenticate with an explicit mechanism rather than login, so each case controls whether
// PLAIN or LOGIN is used.
QCoro::Task<SmtpSendResult> deliver(SmtpClient* client, net::Endpoint endpoint,
                                    sasl::Mechanism mechanism, QString user, QString password,
                                    QStringList recipients, QByteArray message) {
    co_await client->connectToServer(std::move(endpoint), QStringLiteral("wrenlow.local"));
    co_await client->authenticate(mechanism, user, password);
    SmtpSendResult result = co_await client->send(user, std::move(recipients), std::move(message));
    co_await client->quit();
    co_return result;
}

// True once any stored message for user has "Subject: " followed by subject in its header; used as
// the condition that waitUntil polls.
bool arrived(const QString& user, const QByteArray& subject) {
    for (const auto& m : TestServers::messages(user)) {
        if (m.header.contains("Subject: " + subject)) {
            return true;
        }
    }
    return false;
}

class SmtpReal : public ::testing::Test {
protected:
    // GTEST_SKIP in SetUp stops the test body from running, so no test here connects when the
    // servers are absent.
    void SetUp() override {
        if (!TestServers::available()) {
            GTEST_SKIP() << "test servers not running";
        }
    }
};

} // namespace

// STARTTLS (greeting again after it) with AUTH PLAIN and implicit TLS with AUTH LOGIN: the
// message arrives in the recipient's INBOX, dot-stuffing undone by the server.
TEST_F(SmtpReal, SubmissionArrivesInTheInbox) {
    struct Case {
        net::Security security;
        sasl::Mechanism mechanism;
        QByteArray subject;
    };
    const TestAccount sender = TestServers::freshAccount(QStringLiteral("smtp"));
    const TestAccount rcpt = TestServers::freshAccount(QStringLiteral("rcpt"));
    // STARTTLS with PLAIN and implicit TLS with LOGIN; each case has its own subject, so one
    // case's arrival check cannot match the other's message.
    for (const Case& c : {Case{net::Security::StartTls, sasl::Mechanism::Plain, "via-starttls"},
                          Case{net::Security::Tls, sasl::Mechanism::Login, "via-tls"}}) {
        SCOPED_TRACE(c.subject.toStdString());
        SmtpClient client;
        const SmtpSendResult result =
            runTask(deliver(&client, submission(c.security), c.mechanism, sender.email,
                            sender.password, {rcpt.email}, messageTo(rcpt.email, c.subject)));
        EXPECT_TRUE(client.capabilities().offersAuth());
        EXPECT_EQ(result.accepted, QStringList({rcpt.email}));
        EXPECT_EQ(result.finalReply.code, 250);
        // Arrival is polled up to the given limit because the message reaches the mailbox only
        // after the server has accepted it.
        EXPECT_TRUE(waitUntil([&] { return arrived(rcpt.email, c.subject); }, 15000));
    }
}

TEST_F(SmtpReal, RejectedRecipientIsReportedWhileOthersGetTheMessage) {
    const TestAccount sender = TestServers::freshAccount(QStringLiteral("smtp"));
    const TestAccount rcpt = TestServers::freshAccount(QStringLiteral("rcpt"));
    SmtpClient client;
    const SmtpSendResult result = runTask(
        deliver(&client, submission(net::Security::StartTls), sasl::Mechanism::Plain, sender.email,
                sender.password, {QStringLiteral("reject@example.test"), rcpt.email},
                messageTo(rcpt.email, "partly-rejected")));
    EXPECT_EQ(result.accepted, QStringList({rcpt.email}));
    ASSERT_EQ(result.rejected.size(), 1);
    EXPECT_EQ(result.rejected[0].reply.code, 550);
    EXPECT_TRUE(waitUntil([&] { return arrived(rcpt.email, "partly-rejected"); }, 15000));
}

TEST_F(SmtpReal, LoginWithPasswordAndTokens) {
    const TestAccount sender = TestServers::freshAccount(QStringLiteral("smtp"));
    {
        SmtpClient client;
        // After STARTTLS the connection reports itself encrypted, and a wrong password makes login
        // throw AuthenticationError.
        runTask(client.connectToServer(submission(net::Security::StartTls),
                                       QStringLiteral("wrenlow.local")));
        EXPECT_TRUE(client.isEncrypted());
        EXPECT_THROW(runTask(client.login(
                         sasl::Credentials::withPassword(sender.email, QStringLiteral("wrong")))),
                     sasl::AuthenticationError);
    }
    {
        SmtpClient client;
        runTask(client.connectToServer(submission(net::Security::Tls),
                                       QStringLiteral("wrenlow.local")));
        // Token login over implicit TLS, using a token registered on the server for the sender.
        runTask(client.login(
            sasl::Credentials::withToken(sender.email, TestServers::addOAuthToken(sender.email))));
        runTask(client.quit());
    }
}
