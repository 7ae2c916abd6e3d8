/*
 * Reads the payload of the "id_token" in a token endpoint's JSON body back as a JSON object. Each
 * step gives nothing when it fails: the body is not an object, the token is not a string, the
 * token does not have three parts, the base64url is bad, the UTF-8 is invalid, or the payload is
 * not an object. claimText then takes one non-empty text claim from that object.
 */
#include "app/services/oauth/id_token_claims.h"

#include <QJsonDocument>
#include <QList>
#include <QStringDecoder>

namespace wrenlow::app {

std::optional<QJsonObject> idTokenClaims(const QByteArray& tokenResponseBody) {
    const QJsonDocument body = QJsonDocument::fromJson(tokenResponseBody);
    if (!body.isObject()) {
        return std::nullopt;
    }
    const QJsonValue idToken = body.object().value(QStringLiteral("id_token"));
    if (!idToken.isString()) {
        return std::nullopt;
    }
    // A token of the form header.payload.signature splits into exactly three parts; "a.b" or
    // "a.b.c.d" gives nothing.
    const QList<QByteArray> parts = idToken.toString().toLatin1().split('.');
    if (parts.size() != 3) {
        return std::nullopt;
    }
    QByteArray payload = parts[1];
    // The token's parts carry no "=" padding, so a 22-character payload gets two "=" to reach 24
    // before strict decoding.
    while (payload.size() % 4 != 0) {
        payload += '=';
    }
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        payload, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString json = utf8(*decoded);
    // Invalid UTF-8 sets the decoder's error flag instead of throwing, so it is checked here
    // before replacement characters could reach the JSON parser.
    if (utf8.hasError()) {
        return std::nullopt;
    }
    const QJsonDocument claims = QJsonDocument::fromJson(json.toUtf8());
    if (!claims.isObject()) {
        return std::nullopt;
    }
    return claims.object();
}

std::optional<QString> claimText(const QJsonObject& claims, const QString& name) {
    const QJsonValue value = claims.value(name);
    if (!value.isString() || value.toString().isEmpty()) {
        return std::nullopt;
    }
    return value.toString();
}

} // namespace wrenlow::app
