#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <chrono>
#include <optional>

namespace wrenlow::mail::sasl {

// A token endpoint's answer could not be read as a token (not a JSON object, or no access
// token in it).
class OAuthTokenError : public Error {
public:
    using Error::Error;
};

// An OAuth 2.0 token as the account stores it. The JSON form has the keys "access_token",
// "expires_in", "refresh_token" (text or null), "scope", "token_type", "created" (ISO-8601,
// UTC) and "provider" ("gmail" or "microsoft").
struct OAuthToken {
    QString accessToken;
    qint64 expiresIn = 0; // seconds, as the token endpoint gave them
    std::optional<QString> refreshToken;
    QString scope;
    QString tokenType;
    QDateTime created; // UTC; invalid when unknown
    QString provider;

    // created + expiresIn; invalid when `created` is.
    QDateTime expiresAt() const;
    // True when the token has expired or will within `margin` of `now` (an unknown creation
    // time counts as expired, so the caller refreshes rather than tries a stale token).
    bool expiresWithin(std::chrono::seconds margin,
                       const QDateTime& now = QDateTime::currentDateTimeUtc()) const;

    // Builds a token from a token endpoint's response body: sets `provider`, puts in
    // `previousRefreshToken` when the body has no "refresh_token", and stamps "created" with
    // `now` when the body has none. Throws OAuthTokenError when the body is not a JSON object
    // or carries no access token.
    static OAuthToken fromTokenResponse(const QByteArray& body, const QString& provider,
                                        const std::optional<QString>& previousRefreshToken = {},
                                        const QDateTime& now = QDateTime::currentDateTimeUtc());

    // Tolerant readers: missing or mistyped keys give defaults; "expires_in" may be any
    // number and is truncated.
    static OAuthToken fromJson(const QJsonObject& json);
    // Nothing when the text is not a JSON object.
    static std::optional<OAuthToken> fromJsonText(const QString& text);

    QJsonObject toJson() const;
    QString toJsonText() const; // compact JSON

    bool operator==(const OAuthToken&) const = default;
};

} // namespace wrenlow::mail::sasl
