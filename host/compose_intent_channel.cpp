#include "host/compose_intent_channel.h"

#include "platform/async/spawn.h"
#include "platform/engine/engine_errors.h"
#include "platform/engine/method_channel.h"
#include "platform/log.h"

#include <QCoroSignal>
#include <QTimer>

namespace wrenlow::host {

using platform::MethodCall;
using platform::MethodChannel;
using platform::MethodResult;

ComposeIntentChannel::ComposeIntentChannel(QObject* parent) : QObject(parent) {}

ComposeIntentChannel::~ComposeIntentChannel() {
    if (engine_) {
        MethodChannel(engine_->hostMessenger(), kName).clearMethodCallHandler();
    }
}

void ComposeIntentChannel::install(platform::Engine& engine) {
    engine_ = &engine;
    MethodChannel(engine.hostMessenger(), kName)
        .setMethodCallHandler(MethodChannel::AsyncHandler(
            [self = QPointer<ComposeIntentChannel>(this)](MethodCall call) {
                return handleCall(self, std::move(call));
            }));
    startDelivery();
}

void ComposeIntentChannel::submit(const QVariantMap& request) {
    pending_.append(request);
    startDelivery();
}

void ComposeIntentChannel::startDelivery() {
    if (!engine_ || delivering_ || pending_.isEmpty()) {
        return;
    }
    platform::spawn(deliver(this), QStringLiteral("compose request delivery"),
                    QStringLiteral("wrenlow: "));
}

QCoro::Task<MethodResult> ComposeIntentChannel::handleCall(QPointer<ComposeIntentChannel> self,
                                                           MethodCall call) {
    if (call.method != QLatin1String("initial")) {
        co_return MethodResult::notImplemented();
    }
    // A "compose" call may be on its way to the app right now; its answer decides whether
    // the app already has that request, so wait for it rather than hand it out twice.
    while (self && self->delivering_) {
        co_await qCoro(self.data(), &ComposeIntentChannel::deliveryFinished);
    }
    if (!self || self->pending_.isEmpty()) {
        co_return MethodResult::success();
    }
    const QVariantMap first = self->pending_.takeFirst();
    // The app listens now: the rest follow as "compose" calls, after this reply.
    QTimer::singleShot(0, self.data(), [self] {
        if (self) {
            self->startDelivery();
        }
    });
    co_return MethodResult::success(first);
}

QCoro::Task<> ComposeIntentChannel::deliver(QPointer<ComposeIntentChannel> self) {
    if (!self || self->delivering_) {
        co_return;
    }
    self->delivering_ = true;
    while (self && self->engine_ && !self->pending_.isEmpty()) {
        const MethodChannel channel(self->engine_->hostMessenger(), kName);
        const QVariantMap request = self->pending_.first();
        bool taken = true;
        try {
            co_await channel.invokeMethod(QStringLiteral("compose"), request);
        } catch (const platform::MissingPluginException&) {
            taken = false; // nobody listens yet: keep it for "initial"
        } catch (...) {
            // The app received it and failed on it; sending it again would fail again.
            platform::logLine(QStringLiteral("wrenlow: compose request failed in the app: ") +
                              errorText(std::current_exception()));
        }
        if (!self) {
            co_return;
        }
        if (!taken) {
            break;
        }
        self->pending_.removeFirst();
    }
    if (self) {
        self->delivering_ = false;
        Q_EMIT self->deliveryFinished();
    }
}

} // namespace wrenlow::host
