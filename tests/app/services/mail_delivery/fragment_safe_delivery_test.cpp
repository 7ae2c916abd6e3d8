/*
 * Tests the fragment-safe SMTP client and deliverOverFreshConnection against ScriptedServer, which
 * plays a server from a line script: lines starting with S: are sent, and lines starting with C:
 * are what the client must send. The helpers build a plain endpoint on loopback, fragment-safe
 * password settings, and one message with a To and a Bcc recipient. untilData scripts the exchange
 * up to the last RCPT, so each test only adds what follows. deliveryError turns a delivery into
 * the user text of its error, or an empty string on success.
 */
#include "app/services/mail_delivery/fragment_safe_smtp_client.h"
#include "app/services/mail_delivery/mail_delivery.h"
#include "app/services/mail_delivery/mail_delivery_errors.h"
#include "mail/mime/message_builder.h"
#include "support/async_test.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace wrenlow;
using namespace wrenlow::app;
using wrenlow::test::ScriptedServer;

namespace {

// Lets the test see the replies the library is handed.
class ProbeClient : public FragmentSafeSmtpClient {
public:
    using SmtpClient::command;
};

mail::net::Endpoint endpointOf(const ScriptedServer& server,
                               mail::net::Security security = mail::net::Security::Plain) {
    mail::net::Endpoint endpoint;
    endpoint.host = QStringLiteral("127.0.0.1");
    endpoint.port = server.port();
    endpoint.security = security;
    endpoint.connectTimeout = 5s;
    return endpoint;
}

OutboundSettings settingsFor(const ScriptedServer& server,
                             mail::net::Security security = mail::net::Security::Plain) {
    OutboundSettings settings;
    settings.endpoint = endpointOf(server, security);
    settings.username = QStringLiteral("me@example.test");
    settings.password = QStringLiteral("pw");
    settings.logName = QStringLiteral("me@example.test:smtp");
    settings.fragmentSafe = true;
    return settings;
}

// The last body line, END-OF-MESSAGE, gives scripts a fixed text to wait for at the end of the
// data. The Bcc recipient lets tests check that the address is sent as a RCPT but not in the
// headers.
mail::MessagePtr message() {
    mail::MessageBuilder builder;
    builder.setFrom({QStringLiteral("Me"), QStringLiteral("me@example.test")})
        .setTo({{QString(), QStringLiteral("you@example.test")}})
        .setBcc({{QString(), QStringLiteral("hidden@example.test")}})
        .setSubject(QStringLiteral("Hello"))
        .setText(QStringLiteral("Body line\nEND-OF-MESSAGE"));
    return builder.build();
}

const mail::MailAddress sender{QStringLiteral("Me"), QStringLiteral("me@example.test")};

// Greeting and EHLO of a server without STARTTLS, then AUTH, MAIL and both RCPTs.
QStringList untilData(const QString& extraCapability = {}) {
    QStringList script{QStringLiteral("S: 220 fake.example ESMTP"), QStringLiteral("C: EHLO *"),
                       QStringLiteral("S: 250-fake.example"), QStringLiteral("S: 250-AUTH PLAIN")};
    // An extra capability such as CHUNKING is slotted in before the final 250 line, which must
    // stay last because its space ends the EHLO reply.
    if (!extraCapability.isEmpty()) {
        script << QStringLiteral("S: 250-") + extraCapability;
    }
    script << QStringLiteral("S: 250 8BITMIME") << QStringLiteral("C: AUTH PLAIN *")
           << QStringLiteral("S: 235 2.7.0 ok") << QStringLiteral("C: MAIL FROM:<me@example.test>*")
           << QStringLiteral("S: 250 ok") << QStringLiteral("C: RCPT TO:<you@example.test>")
           << QStringLiteral("S: 250 ok") << QStringLiteral("C: RCPT TO:<hidden@example.test>")
           << QStringLiteral("S: 250 ok");
    return script;
}

// Returns the user text of the thrown Error, or an empty string when the delivery succeeds within
// the 20-second run limit.
QString deliveryError(OutboundSettings settings, DeliveryLimits limits = {}) {
    try {
        test::runTask(deliverOverFreshConnection(std::move(settings), message(), sender,
                                                 QStringLiteral("me@example.test"), limits),
                      20000);
    } catch (const Error& error) {
        return error.userText();
    }
    return {};
}

} // namespace

TEST(FragmentSafeSmtpClient, EhloReplySplitAcrossReadsReachesTheLibraryWhole) {
    // Runs with write chunk sizes 0 and 1. Either way the 50ms pause after the first line splits
    // the EHLO reply across reads, and the capabilities must still come out whole.
    for (const int chunk : {0, 1}) {
        SCOPED_TRACE(chunk);
        ScriptedServer server({QStringLiteral("S: 220 fake.example ESMTP"),
                               QStringLiteral("C: EHLO *"), QStringLiteral("S: 250-fake.example"),
                               QStringLiteral("DELAY 50"), QStringLiteral("S: 250-8BITMIME"),
                               QStringLiteral("S: 250 AUTH PLAIN LOGIN")});
        server.setWriteChunkSize(chunk);
        ASSERT_NE(server.listen(), 0);
        ProbeClient client;
        test::runTask(client.connectToServer(endpointOf(server), QStringLiteral("wrenlow.local")));
        EXPECT_TRUE(client.capabilities().eightBitMime);
        EXPECT_EQ(client.capabilities().authMechanisms, (QByteArrayList{"PLAIN", "LOGIN"}));
        EXPECT_FALSE(client.ehloOutstanding());
    }
}

TEST(FragmentSafeSmtpClient, OneLineEhloIsDoubledOnlyForEhlo) {
    ScriptedServer server({QStringLiteral("S: 220 fake.example"), QStringLiteral("C: EHLO *"),
                           QStringLiteral("S: 250 fake.example"), QStringLiteral("C: EHLO *"),
                           QStringLiteral("S: 250 fake.example"), QStringLiteral("C: NOOP"),
                           QStringLiteral("S: 250 fake.example")});
    ASSERT_NE(server.listen(), 0);
    ProbeClient client;
    test::runTask(client.connectToServer(endpointOf(server), QStringLiteral("wrenlow.local")));
    const mail::smtp::SmtpReply ehlo = test::runTask(client.ehlo());
    EXPECT_EQ(ehlo.lines, (QByteArrayList{"fake.example", "fake.example"}));
    const mail::smtp::SmtpReply noop = test::runTask(client.command("NOOP"));
    EXPECT_EQ(noop.lines, (QByteArrayList{"fake.example"}));
}

TEST(FragmentSafeDelivery, DataWithoutFinalReplyTimesOutAndClosesTheConnection) {
    // After the message data the server never answers, so only the 700ms delivery limit ends the
    // attempt.
    ScriptedServer server(untilData() << QStringLiteral("C: DATA") << QStringLiteral("S: 354 go")
                                      << QStringLiteral("C* .") << QStringLiteral("SILENT"));
    ASSERT_NE(server.listen(), 0);
    DeliveryLimits limits;
    limits.delivery = 700ms;
    EXPECT_EQ(deliveryError(settingsFor(server), limits), MailDeliveryTimeout().userText());
    // The timed-out attempt must also close the connection, which the server sees as a disconnect.
    EXPECT_TRUE(test::waitUntil([&] { return server.disconnected(); }));
    EXPECT_TRUE(server.failures().isEmpty()) << server.failures().join(u'\n').toStdString();
}

TEST(FragmentSafeDelivery, ResetAfterDataBeforeConfirmationIsConnectionLost) {
    // A reset after the data but before the final reply is reported as connection lost, since the
    // outcome is unknown.
    ScriptedServer server(untilData() << QStringLiteral("C: DATA") << QStringLiteral("S: 354 go")
                                      << QStringLiteral("C* .") << QStringLiteral("RESET"));
    ASSERT_NE(server.listen(), 0);
    EXPECT_EQ(deliveryError(settingsFor(server)), MailDeliveryConnectionLost().userText());
}

TEST(FragmentSafeDelivery, ChunkingServerGetsBdatWithoutBcc) {
    // With CHUNKING offered, the data goes out as one BDAT LAST command.
    ScriptedServer server(untilData(QStringLiteral("CHUNKING"))
                          << QStringLiteral("C~ BDAT [0-9]+ LAST.*")
                          << QStringLiteral("C* END-OF-MESSAGE") << QStringLiteral("S: 250 queued")
                          << QStringLiteral("C: QUIT") << QStringLiteral("S: 221 bye")
                          << QStringLiteral("CLOSE"));
    ASSERT_NE(server.listen(), 0);
    EXPECT_EQ(deliveryError(settingsFor(server)), QString());
    EXPECT_TRUE(test::waitUntil([&] { return server.finished(); }));
    const QStringList lines = server.received();
    EXPECT_FALSE(lines.filter(QStringLiteral("Subject: Hello")).isEmpty());
    // The Bcc address appears only once among the received lines, in its RCPT command, so it was
    // left out of the sent headers.
    EXPECT_TRUE(lines.filter(QStringLiteral("hidden@example.test")).size() == 1); // RCPT only
    EXPECT_TRUE(server.failures().isEmpty()) << server.failures().join(u'\n').toStdString();
}

TEST(FragmentSafeDelivery, RequiredStartTlsNotOfferedFailsBeforeCredentials) {
    // The server offers only AUTH PLAIN while the settings demand STARTTLS; the error must name
    // STARTTLS, and no AUTH line may have been sent.
    ScriptedServer server({QStringLiteral("S: 220 fake.example"), QStringLiteral("C: EHLO *"),
                           QStringLiteral("S: 250-fake.example"),
                           QStringLiteral("S: 250 AUTH PLAIN"), QStringLiteral("SILENT")});
    ASSERT_NE(server.listen(), 0);
    const QString error = deliveryError(settingsFor(server, mail::net::Security::StartTls));
    EXPECT_TRUE(error.contains(QStringLiteral("STARTTLS"))) << error.toStdString();
    for (const QString& line : server.received()) {
        EXPECT_FALSE(line.startsWith(QStringLiteral("AUTH"))) << line.toStdString();
    }
}
