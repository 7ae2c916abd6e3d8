/*
 * Tests OAuthToken, the stored form of an OAuth access token. fromTokenResponse builds one from a
 * token endpoint's JSON reply, a provider name, an optional refresh token already held and the
 * time of receipt. toJson/fromJson and toJsonText/fromJsonText persist it, and expiresAt and
 * expiresWithin decide when it needs refreshing. Malformed endpoint replies throw OAuthTokenError.
 * The stored-JSON reader only gives up on text that isn't a JSON object and otherwise falls back
 * to defaults field by field.
 */
#include "mail/sasl/oauth_token.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using wrenlow::mail::sasl::OAuthToken;
using wrenlow::mail::sasl::OAuthTokenError;

namespace {

// A fixed receive time keeps the creation and expiry comparisons exact.
const QDateTime receivedAt = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

QByteArray json(const char* text) {
    return QByteArray(text);
}

} // namespace

// Each row gives a body and the refresh token the caller already holds. It expects a refresh
// token, a lifetime in seconds and a creation time.
TEST(OAuthToken, MadeFromTokenEndpointBody) {
    struct Case {
        const char* name;
        QByteArray body;
        std::optional<QString> suppliedRefresh;
        std::optional<QString> expectedRefresh;
        qint64 expectedExpiresIn;
        QDateTime expectedCreated;
    };
    const QDateTime earlier(QDate(2026, 2, 1), QTime(8, 30), Qt::UTC);
    // A refresh token in the body replaces the supplied one, while a missing or null one keeps it.
    // A missing or textual expires_in gives 0, and a fractional one is truncated (3599.97 to
    // 3599). created comes from the body when present, else from the receive time.
    const std::vector<Case> cases = {
        {"body refresh token wins over the supplied one",
         json(R"({"access_token":"a","expires_in":3599,"refresh_token":"new","scope":"s",)"
              R"("token_type":"Bearer"})"),
         QStringLiteral("old"), QStringLiteral("new"), 3599, receivedAt},
        {"supplied refresh token fills a body without one",
         json(R"({"access_token":"a","expires_in":3599})"), QStringLiteral("old"),
         QStringLiteral("old"), 3599, receivedAt},
        {"null refresh token counts as missing",
         json(R"({"access_token":"a","refresh_token":null})"), QStringLiteral("old"),
         QStringLiteral("old"), 0, receivedAt},
        {"no refresh token anywhere", json(R"({"access_token":"a","expires_in":10})"), std::nullopt,
         std::nullopt, 10, receivedAt},
        {"fractional lifetime is truncated", json(R"({"access_token":"a","expires_in":3599.97})"),
         std::nullopt, std::nullopt, 3599, receivedAt},
        {"lifetime as text reads as 0", json(R"({"access_token":"a","expires_in":"3600"})"),
         std::nullopt, std::nullopt, 0, receivedAt},
        {"created in the body is kept",
         json(R"({"access_token":"a","expires_in":60,"created":"2026-02-01T08:30:00Z"})"),
         std::nullopt, std::nullopt, 60, earlier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OAuthToken token = OAuthToken::fromTokenResponse(c.body, QStringLiteral("gmail"),
                                                               c.suppliedRefresh, receivedAt);
        EXPECT_EQ(token.accessToken, QStringLiteral("a"));
        EXPECT_EQ(token.provider, QStringLiteral("gmail"));
        EXPECT_EQ(token.refreshToken, c.expectedRefresh);
        EXPECT_EQ(token.expiresIn, c.expectedExpiresIn);
        EXPECT_EQ(token.created, c.expectedCreated);
    }
}

// Refused bodies: empty text, non-JSON, a JSON array, no access_token, an empty one and a numeric
// one.
TEST(OAuthToken, BodiesThatAreNotTokensAreRefused) {
    for (const char* body : {"", "not json", "[1,2]", R"({"expires_in":3600})",
                             R"({"access_token":""})", R"({"access_token":42})"}) {
        SCOPED_TRACE(body);
        EXPECT_THROW(OAuthToken::fromTokenResponse(QByteArray(body), QStringLiteral("microsoft")),
                     OAuthTokenError);
    }
}

// The JSON form has seven keys and writes a missing refresh token as null rather than leaving it
// out. created is written as a UTC timestamp ending in Z.
TEST(OAuthToken, JsonFormHasEveryKeyAndRoundTrips) {
    OAuthToken token = OAuthToken::fromTokenResponse(
        json(R"({"access_token":"tok","expires_in":3600,"scope":"a b","token_type":"Bearer"})"),
        QStringLiteral("microsoft"), std::nullopt, receivedAt);
    const QJsonObject object = token.toJson();
    EXPECT_EQ(object.keys().size(), 7);
    EXPECT_EQ(object.value(QStringLiteral("access_token")).toString(), QStringLiteral("tok"));
    EXPECT_EQ(object.value(QStringLiteral("expires_in")).toInteger(), 3600);
    EXPECT_TRUE(object.value(QStringLiteral("refresh_token")).isNull());
    EXPECT_EQ(object.value(QStringLiteral("scope")).toString(), QStringLiteral("a b"));
    EXPECT_EQ(object.value(QStringLiteral("token_type")).toString(), QStringLiteral("Bearer"));
    EXPECT_EQ(object.value(QStringLiteral("provider")).toString(), QStringLiteral("microsoft"));
    const QString created = object.value(QStringLiteral("created")).toString();
    EXPECT_TRUE(created.startsWith(QStringLiteral("2026-03-01T12:00:00"))) << created.toStdString();
    EXPECT_TRUE(created.endsWith(QLatin1Char('Z')));

    // Reading the object back gives an equal token. Setting a refresh token first checks that the
    // text form carries it too.
    EXPECT_EQ(OAuthToken::fromJson(object), token);
    token.refreshToken = QStringLiteral("r");
    EXPECT_EQ(OAuthToken::fromJsonText(token.toJsonText()), token);
}

// Wrongly typed fields read as empty, 0, absent and invalid instead of rejecting the whole token.
TEST(OAuthToken, TolerantReaderFallsBackToDefaults) {
    const std::optional<OAuthToken> token = OAuthToken::fromJsonText(QStringLiteral(
        R"({"access_token":7,"expires_in":"x","refresh_token":false,"created":"yesterday"})"));
    ASSERT_TRUE(token);
    EXPECT_TRUE(token->accessToken.isEmpty());
    EXPECT_EQ(token->expiresIn, 0);
    EXPECT_FALSE(token->refreshToken);
    EXPECT_FALSE(token->created.isValid());
    // Empty text, an array, a truncated object and a bare string are not token objects and yield
    // nothing.
    for (const char* text : {"", "[]", "{", "\"token\""}) {
        EXPECT_FALSE(OAuthToken::fromJsonText(QString::fromLatin1(text))) << text;
    }
}

TEST(OAuthToken, ExpiryIsCreatedPlusLifetime) {
    OAuthToken token;
    token.created = receivedAt;
    token.expiresIn = 3600;
    EXPECT_EQ(token.expiresAt(), receivedAt.addSecs(3600));
    // With a 3600 s lifetime and a 900 s margin, the switch is at 2700 s. At 2699 s the token is
    // 901 s from expiry, so not within. At 2700 s it is exactly 900 s away, so within, and any
    // time past expiry is within too.
    const std::chrono::seconds refreshMargin(900);
    // Refreshed when it expires within 15 minutes, not earlier.
    EXPECT_FALSE(token.expiresWithin(refreshMargin, receivedAt.addSecs(2699)));
    EXPECT_TRUE(token.expiresWithin(refreshMargin, receivedAt.addSecs(2700)));
    EXPECT_TRUE(token.expiresWithin(refreshMargin, receivedAt.addSecs(7200)));
    token.created = QDateTime();
    EXPECT_TRUE(token.expiresWithin(refreshMargin, receivedAt)); // unknown age: refresh
}
