#pragma once

#include "platform/engine/binary_messenger.h"
#include "platform/engine/window_controller.h"

#include <QObject>
#include <QPointer>
#include <memory>

namespace wrenlow::platform {

class WindowManager;

// One engine per window: the two linked ends of its message pipe (the app's and the host's),
// the root the app runs in it, and the native window around it.
//
// The root is any QObject (in practice the app's root widget, which the host places into its
// window). The engine deletes a root nobody else has taken by the time it is destroyed.
// Coroutines that hold an Engine& must keep a QPointer<Engine> and check it after every wait.
class Engine : public QObject {
    Q_OBJECT

public:
    explicit Engine(qint64 windowId, WindowManager* manager = nullptr, QObject* parent = nullptr);
    ~Engine() override;

    qint64 windowId() const { return windowId_; }

    // The end the app makes its channels on; calls go to the host's handlers.
    BinaryMessenger* appMessenger() { return &appMessenger_; }
    // The end the host makes its channels on; calls go to the app's handlers.
    BinaryMessenger* hostMessenger() { return &hostMessenger_; }

    QObject* root() const { return root_; }
    void setRoot(QObject* root);

    // Null until the host gives the engine its window.
    WindowController* windowController() const { return windowController_.get(); }
    void setWindowController(std::unique_ptr<WindowController> controller);

    // The multi-window facility this engine belongs to (null for a stand-alone engine).
    WindowManager* windowManager() const;

Q_SIGNALS:
    void rootChanged(QObject* root);

private:
    qint64 windowId_;
    QPointer<WindowManager> manager_;
    BinaryMessenger appMessenger_;
    BinaryMessenger hostMessenger_;
    QPointer<QObject> root_;
    std::unique_ptr<WindowController> windowController_;
};

} // namespace wrenlow::platform
