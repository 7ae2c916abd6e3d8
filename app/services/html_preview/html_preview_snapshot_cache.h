#pragma once

#include "mail/mime/mime_message.h"
#include "platform/async/completer.h"
#include "platform/engine/binary_messenger.h"

#include <QByteArray>
#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

namespace wrenlow::app {

// Pictures of designed HTML mail for conversation bubbles. A picture is rendered by the native
// host over "wrenlowapp/html_preview" and kept in memory (never on disk), at most 48 of them
// and 24 MiB, least recently used out first. Equal requests share one render; a failed render
// is not kept, so a later request tries again.
class HtmlPreviewSnapshotCache : public QObject {
    Q_OBJECT

public:
    using Picture = std::optional<QByteArray>; // PNG bytes, or none
    static constexpr int kEntryLimit = 48;
    static constexpr qint64 kByteLimit = 25'165'824;
    static constexpr double kPreviewWidth = 380;
    static constexpr char kChannel[] = "wrenlowapp/html_preview";

    // The process-wide cache.
    static HtmlPreviewSnapshotCache& instance();

    explicit HtmlPreviewSnapshotCache(QObject* parent = nullptr);
    ~HtmlPreviewSnapshotCache() override;

    // The app's end of the main window's engine. Without one (or without a native handler)
    // every render completes with none.
    void setMessenger(platform::BinaryMessenger* messenger);
    platform::BinaryMessenger* messenger() const { return messenger_; }

    // The picture of the message at the preview width and the given height with these
    // corners. A kept picture completes at once (and becomes the most recently used); none
    // for a message without a non-blank HTML part. Errors other than the native side's
    // refusals reach the caller.
    QFuture<Picture> snapshot(const mail::MessagePtr& message, const QString& corners,
                              double height);
    // The kept picture of a key, without changing the order.
    Picture peek(const QString& key) const;

    // Kept keys, least recently used first.
    const QStringList& keys() const { return order_; }
    qint64 totalBytes() const { return totalBytes_; }
    int inFlight() const { return int(inFlight_.size()); }
    // How many renders were asked of the native side.
    int renderCount() const { return renders_; }

private:
    static QCoro::Task<> render(QPointer<HtmlPreviewSnapshotCache> self, QString key,
                                QString document, int width, int height,
                                QPointer<platform::BinaryMessenger> messenger,
                                platform::Completer<Picture> done);
    void keep(const QString& key, const QByteArray& png);

    QPointer<platform::BinaryMessenger> messenger_;
    QHash<QString, QByteArray> images_;
    QStringList order_; // least recently used first
    QHash<QString, QFuture<Picture>> inFlight_;
    qint64 totalBytes_ = 0;
    int renders_ = 0;
};

} // namespace wrenlow::app
