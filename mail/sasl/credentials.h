#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>

namespace wrenlow::mail::sasl {

// Gives a fresh OAuth 2.0 access token. A client whose token was rejected calls it once and
// retries the login once with the new token.
using TokenRefresher = std::function<QCoro::Task<QString>()>;

// What a client logs in with: a password, or an OAuth 2.0 bearer token (XOAUTH2).
struct Credentials {
    QString user;
    QString password;
    QString accessToken;
    TokenRefresher refreshToken; // optional, OAuth only

    bool usesOAuth() const { return !accessToken.isEmpty() || bool(refreshToken); }
    static Credentials withPassword(QString user, QString password) {
        Credentials c;
        c.user = std::move(user);
        c.password = std::move(password);
        return c;
    }
    static Credentials withToken(QString user, QString token, TokenRefresher refresh = {}) {
        Credentials c;
        c.user = std::move(user);
        c.accessToken = std::move(token);
        c.refreshToken = std::move(refresh);
        return c;
    }
};

} // namespace wrenlow::mail::sasl
