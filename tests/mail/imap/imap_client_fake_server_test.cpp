// ImapClient and ImapEngine against scripted servers: faults and wire details a real server
// will not show on demand (split replies, refused literals, silence, drops, pipelining order).
#include "mail/imap/imap_client.h"
#include "mail/imap/imap_errors.h"
#include "mail/imap/imap_parse_error.h"
#include "support/async_test.h"
#include "support/scripted_server.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::mail::imap;
namespace net = wrenlow::mail::net;
using wrenlow::test::ScriptedServer;

namespace {

const QString kGreeting = QStringLiteral("S: * OK [CAPABILITY IMAP4rev1 LITERAL+ IDLE] ready");
const QString kLogin = QStringLiteral("C: W1 LOGIN alice secret");
const QString kLoginOk =
    QStringLiteral("S: W1 OK [CAPABILITY IMAP4rev1 LITERAL+ IDLE MOVE UIDPLUS] in");

ImapConnectOptions options(quint16 port, net::Security security = net::Security::Plain) {
    ImapConnectOptions o;
    o.endpoint.host = QStringLiteral("127.0.0.1");
    o.endpoint.port = port;
    o.endpoint.security = security;
    o.credentials.username = QStringLiteral("alice");
    o.credentials.password = QStringLiteral("secret");
    o.timeout = std::chrono::seconds(5);
    return o;
}

struct Pair {
    QList<ImapFetch> first;
    QList<ImapFetch> second;
};

QCoro::Task<Pair> fetchTwoAtOnce(ImapClient* client) {
    auto a = client->fetch(ImapIdSet::fromIds({1}), ImapFetchRequest());
    auto b = client->fetch(ImapIdSet::fromIds({2}), ImapFetchRequest());
    Pair pair;
    pair.second = co_await std::move(b);
    pair.first = co_await std::move(a);
    co_return pair;
}

} // namespace

// The literal size {12} counts every byte of "Hi\r\n{3}\r\nyou" (2 + 2 + 3 + 2 + 3). The client
// must read exactly those 12 bytes as data, take the embedded "{3}" as plain text rather than a
// nested literal, and then accept the closing ")" on its own line.
TEST(ImapClientFakeServer, SplitRepliesWithLiteralsAndSelect) {
    ScriptedServer server(
        {kGreeting, kLogin, kLoginOk, QStringLiteral("C: W2 SELECT INBOX"),
         QStringLiteral("S: * FLAGS (\\Seen \\Deleted)"), QStringLiteral("S: * 3 EXISTS"),
         QStringLiteral("S: * OK [UIDVALIDITY 77] ok"), QStringLiteral("S: * OK [UIDNEXT 10] ok"),
         QStringLiteral("S: W2 OK [READ-WRITE] done"),
         QStringLiteral("C: W3 UID FETCH 7 (UID FLAGS BODY.PEEK[]<0.100>)"),
         QStringLiteral("S: * 2 FETCH (UID 7 FLAGS (\\Seen) BODY[]<0> {12}"),
         QStringLiteral("S+ Hi\r\n{3}\r\nyou"), QStringLiteral("S: )"),
         QStringLiteral("S: W3 OK done")});
    // With split writes, the client has to rebuild lines and literals that arrive across several
    // reads.
    server.setSplitWrites(true);
    const quint16 port = server.listen();
    ImapClient client;
    test::runTask(client.connectToServer(options(port)));
    const auto selected = test::runTask(client.select(QStringLiteral("INBOX")));
    // These values come from the untagged EXISTS, UIDVALIDITY and UIDNEXT replies, not from the
    // tagged OK.
    EXPECT_EQ(selected.exists, 3u);
    EXPECT_EQ(selected.uidValidity, 77u);
    EXPECT_EQ(selected.uidNext, 10u);
    ImapFetchRequest request;
    // An empty section name asks for the whole message, and maxSectionBytes 100 turns it into the
    // partial fetch <0.100> that the script expects as W3.
    request.sections = {QByteArray()};
    request.maxSectionBytes = 100;
    const auto fetched = test::runTask(client.fetch(ImapIdSet::fromIds({7}), request));
    ASSERT_EQ(fetched.size(), 1);
    EXPECT_EQ(fetched[0].sections.value(0).data, "Hi\r\n{3}\r\nyou");
    // The FETCH for sequence 2 carries UID 7, so the client records that pairing in its mailbox
    // sequence map as a side effect.
    EXPECT_EQ(client.mailbox().uidAt(2), 7u);
    // failures() collects script mismatches, and the message joins them so a broken script shows
    // its reason.
    EXPECT_TRUE(server.failures().isEmpty()) << server.failures().join(u'\n').toStdString();
}

// "sécret" is 7 bytes in UTF-8 because é takes two, hence {7}. The refused APPEND never gets its 4
// data bytes, and the next command still runs as W3 on the same connection.
TEST(ImapClientFakeServer, SynchronisingLiteralWaitsAndRefusalFailsOnlyThatCommand) {
    // No LITERAL+: a non-ASCII password goes as {n}, sent only after "+".
    ScriptedServer server({QStringLiteral("S: * OK [CAPABILITY IMAP4rev1] ready"),
                           QStringLiteral("C: W1 LOGIN alice {7}"), QStringLiteral("S: + go"),
                           QString::fromUtf8("C: sécret"),
                           QStringLiteral("S: W1 OK [CAPABILITY IMAP4rev1] in"),
                           QStringLiteral("C: W2 APPEND INBOX {4}"),
                           QStringLiteral("S: W2 NO [TOOBIG] no literals today"),
                           QStringLiteral("C: W3 NOOP"), QStringLiteral("S: W3 OK fine")});
    const quint16 port = server.listen();
    auto o = options(port);
    o.credentials.password = QString::fromUtf8("sécret");
    ImapClient client;
    test::runTask(client.connectToServer(o));
    try {
        test::runTask(client.append(QStringLiteral("INBOX"), QByteArray("abcd")));
        ADD_FAILURE() << "APPEND should fail";
    } catch (const ImapCommandFailed& e) {
        // code() returns the bracketed response code from the tagged NO.
        EXPECT_EQ(e.code(), "TOOBIG");
    }
    test::runTask(client.noop());
    EXPECT_TRUE(server.failures().isEmpty()) << server.failures().join(u'\n').toStdString();
}

// Every call below carries a CR, LF, NUL or a flag that would break the command syntax, and each
// must throw before writing. The script's next line is "C: W2 NOOP", so rejected commands also use
// up no tag.
TEST(ImapClientFakeServer, UnsafeInputNeverReachesTheWire) {
    ScriptedServer server(
        {kGreeting, kLogin, kLoginOk, QStringLiteral("C: W2 NOOP"), QStringLiteral("S: W2 OK")});
    const quint16 port = server.listen();
    ImapClient client;
    test::runTask(client.connectToServer(options(port)));
    ImapSearchQuery query;
    query.text = QStringLiteral("a\r\nW9 DELETE INBOX");
    EXPECT_THROW(test::runTask(client.search(query)), ImapInputError);
    EXPECT_THROW(test::runTask(client.create(QStringLiteral("x\ny"))), ImapInputError);
    EXPECT_THROW(test::runTask(client.store(ImapIdSet::fromIds({1}), ImapStoreMode::Add,
                                            {QByteArray("\\Seen) W9 EXPUNGE")})),
                 ImapInputError);
    EXPECT_THROW(test::runTask(client.append(QStringLiteral("INBOX"), QByteArray("a\0b", 3))),
                 ImapInputError);
    test::runTask(client.noop());
    // The server received two commands in all, LOGIN and the final NOOP.
    EXPECT_EQ(server.received().size(), 2);
    EXPECT_TRUE(server.failures().isEmpty()) << server.failures().join(u'\n').toStdString();
}

// The server answers W3 before W2. Each result must still reach the command that asked for it,
// even though the commands finish in reverse order.
TEST(ImapClientFakeServer, PipelinedRepliesRouteByTag) {
    ScriptedServer server(
        {kGreeting, kLogin, kLoginOk, QStringLiteral("C: W2 UID FETCH 1 (UID FLAGS)"),
         QStringLiteral("C: W3 UID FETCH 2 (UID FLAGS)"),
         QStringLiteral("S: * 2 FETCH (UID 2 FLAGS (\\Flagged))"),
         QStringLiteral("S: W3 OK second"), QStringLiteral("S: * 1 FETCH (UID 1 FLAGS (\\Seen))"),
         QStringLiteral("S: W2 OK first")});
    const quint16 port = server.listen();
    ImapClient client;
    test::runTask(client.connectToServer(options(port)));
    const Pair pair = test::runTask(fetchTwoAtOnce(&client));
    ASSERT_EQ(pair.first.size(), 1);
    ASSERT_EQ(pair.second.size(), 1);
    // flags is optional in ImapFetch, so it is dereferenced here after the size checks.
    EXPECT_EQ(*pair.first[0].flags, QList<QByteArray>{"\\Seen"});
    EXPECT_EQ(*pair.second[0].flags, QList<QByteArray>{"\\Flagged"});
}

// Each fault line replaces the NOOP reply. Silence has to trip the shortened timeout, and a drop
// or reset has to surface as ConnectionLost. A literal size of 99999999999999 is above what a
// 32-bit count can hold and must give BadLiteral. Every case must also end the session.
TEST(ImapClientFakeServer, SilenceTimesOutAndDropReportsLost) {
    struct Case {
        const char* name;
        QString fault;
    };
    const Case cases[] = {
        {"silence", QStringLiteral("SILENT")},
        {"drop mid-literal", QStringLiteral("DROP 30: * 1 FETCH (UID 1 BODY[] {50}")},
        {"reset", QStringLiteral("RESET")},
        {"bad literal size", QStringLiteral("S: * 1 FETCH (BODY[] {99999999999999})")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({kGreeting, kLogin, kLoginOk, QStringLiteral("C: W2 NOOP"), c.fault});
        const quint16 port = server.listen();
        ImapClient client;
        auto o = options(port);
        test::runTask(client.connectToServer(o));
        // The timeout is lowered only after connecting, so login still has 5 seconds while the
        // silence case fails in 400 ms.
        client.engine().setDefaultTimeout(std::chrono::milliseconds(400));
        // The spy must exist before the NOOP so the lost signal cannot slip past it.
        QSignalSpy lost(&client, &ImapClient::lost);
        try {
            test::runTask(client.noop());
            ADD_FAILURE() << "NOOP should fail";
        } catch (const net::ConnectionError& e) {
            // ImapTimeout is a ConnectionTimeout; drops are ConnectionLost.
        } catch (const ImapParseError& e) {
            EXPECT_EQ(e.kind(), ImapParseErrorKind::BadLiteral);
        }
        // lost must fire exactly once per case, even when both a parse error and a disconnect
        // occur.
        EXPECT_TRUE(test::waitUntil([&] { return lost.count() == 1; }));
        EXPECT_FALSE(client.isConnected());
        // After the loss, new commands fail at once instead of waiting on a dead socket.
        EXPECT_THROW(test::runTask(client.noop()), net::ConnectionLost);
    }
}

// COPYUID with non-numeric arguments makes the W2 tagged reply unparsable. Unlike the literal case
// above, this fails only that NOOP, and W3 still succeeds on the same connection.
TEST(ImapClientFakeServer, MalformedTaggedReplyFailsOnlyItsCommand) {
    ScriptedServer server({kGreeting, kLogin, kLoginOk, QStringLiteral("C: W2 NOOP"),
                           QStringLiteral("S: W2 OK [COPYUID x y z] hmm"),
                           QStringLiteral("C: W3 NOOP"), QStringLiteral("S: W3 OK")});
    const quint16 port = server.listen();
    ImapClient client;
    test::runTask(client.connectToServer(options(port)));
    EXPECT_THROW(test::runTask(client.noop()), ImapParseError);
    test::runTask(client.noop());
    EXPECT_TRUE(client.isConnected());
}

// StartTls is requested, but the greeting has no STARTTLS capability. The client must give up with
// ImapUnsupported rather than log in over plain text, which the empty received() list confirms.
TEST(ImapClientFakeServer, StartTlsMissingIsNeverDowngraded) {
    ScriptedServer server({QStringLiteral("S: * OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready"),
                           QStringLiteral("SILENT")});
    const quint16 port = server.listen();
    ImapClient client;
    EXPECT_THROW(test::runTask(client.connectToServer(options(port, net::Security::StartTls))),
                 ImapUnsupported);
    EXPECT_TRUE(server.received().isEmpty());
}

// The initial response is the base64 of "user=NAME\x01auth=Bearer TOKEN\x01\x01". After the
// server's error challenge, the client sends an empty line ("C: ") to get the tagged NO. Only then
// does it call refreshToken and retry once under the next tag.
TEST(ImapClientFakeServer, XOAuth2ErrorChallengeThenRefreshedToken) {
    ScriptedServer server(
        {QStringLiteral("S: * OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=XOAUTH2] ready"),
         QStringLiteral("C: W1 AUTHENTICATE XOAUTH2 ") +
             QString::fromLatin1(QByteArray("user=alice\x01"
                                            "auth=Bearer old\x01\x01")
                                     .toBase64()),
         QStringLiteral("S: + eyJzdGF0dXMiOiI0MDEifQ=="), QStringLiteral("C: "),
         QStringLiteral("S: W1 NO [AUTHENTICATIONFAILED] expired"),
         QStringLiteral("C: W2 AUTHENTICATE XOAUTH2 ") +
             QString::fromLatin1(QByteArray("user=alice\x01"
                                            "auth=Bearer new\x01\x01")
                                     .toBase64()),
         QStringLiteral("S: W2 OK [CAPABILITY IMAP4rev1 IDLE] in")});
    const quint16 port = server.listen();
    auto o = options(port);
    o.credentials.mechanism = ImapCredentials::Mechanism::XOAuth2;
    o.credentials.token = QStringLiteral("old");
    int refreshed = 0;
    // The counter goes up when the hook is called, and the returned task yields the new token.
    o.credentials.refreshToken = [&refreshed]() -> QCoro::Task<QString> {
        ++refreshed;
        return []() -> QCoro::Task<QString> {
            co_return QStringLiteral("new");
        }();
    };
    ImapClient client;
    test::runTask(client.connectToServer(o));
    EXPECT_EQ(refreshed, 1);
    // The greeting lacks IDLE, so this checks that the capabilities from the W2 OK replaced the
    // earlier set.
    EXPECT_TRUE(client.hasCapability("IDLE"));
    EXPECT_TRUE(server.failures().isEmpty()) << server.failures().join(u'\n').toStdString();
}

// Without IDLE, startWatching polls with NOOP every 50 ms. The "* 2 EXISTS" from that NOOP must
// emit exists(2) and update the mailbox. SILENT keeps later polls unanswered.
TEST(ImapClientFakeServer, PollsWithNoopWithoutIdle) {
    ScriptedServer server({QStringLiteral("S: * OK [CAPABILITY IMAP4rev1] ready"), kLogin,
                           QStringLiteral("S: W1 OK [CAPABILITY IMAP4rev1] in"),
                           QStringLiteral("C: W2 SELECT INBOX"), QStringLiteral("S: * 1 EXISTS"),
                           QStringLiteral("S: W2 OK [READ-WRITE] ok"), QStringLiteral("C: W3 NOOP"),
                           QStringLiteral("S: * 2 EXISTS"), QStringLiteral("S: W3 OK"),
                           QStringLiteral("SILENT")});
    const quint16 port = server.listen();
    ImapClient client;
    test::runTask(client.connectToServer(options(port)));
    test::runTask(client.select(QStringLiteral("INBOX")));
    QSignalSpy exists(&client, &ImapClient::exists);
    client.startWatching(std::chrono::milliseconds(50));
    ASSERT_TRUE(test::waitUntil([&] { return exists.count() > 0; }));
    EXPECT_EQ(exists.last().at(0).toUInt(), 2u);
    EXPECT_EQ(client.mailbox().exists(), 2u);
    // isIdling stays false because polling is used instead of IDLE.
    EXPECT_FALSE(client.isIdling());
}
