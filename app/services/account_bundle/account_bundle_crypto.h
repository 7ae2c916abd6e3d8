#pragma once

#include <QByteArray>

namespace wrenlow::app::bundle_crypto {

// PBKDF2 (RFC 8018) with HMAC-SHA-256, 32 bytes of key.
QByteArray deriveKey(const QByteArray& password, const QByteArray& salt, int iterations);

// AES-256-GCM with a 12-byte nonce and the bundle's additional authenticated data; the result
// is the ciphertext followed by the 16-byte tag.
QByteArray seal(const QByteArray& key, const QByteArray& nonce, const QByteArray& plaintext);

// The inverse of seal. Throws BundleCryptoError when the tag does not match (wrong key or
// altered data) or the input is too short.
QByteArray open(const QByteArray& key, const QByteArray& nonce, const QByteArray& sealed);

// `count` bytes from OpenSSL's CSPRNG. Throws BundleCryptoError when it has no entropy.
QByteArray randomBytes(int count);

// Overwrites secret bytes before their buffer is released.
void wipe(QByteArray& secret);

} // namespace wrenlow::app::bundle_crypto
