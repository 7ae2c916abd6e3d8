#pragma once

#include "app/ui/widgets/icons.h"

#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QPoint>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <optional>

namespace wrenlow::app {

// One row of a flat menu; std::nullopt in a list of entries is a separator.
struct MenuEntry {
    QString value; // returned when chosen
    QString label;
    IconKind icon = IconKind::none;
    std::optional<QColor> color; // of icon and label
};
using MenuEntries = QList<std::optional<MenuEntry>>;

// An item of a tree menu; an item with children is a submenu.
struct OlvaneNativeMenuItem {
    bool separator = false;
    QString label;
    std::optional<QString> value;
    bool checked = false;
    bool enabled = true;
    std::optional<QList<OlvaneNativeMenuItem>> children;

    static OlvaneNativeMenuItem makeSeparator() {
        OlvaneNativeMenuItem item;
        item.separator = true;
        return item;
    }
    // An item chosen by `value` (without one it is a heading that does nothing).
    static OlvaneNativeMenuItem makeLeaf(QString label, std::optional<QString> value,
                                         bool checked = false) {
        OlvaneNativeMenuItem item;
        item.label = std::move(label);
        item.value = std::move(value);
        item.checked = checked;
        return item;
    }
    static OlvaneNativeMenuItem makeSubmenu(QString label, QList<OlvaneNativeMenuItem> children) {
        OlvaneNativeMenuItem item;
        item.label = std::move(label);
        item.children = std::move(children);
        return item;
    }
    // Null for a separator, else a map with "label" and, only when present, "value",
    // "checked" (true) and "children".
    QVariant toChannelValue() const;
};

// Shows a context menu at `windowPos` (coordinates in `context`'s window): the host's native
// menu over "wrenlowapp/context_menu" when it answers, else the in-app popup (214 wide, kept
// 8 px inside the window; a panel taller than the window is capped and scrolls). The chosen
// value, or none when dismissed.
QCoro::Task<std::optional<QString>> showOlvaneMenu(QWidget* context, QPoint windowPos,
                                                   MenuEntries entries);

// The tree form: native when the host answers, else the flattened in-app menu ("Parent — Child"
// labels, check mark for checked leaves, an empty circle otherwise).
QCoro::Task<std::optional<QString>> showOlvaneNativeTreeMenu(QWidget* context, QPoint windowPos,
                                                             QList<OlvaneNativeMenuItem> items);

// The in-app fallback's entries for a tree (exposed for tests).
MenuEntries flattenNativeTreeMenu(const QList<OlvaneNativeMenuItem>& items);

// The in-app menu's top-left corner for a panel of that size in a window of that size.
QPoint clampMenuPosition(QPoint requested, QSize panel, QSize window);

} // namespace wrenlow::app
