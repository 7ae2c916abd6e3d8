#pragma once

#include <QString>

namespace wrenlow::app {

// The 66 unreserved URI characters (RFC 3986 §2.3) in the order random texts draw from.
inline constexpr char kUnreservedCharacters[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";

// `length` characters, each drawn independently and uniformly from kUnreservedCharacters with
// the system's cryptographically secure generator.
QString randomUnreservedText(int length);

// RFC 7636 §4.2 S256: base64url(SHA-256(ASCII(verifier))) without "=" padding.
QString pkceCodeChallenge(const QString& codeVerifier);

} // namespace wrenlow::app
