/*
 * Catches the back mouse button across the application and, inside one window, turns each press
 * (double-clicks included) into an onBack call. active_ links that press to the moves and release
 * that follow, so those are swallowed too. Events of other buttons, other windows, or a gesture
 * that began elsewhere pass on untouched.
 */
#include "host/back_button_filter.h"

#include <QApplication>
#include <QMouseEvent>

namespace wrenlow::host {

BackButtonFilter::BackButtonFilter(QWidget* window, std::function<void()> onBack, QObject* parent)
    : QObject(parent), window_(window), onBack_(std::move(onBack)) {
    qApp->installEventFilter(this);
}

BackButtonFilter::~BackButtonFilter() {
    if (qApp) {
        qApp->removeEventFilter(this);
    }
}

bool BackButtonFilter::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
        type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    // window_ is a QPointer: once the window is destroyed it reads null and every event passes.
    if (!widget || !window_ || widget->window() != window_) {
        return false;
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (mouse->button() != Qt::BackButton || !onBack_) {
            return false;
        }
        active_ = true;
        onBack_();
        return true;
    case QEvent::MouseMove:
        return active_ && (mouse->buttons() & Qt::BackButton);
    case QEvent::MouseButtonRelease:
        // A release with no forwarded press before it passes on.
        if (mouse->button() != Qt::BackButton || !active_) {
            return false;
        }
        active_ = false;
        return true;
    default:
        return false;
    }
}

} // namespace wrenlow::host
