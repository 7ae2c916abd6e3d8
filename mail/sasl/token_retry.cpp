/*
 * Signs in with the stored access token, or with a freshly requested one when none is stored, and
 * refreshes and retries once only when the refused token was the stored one and a refresh hook
 * exists.
 */
#include "mail/sasl/token_retry.h"

#include "mail/sasl/authentication_error.h"

namespace wrenlow::mail::sasl {

QCoro::Task<> signInWithTokenRetry(Credentials credentials, TokenSignIn signIn) {
    QString token = credentials.accessToken;
    if (token.isEmpty()) {
        token = co_await credentials.refreshToken();
    }
    bool retry = false;
    try {
        co_await signIn(token);
    } catch (const AuthenticationError&) {
        if (!credentials.refreshToken || credentials.accessToken.isEmpty()) {
            throw;
        }
        retry = true;
    }
    if (retry) {
        token = co_await credentials.refreshToken();
        co_await signIn(token);
    }
}

} // namespace wrenlow::mail::sasl
