/*
 * Registers the host-side method channels of each engine and checks the numeric arguments that
 * arrive through the codec. Handlers capture their window, host and updater as QPointers, so a
 * later call finds null instead of a dangling pointer. The main-window handler answers such a call
 * with an error or not implemented. Argument checks go through integralNumber, which accepts
 * integer types and whole reals. Range rules are left to argbFromArgument and
 * unreadCountFromArgument.
 */
#include "host/host_channels.h"

#include "host/html_preview_renderer.h"
#include "host/native_context_menu.h"
#include "host/updater.h"
#include "host/wrenlow_host.h"
#include "platform/engine/method_channel.h"

#include <QColor>
#include <QPointer>
#include <cmath>
#include <limits>

namespace wrenlow::host {

namespace {

using platform::MethodCall;
using platform::MethodChannel;
using platform::MethodResult;

// An integer-valued number of the codec (int32, int64, or a real without a fraction).
std::optional<qint64> integralNumber(const QVariant& argument, double lowest, double highest) {
    // Integer types pass whatever their value; only a real is checked against lowest and highest,
    // so callers re-check the range afterwards.
    switch (argument.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        bool ok = false;
        const qint64 value = argument.toLongLong(&ok);
        if (!ok) {
            return std::nullopt;
        }
        return value;
    }
    case QMetaType::Double: {
        const double real = argument.toDouble();
        // The bounds keep qint64(real) defined; a real such as 3.5 or NaN gives nothing, while 4.0
        // gives 4.
        if (!std::isfinite(real) || std::floor(real) != real || real < lowest || real > highest) {
            return std::nullopt;
        }
        return qint64(real);
    }
    default:
        return std::nullopt;
    }
}

MethodResult handleMainWindowCall(const QPointer<HostWindow>& window,
                                  const QPointer<WrenlowHost>& host, const MethodCall& call) {
    if (call.method == QLatin1String("setBackingColor")) {
        const std::optional<QRgb> argb = argbFromArgument(call.arguments);
        // A colour call after the window is destroyed is answered as an invalid colour, not as not
        // implemented.
        if (!argb || !window) {
            return MethodResult::error(QStringLiteral("invalid_color"),
                                       QStringLiteral("Expected an ARGB color integer"));
        }
        window->setBackingColor(QColor::fromRgba(*argb));
        return MethodResult::success();
    }
    if (call.method == QLatin1String("setUnreadCount")) {
        const std::optional<int> count = unreadCountFromArgument(call.arguments);
        if (!count || !host) {
            return MethodResult::error(QStringLiteral("invalid_unread_count"),
                                       QStringLiteral("Expected a non-negative unread count"));
        }
        host->setUnreadCount(*count);
        return MethodResult::success();
    }
    if (call.method == QLatin1String("focus")) {
        if (!host) {
            return MethodResult::notImplemented();
        }
        host->focusMainWindow();
        return MethodResult::success();
    }
    return MethodResult::notImplemented();
}

void registerContextMenuChannel(platform::Engine& engine, HostWindow* window) {
    MethodChannel(engine.hostMessenger(), kContextMenuChannel)
        .setMethodCallHandler(
            MethodChannel::AsyncHandler([window = QPointer<QWidget>(window)](MethodCall call) {
                return handleContextMenuCall(window, std::move(call));
            }));
}

void registerUpdatesChannel(platform::Engine& engine, Updater* updater) {
    MethodChannel(engine.hostMessenger(), kUpdatesChannel)
        .setMethodCallHandler(
            MethodChannel::AsyncHandler([updater = QPointer<Updater>(updater)](MethodCall call) {
                return Updater::handleUpdateMethod(updater, std::move(call));
            }));
}

} // namespace

std::optional<QRgb> argbFromArgument(const QVariant& argument) {
    // The range spans both readings of 32 bits: -1 and 4294967295 both end up as 0xffffffff,
    // opaque white.
    constexpr qint64 lowest = std::numeric_limits<qint32>::min();
    constexpr qint64 highest = std::numeric_limits<quint32>::max();
    const std::optional<qint64> value = integralNumber(argument, double(lowest), double(highest));
    // This check matters for integer types, which integralNumber passes without bounds.
    if (!value || *value < lowest || *value > highest) {
        return std::nullopt;
    }
    return QRgb(quint32(*value & 0xffffffff));
}

std::optional<int> unreadCountFromArgument(const QVariant& argument) {
    // The ±1e18 bounds keep a real's conversion inside qint64; the result is then clamped, so
    // 7000000000 becomes 2147483647 and -3 becomes 0.
    const std::optional<qint64> value = integralNumber(argument, -1e18, 1e18);
    if (!value) {
        return std::nullopt;
    }
    return int(std::clamp<qint64>(*value, 0, std::numeric_limits<int>::max()));
}

void registerMainWindowChannels(platform::Engine& engine, HostWindow* window, WrenlowHost* host) {
    // A synchronous Handler suffices here, since every main-window call is answered before it
    // returns.
    MethodChannel(engine.hostMessenger(), kMainWindowChannel)
        .setMethodCallHandler(MethodChannel::Handler(
            [window = QPointer<HostWindow>(window), host = QPointer<WrenlowHost>(host)](
                const MethodCall& call) { return handleMainWindowCall(window, host, call); }));
    // Without a host the updates channel is still registered, with a null updater.
    registerUpdatesChannel(engine, host ? &host->updater() : nullptr);
    registerContextMenuChannel(engine, window);
    // The preview renderer lives with the main window.
    registerHtmlPreviewChannel(engine, window);
}

void registerSecondaryWindowChannels(platform::Engine& engine, HostWindow* window,
                                     Updater* updater) {
    registerUpdatesChannel(engine, updater);
    registerContextMenuChannel(engine, window);
}

} // namespace wrenlow::host
