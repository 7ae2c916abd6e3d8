#pragma once

#include "host/host_window.h"
#include "platform/engine/window_controller.h"

#include <QPointer>

namespace wrenlow::host {

// The app's handle on a HostWindow. It owns the window: the engine owns the controller, so
// the window lives exactly as long as its engine.
class HostWindowController : public platform::WindowController {
public:
    HostWindowController(qint64 windowId, HostWindow* window);
    ~HostWindowController() override;

    HostWindow* window() const { return window_; }

    void show() override;
    void hide() override;
    // Same as the user closing the window.
    void close() override;
    bool isVisible() const override;
    void setTitle(const QString& title) override;
    void setFrame(const QRect& frame) override;
    void center() override;

private:
    QPointer<HostWindow> window_;
};

} // namespace wrenlow::host
