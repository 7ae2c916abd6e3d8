#pragma once

#include <QRect>
#include <QString>

namespace wrenlow::platform {

// The native window around one engine, as the app sees it. The host implements it (the
// engine library itself knows no widgets); the engine owns it.
class WindowController {
public:
    explicit WindowController(qint64 windowId) : windowId_(windowId) {}
    virtual ~WindowController() = default;
    WindowController(const WindowController&) = delete;
    WindowController& operator=(const WindowController&) = delete;

    qint64 windowId() const { return windowId_; }

    virtual void show() = 0;
    // Hidden windows keep their engine and state.
    virtual void hide() = 0;
    // Closes the window for good; its engine is destroyed on a later turn of the event loop.
    virtual void close() = 0;
    virtual bool isVisible() const = 0;
    virtual void setTitle(const QString& title) = 0;
    virtual void setFrame(const QRect& frame) = 0;
    virtual void center() = 0;

private:
    qint64 windowId_;
};

} // namespace wrenlow::platform
