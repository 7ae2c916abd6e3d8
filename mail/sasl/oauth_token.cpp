/*
 * Converts OAuth 2.0 tokens between token-endpoint replies, the stored JSON form and the
 * OAuthToken struct, and answers expiry questions. fromTokenResponse completes a raw endpoint body
 * with the provider, a carried-over refresh token and a creation stamp, then hands it to fromJson,
 * which also reads stored text through fromJsonText. toJson writes the same keys that fromJson
 * reads. Times are written in UTC with milliseconds and read back with or without them.
 */
#include "mail/sasl/oauth_token.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <cmath>
#include <limits>

namespace wrenlow::mail::sasl {

namespace {

QString isoUtc(const QDateTime& time) {
    // Converting to UTC first makes the stored text independent of the local time zone.
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// A missing or non-numeric value, a string such as "3600" included, gives 0, as do NaN and
// infinity.
qint64 truncatedSeconds(const QJsonValue& value) {
    if (!value.isDouble()) {
        return 0;
    }
    const double seconds = value.toDouble();
    if (!std::isfinite(seconds)) {
        return 0;
    }
    // Keep far-out values representable once added to a date.
    constexpr double limit = 1e12;
    // Truncates toward zero after clamping, so 3599.9 gives 3599, -2.5 gives -2 and 1e15 gives
    // 1e12.
    return qint64(std::trunc(std::clamp(seconds, -limit, limit)));
}

QString textOf(const QJsonObject& json, QLatin1String key) {
    const QJsonValue value = json.value(key);
    // A missing or non-string value gives an empty string, so a number under "scope" reads as
    // empty.
    return value.isString() ? value.toString() : QString();
}

} // namespace

QDateTime OAuthToken::expiresAt() const {
    // An unknown creation time gives an invalid expiry, which expiresWithin treats as already
    // expired.
    if (!created.isValid()) {
        return {};
    }
    return created.addSecs(expiresIn);
}

bool OAuthToken::expiresWithin(std::chrono::seconds margin, const QDateTime& now) const {
    const QDateTime expiry = expiresAt();
    if (!expiry.isValid()) {
        return true;
    }
    // With now at 10:00:00, a 60 s margin and expiry at 10:00:30, now plus 60 s is 10:01:00, which
    // is at or past expiry, so the result is true.
    return now.addSecs(margin.count()) >= expiry;
}

OAuthToken OAuthToken::fromTokenResponse(const QByteArray& body, const QString& provider,
                                         const std::optional<QString>& previousRefreshToken,
                                         const QDateTime& now) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // Malformed JSON and JSON that is not an object, such as an array, both throw.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        throw OAuthTokenError(
            QStringLiteral("The sign-in server sent a reply that is not a token."));
    }
    QJsonObject json = document.object();
    // The caller's provider always replaces any "provider" the body carries.
    json.insert(QLatin1String("provider"), provider);
    const QJsonValue refresh = json.value(QLatin1String("refresh_token"));
    // Only a missing or null refresh_token takes the previous one. A non-string value is kept, and
    // fromJson then reads it as no refresh token.
    if (previousRefreshToken && (refresh.isUndefined() || refresh.isNull())) {
        json.insert(QLatin1String("refresh_token"), *previousRefreshToken);
    }
    // A "created" from the endpoint is kept over `now`. If it is not a readable date, fromJson
    // leaves created invalid, and the token counts as expired.
    if (!json.contains(QLatin1String("created"))) {
        json.insert(QLatin1String("created"), isoUtc(now));
    }
    OAuthToken token = fromJson(json);
    if (token.accessToken.isEmpty()) {
        // A 200 without a token would be stored and fail at the next login instead of now.
        throw OAuthTokenError(QStringLiteral("The sign-in server did not return an access token."));
    }
    return token;
}

OAuthToken OAuthToken::fromJson(const QJsonObject& json) {
    OAuthToken token;
    token.accessToken = textOf(json, QLatin1String("access_token"));
    token.expiresIn = truncatedSeconds(json.value(QLatin1String("expires_in")));
    const QJsonValue refresh = json.value(QLatin1String("refresh_token"));
    // Null, missing or non-string values leave refreshToken empty, which matches the null that
    // toJson writes.
    if (refresh.isString()) {
        token.refreshToken = refresh.toString();
    }
    token.scope = textOf(json, QLatin1String("scope"));
    token.tokenType = textOf(json, QLatin1String("token_type"));
    const QString created = textOf(json, QLatin1String("created"));
    if (!created.isEmpty()) {
        // Tries the millisecond form that isoUtc writes first, then plain ISO-8601; an unreadable
        // value leaves created invalid.
        QDateTime time = QDateTime::fromString(created, Qt::ISODateWithMs);
        if (!time.isValid()) {
            time = QDateTime::fromString(created, Qt::ISODate);
        }
        if (time.isValid()) {
            token.created = time.toUTC();
        }
    }
    token.provider = textOf(json, QLatin1String("provider"));
    return token;
}

std::optional<OAuthToken> OAuthToken::fromJsonText(const QString& text) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return fromJson(document.object());
}

QJsonObject OAuthToken::toJson() const {
    QJsonObject json;
    json.insert(QLatin1String("access_token"), accessToken);
    json.insert(QLatin1String("expires_in"), expiresIn);
    // No refresh token is written as null rather than left out, so the key is always present.
    json.insert(QLatin1String("refresh_token"),
                refreshToken ? QJsonValue(*refreshToken) : QJsonValue(QJsonValue::Null));
    json.insert(QLatin1String("scope"), scope);
    json.insert(QLatin1String("token_type"), tokenType);
    // An invalid time is written as an empty string, which fromJson reads back as invalid.
    json.insert(QLatin1String("created"), created.isValid() ? isoUtc(created) : QString());
    json.insert(QLatin1String("provider"), provider);
    return json;
}

QString OAuthToken::toJsonText() const {
    return QString::fromUtf8(QJsonDocument(toJson()).toJson(QJsonDocument::Compact));
}

} // namespace wrenlow::mail::sasl
