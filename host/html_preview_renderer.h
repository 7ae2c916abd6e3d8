#pragma once

#include "platform/engine/engine.h"
#include "platform/engine/method_call.h"

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QWebEngineLoadingInfo;
class QWebEngineProfile;
class QWebEngineView;

namespace wrenlow::app {
class EmailDocumentSchemeHandler;
}

namespace wrenlow::host {

class HtmlPreviewPage;

// One accepted "snapshot" call: the document, the logical size of page and picture, and the
// channel reply (called exactly once).
struct HtmlPreviewSnapshotRequest {
    QString html;
    QSizeF size;
    std::function<void(platform::MethodResult)> result;
    quint64 serial = 0;
    QUrl url; // where the document is served while it renders
    bool captureScheduled = false;
};

// Pictures of e-mail documents for the app's conversation bubbles, on the channel
// "wrenlowapp/html_preview". One hidden web page renders one document at a time from a queue;
// each render has a time limit, and every way a render can fail answers with an error code so
// that the app falls back to its text summary. The picture is taken at twice the logical size
// and returned as PNG bytes.
class HtmlPreviewSnapshotRenderer : public QObject {
    Q_OBJECT

public:
    static constexpr int kQueueLimit = 64;
    static constexpr qsizetype kMaxHtmlBytes = 4 * 1024 * 1024;
    static constexpr int kMinWidth = 64;
    static constexpr int kMaxWidth = 1200;
    static constexpr int kMinHeight = 64;
    static constexpr int kMaxHeight = 800;

    struct Options {
        // From the start of the load to the reply.
        std::chrono::milliseconds timeLimit{5000};
        // After the page finished loading, before the first picture.
        std::chrono::milliseconds settleDelay{80};
        // Between two pictures while the page still changes (it renders progressively).
        std::chrono::milliseconds stableInterval{40};
        // How long to wait for two equal pictures before taking the last one.
        std::chrono::milliseconds stableLimit{600};
    };

    explicit HtmlPreviewSnapshotRenderer(QObject* parent = nullptr);
    HtmlPreviewSnapshotRenderer(Options options, QObject* parent);
    ~HtmlPreviewSnapshotRenderer() override;

    // Answers one channel call: validates it, queues it or refuses it. `reply` is called
    // exactly once, possibly before this returns.
    void handle(const platform::MethodCall& call,
                std::function<void(platform::MethodResult)> reply);
    // The same as a coroutine for the channel handler.
    QCoro::Task<platform::MethodResult> handleCall(platform::MethodCall call);
    // The channel's handler: refuses every call once the renderer is gone.
    static QCoro::Task<platform::MethodResult>
    handleWeak(QPointer<HtmlPreviewSnapshotRenderer> renderer, platform::MethodCall call);

    // Requests waiting (the one being rendered not counted).
    int waiting() const { return int(queue_.size()); }
    bool rendering() const { return current_ != nullptr; }
    // The hidden page (created with the first request).
    QWebEngineView* view() const { return view_; }

    // The channel's error replies.
    static platform::MethodResult invalidArguments();

private:
    void ensureView();
    void startNextIfNeeded();
    void finish(quint64 serial, platform::MethodResult value);
    void onLoadingChanged(const QWebEngineLoadingInfo& info);
    void onProcessTerminated();
    void onTimeout();
    void scheduleCapture(quint64 serial);
    static QCoro::Task<> awaitDocument(QPointer<HtmlPreviewSnapshotRenderer> self, quint64 serial);
    static QCoro::Task<> capture(QPointer<HtmlPreviewSnapshotRenderer> self, quint64 serial);
    bool isCurrent(quint64 serial) const { return current_ && current_->serial == serial; }
    QImage grabCurrent() const;

    Options options_;
    QWebEngineProfile* profile_ = nullptr;                // child
    QPointer<app::EmailDocumentSchemeHandler> documents_; // child of the profile
    QWebEngineView* view_ = nullptr;                      // child-less top level, owned here
    HtmlPreviewPage* page_ = nullptr;                     // child of the view
    std::deque<std::unique_ptr<HtmlPreviewSnapshotRequest>> queue_;
    std::unique_ptr<HtmlPreviewSnapshotRequest> current_;
    QTimer timeout_;
    quint64 nextSerial_ = 1;
};

// Installs the preview handler on the engine's "wrenlowapp/html_preview" channel, with a
// renderer owned by `owner` (the main window). The handler holds the renderer weakly; once it
// is gone every call is refused as invalid.
HtmlPreviewSnapshotRenderer* registerHtmlPreviewChannel(platform::Engine& engine, QObject* owner);

} // namespace wrenlow::host
