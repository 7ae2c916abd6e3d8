/*
 * Runs Connection against live test servers and skips when they are down. An implicit-TLS open
 * without extra CA certificates must fail with CertificateError naming the host and leave the
 * connection closed. The same endpoint with the test CA added then succeeds and reads the
 * greeting. A plain-port StartTls open is upgraded with STLS and startTls, and a CAPA exchange
 * continues encrypted.
 */
#include "mail/net/connection.h"
#include "support/async_test.h"
#include "support/test_servers.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace wrenlow::mail::net;
using wrenlow::test::runTask;
using wrenlow::test::TestServers;

namespace {

// Appends chunks until the buffer ends in CRLF, because a receive can return part of a line.
// Several lines arriving in one chunk come back together. Each receive waits up to 10 s, so a
// stalled server ends in an exception instead of a hang.
QCoro::Task<QByteArray> readLine(Connection* c) {
    QByteArray all;
    while (!all.endsWith("\r\n")) {
        all += co_await c->receive(10s);
    }
    co_return all;
}

} // namespace

// Verification against the real Dovecot: trusted only through the test CA given as an extra CA.
TEST(ConnectionReal, CertificateVerificationAndStartTls) {
    if (!TestServers::available()) {
        GTEST_SKIP() << "test servers not running";
    }
    Endpoint e;
    e.host = TestServers::hostName();
    e.port = TestServers::pop3sPort();
    e.security = Security::Tls;
    e.connectTimeout = 10s;
    {
        Connection c;
        try {
            runTask(c.open(e));
            FAIL() << "an untrusted certificate was accepted";
        } catch (const CertificateError& error) {
            EXPECT_TRUE(error.userText().startsWith(
                QStringLiteral("The certificate of %1 is not trusted").arg(e.host)))
                << error.what();
        }
        EXPECT_FALSE(c.isOpen());
    }
    // The second and third blocks both copy this endpoint, so both trust the test CA.
    e.extraCaCertificates = TestServers::caCertificates();
    {
        Connection c;
        runTask(c.open(e));
        EXPECT_TRUE(c.isEncrypted());
        EXPECT_TRUE(runTask(readLine(&c)).startsWith("+OK"));
    }
    {
        Endpoint plain = e;
        plain.port = TestServers::pop3Port();
        // A StartTls open must leave the stream in plain text, as checked below. Encryption starts
        // only after the client sends STLS and reads the +OK.
        plain.security = Security::StartTls;
        Connection c;
        runTask(c.open(plain));
        EXPECT_FALSE(c.isEncrypted());
        EXPECT_TRUE(runTask(readLine(&c)).startsWith("+OK"));
        c.send("STLS\r\n");
        EXPECT_TRUE(runTask(readLine(&c)).startsWith("+OK"));
        runTask(c.startTls());
        EXPECT_TRUE(c.isEncrypted());
        c.send("CAPA\r\n");
        EXPECT_TRUE(runTask(readLine(&c)).startsWith("+OK")); // the session goes on under TLS
        c.close();
    }
}
