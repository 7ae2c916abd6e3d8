#pragma once

#include "app/services/oauth/oauth_redirect_listener.h"
#include "app/services/oauth/url_opener.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>

namespace wrenlow::app {

// The browser part of an authorization-code sign-in with PKCE (RFC 7636, S256) and a loopback
// redirect (RFC 8252), the same for every provider; what differs comes in here.
struct AuthorizationCodeFlow {
    // The provider's authorization address with its query, for this redirect, challenge and
    // state.
    std::function<QUrl(const QString& redirectUri, const QString& codeChallenge,
                       const QString& state)>
        authorizationUrl;
    OAuthRedirectListener::LandingPage landingPage;
    UrlOpener openUrl;
    QString couldNotOpenMessage;
    // The denial text for the redirect's "error" (or "no code").
    std::function<QString(const QString& error)> deniedMessage;
    std::chrono::milliseconds redirectWait{std::chrono::seconds(300)};
};

struct AuthorizationCode {
    QString code;
    QString codeVerifier;
    QString redirectUri;
};

// Opens the listener, sends the browser to the provider, waits for the redirect, checks state
// and code. The listener is closed on every path before this returns. Throws OAuthError with the
// flow's texts, or "OAuth state mismatch — aborting for safety.", or OAuthTimeout.
QCoro::Task<AuthorizationCode> obtainAuthorizationCode(AuthorizationCodeFlow flow);

} // namespace wrenlow::app
