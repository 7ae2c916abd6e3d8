/*
 * Finds an avatar's picture by trying candidate URLs in order against the shared artwork cache,
 * either awaiting loads or, for immediate display, reading only what the cache already holds.
 */
#include "app/services/avatar/avatar_picture.h"

#include "app/services/avatar/avatar_artwork_cache.h"

#include <QCoroFuture>

namespace wrenlow::app {

// Taken by value so the list lives in the coroutine frame across each co_await.
QCoro::Task<std::optional<QByteArray>> resolveAvatarPicture(QStringList candidates) {
    for (const QString& url : std::as_const(candidates)) {
        AvatarArtworkCache& cache = AvatarArtworkCache::shared();
        std::optional<QByteArray> picture;
        if (cache.isResolved(url)) {
            picture = cache.peek(url);
        } else {
            picture = co_await cache.load(url);
        }
        if (picture) {
            co_return picture;
        }
    }
    co_return std::nullopt;
}

std::optional<QByteArray> peekAvatarPicture(const QStringList& candidates) {
    const AvatarArtworkCache& cache = AvatarArtworkCache::shared();
    for (const QString& url : candidates) {
        // Stops at the first unresolved candidate instead of skipping it, so the result matches
        // what the awaited resolve would pick.
        if (!cache.isResolved(url)) {
            return std::nullopt;
        }
        if (auto picture = cache.peek(url)) {
            return picture;
        }
    }
    return std::nullopt;
}

} // namespace wrenlow::app
