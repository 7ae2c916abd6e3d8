/*
 * Signs a user in with Google, refreshes tokens and looks up the profile picture. Each public
 * method hands a copy of the object to a static coroutine, so the work keeps its own client ID,
 * secret and settings even if the caller's object goes away. Sign-in runs the shared browser flow
 * with Google's texts and landing page, then trades the code at the token endpoint. Refresh posts
 * a refresh grant to the same endpoint.
 */
#include "app/services/oauth/gmail_auth.h"

#include "app/services/oauth/authorization_code_flow.h"
#include "app/services/oauth/id_token_claims.h"
#include "app/services/oauth/oauth_errors.h"
#include "app/services/oauth/oauth_http.h"
#include "app/services/oauth/oauth_landing_page.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace wrenlow::app {

namespace {

const QString provider = QStringLiteral("gmail");

QUrl authorizationUrl(const GmailAuth& auth, const QString& redirectUri, const QString& challenge,
                      const QString& state) {
    // access_type=offline asks Google for a refresh token, and prompt=consent makes Google show
    // the consent screen again so that a refresh token is issued on every sign-in.
    const FormFields query{
        {QStringLiteral("client_id"), auth.clientId()},
        {QStringLiteral("redirect_uri"), redirectUri},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("scope"), auth.settings().scope},
        {QStringLiteral("code_challenge"), challenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        {QStringLiteral("state"), state},
        {QStringLiteral("access_type"), QStringLiteral("offline")},
        {QStringLiteral("prompt"), QStringLiteral("consent")},
    };
    QUrl url = auth.settings().authorizationEndpoint;
    // fromLatin1 keeps each byte of the form-encoded text as one character of the query.
    url.setQuery(QString::fromLatin1(encodeForm(query)));
    return url;
}

} // namespace

GmailAuth::GmailAuth(QString clientId, QString clientSecret, GmailAuthSettings settings)
    : clientId_(std::move(clientId)), clientSecret_(std::move(clientSecret)),
      settings_(std::move(settings)) {}

// Passes a copy of *this, so the returned task never refers back to this object.
QCoro::Task<GoogleSignInResult> GmailAuth::signIn() const {
    return signInWith(*this);
}

QCoro::Task<mail::sasl::OAuthToken> GmailAuth::refresh(mail::sasl::OAuthToken token) const {
    return refreshWith(*this, std::move(token));
}

QCoro::Task<std::optional<QString>> GmailAuth::fetchProfilePicture(QString tokenJson) const {
    return pictureWith(*this, std::move(tokenJson));
}

// self is taken by value, so it lives in the coroutine frame for the whole sign-in; the
// authorizationUrl lambda holds a further copy of its own.
QCoro::Task<GoogleSignInResult> GmailAuth::signInWith(GmailAuth self) {
    AuthorizationCodeFlow flow;
    flow.authorizationUrl = [self](const QString& redirectUri, const QString& challenge,
                                   const QString& state) {
        return authorizationUrl(self, redirectUri, challenge, state);
    };
    flow.landingPage = [](bool success) {
        return oauthLandingPage(OAuthLandingPageStyle::google(), success);
    };
    // A null opener makes the flow throw couldNotOpenMessage.
    flow.openUrl = self.settings_.openUrl;
    flow.couldNotOpenMessage = QStringLiteral("Could not open browser for Google sign-in.");
    flow.deniedMessage = [](const QString& error) {
        return QStringLiteral("Google sign-in was denied (%1).").arg(error);
    };
    flow.redirectWait = self.settings_.redirectWait;
    // Errors from the browser leg, including the timeout, propagate unchanged to the caller.
    const AuthorizationCode code = co_await obtainAuthorizationCode(std::move(flow));

    FormFields fields{{QStringLiteral("client_id"), self.clientId_}};
    // An empty secret is left out of the form rather than sent as an empty field.
    if (!self.clientSecret_.isEmpty()) {
        fields.append({QStringLiteral("client_secret"), self.clientSecret_});
    }
    fields.append({QStringLiteral("code"), code.code});
    fields.append({QStringLiteral("code_verifier"), code.codeVerifier});
    fields.append({QStringLiteral("grant_type"), QStringLiteral("authorization_code")});
    // The code verifier and redirect address must be the ones used at the authorization step, so
    // both are taken from the flow's result.
    fields.append({QStringLiteral("redirect_uri"), code.redirectUri});
    const HttpReply reply =
        co_await postForm(self.settings_.tokenEndpoint, std::move(fields), std::nullopt);
    if (reply.status != 200) {
        // The reply body goes into the error text so the user can see the endpoint's reason.
        throw OAuthError(QStringLiteral("Token exchange failed: ") + QString::fromUtf8(reply.body));
    }
    GoogleSignInResult result;
    result.token = mail::sasl::OAuthToken::fromTokenResponse(reply.body, provider);
    // The email and picture come from the ID token's claims when the reply has one; without it
    // both stay empty and sign-in still succeeds.
    if (const std::optional<QJsonObject> claims = idTokenClaims(reply.body)) {
        result.email = claimText(*claims, QStringLiteral("email"));
        result.picture = claimText(*claims, QStringLiteral("picture"));
    }
    co_return result;
}

QCoro::Task<mail::sasl::OAuthToken> GmailAuth::refreshWith(GmailAuth self,
                                                           mail::sasl::OAuthToken token) {
    FormFields fields{{QStringLiteral("client_id"), self.clientId_}};
    if (!self.clientSecret_.isEmpty()) {
        fields.append({QStringLiteral("client_secret"), self.clientSecret_});
    }
    // A token with no refresh token sends an empty field, and the request is still made.
    fields.append({QStringLiteral("refresh_token"), token.refreshToken.value_or(QString())});
    fields.append({QStringLiteral("grant_type"), QStringLiteral("refresh_token")});
    const HttpReply reply = co_await postForm(self.settings_.tokenEndpoint, std::move(fields),
                                              self.settings_.refreshLimit);
    if (reply.status != 200) {
        throw OAuthError(QStringLiteral("Token refresh failed: ") + QString::fromUtf8(reply.body));
    }
    // The old refresh token is passed along so the new token keeps it when the answer has none.
    co_return mail::sasl::OAuthToken::fromTokenResponse(reply.body, provider, token.refreshToken);
}

QCoro::Task<std::optional<QString>> GmailAuth::pictureWith(GmailAuth self, QString tokenJson) {
    const std::optional<mail::sasl::OAuthToken> token =
        mail::sasl::OAuthToken::fromJsonText(tokenJson);
    // A token text that does not parse, or that has no access token, gives nothing without making
    // any request.
    if (!token || token->accessToken.isEmpty()) {
        co_return std::nullopt;
    }
    const HttpReply reply = co_await getWithBearer(
        self.settings_.userInfoEndpoint, token->accessToken, self.settings_.userInfoLimit);
    // Any status other than 200, or a body that is not a JSON object, gives nothing rather than an
    // error.
    if (reply.status != 200) {
        co_return std::nullopt;
    }
    const QJsonDocument body = QJsonDocument::fromJson(reply.body);
    if (!body.isObject()) {
        co_return std::nullopt;
    }
    // A picture value that is not a string becomes empty through toString, and so also gives
    // nothing.
    const QString picture = body.object().value(QStringLiteral("picture")).toString().trimmed();
    if (picture.isEmpty()) {
        co_return std::nullopt;
    }
    co_return picture;
}

} // namespace wrenlow::app
