/*
 * Turns a mail message into a PNG preview by asking the native host to render its HTML, then keeps
 * the result in an in-memory cache evicted least recently used first. snapshot answers from
 * images_ when it can; otherwise it joins a render already in inFlight_ for the same key, and
 * failing that it starts render as a detached coroutine. render sends the document over a method
 * channel, removes the key from inFlight_, and passes a non-empty picture to keep. keep evicts the
 * oldest entries until both limits hold. order_ mirrors the keys of images_ from least to most
 * recently used, and totalBytes_ sums their sizes.
 */
#include "app/services/html_preview/html_preview_snapshot_cache.h"

#include "app/models/thread/conversation_text.h"
#include "app/services/html_preview/html_preview_snapshot_key.h"
#include "app/services/html_view/email_document.h"
#include "platform/async/spawn.h"
#include "platform/engine/engine_errors.h"
#include "platform/engine/method_channel.h"

#include <QCoroFuture>
#include <QVariantMap>

namespace wrenlow::app {

HtmlPreviewSnapshotCache& HtmlPreviewSnapshotCache::instance() {
    // Allocated with new and never deleted here, so static destruction at exit does not tear the
    // instance down.
    static HtmlPreviewSnapshotCache* cache = new HtmlPreviewSnapshotCache();
    return *cache;
}

HtmlPreviewSnapshotCache::HtmlPreviewSnapshotCache(QObject* parent) : QObject(parent) {}

HtmlPreviewSnapshotCache::~HtmlPreviewSnapshotCache() = default;

void HtmlPreviewSnapshotCache::setMessenger(platform::BinaryMessenger* messenger) {
    messenger_ = messenger;
}

HtmlPreviewSnapshotCache::Picture HtmlPreviewSnapshotCache::peek(const QString& key) const {
    const auto found = images_.constFind(key);
    // A hit here leaves order_ untouched, unlike a hit in snapshot.
    return found == images_.cend() ? Picture() : Picture(*found);
}

QFuture<HtmlPreviewSnapshotCache::Picture>
HtmlPreviewSnapshotCache::snapshot(const mail::MessagePtr& message, const QString& corners,
                                   double height) {
    platform::Completer<Picture> done;
    if (!message) {
        done.complete(Picture());
        return done.future();
    }
    const std::optional<QString> html = decodeHtmlTextSafely(*message);
    // A message with no decodable HTML, or with only whitespace, yields none without rendering or
    // caching anything.
    if (!html || html->trimmed().isEmpty()) {
        done.complete(Picture());
        return done.future();
    }
    // kPreviewWidth is 380, already inside 64..1200, so the width stays 380. The height is
    // clamped, so for example 900 becomes 800.
    const int width = normalizedPreviewWidth(kPreviewWidth);
    const int h = normalizedPreviewHeight(height);
    const QString key = htmlPreviewSnapshotKey(*message, corners, h, width);
    if (const auto kept = images_.constFind(key); kept != images_.cend()) {
        // Moving the key to the end of order_ marks it most recently used, so eviction reaches it
        // last. removeOne scans at most 48 keys.
        order_.removeOne(key);
        order_.append(key);
        done.complete(Picture(*kept));
        return done.future();
    }
    if (const auto running = inFlight_.constFind(key); running != inFlight_.cend()) {
        // A second caller gets the same future, so one native render serves both requests.
        return *running;
    }
    EmailDocumentOptions options;
    options.previewFade = true;
    options.borderRadius = corners;
    QString document = buildEmailDocument(*message, options);
    // Registered before spawning, so a repeat request that arrives while render is suspended finds
    // it here.
    inFlight_.insert(key, done.future());
    ++renders_;
    // render receives QPointer copies of this and of the messenger, so it can outlive either
    // object without touching freed memory.
    platform::spawn(render(QPointer(this), key, std::move(document), width, h, messenger_, done),
                    QStringLiteral("HTML preview render"));
    return done.future();
}

QCoro::Task<> HtmlPreviewSnapshotCache::render(QPointer<HtmlPreviewSnapshotCache> self, QString key,
                                               QString document, int width, int height,
                                               QPointer<platform::BinaryMessenger> messenger,
                                               platform::Completer<Picture> done) {
    Picture picture;
    std::exception_ptr failure;
    if (messenger) {
        try {
            QVariantMap arguments;
            arguments.insert(QStringLiteral("html"), document);
            arguments.insert(QStringLiteral("width"), width);
            arguments.insert(QStringLiteral("height"), height);
            // The HTML is now held in arguments; clearing the local copy drops this reference
            // before the await.
            document.clear();
            const platform::MethodChannel channel(messenger, QString::fromLatin1(kChannel));
            const QVariant reply =
                co_await channel.invokeMethod(QStringLiteral("snapshot"), arguments);
            QByteArray bytes = reply.toByteArray();
            // An empty reply counts as no picture, so nothing is kept.
            if (!bytes.isEmpty()) {
                picture = std::move(bytes);
            }
        } catch (const platform::PlatformException&) {
            // Busy, timed out, failed: the card keeps its text summary.
        } catch (const platform::MissingPluginException&) {
        } catch (...) {
            // Any other exception is captured and delivered through the future after the cleanup
            // below, instead of escaping the coroutine.
            failure = std::current_exception();
        }
    }
    // Skipped if the cache has been destroyed; the waiter still receives its result below.
    if (self) {
        self->inFlight_.remove(key);
        // Only a successful render is kept. A failure leaves no entry, so the next snapshot call
        // renders again.
        if (picture) {
            self->keep(key, *picture);
        }
    }
    if (failure) {
        done.completeError(failure);
    } else {
        done.complete(std::move(picture));
    }
}

void HtmlPreviewSnapshotCache::keep(const QString& key, const QByteArray& png) {
    // When a key is replaced, its old size is subtracted and the key is dropped from order_ first,
    // so the entry is counted once and moves to the newest end.
    if (const auto old = images_.constFind(key); old != images_.cend()) {
        totalBytes_ -= old->size();
        order_.removeOne(key);
    }
    images_.insert(key, png);
    order_.append(key);
    totalBytes_ += png.size();
    // Evicts from the front of order_ until there are at most 48 entries and at most 25,165,824
    // bytes (24 × 1,048,576). A single picture larger than the byte limit evicts everything,
    // itself included.
    while (order_.size() > kEntryLimit || totalBytes_ > kByteLimit) {
        const QString oldest = order_.takeFirst();
        totalBytes_ -= images_.take(oldest).size();
    }
}

} // namespace wrenlow::app
