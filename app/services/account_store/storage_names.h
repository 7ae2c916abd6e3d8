#pragma once

#include <QString>

namespace wrenlow::app {

// Every character outside A-Z, a-z, 0-9, "_" and "-" replaced by "_".
QString safeAccountId(const QString& text);

// Folder-cache file name of a key: its safe identifier cut to 72 characters, "-", the first 16
// lower-case hex digits of SHA-256 over the key's UTF-8 bytes, ".json".
QString folderCacheFileName(const QString& key);

// The name used before the digest was added: the safe identifier plus ".json".
QString legacyFolderCacheFileName(const QString& key);

// Lower-case hexadecimal SHA-256 of the UTF-8 bytes of `text`.
QString sha256Hex(const QString& text);

} // namespace wrenlow::app
