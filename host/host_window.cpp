/*
 * Sets up the native window around one engine's content, with its size, title and backing colour
 * chosen by window kind. It then follows the engine's rootChanged signal to swap in each new root
 * widget. The close itself is refused and turned into closeRequested, so the window stays until
 * its owner acts.
 */
#include "host/host_window.h"

#include <QCloseEvent>

namespace wrenlow::host {

namespace {

// The window's own background until the app sends its theme colour.
const QColor kMainBacking(250, 250, 253);
const QColor kSettingsBacking(246, 244, 251);

} // namespace

HostWindow::HostWindow(platform::Engine& engine, Kind kind) : kind_(kind) {
    if (kind == Kind::Main) {
        setWindowTitle(QStringLiteral("Wrenlow"));
        setMinimumSize(640, 520);
        resize(1380, 880);
        setBackingColor(kMainBacking);
    } else {
        setWindowTitle(QStringLiteral("Wrenlow Settings"));
        setMinimumSize(720, 520);
        resize(820, 620);
        setBackingColor(kSettingsBacking);
    }
    connect(&engine, &platform::Engine::rootChanged, this, &HostWindow::installRoot);
    installRoot(engine.root());
}

HostWindow::~HostWindow() = default;

QColor HostWindow::backingColor() const {
    return palette().color(QPalette::Window);
}

void HostWindow::setBackingColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
    // Without autoFillBackground the palette's Window colour would not be painted behind the
    // content.
    setAutoFillBackground(true);
}

void HostWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    Q_EMIT closeRequested();
}

void HostWindow::installRoot(QObject* root) {
    // The engine owns its roots: take the old one out without deleting it.
    takeCentralWidget();
    auto* widget = qobject_cast<QWidget*>(root);
    if (!widget) {
        return;
    }
    setCentralWidget(widget);
    // An empty root title leaves the current one, so a root without a title keeps the kind's
    // default.
    if (!widget->windowTitle().isEmpty()) {
        setWindowTitle(widget->windowTitle());
    }
}

} // namespace wrenlow::host
