#pragma once

#include "app/services/avatar/avatar_download.h"
#include "platform/async/completer.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace wrenlow::app {

// The process-wide, in-memory cache of avatar pictures by URL. Each URL is fetched at most
// once while it stays among the 96 most recently used; a failure is remembered as "no
// picture" the same way, so a missing avatar is not asked for again and again. Main thread
// only; nothing is written to disk.
class AvatarArtworkCache {
public:
    static constexpr int kCapacity = 96;

    static AvatarArtworkCache& shared();

    // The softened picture of `url`, or none. Starts the download on first use; later calls
    // share it. An empty URL gives none at once.
    QFuture<std::optional<QByteArray>> load(const QString& url);
    // The finished result; none when the URL gave no picture or has not finished.
    std::optional<QByteArray> peek(const QString& url) const;
    bool isResolved(const QString& url) const;
    // Forgets the URL (an account portrait changed); a download in flight no longer counts.
    void invalidate(const QString& url);

    void setDownloadLimits(AvatarDownloadLimits limits) { limits_ = limits; }
    // Forgets everything.
    void clear();
    qsizetype size() const { return order_.size(); }

private:
    AvatarArtworkCache() = default;

    struct Entry {
        QString url;
        QFuture<std::optional<QByteArray>> future;
        std::shared_ptr<const int> token; // identifies this load against a later one
    };

    static QCoro::Task<> run(QString url, std::shared_ptr<const int> token,
                             AvatarDownloadLimits limits,
                             platform::Completer<std::optional<QByteArray>> done);
    void finish(const QString& url, const std::shared_ptr<const int>& token,
                const std::optional<QByteArray>& result);

    QList<Entry> order_; // least recently used first
    QHash<QString, std::optional<QByteArray>> resolved_;
    AvatarDownloadLimits limits_;
};

} // namespace wrenlow::app
