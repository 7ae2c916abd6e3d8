/*
 * Wraps a window's content in a zero-margin layout, adds a BackInput that dispatches with the
 * region's fallback, and answers the engine's window method channel. attachEngine records the
 * region in the process-wide channelOwners map and installs a handler that captures a QPointer, so
 * a call arriving after the region is gone answers notImplemented. detachEngine clears the channel
 * only if this region still owns it, so a newer region of the same engine keeps its handler.
 * showEvent attaches to the widget's engine only while no engine is set.
 */
#include "app/ui/back_navigation/app_back_region.h"

#include "app/main/app_root.h"
#include "app/ui/back_navigation/back_input.h"
#include "platform/engine/engine.h"
#include "platform/engine/method_channel.h"

#include <QHash>
#include <QVBoxLayout>

namespace wrenlow::app {

namespace {

// The region whose handler is installed on each engine's channel. A rebuilt window makes its new
// region before the old one goes; the old one must then leave the handler alone.
QHash<const platform::Engine*, QPointer<AppBackRegion>>& channelOwners() {
    static QHash<const platform::Engine*, QPointer<AppBackRegion>> owners;
    return owners;
}

} // namespace

AppBackRegion::AppBackRegion(QWidget* child, AppBackDispatcher::Handler fallback,
                             AppBackDispatcher& dispatcher, QWidget* parent)
    : QWidget(parent), child_(child), fallback_(std::move(fallback)), dispatcher_(dispatcher) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child_) {
        layout->addWidget(child_);
    }
    // The BackInput's QObject parent is the region, so it goes when the region does.
    new BackInput(this, [this] { dispatcher_.press(fallback_); });
}

AppBackRegion::~AppBackRegion() {
    detachEngine();
}

void AppBackRegion::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!engine_) {
        if (platform::Engine* engine = engineOf(this)) {
            attachEngine(engine);
        }
    }
}

void AppBackRegion::attachEngine(platform::Engine* engine) {
    // Attaching the same engine again does nothing; a different one, or null, first releases the
    // old channel.
    if (engine == engine_) {
        return;
    }
    detachEngine();
    engine_ = engine;
    if (!engine) {
        return;
    }
    // Inserting overwrites an older region's entry for this engine, so that region's later detach
    // leaves this handler installed.
    channelOwners().insert(engine, this);
    platform::MethodChannel(engine->appMessenger(), QString::fromLatin1(channelName))
        .setMethodCallHandler(platform::MethodChannel::AsyncHandler(
            [region = QPointer<AppBackRegion>(this)](platform::MethodCall call) {
                return handleCall(region, std::move(call));
            }));
}

void AppBackRegion::detachEngine() {
    if (!engine_) {
        return;
    }
    auto& owners = channelOwners();
    if (owners.value(engine_) == this) {
        owners.remove(engine_);
        platform::MethodChannel(engine_->appMessenger(), QString::fromLatin1(channelName))
            .clearMethodCallHandler();
    }
    engine_.clear();
}

QCoro::Task<bool> AppBackRegion::dispatchBack() {
    return dispatcher_.dispatch(fallback_);
}

// Static and given a QPointer, so the coroutine checks that the region still exists before it
// touches it.
QCoro::Task<platform::MethodResult> AppBackRegion::handleCall(QPointer<AppBackRegion> region,
                                                              platform::MethodCall call) {
    if (!region) {
        co_return platform::MethodResult::notImplemented();
    }
    // Every method but "back" goes to otherMethods_ first; no handler or a nullopt answer gives
    // notImplemented.
    if (call.method != QLatin1String("back")) {
        if (region->otherMethods_) {
            if (std::optional<platform::MethodResult> result = region->otherMethods_(call)) {
                co_return *result;
            }
        }
        co_return platform::MethodResult::notImplemented();
    }
    // The dispatch's answer (true if some handler or the fallback took the press) becomes the
    // method's success value.
    const bool handled = co_await region->dispatchBack();
    co_return platform::MethodResult::success(handled);
}

} // namespace wrenlow::app
