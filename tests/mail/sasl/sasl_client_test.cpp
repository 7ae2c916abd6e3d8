/*
 * Tests SaslClient, which holds one mechanism, a user name and a secret. It offers a base64
 * initial response where the mechanism has one and answers base64 challenges through respond.
 * chooseMechanism picks a mechanism from the server's list according to the kind of credentials.
 */
#include "mail/sasl/sasl_client.h"

#include <QList>
#include <gtest/gtest.h>

using namespace wrenlow::mail::sasl;

TEST(SaslClient, InitialResponsesOnTheWire) {
    struct Case {
        Mechanism mechanism;
        QByteArray raw;
    };
    // PLAIN is an empty authorization id, NUL, user, NUL, secret, with the secret UTF-8 encoded so
    // the accented letter takes two bytes, 27 in all. XOAUTH2 is the user and bearer token fields,
    // each ended by 0x01, plus a closing 0x01.
    const QList<Case> cases = {
        {Mechanism::Plain, QByteArray("\0alice@example.test\0s3cr\xc3\xa9t", 27)},
        {Mechanism::XOAuth2, "user=alice@example.test\x01"
                             "auth=Bearer ya29.token\x01\x01"},
    };
    for (const Case& c : cases) {
        const QString secret = c.mechanism == Mechanism::Plain ? QStringLiteral("s3cr\u00e9t")
                                                               : QStringLiteral("ya29.token");
        SaslClient client(c.mechanism, QStringLiteral("alice@example.test"), secret);
        ASSERT_TRUE(client.initialResponse());
        EXPECT_EQ(QByteArray::fromBase64(*client.initialResponse()), c.raw);
    }
    EXPECT_EQ(SaslClient(Mechanism::Plain, {}, {}).name(), QByteArray("PLAIN"));
}

// LOGIN has no initial response and ignores the prompt text. The first challenge gets the user,
// the second the password, and any later one an empty answer.
TEST(SaslClient, LoginAnswersUserThenPasswordWhateverThePrompts) {
    SaslClient client(Mechanism::Login, QStringLiteral("bob"), QStringLiteral("pw"));
    EXPECT_FALSE(client.initialResponse());
    EXPECT_EQ(client.respond("UGFzc3dvcmQ6"), QByteArray("bob").toBase64()); // odd prompt
    EXPECT_EQ(client.respond("VXNlcm5hbWU6"), QByteArray("pw").toBase64());
    EXPECT_EQ(client.respond("Pz8/"), QByteArray());
}

// An XOAUTH2 challenge carrying a JSON error report gets an empty response, and its status field
// is kept for the caller.
TEST(SaslClient, XOAuth2ErrorContinuationGetsAnEmptyLine) {
    SaslClient client(Mechanism::XOAuth2, QStringLiteral("a"), QStringLiteral("bad"));
    const QByteArray report =
        QByteArray(R"({"status":"401","schemes":"bearer","scope":"mail"})").toBase64();
    EXPECT_EQ(client.respond(report), QByteArray());
    EXPECT_TRUE(client.serverReportedError());
    EXPECT_EQ(client.errorStatus(), QByteArray("401"));
}

// An empty first challenge is answered with the same bytes as the initial response.
TEST(SaslClient, EmptyFirstChallengeAsksForTheInitialResponse) {
    for (Mechanism m : {Mechanism::Plain, Mechanism::XOAuth2}) {
        SaslClient client(m, QStringLiteral("u"), QStringLiteral("p"));
        EXPECT_EQ(client.respond(""), *client.initialResponse());
        EXPECT_FALSE(client.serverReportedError());
    }
}

TEST(SaslClient, MechanismChoice) {
    const auto password = Credentials::withPassword(QStringLiteral("u"), QStringLiteral("p"));
    const auto token = Credentials::withToken(QStringLiteral("u"), QStringLiteral("t"));
    // Mechanism names match case-insensitively. With a password, PLAIN is preferred over LOGIN,
    // and a list offering neither gives no choice.
    EXPECT_EQ(chooseMechanism({"login", "PLAIN"}, password), Mechanism::Plain);
    EXPECT_EQ(chooseMechanism({"LOGIN", "CRAM-MD5"}, password), Mechanism::Login);
    EXPECT_EQ(chooseMechanism({"CRAM-MD5"}, password), std::nullopt);
    EXPECT_EQ(chooseMechanism({"PLAIN", "xoauth2"}, token), Mechanism::XOAuth2);
    // A token is never sent as a password.
    EXPECT_EQ(chooseMechanism({"PLAIN", "LOGIN"}, token), std::nullopt);
}
