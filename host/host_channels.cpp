#include "host/host_channels.h"

#include "host/html_preview_renderer.h"
#include "host/updater.h"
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

MethodResult notImplemented(const MethodCall&) {
    return MethodResult::notImplemented();
}

void registerNotImplemented(platform::Engine& engine, const QString& name) {
    MethodChannel(engine.hostMessenger(), name)
        .setMethodCallHandler(MethodChannel::Handler(notImplemented));
}

MethodResult handleMainWindowCall(const QPointer<HostWindow>& window, const MethodCall& call) {
    if (call.method == QLatin1String("setBackingColor")) {
        const std::optional<QRgb> argb = argbFromArgument(call.arguments);
        if (!argb || !window) {
            return MethodResult::error(QStringLiteral("invalid_color"),
                                       QStringLiteral("Expected an ARGB color integer"));
        }
        window->setBackingColor(QColor::fromRgba(*argb));
        return MethodResult::success();
    }
    return MethodResult::notImplemented();
}

} // namespace

std::optional<QRgb> argbFromArgument(const QVariant& argument) {
    constexpr qint64 lowest = std::numeric_limits<qint32>::min();
    constexpr qint64 highest = std::numeric_limits<quint32>::max();
    qint64 value = 0;
    switch (argument.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        bool ok = false;
        value = argument.toLongLong(&ok);
        if (!ok) {
            return std::nullopt;
        }
        break;
    }
    case QMetaType::Double: {
        const double real = argument.toDouble();
        if (!std::isfinite(real) || std::floor(real) != real || real < double(lowest) ||
            real > double(highest)) {
            return std::nullopt;
        }
        value = qint64(real);
        break;
    }
    default:
        return std::nullopt;
    }
    if (value < lowest || value > highest) {
        return std::nullopt;
    }
    return QRgb(quint32(value & 0xffffffff));
}

void registerUpdatesChannel(platform::Engine& engine, Updater* updater) {
    MethodChannel(engine.hostMessenger(), kUpdatesChannel)
        .setMethodCallHandler(
            MethodChannel::AsyncHandler([updater = QPointer<Updater>(updater)](MethodCall call) {
                return Updater::handleUpdateMethod(updater, std::move(call));
            }));
}

void registerMainWindowChannels(platform::Engine& engine, HostWindow* window, Updater* updater) {
    MethodChannel(engine.hostMessenger(), kMainWindowChannel)
        .setMethodCallHandler(
            MethodChannel::Handler([window = QPointer<HostWindow>(window)](const MethodCall& call) {
                return handleMainWindowCall(window, call);
            }));
    registerUpdatesChannel(engine, updater);
    registerNotImplemented(engine, kContextMenuChannel);
    // The preview renderer lives with the main window.
    registerHtmlPreviewChannel(engine, window);
}

void registerSecondaryWindowChannels(platform::Engine& engine, Updater* updater) {
    registerUpdatesChannel(engine, updater);
    registerNotImplemented(engine, kContextMenuChannel);
}

} // namespace wrenlow::host
