/*
 * Tests Pop3Client against scripted peers. The cases cover USER/PASS login, newest-first paging
 * with and without PIPELINING, and dot-unstuffing of replies sent one byte at a time. They also
 * cover refusing to go on when StartTls was required but not offered, an XOAUTH2 retry with a
 * refreshed token, typed errors, and time-outs that end the session. Each script lists the lines
 * the client must send, so an unexpected command leaves the peer waiting and the client's receive
 * fails.
 */
#include "mail/net/scripted_peer.h"
#include "mail/pop3/pop3_client.h"
#include "mail/pop3/pop3_errors.h"
#include "mail/sasl/authentication_error.h"
#include "support/async_test.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace wrenlow::mail;
using namespace wrenlow::mail::pop3;
using wrenlow::test::runTask;
using wrenlow::test::ScriptedPeer;
using wrenlow::test::waitUntil;

namespace {

// Loopback endpoint for the peer's port with a 5 s connect limit, plain unless a test asks for
// TLS.
net::Endpoint endpointFor(const ScriptedPeer& peer, net::Security security = net::Security::Plain) {
    net::Endpoint e;
    e.host = QStringLiteral("127.0.0.1");
    e.port = peer.port();
    e.security = security;
    e.connectTimeout = 5s;
    return e;
}

// Logs in and deletes message 4. It then takes the newest page of two and keeps calling olderPage
// from the last page's nextNumber until a page is exhausted, returning every page.
QCoro::Task<QList<Pop3Page>> loginAndPage(Pop3Client* client, net::Endpoint endpoint) {
    co_await client->connectToServer(std::move(endpoint));
    co_await client->login(
        sasl::Credentials::withPassword(QStringLiteral("alice"), QStringLiteral("pw")));
    co_await client->dele(4);
    QList<Pop3Page> pages;
    pages.append(co_await client->newestPage(2));
    while (!pages.last().exhausted()) {
        pages.append(co_await client->olderPage(pages.last().nextNumber, 2));
    }
    co_return pages;
}

// Counts the calls to the token refresh callback, so the test can require exactly one.
QCoro::Task<QString> freshToken(int* calls) {
    ++*calls;
    co_return QStringLiteral("fresh");
}

} // namespace

// USER/PASS without SASL, then newest-first pages of two over five messages of which number 4
// was deleted in this session; with PIPELINING the LIST/UIDL pairs go out as one batch.
TEST(Pop3Client, UserPassAndNewestFirstPagingSkipsDeleted) {
    for (bool pipelining : {false, true}) {
        SCOPED_TRACE(pipelining);
        // The two runs differ only in PIPELINING in the CAPA reply. The script stays the same
        // because expect matches lines in the buffered input, however the client grouped them into
        // writes.
        const QByteArray capa = pipelining ? "+OK\r\nUSER\r\nUIDL\r\nTOP\r\nPIPELINING\r\n.\r\n"
                                           : "+OK\r\nUSER\r\nUIDL\r\nTOP\r\n.\r\n";
        // The second CAPA after PASS requires the client to read capabilities again once logged
        // in.
        QList<ScriptedPeer::Step> steps = {
            ScriptedPeer::send("+OK ready\r\n"), ScriptedPeer::expect("CAPA"),
            ScriptedPeer::send(capa), ScriptedPeer::expect("USER alice\r\n"),
            ScriptedPeer::send("+OK\r\n"), ScriptedPeer::expect("PASS pw\r\n"),
            ScriptedPeer::send("+OK logged in\r\n"), ScriptedPeer::expect("CAPA"),
            ScriptedPeer::send(capa), ScriptedPeer::expect("DELE 4\r\n"),
            ScriptedPeer::send("+OK marked\r\n"),
            // STAT no longer counts the deleted message.
            ScriptedPeer::expect("STAT"), ScriptedPeer::send("+OK 4 1000\r\n")};
        // The client sends LIST n and then UIDL n. Expecting only the UIDL line also consumes the
        // LIST line before it. Both replies then go out in one write, and a deleted number gets
        // -ERR for each.
        auto pair = [&](int n, bool deleted) {
            const QByteArray num = QByteArray::number(n);
            steps.append(ScriptedPeer::expect("UIDL " + num + "\r\n"));
            if (deleted) {
                steps.append(ScriptedPeer::send("-ERR message " + num +
                                                " already deleted\r\n"
                                                "-ERR message " +
                                                num + " already deleted\r\n"));
            } else {
                steps.append(ScriptedPeer::send("+OK " + num + " " + QByteArray::number(n * 100) +
                                                "\r\n+OK " + num + " uid-" + num + "\r\n"));
            }
        };
        // STAT reports 4 messages, numbered 5 down to 1 with 4 deleted. Filling a page of two
        // takes 5 (kept), 4 (skipped) and 3 (kept), giving messages 5 and 3 and nextNumber 2.
        pair(5, false);
        pair(4, true);
        pair(3, false);
        // olderPage sends STAT again before listing 2 and 1.
        steps += {ScriptedPeer::expect("STAT"), ScriptedPeer::send("+OK 4 1000\r\n")};
        pair(2, false);
        pair(1, false);
        ScriptedPeer peer(steps);
        Pop3Client client;
        const QList<Pop3Page> pages = runTask(loginAndPage(&client, endpointFor(peer)));
        ASSERT_EQ(pages.size(), 2);
        ASSERT_EQ(pages[0].messages.size(), 2);
        EXPECT_EQ(pages[0].messages[0].number, 5);
        EXPECT_EQ(pages[0].messages[0].uid, QByteArray("uid-5"));
        // The size comes from the LIST reply, n * 100 with n = 5.
        EXPECT_EQ(pages[0].messages[0].size, 500);
        EXPECT_EQ(pages[0].messages[1].number, 3);
        EXPECT_EQ(pages[0].total, 4);
        EXPECT_EQ(pages[0].nextNumber, 2);
        ASSERT_EQ(pages[1].messages.size(), 2);
        EXPECT_EQ(pages[1].messages[1].uid, QByteArray("uid-1"));
        // Page two holds 2 and 1; nothing lies below 1, so the page is exhausted.
        EXPECT_TRUE(pages[1].exhausted());
    }
}

// RETR arriving one byte at a time is unstuffed and complete; TOP likewise.
TEST(Pop3Client, RetrSplitAtEveryByte) {
    // CAPA is answered with -ERR, and every reply arrives one byte per event-loop turn.
    ScriptedPeer peer({ScriptedPeer::sendSplit("+OK hi\r\n"), ScriptedPeer::expect("CAPA"),
                       ScriptedPeer::sendSplit("-ERR unknown command\r\n"),
                       ScriptedPeer::expect("RETR 1"),
                       ScriptedPeer::sendSplit("+OK 40 octets\r\nSubject: x\r\n\r\n..dot\r\n"
                                               "body\r\n.\r\n"),
                       ScriptedPeer::expect("TOP 1 0"),
                       ScriptedPeer::sendSplit("+OK\r\nSubject: x\r\n\r\n.\r\n")});
    Pop3Client client;
    runTask(client.connectToServer(endpointFor(peer)));
    EXPECT_TRUE(client.capabilities().lines.isEmpty()); // no CAPA: an empty set
    // "..dot" is unstuffed to ".dot" and the final ".\r\n" is removed, while the CRLFs inside the
    // message are kept.
    EXPECT_EQ(runTask(client.retr(1)), QByteArray("Subject: x\r\n\r\n.dot\r\nbody\r\n"));
    EXPECT_EQ(runTask(client.top(1, 0)), QByteArray("Subject: x\r\n\r\n"));
}

TEST(Pop3Client, RequiredStlsIsNeverDowngraded) {
    // CAPA offers no STLS although the endpoint requires StartTls.
    ScriptedPeer peer({ScriptedPeer::send("+OK hi\r\n"), ScriptedPeer::expect("CAPA"),
                       ScriptedPeer::send("+OK\r\nUSER\r\nSASL PLAIN\r\n.\r\n"),
                       ScriptedPeer::expect("never")});
    Pop3Client client;
    EXPECT_THROW(runTask(client.connectToServer(endpointFor(peer, net::Security::StartTls))),
                 net::ConnectionError);
    EXPECT_FALSE(client.isConnected());
    // Only CAPA reached the server, so no USER or AUTH was sent over the unencrypted stream.
    EXPECT_EQ(peer.received(), QByteArray("CAPA\r\n"));
}

TEST(Pop3Client, XOAuth2ErrorContinuationThenRefreshedToken) {
    // The initial responses for the stale and fresh tokens, base64-encoded as the AUTH line
    // carries them.
    const QByteArray stale = QByteArray("user=a\x01"
                                        "auth=Bearer stale\x01\x01")
                                 .toBase64();
    const QByteArray fresh = QByteArray("user=a\x01"
                                        "auth=Bearer fresh\x01\x01")
                                 .toBase64();
    ScriptedPeer peer(
        {ScriptedPeer::send("+OK hi\r\n"), ScriptedPeer::expect("CAPA"),
         ScriptedPeer::send("+OK\r\nSASL PLAIN XOAUTH2\r\n.\r\n"),
         ScriptedPeer::expect("AUTH XOAUTH2 " + stale + "\r\n"),
         ScriptedPeer::send("+ " + QByteArray(R"({"status":"401"})").toBase64() + "\r\n"),
         ScriptedPeer::expect("\r\n"), ScriptedPeer::send("-ERR [AUTH] Authentication failed.\r\n"),
         ScriptedPeer::expect("AUTH XOAUTH2 " + fresh + "\r\n"),
         ScriptedPeer::send("+OK Logged in.\r\n"), ScriptedPeer::expect("CAPA"),
         ScriptedPeer::send("+OK\r\nUIDL\r\n.\r\n")});
    Pop3Client client;
    int calls = 0;
    runTask(client.connectToServer(endpointFor(peer)));
    try {
        runTask(
            client.login(sasl::Credentials::withToken(QStringLiteral("a"), QStringLiteral("stale"),
                                                      [&calls] { return freshToken(&calls); })),
            3000);
    } catch (const std::exception& e) {
        FAIL() << e.what() << " after the client sent: " << peer.received().toStdString();
    }
    // The refresh callback ran once, after the stale token was rejected, and the second AUTH
    // carried its token.
    EXPECT_EQ(calls, 1);
    // uidl can only be true from the CAPA read after login, because the CAPA before login lists no
    // UIDL.
    EXPECT_TRUE(client.capabilities().uidl) << peer.received().toStdString();
}

TEST(Pop3Client, ErrorsAreTyped) {
    ScriptedPeer peer({ScriptedPeer::send("+OK hi\r\n"), ScriptedPeer::expect("CAPA"),
                       ScriptedPeer::send("+OK\r\nUSER\r\n.\r\n"), ScriptedPeer::expect("USER"),
                       ScriptedPeer::send("+OK\r\n"), ScriptedPeer::expect("PASS"),
                       ScriptedPeer::send("-ERR [AUTH] Authentication failed.\r\n"),
                       ScriptedPeer::expect("RETR 9"),
                       ScriptedPeer::send("-ERR no such message\r\n"), ScriptedPeer::expect("STAT"),
                       ScriptedPeer::send("what is this\r\n")});
    Pop3Client client;
    runTask(client.connectToServer(endpointFor(peer)));
    try {
        runTask(client.login(
            sasl::Credentials::withPassword(QStringLiteral("u"), QStringLiteral("secret-pw"))));
        FAIL();
    } catch (const sasl::AuthenticationError& e) {
        // The user text is "Authentication failed: " followed by the server text after -ERR.
        EXPECT_EQ(e.userText(),
                  QStringLiteral("Authentication failed: [AUTH] Authentication failed."));
    }
    // A -ERR reply gives Pop3CommandError and the session stays open for STAT. A reply starting
    // with neither +OK nor -ERR gives Pop3ProtocolError.
    EXPECT_THROW(runTask(client.retr(9)), Pop3CommandError);
    EXPECT_THROW(runTask(client.stat()), Pop3ProtocolError);
    EXPECT_FALSE(client.isConnected()); // a garbled stream is not reused
}

TEST(Pop3Client, SilenceTimesOutAndAbortsTheSession) {
    ScriptedPeer peer({ScriptedPeer::send("+OK hi\r\n"), ScriptedPeer::expect("CAPA"),
                       ScriptedPeer::send("+OK\r\n.\r\n"), ScriptedPeer::expect("never")});
    Pop3Client client;
    runTask(client.connectToServer(endpointFor(peer)));
    // The shorter limit set after connecting applies to the following NOOP, which gets no reply.
    client.setCommandTimeout(150ms);
    EXPECT_THROW(runTask(client.noop()), net::ConnectionTimeout);
    // The time-out closes the session, so the next NOOP fails with ConnectionLost instead of
    // waiting again.
    EXPECT_FALSE(client.isConnected());
    EXPECT_THROW(runTask(client.noop()), net::ConnectionLost);
}
