/*
 * Tests GmailAuth against FakeOAuthProvider on loopback, with FakeBrowser carrying out the
 * redirect. SetUp starts a fresh provider for each test, and auth() builds a GmailAuth whose three
 * endpoints point at it and whose opener is the fixture's browser. Each test drives signIn,
 * refresh or fetchProfilePicture to completion with runTask. It then checks the result, the exact
 * authorization query and token form fields, the page the browser received and whether the sign-in
 * listener's port has closed. Failed flows are compared by the user text of the OAuthError they
 * throw.
 */
#include "app/services/oauth/gmail_auth.h"
#include "app/services/oauth/oauth_errors.h"
#include "app/services/oauth/oauth_random.h"
#include "fake_oauth_provider.h"
#include "support/async_test.h"

#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using wrenlow::test::FakeBrowser;
using wrenlow::test::FakeOAuthProvider;

namespace {

class GmailAuthTest : public ::testing::Test {
protected:
    // ASSERT in SetUp stops the test if the provider got no port.
    void SetUp() override { ASSERT_NE(provider.start(), 0); }

    // Each call builds a new GmailAuth. The 20-second redirect wait is long enough that only tests
    // which shorten it reach the timeout.
    GmailAuth auth(QString secret = QStringLiteral("secret-1")) {
        GmailAuthSettings settings;
        settings.authorizationEndpoint = provider.url(QStringLiteral("/auth"));
        settings.tokenEndpoint = provider.url(QStringLiteral("/token"));
        settings.userInfoEndpoint = provider.url(QStringLiteral("/userinfo"));
        settings.redirectWait = std::chrono::seconds(20);
        settings.openUrl = browser.opener();
        return GmailAuth(QStringLiteral("client-1.apps.example"), std::move(secret),
                         std::move(settings));
    }

    // Runs a sign-in that is expected to fail and returns its text.
    QString signInError(const GmailAuth& gmail) {
        // A success is recorded as a test failure and yields empty text; exceptions other than
        // OAuthError escape and fail the test.
        try {
            test::runTask(gmail.signIn());
        } catch (const OAuthError& error) {
            return error.userText();
        }
        ADD_FAILURE() << "sign-in succeeded";
        return {};
    }

    FakeOAuthProvider provider;
    FakeBrowser browser;
};

} // namespace

TEST_F(GmailAuthTest, SignInRunsTheCodeFlowWithPkceAndReadsTheIdToken) {
    provider.setReply(
        QStringLiteral("/token"),
        {200,
         test::tokenBody(
             {{QStringLiteral("id_token"),
               test::idToken({{QStringLiteral("email"), QStringLiteral("ada@example.com")},
                              {QStringLiteral("picture"), QStringLiteral("https://p/a.png")}})}}),
         false});
    // The browser's queued redirect visit has to run while this waits, or the sign-in would only
    // end at the redirect timeout.
    const GoogleSignInResult result = test::runTask(auth().signIn());

    EXPECT_EQ(result.email, QStringLiteral("ada@example.com"));
    EXPECT_EQ(result.picture, QStringLiteral("https://p/a.png"));
    EXPECT_EQ(result.token.accessToken, QStringLiteral("access-1"));
    EXPECT_EQ(result.token.refreshToken, QStringLiteral("refresh-1"));
    EXPECT_EQ(result.token.provider, QStringLiteral("gmail"));
    EXPECT_TRUE(result.token.created.isValid());

    // The authorization address: Google's parameters in their order.
    const QUrlQuery& query = browser.authorizationQuery;
    EXPECT_EQ(browser.opened.path(), QStringLiteral("/auth"));
    QStringList keys;
    for (const auto& [key, value] : query.queryItems()) {
        keys.append(key);
    }
    // The exact order is checked, not only the set of keys.
    EXPECT_EQ(keys,
              (QStringList{"client_id", "redirect_uri", "response_type", "scope", "code_challenge",
                           "code_challenge_method", "state", "access_type", "prompt"}));
    const auto value = [&query](const char* key) {
        return query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
    };
    EXPECT_EQ(value("client_id"), QStringLiteral("client-1.apps.example"));
    EXPECT_EQ(value("redirect_uri"),
              QStringLiteral("http://127.0.0.1:%1").arg(browser.listenerPort()));
    EXPECT_EQ(value("response_type"), QStringLiteral("code"));
    EXPECT_EQ(value("scope"), QStringLiteral("https://mail.google.com/ openid email profile"));
    EXPECT_EQ(value("code_challenge_method"), QStringLiteral("S256"));
    // The state is 32 characters long here, and the verifier is 64 characters long below.
    EXPECT_EQ(value("state").size(), 32);
    EXPECT_EQ(value("access_type"), QStringLiteral("offline"));
    EXPECT_EQ(value("prompt"), QStringLiteral("consent"));

    // The browser saw the success page.
    ASSERT_TRUE(test::waitUntil([this] { return browser.pageLoaded; }));
    EXPECT_EQ(browser.pageStatus, 200);
    EXPECT_TRUE(browser.page.contains("Signed in"));

    // The code exchange: fields in order, the verifier matching the challenge.
    const auto exchanges = provider.requestsTo(QStringLiteral("/token"));
    ASSERT_EQ(exchanges.size(), 1);
    const test::FormList& form = exchanges[0].form;
    EXPECT_EQ(test::keysOf(form), (QStringList{"client_id", "client_secret", "code",
                                               "code_verifier", "grant_type", "redirect_uri"}));
    EXPECT_EQ(test::valueOf(form, QStringLiteral("client_secret")), QStringLiteral("secret-1"));
    // The "/" and "+" in the code must survive the trip through the redirect and the form body.
    EXPECT_EQ(test::valueOf(form, QStringLiteral("code")), QStringLiteral("auth-code/1+2"));
    EXPECT_EQ(test::valueOf(form, QStringLiteral("grant_type")),
              QStringLiteral("authorization_code"));
    EXPECT_EQ(test::valueOf(form, QStringLiteral("redirect_uri")), value("redirect_uri"));
    const QString verifier = test::valueOf(form, QStringLiteral("code_verifier"));
    EXPECT_EQ(verifier.size(), 64);
    // The verifier sent in the exchange must hash to the challenge sent in the authorization
    // address.
    EXPECT_EQ(pkceCodeChallenge(verifier), value("code_challenge"));

    // The listener must be closed once the flow has finished.
    EXPECT_TRUE(test::portClosed(browser.listenerPort()));
}

TEST_F(GmailAuthTest, RedirectWithoutCodeIsADenial) {
    struct Case {
        const char* name;
        test::FormList params;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"error parameter",
         {{QStringLiteral("error"), QStringLiteral("access_denied")}},
         QStringLiteral("Google sign-in was denied (access_denied).")},
        {"neither code nor error", {}, QStringLiteral("Google sign-in was denied (no code).")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        browser.redirectParams = c.params;
        // Reset so the wait below sees this round's page, not the previous one's.
        browser.pageLoaded = false;
        EXPECT_EQ(signInError(auth()), c.expected);
        ASSERT_TRUE(test::waitUntil([this] { return browser.pageLoaded; }));
        EXPECT_TRUE(browser.page.contains("Sign-in failed"));
        EXPECT_TRUE(test::portClosed(browser.listenerPort()));
    }
    // A denial ends the flow before any token request reaches the provider.
    EXPECT_TRUE(provider.requests.isEmpty());
}

TEST_F(GmailAuthTest, StateMismatchAbortsBeforeAnyTokenRequest) {
    for (const FakeBrowser::State state :
         {FakeBrowser::State::Wrong, FakeBrowser::State::Missing}) {
        browser.state = state;
        browser.pageLoaded = false;
        EXPECT_EQ(signInError(auth()),
                  QStringLiteral("OAuth state mismatch \u2014 aborting for safety."));
        // The page was already written when the state was checked.
        ASSERT_TRUE(test::waitUntil([this] { return browser.pageLoaded; }));
        // The error is raised only after the success page has gone out.
        EXPECT_TRUE(browser.page.contains("Signed in"));
    }
    // Neither case may reach the token endpoint.
    EXPECT_TRUE(provider.requests.isEmpty());
}

TEST_F(GmailAuthTest, NoRedirectInTimeFailsAndClosesTheListener) {
    browser.comesBack = false;
    // Copies the fixture's settings, including its opener, so only the wait changes.
    GmailAuthSettings settings = auth().settings();
    settings.redirectWait = std::chrono::milliseconds(200);
    const GmailAuth gmail(QStringLiteral("client-1"), QString(), settings);
    // With no redirect, the 200 ms wait expires and the flow throws OAuthTimeout.
    EXPECT_THROW(test::runTask(gmail.signIn()), OAuthTimeout);
    EXPECT_TRUE(test::portClosed(browser.listenerPort()));
}

TEST_F(GmailAuthTest, BrowserThatCannotOpenFailsAndClosesTheListener) {
    // The opener returns false and queues no visit.
    browser.openSucceeds = false;
    EXPECT_EQ(signInError(auth()), QStringLiteral("Could not open browser for Google sign-in."));
    EXPECT_TRUE(test::portClosed(browser.listenerPort()));
}

TEST_F(GmailAuthTest, FailedExchangeCarriesTheResponseBody) {
    // The provider's 400 body appears verbatim in the error text.
    provider.setReply(QStringLiteral("/token"), {400, R"({"error":"invalid_grant"})", false});
    EXPECT_EQ(signInError(auth()),
              QStringLiteral(R"(Token exchange failed: {"error":"invalid_grant"})"));
}

TEST_F(GmailAuthTest, UnreadableIdTokenLeavesTheAddressMissing) {
    // An ID token that cannot be read leaves email and picture empty but does not fail the
    // sign-in.
    provider.setReply(
        QStringLiteral("/token"),
        {200, test::tokenBody({{QStringLiteral("id_token"), QStringLiteral("a.b")}}), false});
    const GoogleSignInResult result = test::runTask(auth().signIn());
    EXPECT_FALSE(result.email);
    EXPECT_FALSE(result.picture);
    EXPECT_EQ(result.token.accessToken, QStringLiteral("access-1"));
}

// With an empty secret, neither the code exchange nor the refresh may send client_secret.
TEST_F(GmailAuthTest, EmptySecretIsNeverSent) {
    provider.setReply(QStringLiteral("/token"), {200, test::tokenBody(), false});
    test::runTask(auth(QString()).signIn());
    mail::sasl::OAuthToken old;
    old.refreshToken = QStringLiteral("refresh-0");
    test::runTask(auth(QString()).refresh(old));
    // Two requests: one exchange and one refresh, with no user-information call.
    ASSERT_EQ(provider.requests.size(), 2);
    for (const auto& request : provider.requests) {
        EXPECT_FALSE(test::keysOf(request.form).contains(QStringLiteral("client_secret")));
    }
    EXPECT_EQ(test::keysOf(provider.requests[1].form),
              (QStringList{"client_id", "refresh_token", "grant_type"}));
}

TEST_F(GmailAuthTest, RefreshKeepsThePreviousRefreshTokenWhenNoneComesBack) {
    mail::sasl::OAuthToken old;
    old.accessToken = QStringLiteral("stale");
    old.refreshToken = QStringLiteral("refresh-0");
    // The reply has no refresh_token, so the old one must carry over.
    provider.setReply(QStringLiteral("/token"),
                      {200, R"({"access_token":"fresh","expires_in":3600})", false});
    const mail::sasl::OAuthToken fresh = test::runTask(auth().refresh(old));
    EXPECT_EQ(fresh.accessToken, QStringLiteral("fresh"));
    EXPECT_EQ(fresh.refreshToken, QStringLiteral("refresh-0"));
    EXPECT_EQ(fresh.provider, QStringLiteral("gmail"));
    const test::FormList& form = provider.requests.last().form;
    EXPECT_EQ(test::keysOf(form),
              (QStringList{"client_id", "client_secret", "refresh_token", "grant_type"}));
    EXPECT_EQ(test::valueOf(form, QStringLiteral("refresh_token")), QStringLiteral("refresh-0"));
    EXPECT_EQ(test::valueOf(form, QStringLiteral("grant_type")), QStringLiteral("refresh_token"));

    // A non-200 refresh throws, with the body appended to the message.
    provider.setReply(QStringLiteral("/token"), {401, "revoked", false});
    try {
        test::runTask(auth().refresh(old));
        ADD_FAILURE() << "refresh succeeded";
    } catch (const OAuthError& error) {
        EXPECT_EQ(error.userText(), QStringLiteral("Token refresh failed: revoked"));
    }
}

TEST_F(GmailAuthTest, RefreshIsBoundedInTime) {
    // The silent reply means the request never completes, so only refreshLimit can end it.
    provider.setReply(QStringLiteral("/token"), {200, {}, true});
    GmailAuthSettings settings = auth().settings();
    settings.refreshLimit = std::chrono::milliseconds(200);
    const GmailAuth gmail(QStringLiteral("client-1"), QString(), settings);
    EXPECT_THROW(test::runTask(gmail.refresh({})), OAuthTimeout);
}

TEST_F(GmailAuthTest, ProfilePicture) {
    struct Case {
        const char* name;
        FakeOAuthProvider::Reply reply;
        std::optional<QString> expected;
    };
    // Whitespace around the address is trimmed; blank, missing, non-JSON or non-200 replies all
    // give nullopt.
    const std::vector<Case> cases = {
        {"trimmed address",
         {200, R"({"picture":"  https://p/me.png \n"})", false},
         QStringLiteral("https://p/me.png")},
        {"only spaces", {200, R"({"picture":"   "})", false}, std::nullopt},
        {"missing", {200, R"({"email":"a@b"})", false}, std::nullopt},
        {"not json", {200, "<html>", false}, std::nullopt},
        {"refused", {401, R"({"picture":"https://p/me.png"})", false}, std::nullopt},
    };
    mail::sasl::OAuthToken token;
    token.accessToken = QStringLiteral("bearer-7");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        provider.setReply(QStringLiteral("/userinfo"), c.reply);
        // The token is passed as JSON text, and its access token must appear as the Bearer header
        // in every case.
        EXPECT_EQ(test::runTask(auth().fetchProfilePicture(token.toJsonText())), c.expected);
        EXPECT_EQ(provider.requests.last().authorization, QByteArray("Bearer bearer-7"));
    }
}

namespace {

// Both sign-ins are created before either is awaited, so both flows are under way at the same
// time.
QCoro::Task<std::pair<GoogleSignInResult, GoogleSignInResult>> both(GmailAuth a, GmailAuth b) {
    auto first = a.signIn();
    auto second = b.signIn();
    GoogleSignInResult one = co_await std::move(first);
    GoogleSignInResult two = co_await std::move(second);
    co_return std::pair{std::move(one), std::move(two)};
}

} // namespace

TEST_F(GmailAuthTest, TwoSignInsAtOnceUseTheirOwnListeners) {
    provider.setReply(QStringLiteral("/token"), {200, test::tokenBody(), false});
    FakeBrowser other;
    GmailAuthSettings settings = auth().settings();
    settings.openUrl = other.opener();
    const GmailAuth second(QStringLiteral("client-2"), QString(), settings);
    const auto results = test::runTask(both(auth(), second));
    EXPECT_EQ(results.first.token.accessToken, QStringLiteral("access-1"));
    EXPECT_EQ(results.second.token.accessToken, QStringLiteral("access-1"));
    // Each sign-in opened its own listener on a different port.
    EXPECT_NE(browser.listenerPort(), other.listenerPort());
    EXPECT_EQ(provider.requestsTo(QStringLiteral("/token")).size(), 2);
}
