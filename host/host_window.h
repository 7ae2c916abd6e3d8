#pragma once

#include "platform/engine/engine.h"

#include <QColor>
#include <QMainWindow>
#include <QPointer>

namespace wrenlow::host {

// The native window around one engine: it shows the engine's root widget as its content and
// paints the backing colour behind it. Closing it only reports `closeRequested`; what that
// means (quit, hide, destroy the engine) is the host's decision.
class HostWindow : public QMainWindow {
    Q_OBJECT

public:
    enum class Kind { Main, Settings };

    HostWindow(platform::Engine& engine, Kind kind);
    ~HostWindow() override;

    Kind kind() const { return kind_; }
    QColor backingColor() const;
    void setBackingColor(const QColor& color);

Q_SIGNALS:
    void closeRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void installRoot(QObject* root);

    Kind kind_;
};

} // namespace wrenlow::host
