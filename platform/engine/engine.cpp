#include "platform/engine/engine.h"

#include "platform/engine/window_manager.h"

namespace wrenlow::platform {

Engine::Engine(qint64 windowId, WindowManager* manager, QObject* parent)
    : QObject(parent), windowId_(windowId), manager_(manager) {
    BinaryMessenger::link(appMessenger_, hostMessenger_);
}

Engine::~Engine() {
    // The window usually holds the root widget: it goes first, then whatever root is left.
    windowController_.reset();
    delete root_.data();
}

void Engine::setRoot(QObject* root) {
    if (root_ == root) {
        return;
    }
    // The host may already have dropped the previous root while handling the signal.
    const QPointer<QObject> previous = root_;
    root_ = root;
    Q_EMIT rootChanged(root);
    if (previous && previous != root) {
        previous->deleteLater();
    }
}

WindowManager* Engine::windowManager() const {
    return manager_.data();
}

void Engine::setWindowController(std::unique_ptr<WindowController> controller) {
    windowController_ = std::move(controller);
}

} // namespace wrenlow::platform
