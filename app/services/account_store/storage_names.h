#pragma once

#include <QString>
#include <optional>

namespace wrenlow::app {

// Every character outside A-Z, a-z, 0-9, "_" and "-" replaced by "_".
QString safeAccountId(const QString& text);

// Folder-cache file name of a key: its safe identifier cut to 72 characters, "-", the first 16
// lower-case hex digits of SHA-256 over the key's UTF-8 bytes, ".json".
QString folderCacheFileName(const QString& key);

// The name used before the digest was added: the safe identifier plus ".json".
QString legacyFolderCacheFileName(const QString& key);

// The part of an account's portrait file names before the time stamp: the safe identifier, or
// for one longer than 72 characters its first 72, "-" and the first 16 hex digits of SHA-256
// over the id (as folder-cache names are cut), so a name stays far below the file-system limit.
QString avatarFileStem(const QString& accountId);

// "<stem>-<stamp>.png".
QString avatarFileName(const QString& accountId, qint64 stamp);

// The stem of a portrait file name of the form "<stem>-<decimal digits>.png"; nothing for any
// other name. A file belongs to an account exactly when this equals the account's stem: a
// prefix match would let account "3f1c2b7a" claim the portraits of "3f1c2b7a-…".
std::optional<QString> avatarStemOfFileName(const QString& fileName);

// Lower-case hexadecimal SHA-256 of the UTF-8 bytes of `text`.
QString sha256Hex(const QString& text);

} // namespace wrenlow::app
