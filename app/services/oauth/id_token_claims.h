#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace wrenlow::app {

// The claims of the unverified OpenID Connect ID token in a token endpoint's response body
// ("id_token": header.payload.signature, payload base64url JSON). Nothing when the body has no
// such token or any step of reading it fails. The token came straight from the provider's
// token endpoint over TLS, so its claims are used only to prefill the account address.
std::optional<QJsonObject> idTokenClaims(const QByteArray& tokenResponseBody);

// A claim's text; nothing when the claim is missing, not a text or empty.
std::optional<QString> claimText(const QJsonObject& claims, const QString& name);

} // namespace wrenlow::app
