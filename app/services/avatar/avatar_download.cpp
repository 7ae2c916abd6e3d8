/*
 * Fetches avatar bytes from the network or from disk and hands them to softenAvatarArtwork on the
 * worker. downloadAvatarArtwork uses fetchRemote for URLs with a real scheme and readLocal
 * otherwise, rejects empty or oversized data, and logs any exception before giving none.
 * fetchRemote enforces the byte limit while data arrives and the time limit by aborting the reply.
 */
#include "app/services/avatar/avatar_download.h"

#include "app/services/avatar/avatar_artwork.h"
#include "platform/log.h"
#include "platform/worker.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace wrenlow::app {

namespace {

QCoro::Task<std::optional<QByteArray>> fetchRemote(QUrl url, AvatarDownloadLimits limits) {
    QNetworkRequest request(url);
    // Follows redirects, but not from HTTPS to plain HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QPointer<QNetworkReply> reply = avatarNetwork()->get(request);
    const qint64 maxBytes = limits.maxBytes;
    // Stop early instead of downloading a large file only to throw it away.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, maxBytes](qint64 received, qint64 total) {
                         // total is the announced size, or -1 when unknown, so a large announced
                         // size aborts the reply before the body arrives.
                         if (received > maxBytes || total > maxBytes) {
                             reply->abort();
                         }
                     });
    // The reply is the context object, so the timer does nothing once the reply is gone.
    QTimer::singleShot(limits.timeLimit, reply, [reply] { reply->abort(); });
    co_await qCoro(reply.data()).waitForFinished();
    // The QPointer is null when the reply was destroyed while waiting.
    if (!reply) {
        co_return std::nullopt;
    }
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        co_return std::nullopt;
    }
    co_return reply->readAll();
}

std::optional<QByteArray> readLocal(const QString& url, qint64 maxBytes) {
    const QUrl parsed(url);
    const QString path = parsed.isLocalFile() ? parsed.toLocalFile() : url;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // One byte more than allowed tells a too-large file apart.
    return file.read(maxBytes + 1);
}

} // namespace

QNetworkAccessManager* avatarNetwork() {
    // Created again if the previous manager was destroyed; the application object owns it.
    static QPointer<QNetworkAccessManager> network;
    if (!network) {
        network = new QNetworkAccessManager(QCoreApplication::instance());
    }
    return network;
}

QCoro::Task<std::optional<QByteArray>> downloadAvatarArtwork(QString url,
                                                             AvatarDownloadLimits limits) {
    std::optional<QByteArray> bytes;
    try {
        const QUrl parsed(url);
        if (parsed.isValid() && !parsed.scheme().isEmpty() &&
            parsed.scheme() != QLatin1String("file") && parsed.scheme().size() > 1) {
            bytes = co_await fetchRemote(parsed, limits);
        } else {
            bytes = co_await platform::runInWorker(readLocal, url, limits.maxBytes);
        }
        if (!bytes || bytes->isEmpty() || bytes->size() > limits.maxBytes) {
            co_return std::nullopt;
        }
        co_return co_await platform::runInWorker(softenAvatarArtwork, std::move(*bytes));
    } catch (const std::exception& error) {
        platform::logLine(QStringLiteral("olvane: avatar download failed: ") +
                          QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

} // namespace wrenlow::app
