/*
 * Shares avatar downloads by URL. load either returns the future of a known URL and moves its
 * entry to the end of order_, or appends a new entry with a fresh token, evicts from the front
 * past 96 entries and spawns run. After the download, finish stores the result in resolved_ only
 * if an entry with the same URL and token is still listed. A load that was evicted, invalidated or
 * cleared in the meantime therefore leaves no result behind.
 */
#include "app/services/avatar/avatar_artwork_cache.h"

#include "platform/async/spawn.h"

namespace wrenlow::app {

AvatarArtworkCache& AvatarArtworkCache::shared() {
    static AvatarArtworkCache cache;
    return cache;
}

QFuture<std::optional<QByteArray>> AvatarArtworkCache::load(const QString& url) {
    if (url.isEmpty()) {
        platform::Completer<std::optional<QByteArray>> none;
        none.complete(std::nullopt);
        return none.future();
    }
    for (qsizetype i = 0; i < order_.size(); ++i) {
        if (order_[i].url == url) {
            // Moving the hit to the end keeps order_ least recently used first.
            order_.move(i, order_.size() - 1);
            return order_.last().future;
        }
    }
    platform::Completer<std::optional<QByteArray>> done;
    // Only the pointer's identity matters: each new load of a URL gets a pointer that differs from
    // every earlier one.
    auto token = std::make_shared<const int>(0);
    order_.append(Entry{url, done.future(), token});
    while (order_.size() > kCapacity) {
        // Dropping the result along with the entry means an evicted URL is downloaded again on its
        // next load.
        resolved_.remove(order_.first().url);
        order_.removeFirst();
    }
    platform::spawn(run(url, token, limits_, done), QStringLiteral("avatar download"));
    return done.future();
}

QCoro::Task<> AvatarArtworkCache::run(QString url, std::shared_ptr<const int> token,
                                      AvatarDownloadLimits limits,
                                      platform::Completer<std::optional<QByteArray>> done) {
    const std::optional<QByteArray> result = co_await downloadAvatarArtwork(url, limits);
    // The cache is process-wide and outlives every download.
    shared().finish(url, token, result);
    done.complete(result);
}

void AvatarArtworkCache::finish(const QString& url, const std::shared_ptr<const int>& token,
                                const std::optional<QByteArray>& result) {
    for (const Entry& entry : std::as_const(order_)) {
        if (entry.url == url && entry.token == token) {
            resolved_.insert(url, result);
            return;
        }
    }
}

std::optional<QByteArray> AvatarArtworkCache::peek(const QString& url) const {
    return resolved_.value(url);
}

bool AvatarArtworkCache::isResolved(const QString& url) const {
    return resolved_.contains(url);
}

void AvatarArtworkCache::invalidate(const QString& url) {
    if (url.isEmpty()) {
        return;
    }
    resolved_.remove(url);
    order_.removeIf([&url](const Entry& entry) { return entry.url == url; });
}

void AvatarArtworkCache::clear() {
    resolved_.clear();
    order_.clear();
}

} // namespace wrenlow::app
