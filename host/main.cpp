#include "app/main/app_main.h"
#include "host/quit_on_signal.h"
#include "host/wrenlow_host.h"

#include <QApplication>

int main(int argc, char** argv) {
    // Web views in several windows share one GL context; must be set before the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wrenlow"));
    QApplication::setOrganizationName(QStringLiteral("Wrenlow"));
    // There is no tray item yet, so the last window closing is the user quitting; the
    // decision stays with the host (main window closed) rather than Qt's automatic rule.
    QApplication::setQuitOnLastWindowClosed(false);

    wrenlow::host::QuitOnSignal quitOnSignal;
    wrenlow::host::WrenlowHost host(wrenlow::app::main);
    QObject::connect(&host, &wrenlow::host::WrenlowHost::mainWindowClosed, &application,
                     &QCoreApplication::quit);
    host.start(QCoreApplication::arguments().mid(1));
    return QApplication::exec();
}
