#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace wrenlow::app {

struct AvatarDownloadLimits {
    std::chrono::milliseconds timeLimit = std::chrono::seconds(6);
    qint64 maxBytes = 2 * 1024 * 1024;
};

// Fetches a picture (http(s) GET, or a local file for a file URL or a plain path) and softens
// it on the background worker. Every failure (status outside 2xx, time limit, too large,
// unreadable, not a picture) gives none; nothing throws.
QCoro::Task<std::optional<QByteArray>> downloadAvatarArtwork(QString url,
                                                             AvatarDownloadLimits limits = {});

// The network access used for avatar pictures, owned by the application object.
QNetworkAccessManager* avatarNetwork();

} // namespace wrenlow::app
