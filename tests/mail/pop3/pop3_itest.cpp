/*
 * Runs the POP3 client against the live test servers. Each test makes a fresh account and may
 * deliver messages to it. It then connects with an endpoint from pop3Endpoint and drives the
 * client through connect, USER/PASS or login, listing, retrieval and quit. The fixture skips every
 * test when TestServers reports the servers unavailable. runTask hands back each coroutine's
 * result before the next call, so commands on one client go out strictly in sequence.
 */
#include "mail/pop3/pop3_client.h"
#include "mail/sasl/authentication_error.h"
#include "support/async_test.h"
#include "support/test_servers.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace wrenlow::mail;
using namespace wrenlow::mail::pop3;
using wrenlow::test::runTask;
using wrenlow::test::TestAccount;
using wrenlow::test::TestServers;

namespace {

// Implicit TLS uses the POP3S port and any other mode the plain POP3 port, where StartTls upgrades
// in-band. The test CA certificates are added so the server's certificate verifies.
net::Endpoint pop3Endpoint(net::Security security) {
    net::Endpoint e;
    e.host = TestServers::hostName();
    e.port = security == net::Security::Tls ? TestServers::pop3sPort() : TestServers::pop3Port();
    e.security = security;
    e.connectTimeout = 10s;
    e.extraCaCertificates = TestServers::caCertificates();
    return e;
}

// Message i gets a unique subject and Message-ID. Its body ends with a line starting with a dot,
// which must be dot-stuffed on the wire and unstuffed by RETR. For i = 5 the body ends "Body of
// 5\r\n.leading dot\r\n".
QByteArray sampleMessage(int i) {
    return "From: sender@example.test\r\nTo: x@example.test\r\nSubject: message " +
           QByteArray::number(i) + "\r\nMessage-ID: <m" + QByteArray::number(i) +
           "@example.test>\r\n\r\nBody of " + QByteArray::number(i) + "\r\n.leading dot\r\n";
}

// Serves as the refresh callback. It counts its invocations through calls and registers a new
// valid token for the address with the test OAuth endpoint.
QCoro::Task<QString> goodToken(QString email, int* calls) {
    ++*calls;
    co_return TestServers::addOAuthToken(email);
}

class Pop3Real : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestServers::available()) {
            GTEST_SKIP() << "test servers not running";
        }
    }
};

} // namespace

// TLS and STLS, USER/PASS, newest-first paging, RETR (dot-unstuffed) and TOP.
TEST_F(Pop3Real, PagingRetrAndTopOverTlsAndStls) {
    // Both security modes run the same checks, and SCOPED_TRACE labels failures with the enum's
    // integer value.
    for (net::Security security : {net::Security::Tls, net::Security::StartTls}) {
        SCOPED_TRACE(int(security));
        const TestAccount account = TestServers::freshAccount(QStringLiteral("pop"));
        for (int i = 1; i <= 5; ++i) {
            TestServers::deliver(account.email, sampleMessage(i));
        }
        Pop3Client client;
        runTask(client.connectToServer(pop3Endpoint(security)));
        EXPECT_TRUE(client.isEncrypted());
        runTask(client.user(account.email));
        runTask(client.pass(account.password));
        // Five messages and a page size of 2 give messages 5 and 4, newest first. nextNumber 3 is
        // where the next older page starts.
        const Pop3Page first = runTask(client.newestPage(2));
        ASSERT_EQ(first.messages.size(), 2);
        EXPECT_EQ(first.total, 5);
        EXPECT_EQ(first.messages[0].number, 5);
        EXPECT_FALSE(first.messages[0].uid.isEmpty());
        EXPECT_GT(first.messages[0].size, 0);
        EXPECT_EQ(first.nextNumber, 3);
        // Asking for up to 10 from message 3 yields only the remaining three (3, 2, 1), after
        // which the page reports exhausted.
        const Pop3Page second = runTask(client.olderPage(first.nextNumber, 10));
        ASSERT_EQ(second.messages.size(), 3);
        EXPECT_TRUE(second.exhausted());

        const QByteArray newest = runTask(client.retr(5));
        EXPECT_TRUE(newest.contains("Subject: message 5\r\n"));
        EXPECT_TRUE(newest.endsWith("Body of 5\r\n.leading dot\r\n")) << newest.toStdString();
        // The retrieved bytes must equal the size the listing reported for message 5.
        EXPECT_EQ(newest.size(), first.messages[0].size);
        // TOP with zero body lines returns only the headers of message 1.
        const QByteArray top = runTask(client.top(1, 0));
        EXPECT_TRUE(top.contains("Subject: message 1\r\n"));
        EXPECT_FALSE(top.contains("Body of"));
        runTask(client.quit());
        EXPECT_FALSE(client.isConnected());
    }
}

// The server must advertise PLAIN. A wrong password surfaces as AuthenticationError, and the same
// connection then accepts the right password.
TEST_F(Pop3Real, LoginChoosesAuthPlainAndRejectsBadPassword) {
    const TestAccount account = TestServers::freshAccount(QStringLiteral("pop"));
    Pop3Client client;
    runTask(client.connectToServer(pop3Endpoint(net::Security::Tls)));
    EXPECT_TRUE(client.capabilities().offersSasl("PLAIN"));
    EXPECT_THROW(runTask(client.login(
                     sasl::Credentials::withPassword(account.email, QStringLiteral("wrong")))),
                 sasl::AuthenticationError);
    runTask(client.login(sasl::Credentials::withPassword(account.email, account.password)));
    // A fresh account has no mail, so STAT counts 0.
    EXPECT_EQ(runTask(client.stat()).count, 0);
}

// Three separate connections: a valid token over STLS, a bogus token over TLS that must fail, and
// an expired token paired with a refresh callback.
TEST_F(Pop3Real, XOAuth2GoodBadAndRefreshedToken) {
    const TestAccount account = TestServers::freshAccount(QStringLiteral("pop"));
    {
        Pop3Client client;
        runTask(client.connectToServer(pop3Endpoint(net::Security::StartTls)));
        runTask(client.login(sasl::Credentials::withToken(
            account.email, TestServers::addOAuthToken(account.email))));
        EXPECT_EQ(runTask(client.stat()).count, 0);
    }
    {
        Pop3Client client;
        runTask(client.connectToServer(pop3Endpoint(net::Security::Tls)));
        EXPECT_THROW(runTask(client.login(sasl::Credentials::withToken(
                         account.email, QStringLiteral("not-a-token")))),
                     sasl::AuthenticationError);
    }
    {
        Pop3Client client;
        int calls = 0;
        runTask(client.connectToServer(pop3Endpoint(net::Security::Tls)));
        const QString email = account.email;
        // The expired token only gets through by way of the callback, which must run exactly once.
        // email is captured by value and calls by reference so the count is visible here.
        runTask(client.login(
            sasl::Credentials::withToken(account.email, QStringLiteral("expired"),
                                         [email, &calls] { return goodToken(email, &calls); })));
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(runTask(client.stat()).count, 0);
    }
}
