/*
 * Gives floating layers their shared Escape handling and finds either the topmost open layer of a
 * window or the layer around a widget.
 */
#include "app/ui/widgets/modal_layer.h"

#include "app/ui/widgets/window_context.h"

#include <QKeyEvent>

namespace wrenlow::app {

ModalLayer::ModalLayer(QWidget* host) : QWidget(host) {}

bool ModalLayer::event(QEvent* event) {
    // Accepting ShortcutOverride stops window shortcuts bound to plain Escape; dismissal happens
    // only on the KeyPress, so it runs once.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && isOpen()) {
            // Escape inside a layer is the layer's, not a window shortcut's.
            event->accept();
            if (event->type() == QEvent::KeyPress) {
                dismissByBack();
            }
            return true;
        }
    }
    return QWidget::event(event);
}

ModalLayer* ModalLayer::topmost(const QWidget* window) {
    QWidget* host = overlayHost(window);
    if (!host) {
        return nullptr;
    }
    const QObjectList& children = host->children();
    // Walks the host's children newest first, so the last opened layer wins and layers already
    // closing are skipped.
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        auto* layer = qobject_cast<ModalLayer*>(*it);
        if (layer && layer->isOpen()) {
            return layer;
        }
    }
    return nullptr;
}

ModalLayer* ModalLayer::enclosing(const QWidget* inside) {
    // Starts at the parent, so passing a layer itself finds the layer around it and not the layer.
    for (QWidget* w = inside ? inside->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* layer = qobject_cast<ModalLayer*>(w)) {
            return layer;
        }
    }
    return nullptr;
}

bool closeTopmostModal(QWidget* window) {
    ModalLayer* layer = ModalLayer::topmost(window);
    if (!layer) {
        return false;
    }
    layer->dismissByBack();
    return true;
}

} // namespace wrenlow::app
