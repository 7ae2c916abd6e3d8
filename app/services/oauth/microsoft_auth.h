#pragma once

#include "app/services/oauth/url_opener.h"
#include "mail/sasl/oauth_token.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

namespace wrenlow::app {

// The Microsoft identity platform (v2.0, "common" tenant) endpoints and limits. The defaults are
// the real ones; tests point them at a local server.
struct MicrosoftAuthSettings {
    QUrl authorizationEndpoint{
        QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/authorize")};
    QUrl tokenEndpoint{
        QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/token")};
    QString scope{QStringLiteral("openid profile email offline_access "
                                 "https://outlook.office.com/IMAP.AccessAsUser.All "
                                 "https://outlook.office.com/SMTP.Send")};
    std::chrono::milliseconds redirectWait{std::chrono::seconds(300)};
    std::chrono::milliseconds exchangeLimit{std::chrono::seconds(20)};
    std::chrono::milliseconds refreshLimit{std::chrono::seconds(20)};
    UrlOpener openUrl = systemUrlOpener();
};

struct MicrosoftSignInResult {
    std::optional<QString> email;
    mail::sasl::OAuthToken token;
};

// Microsoft sign-in (a public client: no secret) and token refresh. A plain value: each call
// works on its own copy.
class MicrosoftAuth {
public:
    explicit MicrosoftAuth(QString clientId, MicrosoftAuthSettings settings = {});

    const QString& clientId() const { return clientId_; }
    const MicrosoftAuthSettings& settings() const { return settings_; }

    // Throws OAuthError with the text for the user (or OAuthTimeout).
    QCoro::Task<MicrosoftSignInResult> signIn() const;
    // A new token ("microsoft"), keeping the old refresh token when the answer has none. Throws
    // "Microsoft token refresh failed: " + body on a status other than 200.
    QCoro::Task<mail::sasl::OAuthToken> refresh(mail::sasl::OAuthToken token) const;

private:
    static QCoro::Task<MicrosoftSignInResult> signInWith(MicrosoftAuth self);
    static QCoro::Task<mail::sasl::OAuthToken> refreshWith(MicrosoftAuth self,
                                                           mail::sasl::OAuthToken token);

    QString clientId_;
    MicrosoftAuthSettings settings_;
};

} // namespace wrenlow::app
