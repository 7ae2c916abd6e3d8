/*
 * Runs the browser leg of an authorization-code sign-in: it makes a fresh PKCE verifier and state,
 * opens a loopback listener, sends the browser to the provider's address and waits for the
 * redirect's query. The listener is closed before the query is checked, so a failed check never
 * leaves it open.
 */
#include "app/services/oauth/authorization_code_flow.h"

#include "app/services/oauth/oauth_errors.h"
#include "app/services/oauth/oauth_random.h"

#include <QUrlQuery>
#include <memory>

namespace wrenlow::app {

namespace {

// RFC 7636 allows verifiers of 43 to 128 unreserved characters; 64 falls inside that range.
constexpr int verifierLength = 64;
constexpr int stateLength = 32;

} // namespace

QCoro::Task<AuthorizationCode> obtainAuthorizationCode(AuthorizationCodeFlow flow) {
    const QString verifier = randomUnreservedText(verifierLength);
    const QString challenge = pkceCodeChallenge(verifier);
    const QString state = randomUnreservedText(stateLength);

    auto listener = std::make_unique<OAuthRedirectListener>(flow.landingPage);
    QUrlQuery query;
    QString redirectUri;
    try {
        listener->listen();
        redirectUri = listener->redirectUri();
        const QUrl address = flow.authorizationUrl(redirectUri, challenge, state);
        // A flow with no opener is treated the same as an opener that fails.
        if (!flow.openUrl || !flow.openUrl(address)) {
            throw OAuthError(flow.couldNotOpenMessage);
        }
        query = co_await listener->waitForRedirect(flow.redirectWait);
    } catch (...) {
        listener->close();
        throw;
    }
    listener->close();

    const QString returnedState = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    // The state must come back and must equal the one sent; otherwise the redirect does not answer
    // this request.
    if (!query.hasQueryItem(QStringLiteral("state")) || returnedState != state) {
        throw OAuthError(QStringLiteral("OAuth state mismatch \u2014 aborting for safety."));
    }
    // With no code, the provider's "error" text, or "no code" when there is none, goes into the
    // flow's denial message.
    if (!query.hasQueryItem(QStringLiteral("code"))) {
        const QString error =
            query.hasQueryItem(QStringLiteral("error"))
                ? query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded)
                : QStringLiteral("no code");
        throw OAuthError(flow.deniedMessage(error));
    }
    // The verifier and redirect address go back with the code because the token exchange must send
    // both again.
    co_return AuthorizationCode{query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded),
                                verifier, redirectUri};
}

} // namespace wrenlow::app
