#pragma once

#include "app/state/folder_cache/folder_cache_document.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <optional>

namespace wrenlow::app {

// Pure functions of their arguments: safe on a background worker with value copies.

// The version-5 document, keys in their fixed order. An entry that cannot be rendered is left
// out.
QByteArray serializeFolderCache(const FolderCacheSnapshot& snapshot);

// Reads a document of any version (or a bare array of entries, whose key and account come
// from the fallbacks). None when the text is not JSON, names no key or account, belongs to
// an account outside `allowedAccountIds` (when given), or keeps no entry. Never throws.
std::optional<DecodedFolderCache>
decodeFolderCache(const QByteArray& raw, const std::optional<QString>& fallbackKey,
                  const std::optional<QString>& fallbackAccountId,
                  const std::optional<QSet<QString>>& allowedAccountIds);

// What the start of a document says about it, read without decoding its entries: enough to
// decide which documents a view needs first. Values that the given bytes do not reach (or a
// bare array document) stay empty.
struct FolderCacheHead {
    std::optional<QString> key;
    std::optional<QString> flag;
};
FolderCacheHead peekFolderCacheHead(QByteArrayView start);

} // namespace wrenlow::app
