/*
 * Drives MicrosoftAuth against a local fake authorization server and a fake browser, checking the
 * requests it sends and the texts it fails with. Each test builds a fresh MicrosoftAuth through
 * auth(), pointed at the fake provider's /common/authorize and /common/token paths, with the fake
 * browser as the URL opener. The browser records the authorization query, follows the redirect and
 * keeps the landing page it got back. Token replies are set per path before signIn() or refresh()
 * runs, and runTask drives the coroutine to its end. Failures are read through failure(), which
 * expects an OAuthError and returns its user text.
 */
#include "app/services/oauth/microsoft_auth.h"
#include "app/services/oauth/oauth_errors.h"
#include "fake_oauth_provider.h"
#include "support/async_test.h"

#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using wrenlow::test::FakeBrowser;
using wrenlow::test::FakeOAuthProvider;

namespace {

// The exact space-separated scope that both the authorization address and the token exchange must
// carry; tests compare it fully decoded, so spaces, colons and slashes count as written here.
const QString scope = QStringLiteral("openid profile email offline_access "
                                     "https://outlook.office.com/IMAP.AccessAsUser.All "
                                     "https://outlook.office.com/SMTP.Send");

class MicrosoftAuthTest : public ::testing::Test {
protected:
    // start() returns the bound port; zero means the fake server could not listen, and every
    // request in the test would go nowhere.
    void SetUp() override { ASSERT_NE(provider.start(), 0); }

    // Builds a new MicrosoftAuth on each call, so one sign-in leaves no listener or state behind
    // for the next; the settings are moved into it.
    MicrosoftAuth auth() {
        MicrosoftAuthSettings settings;
        settings.authorizationEndpoint = provider.url(QStringLiteral("/common/authorize"));
        settings.tokenEndpoint = provider.url(QStringLiteral("/common/token"));
        settings.openUrl = browser.opener();
        return MicrosoftAuth(QStringLiteral("ms-client"), std::move(settings));
    }

    // Runs the task to its end and turns an OAuthError into its user text. A task that finishes
    // without throwing is recorded as a test failure and yields an empty string; exceptions of
    // other types are not caught here and reach gtest.
    QString failure(QCoro::Task<MicrosoftSignInResult> task) {
        try {
            test::runTask(std::move(task));
        } catch (const OAuthError& error) {
            return error.userText();
        }
        ADD_FAILURE() << "no failure";
        return {};
    }

    FakeOAuthProvider provider;
    FakeBrowser browser;
};

} // namespace

// The id_token carries both preferred_username and email with different values; the expected
// address shows that preferred_username is taken first.
TEST_F(MicrosoftAuthTest, SignInSendsThePublicClientRequests) {
    provider.setReply(
        QStringLiteral("/common/token"),
        {200,
         test::tokenBody({{QStringLiteral("id_token"),
                           test::idToken({{QStringLiteral("preferred_username"),
                                           QStringLiteral("grace@contoso.example")},
                                          {QStringLiteral("email"), QStringLiteral("other@x")}})}}),
         false});
    const MicrosoftSignInResult result = test::runTask(auth().signIn());
    EXPECT_EQ(result.email, QStringLiteral("grace@contoso.example"));
    EXPECT_EQ(result.token.provider, QStringLiteral("microsoft"));

    QStringList keys;
    // queryItems() keeps the query's order, so the list comparison below pins the parameter order
    // as well as the set.
    for (const auto& [key, value] : browser.authorizationQuery.queryItems()) {
        keys.append(key);
    }
    EXPECT_EQ(keys,
              (QStringList{"client_id", "redirect_uri", "response_type", "response_mode", "scope",
                           "code_challenge", "code_challenge_method", "state", "prompt"}));
    // FullyDecoded turns percent escapes back into spaces, colons and slashes, so the value
    // compares directly with the plain scope text.
    const auto value = [this](const char* key) {
        return browser.authorizationQuery.queryItemValue(QString::fromLatin1(key),
                                                         QUrl::FullyDecoded);
    };
    EXPECT_EQ(value("response_mode"), QStringLiteral("query"));
    EXPECT_EQ(value("scope"), scope);
    EXPECT_EQ(value("prompt"), QStringLiteral("select_account"));

    // The landing page reaches the browser separately from signIn's result, so the test waits for
    // it instead of reading it at once.
    ASSERT_TRUE(test::waitUntil([this] { return browser.pageLoaded; }));
    EXPECT_TRUE(browser.page.contains("You can close this tab and return to Wrenlow."));

    // Exactly one token request: the code is redeemed once, together with the PKCE verifier and
    // the same scope as the authorization request.
    const auto exchanges = provider.requestsTo(QStringLiteral("/common/token"));
    ASSERT_EQ(exchanges.size(), 1);
    EXPECT_EQ(
        test::keysOf(exchanges[0].form),
        (QStringList{"client_id", "code", "code_verifier", "grant_type", "redirect_uri", "scope"}));
    EXPECT_EQ(test::valueOf(exchanges[0].form, QStringLiteral("scope")), scope);
    // After signIn returns, the loopback port the redirect used must no longer accept connections.
    EXPECT_TRUE(test::portClosed(browser.listenerPort()));
}

// Without preferred_username the email claim is used; with neither claim the result's email stays
// nullopt.
TEST_F(MicrosoftAuthTest, AddressClaimFallsBackToEmail) {
    struct Case {
        const char* name;
        QJsonObject claims;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases = {
        {"email only",
         {{QStringLiteral("email"), QStringLiteral("e@x.example")}},
         QStringLiteral("e@x.example")},
        {"neither", {{QStringLiteral("name"), QStringLiteral("Grace")}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The token reply is replaced for each case, and each signIn gets a fresh auth() and so a
        // fresh listener.
        provider.setReply(
            QStringLiteral("/common/token"),
            {200, test::tokenBody({{QStringLiteral("id_token"), test::idToken(c.claims)}}), false});
        EXPECT_EQ(test::runTask(auth().signIn()).email, c.expected);
    }
}

// Three failure paths share one fixture, and each step changes only what it needs: first the
// redirect carries error=consent_required, then a code whose exchange gets HTTP 400, then a
// browser that refuses to open. Browser fields persist between steps until they are overwritten.
TEST_F(MicrosoftAuthTest, FailureTexts) {
    browser.redirectParams = {{QStringLiteral("error"), QStringLiteral("consent_required")}};
    EXPECT_EQ(failure(auth().signIn()),
              QStringLiteral("Microsoft sign-in was denied (consent_required)."));
    // A denied sign-in still gets a landing page, the failure variant.
    ASSERT_TRUE(test::waitUntil([this] { return browser.pageLoaded; }));
    EXPECT_TRUE(browser.page.contains("Sign-in failed"));

    browser.redirectParams = {{QStringLiteral("code"), QStringLiteral("c")}};
    // The 400 body appears verbatim after the fixed prefix of the message.
    provider.setReply(QStringLiteral("/common/token"), {400, "AADSTS70000", false});
    EXPECT_EQ(failure(auth().signIn()),
              QStringLiteral("Microsoft token exchange failed: AADSTS70000"));

    // redirectParams still hold the code from the step above, but the browser never opens, so no
    // redirect arrives.
    browser.openSucceeds = false;
    EXPECT_EQ(failure(auth().signIn()), QStringLiteral("Could not open Microsoft sign-in."));
}

// A refresh reply without refresh_token must keep the old refresh token, and the refresh request
// sends the scope along.
TEST_F(MicrosoftAuthTest, RefreshSendsTheScopeAndKeepsTheRefreshToken) {
    mail::sasl::OAuthToken old;
    old.refreshToken = QStringLiteral("ms-refresh");
    provider.setReply(QStringLiteral("/common/token"), {200, R"({"access_token":"new"})", false});
    const mail::sasl::OAuthToken fresh = test::runTask(auth().refresh(old));
    EXPECT_EQ(fresh.accessToken, QStringLiteral("new"));
    EXPECT_EQ(fresh.refreshToken, QStringLiteral("ms-refresh"));
    EXPECT_EQ(fresh.provider, QStringLiteral("microsoft"));
    // requests.last() is the refresh call just made; its form keys are compared as an ordered
    // list.
    const test::FormList& form = provider.requests.last().form;
    EXPECT_EQ(test::keysOf(form),
              (QStringList{"client_id", "refresh_token", "grant_type", "scope"}));

    // An HTTP 400 on refresh surfaces as an OAuthError carrying the body; ADD_FAILURE only runs
    // when nothing was thrown.
    provider.setReply(QStringLiteral("/common/token"), {400, "expired", false});
    try {
        test::runTask(auth().refresh(old));
        ADD_FAILURE() << "refresh succeeded";
    } catch (const OAuthError& error) {
        EXPECT_EQ(error.userText(), QStringLiteral("Microsoft token refresh failed: expired"));
    }
}
