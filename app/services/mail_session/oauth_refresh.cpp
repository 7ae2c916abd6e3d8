/*
 * Reads an account's stored OAuth token JSON and renews it through the authenticator of the
 * account's provider. Both functions parse the same JSON text. refreshOAuthToken returns the new
 * token serialized for the account record, together with its bare access token for an immediate
 * login retry.
 */
#include "app/services/mail_session/oauth_refresh.h"

#include "app/services/oauth/gmail_auth.h"
#include "app/services/oauth/microsoft_auth.h"
#include "mail/sasl/oauth_token.h"
#include "platform/error.h"

namespace wrenlow::app {

QString oauthAccessToken(const QString& tokenJson) {
    const auto token = mail::sasl::OAuthToken::fromJsonText(tokenJson);
    // Text that cannot be parsed gives an empty string rather than an error, so callers must treat
    // empty as meaning no token.
    return token ? token->accessToken : QString();
}

QCoro::Task<OAuthRefreshResult> refreshOAuthToken(AccountKind kind, GmailAuth* gmailAuth,
                                                  MicrosoftAuth* microsoftAuth, QString tokenJson) {
    const auto current = mail::sasl::OAuthToken::fromJsonText(tokenJson);
    if (!current) {
        throw Error(QStringLiteral("This account's sign-in token is unreadable. Sign in again."));
    }
    mail::sasl::OAuthToken fresh;
    // A null authenticator for the account's provider, like any other kind, ends in the
    // sign-in-again error below.
    if (kind == AccountKind::gmail && gmailAuth) {
        fresh = co_await gmailAuth->refresh(*current);
    } else if (kind == AccountKind::microsoft && microsoftAuth) {
        fresh = co_await microsoftAuth->refresh(*current);
    } else {
        throw Error(QStringLiteral("This account cannot renew its sign-in. Sign in again."));
    }
    co_return OAuthRefreshResult{fresh.toJsonText(), fresh.accessToken};
}

} // namespace wrenlow::app
