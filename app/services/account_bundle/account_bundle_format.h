#pragma once

#include <QString>

namespace wrenlow::app::bundle_format {

// The outer envelope of a bundle file.
inline const QString schema = QStringLiteral("wrenlow-account-bundle");
inline constexpr int version = 1;
inline const QString cipher = QStringLiteral("AES-256-GCM");
inline const QString kdf = QStringLiteral("PBKDF2-HMAC-SHA256");
inline constexpr int writeIterations = 310000;
inline constexpr int minIterations = 100000;
inline constexpr int maxIterations = 1000000;
inline constexpr int saltLength = 16;
inline constexpr int nonceLength = 12;
inline constexpr int tagLength = 16;
inline constexpr int keyLength = 32;
// Bound to every ciphertext as additional authenticated data.
inline constexpr char associatedData[] = "wrenlow-account-bundle:v1";

// The encrypted payload.
inline const QString payloadSchema = QStringLiteral("wrenlow-account-bundle-payload");
inline constexpr int payloadVersion = 1;

// Size limits, the same on export and import.
inline constexpr qsizetype maxFileCharacters = 33554432;  // 32 Mi characters
inline constexpr qint64 maxPortraitBytes = 4194304;       // 4 MiB
inline constexpr qint64 maxTotalPortraitBytes = 20971520; // 20 MiB
inline constexpr int minPasswordCodePoints = 8;

} // namespace wrenlow::app::bundle_format
