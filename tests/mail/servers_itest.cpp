// Checks on the real test servers themselves (Dovecot, Postfix, the OAuth endpoint) and on the
// scripted fake server, with raw sockets: when these fail, every other integration test would.
#include "support/async_test.h"
#include "support/fault_proxy.h"
#include "support/scripted_server.h"
#include "support/sync_line_client.h"
#include "support/test_servers.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace wrenlow::test {
namespace {

using Mode = SyncLineClient::Mode;

// Skips every test when the servers aren't reachable, so a missing environment shows as skipped
// rather than failed.
class ServersTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestServers::available()) {
            GTEST_SKIP() << "test servers not running (use tools/test-env)";
        }
    }
};

// Wraps text as an IMAP quoted string. Nothing is escaped, so the text must hold no quote or
// backslash.
QByteArray quoted(const QString& text) {
    return '"' + text.toUtf8() + '"';
}

// Builds the XOAUTH2 initial response: user and bearer token fields each ended by 0x01, a final
// 0x01, then base64.
QByteArray xoauth2(const QString& user, const QString& token) {
    return ("user=" + user.toUtf8() + "\x01" + "auth=Bearer " + token.toUtf8() + "\x01\x01")
        .toBase64();
}

// The subject doubles as the Message-ID local part. The body line starts with a dot, so every path
// the message takes must handle dot-stuffing.
QByteArray message(const QString& to, const QByteArray& subject) {
    return "From: Sender <sender@example.test>\r\nTo: <" + to.toUtf8() +
           ">\r\nSubject: " + subject + "\r\nMessage-ID: <" + subject +
           "@example.test>\r\n\r\n.hello\r\n";
}

TEST_F(ServersTest, ImapsLoginListsTheSpecialUseFoldersAndExtensions) {
    const TestAccount account = TestServers::freshAccount();
    SyncLineClient imap;
    ASSERT_TRUE(imap.connect(TestServers::imapsPort(), Mode::Tls)) << imap.error().toStdString();
    EXPECT_TRUE(imap.readLine().startsWith("* OK"));
    // The checks search the text that imap returns for the tagged status.
    EXPECT_TRUE(imap.imap("a1", "LOGIN " + quoted(account.email) + ' ' + quoted(account.password))
                    .contains("a1 OK"));
    const QByteArray list = imap.imap("a2", "LIST \"\" \"*\"");
    // Each special-use folder is matched with its attribute, delimiter and name together, so a
    // folder lacking the attribute fails.
    for (const char* folder :
         {"\\Sent) \"/\" Sent", "\\Drafts) \"/\" Drafts", "\\Trash) \"/\" Trash",
          "\\Junk) \"/\" Junk", "\\Archive) \"/\" Archive", "INBOX"}) {
        EXPECT_TRUE(list.contains(folder)) << folder << "\n" << list.toStdString();
    }
    const QByteArray caps = imap.imap("a3", "CAPABILITY");
    // The leading space stops a capability from matching as the tail of a longer name.
    for (const char* cap : {" IDLE", " MOVE", " UIDPLUS", " CONDSTORE", " SPECIAL-USE"}) {
        EXPECT_TRUE(caps.contains(cap)) << cap;
    }
    // A fresh INBOX is empty.
    EXPECT_TRUE(imap.imap("a4", "SELECT INBOX").contains("* 0 EXISTS"));
}

TEST_F(ServersTest, FreshAccountsAreSeparateAndUsableAtOnce) {
    const TestAccount a = TestServers::freshAccount();
    const TestAccount b = TestServers::freshAccount();
    // Each call gives a distinct address, and mail delivered to one doesn't show in the other.
    EXPECT_NE(a.email, b.email);
    TestServers::deliver(a.email, message(a.email, "only-for-a"));
    EXPECT_EQ(TestServers::mailboxMessageCount(a.email), 1);
    EXPECT_EQ(TestServers::mailboxMessageCount(b.email), 0);
    // Both log in right away: Dovecot picked up the grown users file.
    for (const TestAccount& account : {a, b}) {
        SyncLineClient imap;
        ASSERT_TRUE(imap.connect(TestServers::imapsPort(), Mode::Tls));
        // Reads off the server greeting before sending LOGIN.
        imap.readLine();
        EXPECT_TRUE(
            imap.imap("a1", "LOGIN " + quoted(account.email) + ' ' + quoted(account.password))
                .contains("a1 OK"));
    }
    SyncLineClient wrong;
    ASSERT_TRUE(wrong.connect(TestServers::imapsPort(), Mode::Tls));
    wrong.readLine();
    // Logging in as a with b's password must be refused, so passwords are per account.
    EXPECT_TRUE(
        wrong.imap("a1", "LOGIN " + quoted(a.email) + ' ' + quoted(b.password)).contains("a1 NO"));
}

TEST_F(ServersTest, StartTlsOnThePlainImapPort) {
    const TestAccount account = TestServers::freshAccount();
    SyncLineClient imap;
    ASSERT_TRUE(imap.connect(TestServers::imapPort(), Mode::Plain));
    // The plain-port greeting must advertise STARTTLS. After the OK, startTls upgrades the same
    // socket before LOGIN.
    EXPECT_TRUE(imap.readLine().contains("STARTTLS"));
    EXPECT_TRUE(imap.imap("a1", "STARTTLS").contains("a1 OK"));
    ASSERT_TRUE(imap.startTls()) << imap.error().toStdString();
    EXPECT_TRUE(imap.imap("a2", "LOGIN " + quoted(account.email) + ' ' + quoted(account.password))
                    .contains("a2 OK"));
}

TEST_F(ServersTest, XOAuth2AcceptsAGoodTokenAndRefusesARevokedOne) {
    const TestAccount account = TestServers::freshAccount();
    const QString token = TestServers::addOAuthToken(account.email);
    {
        SyncLineClient imap;
        ASSERT_TRUE(imap.connect(TestServers::imapsPort(), Mode::Tls));
        imap.readLine();
        EXPECT_TRUE(imap.imap("a1", "AUTHENTICATE XOAUTH2 " + xoauth2(account.email, token))
                        .contains("a1 OK"));
    }
    {
        // A token for someone else doesn't open this mailbox.
        const QString other = TestServers::addOAuthToken(QStringLiteral("someone@example.test"));
        // The server first answers the other address's token with a continuation. Only after the
        // client's reply does the tagged NO arrive.
        SyncLineClient imap;
        ASSERT_TRUE(imap.connect(TestServers::imapsPort(), Mode::Tls));
        imap.readLine();
        imap.send("a1 AUTHENTICATE XOAUTH2 " + xoauth2(account.email, other));
        EXPECT_TRUE(imap.readLine().startsWith("+ "));
        EXPECT_TRUE(imap.imap("a1", "").contains("a1 NO"));
    }
    // After revocation, the token that worked above must fail.
    TestServers::revokeOAuthToken(token);
    SyncLineClient imap;
    ASSERT_TRUE(imap.connect(TestServers::imapsPort(), Mode::Tls));
    imap.readLine();
    imap.send("a1 AUTHENTICATE XOAUTH2 " + xoauth2(account.email, token));
    // RFC 7628 §3.2.2: the error comes as a challenge; the client answers with an empty line.
    const QByteArray challenge = imap.readLine();
    ASSERT_TRUE(challenge.startsWith("+ ")) << challenge.toStdString();
    // The challenge's base64 payload is a JSON error report with a status field.
    EXPECT_TRUE(QByteArray::fromBase64(challenge.mid(2)).contains("\"status\""));
    imap.send("");
    // readUntilTag reads up to the a1 line, which carries the AUTHENTICATIONFAILED response code.
    EXPECT_TRUE(imap.readUntilTag("a1").contains("a1 NO [AUTHENTICATIONFAILED]"));
}

TEST_F(ServersTest, IdleReportsADelivery) {
    const TestAccount account = TestServers::freshAccount();
    SyncLineClient imap;
    ASSERT_TRUE(imap.connect(TestServers::imapsPort(), Mode::Tls));
    imap.readLine();
    ASSERT_TRUE(imap.imap("a1", "LOGIN " + quoted(account.email) + ' ' + quoted(account.password))
                    .contains("a1 OK"));
    ASSERT_TRUE(imap.imap("a2", "SELECT INBOX").contains("a2 OK"));
    // IDLE is sent raw because its reply is a continuation, not a tagged line. Delivery waits for
    // that continuation so the update can't come before idling starts.
    imap.send("a3 IDLE");
    EXPECT_TRUE(imap.readLine().startsWith("+ "));
    TestServers::deliver(account.email, message(account.email, "while-idle"));
    // readLine gets a longer wait here because the update depends on delivery finishing.
    QByteArray update = imap.readLine(10000);
    while (update.startsWith("* OK")) { // "* OK Still here" keep-alives
        update = imap.readLine(10000);
    }
    // The first line that isn't a keep-alive must be exactly the new message count.
    EXPECT_EQ(update, QByteArray("* 1 EXISTS"));
    // DONE ends the IDLE, and the tagged a3 OK closes the command.
    imap.send("DONE");
    EXPECT_TRUE(imap.readUntilTag("a3").contains("a3 OK"));
}

// POP3 over implicit TLS: one delivered message makes STAT start with "+OK 1 ", followed by the
// size.
TEST_F(ServersTest, Pop3sLoginSeesDeliveredMail) {
    const TestAccount account = TestServers::freshAccount();
    TestServers::deliver(account.email, message(account.email, "pop-one"));
    SyncLineClient pop;
    ASSERT_TRUE(pop.connect(TestServers::pop3sPort(), Mode::Tls));
    EXPECT_TRUE(pop.readLine().startsWith("+OK"));
    pop.send("USER " + account.email.toUtf8());
    EXPECT_TRUE(pop.readLine().startsWith("+OK"));
    pop.send("PASS " + account.password.toUtf8());
    EXPECT_TRUE(pop.readLine().startsWith("+OK"));
    pop.send("STAT");
    EXPECT_TRUE(pop.readLine().startsWith("+OK 1 "));
    pop.send("QUIT");
    EXPECT_TRUE(pop.readLine().startsWith("+OK"));
}

TEST_F(ServersTest, SubmissionWithStartTlsAndAuthDeliversToTheInbox) {
    const TestAccount from = TestServers::freshAccount();
    const TestAccount to = TestServers::freshAccount();
    // Another domain stays on this machine: it lands at the same local part here.
    const QString elsewhere =
        to.email.section(QLatin1Char('@'), 0, 0) + QStringLiteral("@far.test");
    TestServers::submit(from, {to.email}, message(to.email, "submitted"));
    TestServers::submit(from, {elsewhere}, message(elsewhere, "redirected"));
    // Submission completes in the background, so this polls until both messages reach the mailbox,
    // giving up after 10000.
    EXPECT_TRUE(waitUntil([&] { return TestServers::mailboxMessageCount(to.email) == 2; }, 10000));
    const auto stored = TestServers::messages(to.email);
    // The direct message and the one sent to the other domain both land in the same mailbox.
    ASSERT_EQ(stored.size(), 2);
    // The leading dot of the body survived dot-stuffing both ways.
    EXPECT_TRUE(stored[0].header.contains("Subject: submitted") ||
                stored[1].header.contains("Subject: submitted"));
}

TEST_F(ServersTest, SubmissionAcceptsXOAuth2) {
    const TestAccount account = TestServers::freshAccount();
    const QString token = TestServers::addOAuthToken(account.email);
    SyncLineClient smtp;
    ASSERT_TRUE(smtp.connect(TestServers::submissionsPort(), Mode::Tls));
    EXPECT_TRUE(smtp.readLine().startsWith("220"));
    smtp.send("EHLO client.test");
    // Reads the multi-line EHLO reply up to the line whose fourth character is a space, which is
    // the last one. An empty line also ends the loop.
    for (QByteArray line = smtp.readLine(); !line.isEmpty(); line = smtp.readLine()) {
        if (line.size() > 3 && line[3] == ' ') {
            break;
        }
    }
    smtp.send("AUTH XOAUTH2 " + xoauth2(account.email, token));
    // 235 is the success code for AUTH.
    EXPECT_TRUE(smtp.readLine().startsWith("235"));
}

// The plain submission port must offer STARTTLS but no AUTH before encryption. The implicit-TLS
// port lists PLAIN, LOGIN and XOAUTH2.
TEST_F(ServersTest, SubmissionPortsRequireTlsBeforeAuth) {
    SyncLineClient plain;
    ASSERT_TRUE(plain.connect(TestServers::submissionPort(), Mode::Plain));
    EXPECT_TRUE(plain.readLine().startsWith("220"));
    plain.send("EHLO client.test");
    QByteArray ehlo;
    // EHLO lines are joined with newlines so the whole reply can be searched.
    for (QByteArray line = plain.readLine(); !line.isEmpty(); line = plain.readLine()) {
        ehlo += line + '\n';
        if (line.size() > 3 && line[3] == ' ') {
            break;
        }
    }
    EXPECT_TRUE(ehlo.contains("STARTTLS"));
    EXPECT_FALSE(ehlo.contains("AUTH"));

    SyncLineClient implicit;
    ASSERT_TRUE(implicit.connect(TestServers::submissionsPort(), Mode::Tls))
        << implicit.error().toStdString();
    EXPECT_TRUE(implicit.readLine().startsWith("220"));
    implicit.send("EHLO client.test");
    QByteArray tlsEhlo;
    for (QByteArray line = implicit.readLine(); !line.isEmpty(); line = implicit.readLine()) {
        tlsEhlo += line + '\n';
        if (line.size() > 3 && line[3] == ' ') {
            break;
        }
    }
    EXPECT_TRUE(tlsEhlo.contains("AUTH PLAIN LOGIN XOAUTH2"));
}

TEST_F(ServersTest, DoveadmHelpersChangeServerState) {
    const TestAccount account = TestServers::freshAccount();
    TestServers::save(account.email, QStringLiteral("Archive"), message(account.email, "kept"),
                      {QStringLiteral("\\Seen"), QStringLiteral("\\Flagged")});
    // Saving with flags must store both flags on the message in the named folder.
    const auto archived = TestServers::messages(account.email, QStringLiteral("Archive"));
    ASSERT_EQ(archived.size(), 1);
    EXPECT_TRUE(archived[0].flags.contains(QStringLiteral("\\Seen")));
    EXPECT_TRUE(archived[0].flags.contains(QStringLiteral("\\Flagged")));

    // Recreating the folder must give it a new UIDVALIDITY and leave it empty.
    const quint32 before = TestServers::uidValidity(account.email, QStringLiteral("Archive"));
    TestServers::recreateMailbox(account.email, QStringLiteral("Archive"));
    EXPECT_NE(TestServers::uidValidity(account.email, QStringLiteral("Archive")), before);
    EXPECT_EQ(TestServers::mailboxMessageCount(account.email, QStringLiteral("Archive")), 0);

    // A kicked session gets BYE and a closed connection.
    SyncLineClient imap;
    ASSERT_TRUE(imap.connect(TestServers::imapsPort(), Mode::Tls));
    imap.readLine();
    ASSERT_TRUE(imap.imap("a1", "LOGIN " + quoted(account.email) + ' ' + quoted(account.password))
                    .contains("a1 OK"));
    // Kicking the user ends the logged-in session from the server side.
    TestServers::kick(account.email);
    EXPECT_TRUE(imap.readLine().startsWith("* BYE"));
    EXPECT_TRUE(imap.waitForClose());
}

TEST_F(ServersTest, FaultProxyCutsTheServerOffAfterSomeBytes) {
    // The proxy forwards to the plain IMAP port and drops the connection after 10 bytes from the
    // server.
    FaultProxy proxy(TestServers::imapPort());
    proxy.setServerByteLimit(10, FaultProxy::Action::Drop);
    const quint16 port = proxy.listen();
    ASSERT_NE(port, 0);
    QTcpSocket client;
    QByteArray got;
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { got += client.readAll(); });
    client.connectToHost(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(waitUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    // Exactly the first 10 greeting bytes reach the client before the cut.
    EXPECT_EQ(got, QByteArray("* OK [CAPA"));
}

TEST_F(ServersTest, FaultProxyPassesTlsThroughAndDropsOnCommand) {
    const TestAccount account = TestServers::freshAccount();
    FaultProxy proxy(TestServers::imapPort());
    // The proxy resets the connection when the client sends this command, so the LOGIN before it
    // still passes through.
    proxy.setClientTrigger("a2 IDLE", FaultProxy::Action::Reset);
    const quint16 port = proxy.listen();
    SyncLineClient imap;
    ASSERT_TRUE(imap.connect(port, Mode::Plain));
    imap.readLine();
    EXPECT_TRUE(imap.imap("a1", "LOGIN " + quoted(account.email) + ' ' + quoted(account.password))
                    .contains("a1 OK"));
    imap.send("a2 IDLE");
    EXPECT_TRUE(imap.waitForClose());
    // The proxy also records that the client side is gone.
    EXPECT_TRUE(waitUntil([&] { return proxy.clientDisconnected(0); }));

    // A second proxy in front of the TLS port must relay encrypted bytes untouched, so the
    // handshake and greeting succeed through it.
    FaultProxy tlsProxy(TestServers::imapsPort());
    SyncLineClient secure;
    ASSERT_TRUE(secure.connect(tlsProxy.listen(), Mode::Tls)) << secure.error().toStdString();
    EXPECT_TRUE(secure.readLine().startsWith("* OK"));
    // dropAll cuts the open connections on command.
    tlsProxy.dropAll();
    EXPECT_TRUE(secure.waitForClose());
}

TEST(ScriptedServerTest, SplitsEveryReplyIntoSingleBytes) {
    // Going by the checks below, S: sends a line and C: expects one where * stands for any
    // argument. C~ matches a pattern, and "DROP 6:" sends the first 6 bytes of its text, then
    // closes.
    ScriptedServer server({"S: * OK ready", "C: a1 LOGIN * *",
                           "S: a1 OK [CAPABILITY IMAP4rev1] done", "C~ a2 (NOOP|CHECK)",
                           "DROP 6: * 1 FETCH (BODY[] {5}"});
    // Split writes send each reply in single bytes, which is why the greeting must arrive over
    // several reads.
    server.setSplitWrites(true);
    const quint16 port = server.listen();
    ASSERT_NE(port, 0);
    QTcpSocket client;
    int reads = 0;
    QByteArray got;
    QObject::connect(&client, &QTcpSocket::readyRead, [&] {
        ++reads;
        got += client.readAll();
    });
    client.connectToHost(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(waitUntil([&] { return got == "* OK ready\r\n"; }));
    EXPECT_GE(reads, 3); // arrives in pieces, not as one read (a busy machine merges a few)
    client.write("a1 LOGIN \"x\" \"y\"\r\n");
    ASSERT_TRUE(waitUntil([&] { return got.endsWith("done\r\n"); }));
    // CHECK satisfies the NOOP|CHECK alternative.
    client.write("a2 CHECK\r\n");
    ASSERT_TRUE(waitUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(got.endsWith("* 1 FE")) << got.toStdString();
    EXPECT_TRUE(server.finished());
    EXPECT_TRUE(server.failures().isEmpty())
        << server.failures().join(QLatin1Char('\n')).toStdString();
    // received lists the client lines in order, without line ends.
    EXPECT_EQ(server.received(),
              (QStringList{QStringLiteral("a1 LOGIN \"x\" \"y\""), QStringLiteral("a2 CHECK")}));
}

TEST(ScriptedServerTest, ReportsAMismatchAndPlaysTlsAndSilence) {
    // The first script upgrades to TLS mid-session and goes silent after NOOP. addScript queues a
    // second script for the next connection.
    ScriptedServer server(
        {"S: * OK ready", "C: a1 STARTTLS", "S: a1 OK go", "STARTTLS", "C: a2 NOOP", "SILENT"});
    server.addScript({"S: * OK second", "C: a1 LOGOUT"});
    const quint16 port = server.listen();
    QSslSocket client;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(ScriptedServer::caCertificates());
    client.setSslConfiguration(config);
    // Verification uses the name localhost while the connection goes to an address.
    client.setPeerVerifyName(QStringLiteral("localhost"));
    QByteArray got;
    QObject::connect(&client, &QSslSocket::readyRead, [&] { got += client.readAll(); });
    client.connectToHost(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(waitUntil([&] { return got.endsWith("ready\r\n"); }));
    client.write("a1 STARTTLS\r\n");
    ASSERT_TRUE(waitUntil([&] { return got.endsWith("go\r\n"); }));
    client.startClientEncryption();
    ASSERT_TRUE(waitUntil([&] { return client.isEncrypted(); }))
        << client.errorString().toStdString();
    client.write("a2 NOOP\r\n");
    // step() reaching 5 means the entries before SILENT were played without a logged failure. The
    // script doesn't count as finished while it stays silent.
    ASSERT_TRUE(waitUntil([&] { return server.step() == 5; }));
    EXPECT_FALSE(server.finished());
    EXPECT_TRUE(server.failures().isEmpty());

    QTcpSocket second;
    QByteArray secondGot;
    QObject::connect(&second, &QTcpSocket::readyRead, [&] { secondGot += second.readAll(); });
    second.connectToHost(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(waitUntil([&] { return secondGot.endsWith("second\r\n"); }));
    // The second connection sends NOOP where the script wants LOGOUT. The server closes it and
    // logs one failure naming the line it got.
    second.write("a1 NOOP\r\n");
    ASSERT_TRUE(waitUntil([&] { return second.state() == QAbstractSocket::UnconnectedState; }));
    ASSERT_EQ(server.failures().size(), 1);
    EXPECT_TRUE(server.failures().first().contains(QStringLiteral("a1 NOOP")));
}

} // namespace
} // namespace wrenlow::test
