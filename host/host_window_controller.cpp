/*
 * Forwards the window commands of the WindowController interface to one HostWindow, and deletes
 * that window along with the controller. Each command checks the QPointer first, so it does
 * nothing once the window is gone.
 */
#include "host/host_window_controller.h"

#include <QGuiApplication>
#include <QScreen>

namespace wrenlow::host {

HostWindowController::HostWindowController(qint64 windowId, HostWindow* window)
    : WindowController(windowId), window_(window) {}

HostWindowController::~HostWindowController() {
    // If the window was destroyed elsewhere the QPointer is null, and deleting null does nothing,
    // so it is never deleted twice.
    delete window_.data();
}

void HostWindowController::show() {
    if (window_) {
        window_->show();
        window_->raise();
        window_->activateWindow();
    }
}

void HostWindowController::hide() {
    if (window_) {
        window_->hide();
    }
}

void HostWindowController::close() {
    if (window_) {
        window_->close();
    }
}

bool HostWindowController::isVisible() const {
    return window_ && window_->isVisible();
}

void HostWindowController::setTitle(const QString& title) {
    if (window_) {
        window_->setWindowTitle(title);
    }
}

void HostWindowController::setFrame(const QRect& frame) {
    if (window_) {
        window_->setGeometry(frame);
    }
}

void HostWindowController::center() {
    if (!window_) {
        return;
    }
    // A window not yet on any screen is centred on the primary one; with no screen at all nothing
    // moves.
    QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        QRect frame = window_->geometry();
        frame.moveCenter(screen->availableGeometry().center());
        window_->setGeometry(frame);
    }
}

} // namespace wrenlow::host
