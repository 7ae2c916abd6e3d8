#include "mail/net/scripted_peer.h"
#include "mail/sasl/authentication_error.h"
#include "mail/smtp/smtp_client.h"
#include "mail/smtp/smtp_data.h"
#include "support/async_test.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace wrenlow::mail;
using namespace wrenlow::mail::smtp;
using wrenlow::test::runTask;
using wrenlow::test::ScriptedPeer;
using wrenlow::test::waitUntil;
using Steps = QList<ScriptedPeer::Step>;

namespace {

net::Endpoint endpointFor(const ScriptedPeer& peer, net::Security security = net::Security::Plain) {
    net::Endpoint e;
    e.host = QStringLiteral("127.0.0.1");
    e.port = peer.port();
    e.security = security;
    e.connectTimeout = 5s;
    return e;
}

// LF-only input with lines that begin with a dot, a bare "." line and no final newline, so one
// message exercises line-end conversion and dot-stuffing together.
const QByteArray message = "From: a@example.test\nTo: b@example.test\nSubject: hi\n\n"
                           ".dotted line\nplain line\n.\nend";
// What the DATA phase must carry for message: each LF becomes CRLF, a CRLF is added after the last
// line "end", each leading dot is doubled (".dotted" becomes "..dotted" and "." becomes ".."), and
// the ".\r\n" terminator follows.
const QByteArray stuffedData = "From: a@example.test\r\nTo: b@example.test\r\nSubject: hi\r\n\r\n"
                               "..dotted line\r\nplain line\r\n..\r\nend\r\n.\r\n";

// Returns send's result; if connecting or sending throws, quit is never reached and the exception
// comes out of runTask, which the time-out and rejection tests rely on.
QCoro::Task<SmtpSendResult> connectAndSend(SmtpClient* client, net::Endpoint endpoint,
                                           QStringList recipients) {
    co_await client->connectToServer(std::move(endpoint), QStringLiteral("wrenlow.local"));
    SmtpSendResult result =
        co_await client->send(QStringLiteral("a@example.test"), std::move(recipients), message);
    co_await client->quit();
    co_return result;
}

// The conversation of a plain server that announces `ehlo` and takes one message by DATA.
Steps dataSession(QByteArray ehlo, bool split) {
    // With split set, every server reply goes out through sendSplit, so the same script checks
    // that reply parsing does not depend on read boundaries.
    auto say = [split](QByteArray b) {
        return split ? ScriptedPeer::sendSplit(std::move(b)) : ScriptedPeer::send(std::move(b));
    };
    // The MAIL expectation has no CRLF so that it still matches when a SIZE parameter follows the
    // address; the final reply has two lines, and the time-out test keeps only the first ten steps
    // to end the script right after the client's ".\r\n".
    return {say("220 fake.example ESMTP\r\n"),
            ScriptedPeer::expect("EHLO wrenlow.local\r\n"),
            say(std::move(ehlo)),
            ScriptedPeer::expect("MAIL FROM:<a@example.test>"),
            say("250 2.1.0 Ok\r\n"),
            ScriptedPeer::expect("RCPT TO:<b@example.test>\r\n"),
            say("250 2.1.5 Ok\r\n"),
            ScriptedPeer::expect("DATA\r\n"),
            say("354 End data with <CR><LF>.<CR><LF>\r\n"),
            ScriptedPeer::expect(".\r\n"),
            say("250-2.0.0 Ok: queued\r\n250 as 4711\r\n"),
            ScriptedPeer::expect("QUIT\r\n"),
            say("221 2.0.0 Bye\r\n")};
}

// Token refresher for the XOAUTH2 test: it counts each call through calls and always yields
// "fresh-token", which the retried AUTH line must carry.
QCoro::Task<QString> freshToken(int* calls) {
    ++*calls;
    co_return QStringLiteral("fresh-token");
}

} // namespace

// Replies split at every byte, a multi-line EHLO and a multi-line final reply: one complete
// reply each, and the data goes out dot-stuffed with CRLF line ends.
TEST(SmtpClient, DataSessionWithRepliesSplitAtEveryByte) {
    // Runs the same conversation once with whole replies and once split, so any failure in only
    // one pass comes from read boundaries.
    for (bool split : {false, true}) {
        SCOPED_TRACE(split);
        ScriptedPeer peer(
            dataSession("250-fake.example\r\n250-SIZE 100000\r\n250 8BITMIME\r\n", split));
        SmtpClient client;
        const SmtpSendResult result =
            runTask(connectAndSend(&client, endpointFor(peer), {QStringLiteral("b@example.test")}));
        EXPECT_EQ(result.accepted, QStringList({QStringLiteral("b@example.test")}));
        EXPECT_TRUE(result.rejected.isEmpty());
        EXPECT_EQ(result.finalReply.code, 250);
        EXPECT_EQ(result.finalReply.lines, QByteArrayList({"2.0.0 Ok: queued", "as 4711"}));
        // The "SIZE 100000" line sits in the middle of a multi-line reply and must still be parsed
        // into maxSize.
        EXPECT_EQ(client.capabilities().maxSize, 100000);
        EXPECT_TRUE(peer.finished());
        const QByteArray sent = peer.received();
        // The SIZE parameter is the length after line-end conversion only, without the dots and
        // terminator that stuffing adds.
        EXPECT_TRUE(sent.contains("MAIL FROM:<a@example.test> SIZE=" +
                                  QByteArray::number(normaliseLineEnds(message).size()) + "\r\n"))
            << sent.toStdString();
        // DATA, the stuffed body and QUIT must be adjacent in what the peer received, so nothing
        // else was written between them.
        EXPECT_TRUE(sent.contains("DATA\r\n" + stuffedData + "QUIT\r\n")) << sent.toStdString();
    }
}

// An EHLO reply whose first line comes in one read and the rest in a later one is one reply;
// a one-line EHLO reply is a complete reply with no extensions (so no pipelining).
TEST(SmtpClient, EhloReplyAcrossReadsAndOneLineEhlo) {
    {
        // The pause separates the first EHLO line from the rest, so the client must hold
        // "250-fake.example" as a partial reply until the "250 CHUNKING" final line arrives.
        Steps steps = {ScriptedPeer::send("220 fake\r\n"),
                       ScriptedPeer::expect("EHLO"),
                       ScriptedPeer::send("250-fake.example\r\n"),
                       ScriptedPeer::pause(30),
                       ScriptedPeer::send("250-PIPELINING\r\n250 CHUNKING\r\n"),
                       ScriptedPeer::expect("NOOP"),
                       ScriptedPeer::send("250 ok\r\n")};
        ScriptedPeer peer(steps);
        SmtpClient client;
        runTask(client.connectToServer(endpointFor(peer), QStringLiteral("wrenlow.local")));
        EXPECT_TRUE(client.capabilities().pipelining);
        EXPECT_TRUE(client.capabilities().chunking);
        runTask(client.noop()); // the next reply is NOOP's, not a left-over EHLO line
    }
    {
        // Reuses the DATA script, whose MAIL and RCPT replies come one at a time; with no SIZE
        // line in EHLO, MAIL FROM must carry no SIZE= parameter.
        ScriptedPeer peer(dataSession("250 fake.example\r\n", false));
        SmtpClient client;
        const SmtpSendResult result =
            runTask(connectAndSend(&client, endpointFor(peer), {QStringLiteral("b@example.test")}));
        EXPECT_EQ(result.finalReply.code, 250);
        EXPECT_FALSE(client.capabilities().pipelining);
        EXPECT_FALSE(peer.received().contains("SIZE="));
    }
}

// After the data the outcome is unknown: silence is a delivery time-out (and the connection is
// closed), a drop or reset before the final reply is a lost delivery.
TEST(SmtpClient, NoAnswerAfterDataVersusDropBeforeFinalReply) {
    // Each case replaces the final reply with ending; timeout selects which of the two exception
    // types the case must raise.
    struct Case {
        const char* name;
        QList<ScriptedPeer::Step> ending;
        bool timeout;
    };
    const QList<Case> cases = {
        {"silence", {}, true},
        {"drop", {ScriptedPeer::drop()}, false},
        {"reset", {ScriptedPeer::reset()}, false},
        {"drop mid-reply", {ScriptedPeer::send("250-2.0.0 Ok\r\n"), ScriptedPeer::drop()}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first ten steps stop once the peer has seen ".\r\n", dropping the final 250 reply,
        // QUIT and 221; in the "silence" case nothing follows, so only the 300ms data-reply timer
        // can end the wait.
        Steps steps = dataSession("250-fake\r\n250 PIPELINING\r\n", false).mid(0, 10);
        steps += c.ending;
        ScriptedPeer peer(steps);
        SmtpClient client;
        client.setDataReplyTimeout(300ms);
        // Both exception types are caught and the timeout flag checks that the right one was
        // thrown; any other exception escapes the try and fails the test.
        try {
            runTask(connectAndSend(&client, endpointFor(peer), {QStringLiteral("b@example.test")}));
            FAIL() << "send succeeded";
        } catch (const SmtpDeliveryTimeout& e) {
            EXPECT_TRUE(c.timeout) << e.what();
            EXPECT_TRUE(e.userText().contains(QStringLiteral("timed out")));
        } catch (const SmtpDeliveryLost& e) {
            EXPECT_FALSE(c.timeout) << e.what();
        }
        // In every case, the time-out included, the client ends disconnected.
        EXPECT_FALSE(client.isConnected());
    }
}

// The recipients go out in the order reject@ then c@, and the peer replies only after it has seen
// the second RCPT.
TEST(SmtpClient, PipelinedRecipientsWithPerRecipientRejections) {
    Steps steps = {
        ScriptedPeer::send("220 fake\r\n"), ScriptedPeer::expect("EHLO"),
        ScriptedPeer::send("250-fake\r\n250 PIPELINING\r\n"),
        ScriptedPeer::expect("RCPT TO:<c@example.test>"),
        // All three replies after the whole batch: proves it was pipelined.
        ScriptedPeer::send("250 ok\r\n550 5.1.1 <reject@example.test> unknown\r\n250 ok\r\n"),
        ScriptedPeer::expect("DATA"), ScriptedPeer::send("354 go\r\n"),
        ScriptedPeer::expect(".\r\n"), ScriptedPeer::send("250 queued\r\n"),
        ScriptedPeer::expect("QUIT"), ScriptedPeer::send("221 bye\r\n")};
    ScriptedPeer peer(steps);
    SmtpClient client;
    const SmtpSendResult result = runTask(
        connectAndSend(&client, endpointFor(peer),
                       {QStringLiteral("reject@example.test"), QStringLiteral("c@example.test")}));
    // The three replies map in order to MAIL (250), reject@ (550) and c@ (250), so only c@ is
    // accepted and the 550 stays with the rejected address.
    EXPECT_EQ(result.accepted, QStringList({QStringLiteral("c@example.test")}));
    ASSERT_EQ(result.rejected.size(), 1);
    EXPECT_EQ(result.rejected[0].recipient, QStringLiteral("reject@example.test"));
    EXPECT_EQ(result.rejected[0].reply.code, 550);
}

TEST(SmtpClient, AllRecipientsRejectedResetsAndSendsNothing) {
    // One-line EHLO, so there is no pipelining; the only recipient gets 451, and the client must
    // send RSET instead of DATA.
    Steps steps = {ScriptedPeer::send("220 fake\r\n"),
                   ScriptedPeer::expect("EHLO"),
                   ScriptedPeer::send("250 fake\r\n"),
                   ScriptedPeer::expect("MAIL"),
                   ScriptedPeer::send("250 ok\r\n"),
                   ScriptedPeer::expect("RCPT"),
                   ScriptedPeer::send("451 4.3.0 Try again later\r\n"),
                   ScriptedPeer::expect("RSET"),
                   ScriptedPeer::send("250 ok\r\n")};
    ScriptedPeer peer(steps);
    SmtpClient client;
    try {
        runTask(
            connectAndSend(&client, endpointFor(peer), {QStringLiteral("tempfail@example.test")}));
        FAIL();
    } catch (const SmtpRecipientsRejected& e) {
        // With no recipient accepted, send throws SmtpRecipientsRejected, which carries each
        // rejection, here the single 451.
        ASSERT_EQ(e.rejections().size(), 1);
        EXPECT_TRUE(e.rejections()[0].reply.isTransientFailure());
    }
    EXPECT_FALSE(peer.received().contains("DATA"));
}

TEST(SmtpClient, OversizeMessageRefusedBeforeAnythingIsSent) {
    // The script ends after announcing SIZE 40, which is smaller than the normalised message, so
    // the client must throw before it writes MAIL.
    ScriptedPeer peer({ScriptedPeer::send("220 fake\r\n"), ScriptedPeer::expect("EHLO"),
                       ScriptedPeer::send("250-fake\r\n250 SIZE 40\r\n")});
    SmtpClient client;
    EXPECT_THROW(
        runTask(connectAndSend(&client, endpointFor(peer), {QStringLiteral("b@example.test")})),
        SmtpMessageTooLarge);
    EXPECT_FALSE(peer.received().contains("MAIL"));
}

TEST(SmtpClient, ChunkingSendsBdatWithoutDotStuffing) {
    // The message after line-end conversion only: with BDAT the dots stay single and no ".\r\n"
    // terminator is added.
    const QByteArray crlf = "From: a@example.test\r\nTo: b@example.test\r\nSubject: hi\r\n\r\n"
                            ".dotted line\r\nplain line\r\n.\r\nend\r\n";
    // With CHUNKING and PIPELINING, MAIL and RCPT go out together and get two replies; then a
    // single 250 acknowledges the BDAT chunk, which ends with "end\r\n".
    ScriptedPeer peer({ScriptedPeer::send("220 fake\r\n"), ScriptedPeer::expect("EHLO"),
                       ScriptedPeer::send("250-fake\r\n250-CHUNKING\r\n250 PIPELINING\r\n"),
                       ScriptedPeer::expect("RCPT"), ScriptedPeer::send("250 ok\r\n250 ok\r\n"),
                       ScriptedPeer::expect("end\r\n"), ScriptedPeer::send("250 2.0.0 queued\r\n"),
                       ScriptedPeer::expect("QUIT"), ScriptedPeer::send("221 bye\r\n")});
    SmtpClient client;
    runTask(connectAndSend(&client, endpointFor(peer), {QStringLiteral("b@example.test")}));
    // The whole body goes in one BDAT marked LAST, whose size is the CRLF length, and QUIT follows
    // it directly.
    EXPECT_TRUE(peer.received().contains("BDAT " + QByteArray::number(crlf.size()) + " LAST\r\n" +
                                         crlf + "QUIT"))
        << peer.received().toStdString();
}

TEST(SmtpClient, HeloFallbackWhenEhloIsUnknown) {
    // A 502 reply to EHLO makes the client retry with HELO; the capabilities then come from the
    // HELO reply, with esmtp false and the domain taken from its text.
    ScriptedPeer peer({ScriptedPeer::send("220 old\r\n"), ScriptedPeer::expect("EHLO"),
                       ScriptedPeer::send("502 5.5.2 Error: command not recognized\r\n"),
                       ScriptedPeer::expect("HELO wrenlow.local\r\n"),
                       ScriptedPeer::send("250 old.example\r\n")});
    SmtpClient client;
    runTask(client.connectToServer(endpointFor(peer), QStringLiteral("wrenlow.local")));
    EXPECT_FALSE(client.capabilities().esmtp);
    EXPECT_EQ(client.capabilities().domain, QByteArray("old.example"));
}

// STARTTLS required but not offered: the connection ends before any credentials or mail.
TEST(SmtpClient, RequiredStartTlsIsNeverDowngraded) {
    // EHLO offers AUTH but not STARTTLS, and the last step expects bytes the client is never meant
    // to send here.
    ScriptedPeer peer({ScriptedPeer::send("220 fake\r\n"), ScriptedPeer::expect("EHLO"),
                       ScriptedPeer::send("250-fake\r\n250 AUTH PLAIN LOGIN\r\n"),
                       ScriptedPeer::expect("never")});
    SmtpClient client;
    EXPECT_THROW(runTask(client.connectToServer(endpointFor(peer, net::Security::StartTls),
                                                QStringLiteral("wrenlow.local"))),
                 net::ConnectionError);
    EXPECT_FALSE(client.isConnected());
    // Waits until the peer has read the client's bytes, then requires them to be exactly the EHLO
    // line, so no STARTTLS, AUTH or MAIL was written.
    EXPECT_TRUE(waitUntil([&] { return !peer.received().isEmpty(); }));
    EXPECT_EQ(peer.received(), QByteArray("EHLO wrenlow.local\r\n"));
}

TEST(SmtpClient, XOAuth2RejectedTokenIsRefreshedOnce) {
    // XOAUTH2 initial responses are base64 of the user= and auth=Bearer fields separated by \x01
    // and closed by two \x01; bad carries the stale token and good carries the refreshed one.
    const QByteArray bad = QByteArray("user=u@example.test\x01"
                                      "auth=Bearer stale\x01\x01")
                               .toBase64();
    const QByteArray good = QByteArray("user=u@example.test\x01"
                                       "auth=Bearer fresh-token\x01\x01")
                                .toBase64();
    const QByteArray report = QByteArray(R"({"status":"401","schemes":"bearer"})").toBase64();
    // The stale token gets a 334 error report, the client answers with an empty line to finish
    // that exchange and gets 535, then it retries AUTH with the refreshed token and gets 235.
    ScriptedPeer peer({ScriptedPeer::send("220 fake\r\n"), ScriptedPeer::expect("EHLO"),
                       ScriptedPeer::send("250-fake\r\n250 AUTH PLAIN XOAUTH2\r\n"),
                       ScriptedPeer::expect("AUTH XOAUTH2 " + bad + "\r\n"),
                       ScriptedPeer::send("334 " + report + "\r\n"), ScriptedPeer::expect("\r\n"),
                       ScriptedPeer::send("535 5.7.8 Authentication failed\r\n"),
                       ScriptedPeer::expect("AUTH XOAUTH2 " + good + "\r\n"),
                       ScriptedPeer::send("235 2.7.0 Authentication successful\r\n")});
    SmtpClient client;
    int calls = 0;
    runTask(client.connectToServer(endpointFor(peer), QStringLiteral("wrenlow.local")));
    runTask(client.login(sasl::Credentials::withToken(QStringLiteral("u@example.test"),
                                                      QStringLiteral("stale"),
                                                      [&calls] { return freshToken(&calls); })));
    // The refresher ran exactly once and the script was used up, so there was a single retry.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(peer.finished());
}

TEST(SmtpClient, AuthLoginAndRefusedPlain) {
    {
        // With only LOGIN offered, the client sends AUTH LOGIN and answers each 334 challenge in
        // turn, first with the base64 user name and then with the base64 password.
        ScriptedPeer peer({ScriptedPeer::send("220 fake\r\n"), ScriptedPeer::expect("EHLO"),
                           ScriptedPeer::send("250-fake\r\n250 AUTH LOGIN\r\n"),
                           ScriptedPeer::expect("AUTH LOGIN\r\n"),
                           ScriptedPeer::send("334 VXNlcm5hbWU6\r\n"),
                           ScriptedPeer::expect(QByteArray("bob").toBase64() + "\r\n"),
                           ScriptedPeer::send("334 UGFzc3dvcmQ6\r\n"),
                           ScriptedPeer::expect(QByteArray("pw").toBase64() + "\r\n"),
                           ScriptedPeer::send("235 ok\r\n")});
        SmtpClient client;
        runTask(client.connectToServer(endpointFor(peer), QStringLiteral("wrenlow.local")));
        runTask(client.login(
            sasl::Credentials::withPassword(QStringLiteral("bob"), QStringLiteral("pw"))));
        EXPECT_TRUE(peer.finished());
    }
    {
        // With both PLAIN and LOGIN offered, the client starts with AUTH PLAIN and an initial
        // response; the 535 must surface as AuthenticationError.
        ScriptedPeer peer({ScriptedPeer::send("220 fake\r\n"), ScriptedPeer::expect("EHLO"),
                           ScriptedPeer::send("250-fake\r\n250 AUTH PLAIN LOGIN\r\n"),
                           ScriptedPeer::expect("AUTH PLAIN "),
                           ScriptedPeer::send("535 5.7.8 Error: authentication failed\r\n")});
        SmtpClient client;
        runTask(client.connectToServer(endpointFor(peer), QStringLiteral("wrenlow.local")));
        try {
            runTask(client.login(
                sasl::Credentials::withPassword(QStringLiteral("bob"), QStringLiteral("pw"))));
            FAIL();
        } catch (const sasl::AuthenticationError& e) {
            EXPECT_TRUE(e.userText().startsWith(QStringLiteral("Authentication failed")));
            // The user-facing text must not echo the password.
            EXPECT_FALSE(e.userText().contains(QStringLiteral("pw")));
        }
    }
}

TEST(SmtpClient, AddressesThatCouldInjectCommandsAreRefused) {
    // The server is plain with a one-line EHLO; each bad recipient below must be refused by send
    // itself.
    ScriptedPeer peer({ScriptedPeer::send("220 fake\r\n"), ScriptedPeer::expect("EHLO"),
                       ScriptedPeer::send("250 fake\r\n")});
    SmtpClient client;
    runTask(client.connectToServer(endpointFor(peer), QStringLiteral("wrenlow.local")));
    // An address that carries CRLF and a second RCPT command, one that carries a bare LF and DATA,
    // and an empty address.
    for (const QString& bad : {QStringLiteral("b@example.test>\r\nRCPT TO:<x@evil.test"),
                               QStringLiteral("b@example.test\nDATA"), QStringLiteral("")}) {
        EXPECT_THROW(runTask(client.send(QStringLiteral("a@example.test"), {bad}, message)),
                     SmtpCommandError);
    }
    // None of the refusals reached the wire: no MAIL command was written for any of them.
    EXPECT_FALSE(peer.received().contains("MAIL"));
}

TEST(SmtpClient, SilentServerAfterCommandTimesOutAndCloses) {
    // The peer greets and then never answers EHLO; with a 200ms reply time-out, connectToServer
    // must throw ConnectionTimeout and leave the client disconnected.
    ScriptedPeer peer({ScriptedPeer::send("220 fake\r\n"), ScriptedPeer::expect("never")});
    SmtpClient client;
    client.setReplyTimeout(200ms);
    EXPECT_THROW(
        runTask(client.connectToServer(endpointFor(peer), QStringLiteral("wrenlow.local"))),
        wrenlow::mail::net::ConnectionTimeout);
    EXPECT_FALSE(client.isConnected());
}
