/*
 * Integration tests that send real mail through deliverOverFreshConnection to the shared test
 * servers, then poll the recipient's mailbox until the message shows up. The fixture skips every
 * test when those servers are not running. Each send uses fresh accounts and a random subject, and
 * arrived() matches on that subject in the stored headers.
 */
#include "app/services/mail_delivery/mail_delivery.h"
#include "mail/mime/message_builder.h"
#include "support/async_test.h"
#include "support/test_servers.h"

#include <QUuid>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace wrenlow;
using namespace wrenlow::app;
using wrenlow::test::TestAccount;
using wrenlow::test::TestServers;

namespace {

class OutboundDelivery : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestServers::available()) {
            GTEST_SKIP() << "test servers not running";
        }
    }
};

// Returns true once any stored message for the user has a Subject header with this text; the UUID
// suffix keeps messages from earlier runs from matching.
bool arrived(const QString& user, const QString& subject) {
    for (const auto& m : TestServers::messages(user)) {
        if (m.header.contains("Subject: " + subject.toUtf8())) {
            return true;
        }
    }
    return false;
}

} // namespace

// Password accounts through the fragment-safe client: STARTTLS on submission (greeting again
// after the upgrade) and implicit TLS on submissions; the message lands in the INBOX.
TEST_F(OutboundDelivery, PasswordAccountMessageArrives) {
    const TestAccount sender = TestServers::freshAccount(QStringLiteral("out"));
    const TestAccount rcpt = TestServers::freshAccount(QStringLiteral("in"));
    for (const auto security : {mail::net::Security::StartTls, mail::net::Security::Tls}) {
        // A new UUID on each pass keeps the two deliveries apart.
        const QString subject =
            QStringLiteral("delivery-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        SCOPED_TRACE(subject.toStdString());
        OutboundSettings settings;
        settings.endpoint.host = TestServers::hostName();
        // Implicit TLS uses the submissions port, and STARTTLS uses the submission port.
        settings.endpoint.port = security == mail::net::Security::Tls
                                     ? TestServers::submissionsPort()
                                     : TestServers::submissionPort();
        settings.endpoint.security = security;
        // The test servers' CA certificates are added so that their certificates are accepted.
        settings.extraCaCertificates = TestServers::caCertificates();
        settings.username = sender.email;
        settings.password = sender.password;
        settings.logName = sender.email + QStringLiteral(":smtp");
        settings.fragmentSafe = true;

        mail::MessageBuilder builder;
        builder.setFrom({QString(), sender.email})
            .setTo({{QString(), rcpt.email}})
            .setSubject(subject)
            .setText(QStringLiteral("Hello over SMTP.\n.leading dot"));
        test::runTask(deliverOverFreshConnection(settings, builder.build(),
                                                 {QString(), sender.email}, sender.email));
        // Arrival is polled for up to 20 seconds rather than checked once.
        EXPECT_TRUE(test::waitUntil([&] { return arrived(rcpt.email, subject); }, 20000));
    }
}

// OAuth accounts use the library's regular client with XOAUTH2.
TEST_F(OutboundDelivery, OAuthAccountMessageArrives) {
    const TestAccount sender = TestServers::freshAccount(QStringLiteral("oauth"));
    const TestAccount rcpt = TestServers::freshAccount(QStringLiteral("in"));
    const QString subject =
        QStringLiteral("oauth-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    OutboundSettings settings;
    settings.endpoint.host = TestServers::hostName();
    settings.endpoint.port = TestServers::submissionsPort();
    settings.endpoint.security = mail::net::Security::Tls;
    settings.extraCaCertificates = TestServers::caCertificates();
    settings.username = sender.email;
    // An access token replaces the password, and fragmentSafe is off, as the comment above the
    // test requires.
    settings.accessToken = TestServers::addOAuthToken(sender.email);
    settings.fragmentSafe = false;
    mail::MessageBuilder builder;
    builder.setFrom({QString(), sender.email}).setTo({{QString(), rcpt.email}}).setSubject(subject);
    builder.setText(QStringLiteral("Signed in with a token."));
    test::runTask(deliverOverFreshConnection(settings, builder.build(), {QString(), sender.email},
                                             sender.email));
    EXPECT_TRUE(test::waitUntil([&] { return arrived(rcpt.email, subject); }, 20000));
}
