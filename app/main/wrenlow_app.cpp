#include "app/main/wrenlow_app.h"

namespace wrenlow::app {

WrenlowApp::WrenlowApp(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Wrenlow"));
}

} // namespace wrenlow::app
