#pragma once

#include "host/host_window.h"
#include "platform/engine/engine.h"

#include <QRgb>
#include <QString>
#include <QVariant>
#include <optional>

namespace wrenlow::host {

class Updater;
class WrenlowHost;

inline const QString kMainWindowChannel = QStringLiteral("wrenlowapp/main_window");
inline const QString kContextMenuChannel = QStringLiteral("wrenlowapp/context_menu");
inline const QString kUpdatesChannel = QStringLiteral("wrenlowapp/updates");
inline const QString kHtmlPreviewChannel = QStringLiteral("wrenlowapp/html_preview");

// The channels of the main window's engine, in this order: "wrenlowapp/main_window" (answered
// for `host`: "focus", "setBackingColor", "setUnreadCount"), "wrenlowapp/updates",
// "wrenlowapp/context_menu" (menus over `window`), "wrenlowapp/html_preview".
// Once `host` is gone "focus" is not implemented and "wrenlowapp/updates" answers "unavailable".
void registerMainWindowChannels(platform::Engine& engine, HostWindow* window, WrenlowHost* host);

// The channels of a window the app opens (a settings window): "wrenlowapp/updates" and
// "wrenlowapp/context_menu"; it gets neither the main-window nor the preview channel.
void registerSecondaryWindowChannels(platform::Engine& engine, HostWindow* window,
                                     Updater* updater);

// A 32-bit ARGB colour from a channel argument: an integer (or an integral real) that fits in
// 32 bits, unsigned or as a signed 32-bit value. Anything else gives nothing.
std::optional<QRgb> argbFromArgument(const QVariant& argument);

// An unread count from a channel argument: an integer or an integral real; negative counts
// are 0 and counts beyond the int range the largest int. Anything else gives nothing.
std::optional<int> unreadCountFromArgument(const QVariant& argument);

} // namespace wrenlow::host
