/*
 * Signs in to a Microsoft account through the browser with PKCE and refreshes its tokens. signIn
 * gives an AuthorizationCodeFlow the URL builder, landing page, opener and messages, and waits for
 * the code. It then posts the code with its verifier to the token endpoint. The reply becomes an
 * OAuthToken tagged "microsoft", plus the account address when the ID token has one. refresh posts
 * the stored refresh token the same way. Both public methods pass a copy of the object to a static
 * coroutine.
 */
#include "app/services/oauth/microsoft_auth.h"

#include "app/services/oauth/authorization_code_flow.h"
#include "app/services/oauth/id_token_claims.h"
#include "app/services/oauth/oauth_errors.h"
#include "app/services/oauth/oauth_http.h"
#include "app/services/oauth/oauth_landing_page.h"

#include <QJsonObject>

namespace wrenlow::app {

namespace {

// The provider tag written into every token built here.
const QString provider = QStringLiteral("microsoft");

// encodeForm percent-escapes every value, and setQuery replaces any query the endpoint address
// already had.
QUrl authorizationUrl(const MicrosoftAuth& auth, const QString& redirectUri,
                      const QString& challenge, const QString& state) {
    const FormFields query{
        {QStringLiteral("client_id"), auth.clientId()},
        {QStringLiteral("redirect_uri"), redirectUri},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("response_mode"), QStringLiteral("query")},
        {QStringLiteral("scope"), auth.settings().scope},
        {QStringLiteral("code_challenge"), challenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        {QStringLiteral("state"), state},
        {QStringLiteral("prompt"), QStringLiteral("select_account")},
    };
    QUrl url = auth.settings().authorizationEndpoint;
    url.setQuery(QString::fromLatin1(encodeForm(query)));
    return url;
}

} // namespace

MicrosoftAuth::MicrosoftAuth(QString clientId, MicrosoftAuthSettings settings)
    : clientId_(std::move(clientId)), settings_(std::move(settings)) {}

// The coroutine takes *this by value, so the caller's object need not outlive any suspension.
QCoro::Task<MicrosoftSignInResult> MicrosoftAuth::signIn() const {
    return signInWith(*this);
}

QCoro::Task<mail::sasl::OAuthToken> MicrosoftAuth::refresh(mail::sasl::OAuthToken token) const {
    return refreshWith(*this, std::move(token));
}

QCoro::Task<MicrosoftSignInResult> MicrosoftAuth::signInWith(MicrosoftAuth self) {
    AuthorizationCodeFlow flow;
    // Captures self by value, so the builder holds its own client id and settings for as long as
    // the flow keeps it.
    flow.authorizationUrl = [self](const QString& redirectUri, const QString& challenge,
                                   const QString& state) {
        return authorizationUrl(self, redirectUri, challenge, state);
    };
    flow.landingPage = [](bool success) {
        return oauthLandingPage(OAuthLandingPageStyle::microsoft(), success);
    };
    flow.openUrl = self.settings_.openUrl;
    flow.couldNotOpenMessage = QStringLiteral("Could not open Microsoft sign-in.");
    flow.deniedMessage = [](const QString& error) {
        return QStringLiteral("Microsoft sign-in was denied (%1).").arg(error);
    };
    flow.redirectWait = self.settings_.redirectWait;
    // The code, its PKCE verifier and the redirect address come back together; the exchange below
    // must send that same redirect_uri and verifier.
    const AuthorizationCode code = co_await obtainAuthorizationCode(std::move(flow));

    const FormFields fields{
        {QStringLiteral("client_id"), self.clientId_},
        {QStringLiteral("code"), code.code},
        {QStringLiteral("code_verifier"), code.codeVerifier},
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("redirect_uri"), code.redirectUri},
        {QStringLiteral("scope"), self.settings_.scope},
    };
    const HttpReply reply =
        co_await postForm(self.settings_.tokenEndpoint, fields, self.settings_.exchangeLimit);
    // Any status other than 200 throws with the raw body as the user's text. Postform has already
    // thrown when the request timed out or no HTTP answer came.
    if (reply.status != 200) {
        throw OAuthError(QStringLiteral("Microsoft token exchange failed: ") +
                         QString::fromUtf8(reply.body));
    }
    MicrosoftSignInResult result;
    result.token = mail::sasl::OAuthToken::fromTokenResponse(reply.body, provider);
    // preferred_username is tried before email. When neither is a non-empty text, or the ID token
    // is missing or unreadable, email stays empty and the sign-in still succeeds.
    if (const std::optional<QJsonObject> claims = idTokenClaims(reply.body)) {
        result.email = claimText(*claims, QStringLiteral("preferred_username"));
        if (!result.email) {
            result.email = claimText(*claims, QStringLiteral("email"));
        }
    }
    co_return result;
}

QCoro::Task<mail::sasl::OAuthToken> MicrosoftAuth::refreshWith(MicrosoftAuth self,
                                                               mail::sasl::OAuthToken token) {
    // A token with no refresh token sends this field empty.
    const FormFields fields{
        {QStringLiteral("client_id"), self.clientId_},
        {QStringLiteral("refresh_token"), token.refreshToken.value_or(QString())},
        {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
        {QStringLiteral("scope"), self.settings_.scope},
    };
    const HttpReply reply =
        co_await postForm(self.settings_.tokenEndpoint, fields, self.settings_.refreshLimit);
    if (reply.status != 200) {
        throw OAuthError(QStringLiteral("Microsoft token refresh failed: ") +
                         QString::fromUtf8(reply.body));
    }
    // The old refresh token is passed on so that it is kept when the answer carries none.
    co_return mail::sasl::OAuthToken::fromTokenResponse(reply.body, provider, token.refreshToken);
}

} // namespace wrenlow::app
