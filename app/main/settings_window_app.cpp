#include "app/main/settings_window_app.h"

#include <QShortcut>

namespace wrenlow::app {

SettingsWindowApp::SettingsWindowApp(platform::WindowController* controller, QString mainWindowId,
                                     QWidget* parent)
    : QWidget(parent), controller_(controller), mainWindowId_(std::move(mainWindowId)) {
    setWindowTitle(QStringLiteral("Wrenlow Settings"));
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &SettingsWindowApp::closeWindow);
}

void SettingsWindowApp::closeWindow() {
    if (controller_) {
        controller_->hide();
    }
}

} // namespace wrenlow::app
