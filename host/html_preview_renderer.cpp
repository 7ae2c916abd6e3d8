/*
 * Turns an HTML e-mail document into a PNG picture for a method channel call, rendered on one
 * hidden web page. A call enters through handle (or the coroutine wrappers), is checked and
 * queued, and startNextIfNeeded takes one request at a time: it publishes the HTML through the
 * scheme handler, sizes the hidden view and starts the load and the time limit. Loading signals
 * lead to scheduleCapture, which after a delay spawns capture; capture grabs pictures until two
 * agree and replies with PNG bytes. finish ends each render: it withdraws the document, replies
 * and starts the next request. Each request carries a serial, and every late callback or coroutine
 * checks it, so work left over from an ended request does nothing.
 */
#include "host/html_preview_renderer.h"

#include "app/ui/html_view/email_document_scheme.h"
#include "platform/async/completer.h"
#include "platform/async/spawn.h"
#include "platform/engine/method_channel.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <cmath>

namespace wrenlow::host {

using platform::MethodCall;
using platform::MethodResult;

// The hidden page: it stays on the document it was given. Main-frame navigations anywhere
// else (a meta refresh, a script changing location) are cancelled; sub-frames are left to the
// document's content policy, which forbids them. It never opens windows.
class HtmlPreviewPage : public QWebEnginePage {
public:
    HtmlPreviewPage(QWebEngineProfile* profile, QObject* parent)
        : QWebEnginePage(profile, parent) {}

    // The one URL the main frame may show; startNextIfNeeded sets it and finish clears it. While
    // it is empty, every main-frame navigation that has a scheme is refused.
    QUrl document;

protected:
    // Fragments are ignored in the comparison, so "doc#part" against document "doc" is accepted
    // and in-page anchors still work. Sub-frames and scheme-less URLs pass here.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        if (!isMainFrame || url.scheme().isEmpty()) {
            return true;
        }
        return !document.isEmpty() && url.adjusted(QUrl::RemoveFragment) == document;
    }
    // Returning no page means any window a script or link asks for is never created.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                  const QString&) override {}
};

namespace {

MethodResult error(const char* code, const char* message, QVariant details = {}) {
    return MethodResult::error(QString::fromLatin1(code), QString::fromLatin1(message),
                               std::move(details));
}

// A whole number of logical pixels within [low, high], from an integer or a finite real.
std::optional<double> dimension(const QVariant& value, int low, int high) {
    // Only numeric variants count: a string such as "300" or a bool is refused even though it
    // would convert. The bounds are inclusive, so a width of 64 passes and 63 fails. A real such
    // as 300.5 is kept as it is.
    double number = 0;
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        number = value.toDouble();
        break;
    default:
        return std::nullopt;
    }
    // isfinite rejects NaN and infinities, which would otherwise slip past the range comparisons.
    if (!std::isfinite(number) || number < low || number > high) {
        return std::nullopt;
    }
    return number;
}

void configure(QWebEngineSettings* settings) {
    using S = QWebEngineSettings;
    // The document's own fit script scales wide layouts; nothing else may reach the user.
    settings->setAttribute(S::JavascriptEnabled, true);
    settings->setAttribute(S::JavascriptCanOpenWindows, false);
    settings->setAttribute(S::JavascriptCanAccessClipboard, false);
    settings->setAttribute(S::JavascriptCanPaste, false);
    settings->setAttribute(S::PlaybackRequiresUserGesture, true);
    settings->setAttribute(S::LocalStorageEnabled, false);
    // Preview documents carry the open image policy (the document decides what loads).
    settings->setAttribute(S::LocalContentCanAccessRemoteUrls, true);
    settings->setAttribute(S::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(S::HyperlinkAuditingEnabled, false);
    settings->setAttribute(S::ErrorPageEnabled, false);
    settings->setAttribute(S::PluginsEnabled, false);
    settings->setAttribute(S::FullScreenSupportEnabled, false);
    settings->setAttribute(S::ScreenCaptureEnabled, false);
    settings->setAttribute(S::AutoLoadIconsForPage, false);
    settings->setAttribute(S::TouchIconsEnabled, false);
    settings->setAttribute(S::FocusOnNavigationEnabled, false);
    settings->setAttribute(S::AllowWindowActivationFromJavaScript, false);
    settings->setAttribute(S::DnsPrefetchEnabled, false);
    settings->setAttribute(S::PdfViewerEnabled, false);
    // Hidden scroll bars keep them out of the grabbed picture.
    settings->setAttribute(S::ShowScrollBars, false);
}

} // namespace

HtmlPreviewSnapshotRenderer::HtmlPreviewSnapshotRenderer(QObject* parent)
    : HtmlPreviewSnapshotRenderer(Options{}, parent) {}

// The single-shot timer is restarted for every request; onTimeout ends whichever request is
// current when it fires.
HtmlPreviewSnapshotRenderer::HtmlPreviewSnapshotRenderer(Options options, QObject* parent)
    : QObject(parent), options_(options) {
    timeout_.setSingleShot(true);
    // A coarse timer may fire up to 5 % early: a document gets its whole time limit.
    timeout_.setTimerType(Qt::PreciseTimer);
    connect(&timeout_, &QTimer::timeout, this, &HtmlPreviewSnapshotRenderer::onTimeout);
}

// The current request and every queued one get an error reply here, so no caller is left waiting.
HtmlPreviewSnapshotRenderer::~HtmlPreviewSnapshotRenderer() {
    timeout_.stop();
    // Whoever still waits hears that the renderer is gone.
    if (current_ && current_->result) {
        current_->result(error("snapshot_process_terminated", "HTML preview renderer stopped"));
    }
    for (auto& request : queue_) {
        if (request->result) {
            request->result(error("snapshot_process_terminated", "HTML preview renderer stopped"));
        }
    }
    queue_.clear();
    current_.reset();
    // The page must go before its profile.
    delete view_;
    view_ = nullptr;
    // The scheme handler is a child of the profile and goes with it.
    delete profile_;
}

MethodResult HtmlPreviewSnapshotRenderer::invalidArguments() {
    return error("invalid_arguments", "Invalid HTML preview snapshot request");
}

void HtmlPreviewSnapshotRenderer::handle(const MethodCall& call,
                                         std::function<void(MethodResult)> reply) {
    // Each refusal below replies before returning, so `reply` is never dropped.
    if (call.method != QLatin1String("snapshot") ||
        call.arguments.metaType().id() != QMetaType::QVariantMap) {
        reply(invalidArguments());
        return;
    }
    const QVariantMap arguments = call.arguments.toMap();
    const QVariant html = arguments.value(QStringLiteral("html"));
    const std::optional<double> width =
        dimension(arguments.value(QStringLiteral("width")), kMinWidth, kMaxWidth);
    const std::optional<double> height =
        dimension(arguments.value(QStringLiteral("height")), kMinHeight, kMaxHeight);
    if (html.metaType().id() != QMetaType::QString || !width || !height) {
        reply(invalidArguments());
        return;
    }
    QString text = html.toString();
    // The limit is in UTF-8 bytes, not characters: a character encoded in three bytes counts as
    // three.
    if (text.isEmpty() || text.toUtf8().size() > kMaxHtmlBytes) {
        reply(invalidArguments());
        return;
    }
    // Only waiting requests count, so with one rendering up to 65 can be accepted: the 65th
    // waiting one is refused.
    if (int(queue_.size()) >= kQueueLimit) {
        reply(error("snapshot_queue_full", "HTML preview renderer is busy"));
        return;
    }
    auto request = std::make_unique<HtmlPreviewSnapshotRequest>();
    request->html = std::move(text);
    request->size = QSizeF(*width, *height);
    request->result = std::move(reply);
    // Serials start at 1, so the default 0 of an unfilled request never matches a real one.
    request->serial = nextSerial_++;
    queue_.push_back(std::move(request));
    // When nothing renders, the new request starts at once, inside this call.
    startNextIfNeeded();
}

QCoro::Task<MethodResult> HtmlPreviewSnapshotRenderer::handleCall(MethodCall call) {
    // A QPointer rather than this, so the coroutine can tell if the renderer is destroyed while it
    // waits.
    return handleWeak(QPointer(this), std::move(call));
}

QCoro::Task<MethodResult>
HtmlPreviewSnapshotRenderer::handleWeak(QPointer<HtmlPreviewSnapshotRenderer> renderer,
                                        MethodCall call) {
    if (!renderer) {
        // A gone renderer answers as if the call were invalid.
        co_return invalidArguments();
    }
    platform::Completer<MethodResult> done;
    // The completer turns the callback reply into the value this coroutine awaits.
    renderer->handle(call,
                     [done](MethodResult result) mutable { done.complete(std::move(result)); });
    co_return co_await done.future();
}

// Built lazily with the first request and then reused for every later one.
void HtmlPreviewSnapshotRenderer::ensureView() {
    if (view_) {
        return;
    }
    // Off the record (no storage name): no cookies, cache or storage survive, and nothing is
    // shared with the message view's pages.
    profile_ = new QWebEngineProfile();
    profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile_->setSpellCheckEnabled(false);
    configure(profile_->settings());
    documents_ = new app::EmailDocumentSchemeHandler(profile_);
    profile_->installUrlSchemeHandler(app::EmailDocumentSchemeHandler::kScheme, documents_);

    view_ = new QWebEngineView();
    // The view is shown but kept off screen and unfocused, so it lays out and paints without
    // reaching the user.
    view_->setAttribute(Qt::WA_DontShowOnScreen);
    view_->setAttribute(Qt::WA_ShowWithoutActivating);
    view_->setFocusPolicy(Qt::NoFocus);
    page_ = new HtmlPreviewPage(profile_, view_);
    page_->setBackgroundColor(Qt::white);
    view_->setPage(page_);
    // A placeholder size until each request sets its own.
    view_->resize(1, 1);
    view_->show();
    connect(page_, &QWebEnginePage::loadingChanged, this,
            &HtmlPreviewSnapshotRenderer::onLoadingChanged);
    connect(page_, &QWebEnginePage::renderProcessTerminated, this,
            &HtmlPreviewSnapshotRenderer::onProcessTerminated);
}

void HtmlPreviewSnapshotRenderer::startNextIfNeeded() {
    // One render at a time: a running request, or an empty queue, leaves things as they are.
    if (current_ || queue_.empty()) {
        return;
    }
    ensureView();
    current_ = std::move(queue_.front());
    queue_.pop_front();
    // The handler is held through a QPointer; if it is gone the request fails at once, and finish
    // moves on to the next one.
    if (!documents_) {
        finish(current_->serial, error("snapshot_load_failed", "HTML preview could not load"));
        return;
    }
    // The HTML is served under a URL of its own and then cleared from the request, so only the
    // handler keeps it.
    current_->url = documents_->publish(current_->html.toUtf8());
    current_->html.clear();
    page_->document = current_->url;

    // Twice the logical size in device pixels; the zoom keeps the page's CSS viewport at the
    // logical size whatever the screen's own pixel ratio is.
    const qreal ratio = view_->devicePixelRatioF() > 0 ? view_->devicePixelRatioF() : 1.0;
    // Example: size 300×200 on a screen with ratio 1.5 gives device 600×400, a view of 400×267
    // (266.67 rounded), and zoom 1.333, so the CSS viewport is 400/1.333 = 300 by about 200.
    const QSize device(qRound(current_->size.width() * 2), qRound(current_->size.height() * 2));
    view_->resize(qMax(1, qRound(device.width() / ratio)),
                  qMax(1, qRound(device.height() / ratio)));
    page_->setZoomFactor(2.0 / ratio);
    // The timer starts before the load, so the limit covers loading, settling and capture
    // together.
    timeout_.start(options_.timeLimit);
    page_->load(current_->url);
    page_->setZoomFactor(2.0 / ratio);
}

void HtmlPreviewSnapshotRenderer::finish(quint64 serial, MethodResult value) {
    // Calls for a request that already ended (a timeout raced a capture) are ignored.
    if (!isCurrent(serial)) {
        return;
    }
    timeout_.stop();
    // The request is moved out before the reply, so isCurrent is false for it from here on and a
    // reply callback that queues more work does not see it as running.
    std::unique_ptr<HtmlPreviewSnapshotRequest> done = std::move(current_);
    if (documents_) {
        documents_->withdraw(done->url);
    }
    if (page_) {
        page_->document = QUrl();
    }
    if (done->result) {
        done->result(std::move(value));
    }
    // Chains to the next queued request, so the queue drains one render after another.
    startNextIfNeeded();
}

void HtmlPreviewSnapshotRenderer::onLoadingChanged(const QWebEngineLoadingInfo& info) {
    if (!current_) {
        return;
    }
    const quint64 serial = current_->serial;
    // Signals about other URLs come from navigations the page refused.
    if (info.url().adjusted(QUrl::RemoveFragment) != current_->url) {
        // The document tried to go elsewhere and the page refused. Chromium then reports the
        // document's own load as aborted although it stays on screen; wait for it instead.
        if (info.status() == QWebEngineLoadingInfo::LoadStoppedStatus ||
            info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
            // Polling readyState replaces the load signal that will not come; the time limit still
            // bounds it.
            platform::spawn(awaitDocument(QPointer(this), serial),
                            QStringLiteral("HTML preview load"), QStringLiteral("wrenlow: "));
        }
        return;
    }
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        // Start and other statuses are ignored; only success leads to a picture.
        scheduleCapture(serial);
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        finish(serial,
               error("snapshot_load_failed", "HTML preview could not load",
                     info.errorString().isEmpty() ? QVariant() : QVariant(info.errorString())));
        break;
    default:
        break;
    }
}

void HtmlPreviewSnapshotRenderer::scheduleCapture(quint64 serial) {
    // Both a successful load and awaitDocument may get here; the flag keeps it to one capture per
    // request.
    if (!isCurrent(serial) || current_->captureScheduled) {
        return;
    }
    current_->captureScheduled = true;
    QTimer::singleShot(options_.settleDelay, this, [self = QPointer(this), serial] {
        // Rechecked after the delay: the renderer may be gone or the request may have timed out
        // meanwhile.
        if (self && self->isCurrent(serial)) {
            platform::spawn(capture(self, serial), QStringLiteral("HTML preview capture"),
                            QStringLiteral("wrenlow: "));
        }
    });
}

QCoro::Task<> HtmlPreviewSnapshotRenderer::awaitDocument(QPointer<HtmlPreviewSnapshotRenderer> self,
                                                         quint64 serial) {
    // Within the request's own time limit, which ends the wait from outside.
    while (self && self->isCurrent(serial) && !self->current_->captureScheduled) {
        platform::Completer<QString> state;
        self->page_->runJavaScript(
            QStringLiteral("document.readyState"),
            [state](const QVariant& value) mutable { state.complete(value.toString()); });
        const QString readyState = co_await state.future();
        // The renderer or the request may have ended during the script call.
        if (!self || !self->isCurrent(serial)) {
            co_return;
        }
        if (readyState == QLatin1String("complete") &&
            self->page_->url().adjusted(QUrl::RemoveFragment) == self->current_->url) {
            self->scheduleCapture(serial);
            co_return;
        }
        // Polls every 50 ms until the document reports complete on its own URL.
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(50);
        co_await pause;
    }
}

void HtmlPreviewSnapshotRenderer::onProcessTerminated() {
    // A crashed render process fails only the current request; finish then starts the next one.
    if (current_) {
        finish(current_->serial,
               error("snapshot_process_terminated", "HTML preview renderer stopped"));
    }
}

void HtmlPreviewSnapshotRenderer::onTimeout() {
    if (!current_) {
        return;
    }
    const quint64 serial = current_->serial;
    if (page_) {
        // Stopping the load first keeps it from raising further loading signals for a request that
        // is about to end.
        page_->triggerAction(QWebEnginePage::Stop);
    }
    finish(serial, error("snapshot_timeout", "HTML preview rendering timed out"));
}

QImage HtmlPreviewSnapshotRenderer::grabCurrent() const {
    if (!view_ || !current_) {
        return {};
    }
    const QSize device(qRound(current_->size.width() * 2), qRound(current_->size.height() * 2));
    // The grab follows the view's logical size times its pixel ratio; rounding can make that
    // differ slightly from the device size, hence the rescale.
    QImage image = view_->grab(view_->rect()).toImage();
    if (image.isNull()) {
        return {};
    }
    image.setDevicePixelRatio(1.0);
    // Example: a 400×267 view at ratio 1.5 may give 600×401, which is scaled to exactly 600×400.
    if (image.size() != device) {
        image = image.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // A fixed format makes two grabs directly comparable with == in capture.
    return image.convertToFormat(QImage::Format_RGB32);
}

QCoro::Task<> HtmlPreviewSnapshotRenderer::capture(QPointer<HtmlPreviewSnapshotRenderer> self,
                                                   quint64 serial) {
    // One script round trip first: a picture taken right after the load can still show the
    // previous document.
    platform::Completer<bool> roundTrip;
    self->page_->runJavaScript(QStringLiteral("1"),
                               [roundTrip](const QVariant&) mutable { roundTrip.complete(true); });
    co_await roundTrip.future();
    // Everything after each await checks the serial again, because a timeout or a crash may have
    // ended the request.
    if (!self || !self->isCurrent(serial)) {
        co_return;
    }
    // The page paints progressively; wait until two pictures in a row agree, or take the last
    // one once that takes too long (an animation never settles).
    QImage previous = self->grabCurrent();
    // The deadline starts after the first grab; with the defaults of 40 ms and 600 ms this allows
    // roughly fifteen more grabs.
    const QDeadlineTimer settle(self->options_.stableLimit);
    while (!previous.isNull() && !settle.hasExpired()) {
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(self->options_.stableInterval);
        co_await pause;
        if (!self || !self->isCurrent(serial)) {
            co_return;
        }
        QImage next = self->grabCurrent();
        const bool same = next == previous;
        previous = std::move(next);
        // A failed grab ends the loop and is reported below; two equal grabs end it with a settled
        // picture.
        if (same || previous.isNull()) {
            break;
        }
    }
    if (previous.isNull()) {
        self->finish(serial, error("snapshot_failed", "HTML preview could not be captured"));
        co_return;
    }
    QByteArray png;
    QBuffer buffer(&png);
    // Encoding goes to memory; an empty result is treated as a failure too.
    if (!buffer.open(QIODevice::WriteOnly) || !previous.save(&buffer, "PNG") || png.isEmpty()) {
        self->finish(serial, error("snapshot_failed", "HTML preview could not be captured"));
        co_return;
    }
    self->finish(serial, MethodResult::success(png));
}

HtmlPreviewSnapshotRenderer* registerHtmlPreviewChannel(platform::Engine& engine, QObject* owner) {
    // Without an owner, the engine becomes the renderer's parent, so the renderer always has one.
    auto* renderer = new HtmlPreviewSnapshotRenderer(owner ? owner : &engine);
    platform::MethodChannel(engine.hostMessenger(), QStringLiteral("wrenlowapp/html_preview"))
        .setMethodCallHandler(platform::MethodChannel::AsyncHandler(
            [weak = QPointer<HtmlPreviewSnapshotRenderer>(renderer)](
                MethodCall call) -> QCoro::Task<MethodResult> {
                return HtmlPreviewSnapshotRenderer::handleWeak(weak, std::move(call));
            }));
    return renderer;
}

} // namespace wrenlow::host
