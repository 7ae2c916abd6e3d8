/*
 * Unit tests for the small helpers the OAuth sign-in flows rely on: random text and PKCE challenge
 * generation, reading claims from the id_token of a token response, the HTML landing page for each
 * provider style, and form encoding. Each test calls a helper directly with fixed or generated
 * input, with no network or listener involved.
 */
#include "app/services/oauth/id_token_claims.h"
#include "app/services/oauth/oauth_http.h"
#include "app/services/oauth/oauth_landing_page.h"
#include "app/services/oauth/oauth_random.h"
#include "fake_oauth_provider.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;

TEST(OAuthRandom, TextsUseTheUnreservedAlphabetOnly) {
    const QString alphabet = QString::fromLatin1(kUnreservedCharacters);
    // 66 matches the unreserved set of URI syntax: 26 upper-case and 26 lower-case letters, 10
    // digits and four marks.
    EXPECT_EQ(alphabet.size(), 66);
    QSet<QChar> seen;
    // 200 texts of 64 characters give 12,800 drawn characters, and every one must come from the
    // alphabet.
    for (int i = 0; i < 200; ++i) {
        const QString text = randomUnreservedText(64);
        ASSERT_EQ(text.size(), 64);
        for (const QChar c : text) {
            ASSERT_TRUE(alphabet.contains(c)) << c.toLatin1();
            seen.insert(c);
        }
    }
    // 12,800 draws leave no character of 66 unused unless the draw is skewed.
    EXPECT_EQ(seen.size(), 66);
    // With 66^32 possible texts, two equal draws would mean the output repeats.
    EXPECT_NE(randomUnreservedText(32), randomUnreservedText(32));
}

TEST(OAuthRandom, CodeChallengeIsS256) {
    // RFC 7636 Appendix B.
    EXPECT_EQ(pkceCodeChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    // The challenge is unpadded base64url of a SHA-256 digest: 32 bytes always encode to 43
    // characters, whatever the verifier.
    EXPECT_EQ(pkceCodeChallenge(randomUnreservedText(64)).size(), 43);
}

// Each case wraps a value as the id_token field of a JSON body. Only a three-part token whose
// middle part is base64url JSON in valid UTF-8 yields claims; a token value that is not a string
// gives none.
TEST(OAuthIdToken, ClaimsAreReadOnlyFromAWellFormedToken) {
    const QString good =
        test::idToken({{QStringLiteral("email"), QStringLiteral("ü@example.com")}});
    // section(., 1, 1) takes the middle, payload part of the token, which is reused below to build
    // malformed tokens.
    const QString middle = good.section(QLatin1Char('.'), 1, 1);
    struct Case {
        const char* name;
        QJsonValue idToken;
        std::optional<QString> email;
    };
    const std::vector<Case> cases = {
        {"well formed", good, QStringLiteral("ü@example.com")},
        {"two parts", QStringLiteral("h.") + middle, std::nullopt},
        {"four parts", good + QStringLiteral(".x"), std::nullopt},
        {"middle not base64", QStringLiteral("h.%%%.s"), std::nullopt},
        {"middle not json",
         QStringLiteral("h.") +
             QString::fromLatin1(QByteArray("not json").toBase64(QByteArray::Base64UrlEncoding)) +
             QStringLiteral(".s"),
         std::nullopt},
        {"middle not utf-8",
         QStringLiteral("h.") +
             QString::fromLatin1(
                 QByteArray("{\"email\":\"\xff\"}").toBase64(QByteArray::Base64UrlEncoding)) +
             QStringLiteral(".s"),
         std::nullopt},
        {"not a text", 42, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray body =
            QJsonDocument(QJsonObject{{QStringLiteral("id_token"), c.idToken}}).toJson();
        const std::optional<QJsonObject> claims = idTokenClaims(body);
        // claimText is asked only when claims were parsed, so parse failures and missing claims
        // both compare as nullopt.
        EXPECT_EQ(claims ? claimText(*claims, QStringLiteral("email")) : std::nullopt, c.email);
    }
    // A body that is not JSON, or JSON without an id_token field, gives no claims at all.
    EXPECT_FALSE(idTokenClaims("not json"));
    EXPECT_FALSE(idTokenClaims("{}"));
}

// The page varies by style and by outcome: the success page shows a check mark and its heading,
// the failure page a cross. The microsoft style sets no font-weight anywhere.
TEST(OAuthLandingPage, ProvidersLookTheirOwn) {
    const QString google =
        QString::fromUtf8(oauthLandingPage(OAuthLandingPageStyle::google(), true));
    for (const char* part :
         {"<title>olvane</title>", "#0c0c0e", "#f2f2f7", "#98989f", "font-weight:600", "\u2713",
          "Signed in", "You can close this tab and return to olvane.",
          "-apple-system,Inter,sans-serif", "font-size:48px", "<h2"}) {
        EXPECT_TRUE(google.contains(QString::fromUtf8(part))) << part;
    }
    const QString microsoft =
        QString::fromUtf8(oauthLandingPage(OAuthLandingPageStyle::microsoft(), false));
    for (const char* part : {"<title>Wrenlow</title>", "#f7f5fc", "#23213a", "#777386", "\u2715",
                             "Sign-in failed", "You can close this tab and return to Wrenlow."}) {
        EXPECT_TRUE(microsoft.contains(QString::fromUtf8(part))) << part;
    }
    EXPECT_FALSE(microsoft.contains(QStringLiteral("font-weight")));
}

// Every reserved character in a value is percent-escaped, '/' and '+' included, and a space
// becomes %20 rather than '+'; an empty value still gives "x=".
TEST(OAuthHttp, FormValuesAreFullyEscaped) {
    EXPECT_EQ(encodeForm({{QStringLiteral("code"), QStringLiteral("4/a+b c&d=e")},
                          {QStringLiteral("x"), QString()}}),
              QByteArray("code=4%2Fa%2Bb%20c%26d%3De&x="));
}
