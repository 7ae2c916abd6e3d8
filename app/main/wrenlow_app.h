#pragma once

#include <QWidget>

namespace wrenlow::app {

// The root of the main window.
class WrenlowApp : public QWidget {
    Q_OBJECT

public:
    explicit WrenlowApp(QWidget* parent = nullptr);
};

} // namespace wrenlow::app
