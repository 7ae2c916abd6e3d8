/*
 * Shows context menus by first offering them to the host over a method channel, falling back to
 * the in-app MenuPopup only when there is no engine or no plugin answers. Flat entries and tree
 * items are both turned into channel values for the host; for the fallback, trees are flattened
 * into one list with prefixed labels. A QPointer guards the context widget across the host call,
 * since the widget may be destroyed meanwhile.
 */
#include "app/ui/widgets/olvane_menu.h"

#include "app/main/app_root.h"
#include "app/ui/widgets/menu_popup.h"
#include "app/ui/widgets/window_context.h"
#include "platform/engine/engine.h"
#include "platform/engine/engine_errors.h"
#include "platform/engine/method_channel.h"

#include <QCoroFuture>
#include <QPointer>
#include <algorithm>

namespace wrenlow::app {

namespace {

const QString kChannel = QStringLiteral("wrenlowapp/context_menu");
const QString kSeparatorPrefix = QStringLiteral(" — ");

// Depth first: a submenu "View" holding a leaf "Large" becomes one entry labelled "View — Large";
// items with neither children nor a value add nothing.
void flattenInto(const QList<OlvaneNativeMenuItem>& items, const QString& prefix,
                 MenuEntries& out) {
    for (const OlvaneNativeMenuItem& item : items) {
        if (item.separator) {
            out.append(std::nullopt);
        } else if (item.children) {
            flattenInto(*item.children, prefix + item.label + kSeparatorPrefix, out);
        } else if (item.value) {
            out.append(MenuEntry{*item.value, prefix + item.label,
                                 item.checked ? IconKind::check : IconKind::circle, std::nullopt});
        }
    }
}

std::optional<QString> chosenValue(const QVariant& reply) {
    // Any non-string reply, such as null for a dismissed native menu, means nothing was chosen.
    if (reply.typeId() == QMetaType::QString) {
        return reply.toString();
    }
    return std::nullopt;
}

// Asks the host's native menu. Nullopt inside: the host has no menu for this window (no engine,
// or nobody answers the channel); otherwise the reply (itself none when dismissed).
QCoro::Task<std::optional<std::optional<QString>>> askHost(QPointer<platform::Engine> engine,
                                                           QPoint windowPos, QVariantList entries) {
    if (!engine) {
        co_return std::nullopt;
    }
    const platform::MethodChannel channel(engine->appMessenger(), kChannel);
    QVariantMap arguments{{QStringLiteral("x"), double(windowPos.x())},
                          {QStringLiteral("y"), double(windowPos.y())},
                          {QStringLiteral("entries"), entries}};
    try {
        // Any reply, a dismissal included, is the host's answer; only a missing plugin falls
        // through to the in-app menu.
        const QVariant reply = co_await channel.invokeMethod(QStringLiteral("show"), arguments);
        co_return std::optional<std::optional<QString>>(chosenValue(reply));
    } catch (const platform::MissingPluginException&) {
        // The in-app menu takes over; any other failure is the caller's.
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> showInApp(QPointer<QWidget> context, QPoint windowPos,
                                              MenuEntries entries) {
    // If the context widget was destroyed while the host was asked, no popup is shown and the
    // answer is none.
    if (!context) {
        co_return std::nullopt;
    }
    QWidget* host = overlayHost(context);
    // The position is mapped into the overlay host; the popup deletes itself once chosen or
    // dismissed.
    auto* popup = new MenuPopup(host, windowToHost(context, windowPos), std::move(entries));
    const QFuture<std::optional<QString>> result = popup->result();
    co_return co_await result;
}

} // namespace

// Recurses through children, so the host receives the whole tree in one value.
QVariant OlvaneNativeMenuItem::toChannelValue() const {
    if (separator) {
        return QVariant();
    }
    QVariantMap map{{QStringLiteral("label"), label}};
    if (value) {
        map.insert(QStringLiteral("value"), *value);
    }
    if (checked) {
        map.insert(QStringLiteral("checked"), true);
    }
    if (children) {
        QVariantList list;
        for (const OlvaneNativeMenuItem& child : *children) {
            list.append(child.toChannelValue());
        }
        map.insert(QStringLiteral("children"), list);
    }
    return map;
}

MenuEntries flattenNativeTreeMenu(const QList<OlvaneNativeMenuItem>& items) {
    MenuEntries entries;
    flattenInto(items, QString(), entries);
    return entries;
}

QPoint clampMenuPosition(QPoint requested, QSize panel, QSize window) {
    constexpr int margin = MenuPopup::windowMargin;
    // When the window is smaller than the panel plus both margins the range is empty: the
    // panel keeps its 8 px from the left and top edges.
    const int x =
        std::max(margin, std::min(requested.x(), window.width() - panel.width() - margin));
    const int y =
        std::max(margin, std::min(requested.y(), window.height() - panel.height() - margin));
    return {x, y};
}

QCoro::Task<std::optional<QString>> showOlvaneMenu(QWidget* context, QPoint windowPos,
                                                   MenuEntries entries) {
    QPointer<QWidget> guard(context);
    QVariantList channelEntries;
    // The host is sent only value and label; icons and colours are used only by the in-app
    // fallback.
    for (const auto& entry : std::as_const(entries)) {
        if (entry) {
            channelEntries.append(QVariantMap{{QStringLiteral("value"), entry->value},
                                              {QStringLiteral("label"), entry->label}});
        } else {
            channelEntries.append(QVariant());
        }
    }
    const auto native = co_await askHost(engineOf(context), windowPos, channelEntries);
    if (native) {
        co_return *native;
    }
    // The original entries, with their icons and colours, go to the in-app menu.
    co_return co_await showInApp(guard, windowPos, std::move(entries));
}

QCoro::Task<std::optional<QString>> showOlvaneNativeTreeMenu(QWidget* context, QPoint windowPos,
                                                             QList<OlvaneNativeMenuItem> items) {
    QPointer<QWidget> guard(context);
    QVariantList channelEntries;
    for (const OlvaneNativeMenuItem& item : std::as_const(items)) {
        channelEntries.append(item.toChannelValue());
    }
    const auto native = co_await askHost(engineOf(context), windowPos, channelEntries);
    if (native) {
        co_return *native;
    }
    co_return co_await showInApp(guard, windowPos, flattenNativeTreeMenu(items));
}

} // namespace wrenlow::app
