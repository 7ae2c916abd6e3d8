#pragma once

#include <QEvent>

namespace wrenlow::app {

// Follows the pointer over a widget (with Qt::WA_Hover) from the hover events that real pointer
// movement produces; true when `hovered` changed. Unlike QWidget::underMouse(), a widget that
// merely appears where the pointer rests does not count as hovered until the pointer moves.
inline bool trackHover(const QEvent* event, bool& hovered) {
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) {
        const bool now = event->type() == QEvent::HoverEnter;
        const bool changed = now != hovered;
        hovered = now;
        return changed;
    }
    if (event->type() == QEvent::Leave && hovered) {
        hovered = false;
        return true;
    }
    return false;
}

} // namespace wrenlow::app
