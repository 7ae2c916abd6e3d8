#pragma once

#include "platform/engine/window_controller.h"

#include <QString>
#include <QWidget>

namespace wrenlow::app {

// The root of a settings window. `controller` is the window's own (owned by its engine, which
// outlives this root); Escape anywhere in the window hides it through the controller.
class SettingsWindowApp : public QWidget {
    Q_OBJECT

public:
    SettingsWindowApp(platform::WindowController* controller, QString mainWindowId,
                      QWidget* parent = nullptr);

    const QString& mainWindowId() const { return mainWindowId_; }

    // Hides the window; it is not destroyed.
    void closeWindow();

private:
    platform::WindowController* controller_;
    QString mainWindowId_;
};

} // namespace wrenlow::app
