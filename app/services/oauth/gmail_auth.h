#pragma once

#include "app/services/oauth/url_opener.h"
#include "mail/sasl/oauth_token.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

namespace wrenlow::app {

// Google's endpoints and limits. The defaults are Google's real ones; tests point them at a
// local server.
struct GmailAuthSettings {
    QUrl authorizationEndpoint{QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")};
    QUrl tokenEndpoint{QStringLiteral("https://oauth2.googleapis.com/token")};
    QUrl userInfoEndpoint{QStringLiteral("https://openidconnect.googleapis.com/v1/userinfo")};
    // Full mail access (IMAP and SMTP need it), then the OpenID Connect scopes for the address
    // and picture.
    QString scope{QStringLiteral("https://mail.google.com/ openid email profile")};
    std::chrono::milliseconds redirectWait{std::chrono::seconds(300)};
    std::chrono::milliseconds refreshLimit{std::chrono::seconds(15)};
    std::chrono::milliseconds userInfoLimit{std::chrono::seconds(10)};
    UrlOpener openUrl = systemUrlOpener();
};

struct GoogleSignInResult {
    std::optional<QString> email;
    std::optional<QString> picture;
    mail::sasl::OAuthToken token;
};

// Google sign-in in the user's browser, token refresh and the profile picture address. A plain
// value: each call works on its own copy, so a call may outlive the object it was made on.
class GmailAuth {
public:
    // An empty `clientSecret` is left out of every request.
    GmailAuth(QString clientId, QString clientSecret, GmailAuthSettings settings = {});

    const QString& clientId() const { return clientId_; }
    bool hasClientSecret() const { return !clientSecret_.isEmpty(); }
    const GmailAuthSettings& settings() const { return settings_; }

    // Throws OAuthError with the text for the user (or OAuthTimeout).
    QCoro::Task<GoogleSignInResult> signIn() const;
    // A new token ("gmail"), keeping the old refresh token when the answer has none. Throws
    // "Token refresh failed: " + body on a status other than 200.
    QCoro::Task<mail::sasl::OAuthToken> refresh(mail::sasl::OAuthToken token) const;
    // The "picture" of the user-information endpoint, trimmed; nothing on a status other than
    // 200, a missing or blank picture, or a token text that does not read.
    QCoro::Task<std::optional<QString>> fetchProfilePicture(QString tokenJson) const;

private:
    static QCoro::Task<GoogleSignInResult> signInWith(GmailAuth self);
    static QCoro::Task<mail::sasl::OAuthToken> refreshWith(GmailAuth self,
                                                           mail::sasl::OAuthToken token);
    static QCoro::Task<std::optional<QString>> pictureWith(GmailAuth self, QString tokenJson);

    QString clientId_;
    QString clientSecret_;
    GmailAuthSettings settings_;
};

} // namespace wrenlow::app
