#include "app/main/app_main.h"
#include "host/quit_on_signal.h"
#include "host/redirect_to_primary.h"
#include "host/single_instance.h"
#include "host/wrenlow_host.h"
#include "platform/log.h"

#include <QApplication>
#include <QIcon>

namespace {

using namespace std::chrono_literals;

// How long a later copy tries to reach the first one. It answers within milliseconds once it
// listens; this only bounds the wait for a first copy that is itself still starting on a busy
// machine (it listens right after making its application object).
constexpr auto kHandOverBudget = 10s;

QStringList programArguments(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    return arguments;
}

// Another copy runs: give it our arguments (a `mailto:` link, or nothing: it comes forward)
// and end. Only a plain core application is made here, so this is quick and needs no display.
QCoro::Task<> handOverAndQuit(QString serverName, QStringList arguments) {
    const bool accepted = co_await wrenlow::host::redirectToPrimaryInstance(
        std::move(serverName), std::move(arguments), kHandOverBudget);
    if (!accepted) {
        wrenlow::platform::logLine(
            QStringLiteral("wrenlow: another copy holds the instance lock but did not answer"));
        QCoreApplication::exit(1);
        co_return;
    }
    wrenlow::platform::logLine(QStringLiteral("wrenlow: handed over to the running copy"));
    QCoreApplication::exit(0);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication::setApplicationName(QStringLiteral("Wrenlow"));
    QCoreApplication::setOrganizationName(QStringLiteral("Wrenlow"));
    QCoreApplication::setApplicationVersion(QStringLiteral(WRENLOW_VERSION));

    wrenlow::host::SingleInstance instance(wrenlow::host::SingleInstance::defaultLockPath(),
                                           wrenlow::host::SingleInstance::defaultServerName());
    if (!instance.claimPrimaryInstance()) {
        QCoreApplication application(argc, argv);
        auto handingOver = handOverAndQuit(instance.serverName(), programArguments(argc, argv));
        return QCoreApplication::exec();
    }

    // Web views in several windows share one GL context; must be set before the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("wrenlow"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/wrenlow/icons/wrenlow.svg")));
    // Closing the main window is the host's decision (hide to the tray, or quit).
    QApplication::setQuitOnLastWindowClosed(false);
    instance.listen();

    wrenlow::host::QuitOnSignal quitOnSignal;
    wrenlow::host::WrenlowHost host(wrenlow::app::main);
    QObject::connect(&host, &wrenlow::host::WrenlowHost::quitRequested, &application,
                     &QCoreApplication::quit);
    QObject::connect(&instance, &wrenlow::host::SingleInstance::activationRequested, &host,
                     &wrenlow::host::WrenlowHost::activatePrimaryInstance);
    host.start(QCoreApplication::arguments().mid(1));
    return QApplication::exec();
}
