#include "host/wrenlow_host.h"

#include "host/host_channels.h"
#include "host/host_window_controller.h"
#include "platform/log.h"

namespace wrenlow::host {

WrenlowHost::WrenlowHost(platform::WindowManager::EntryPoint entry,
                         Updater::SettingsSource updateSettings, QObject* parent)
    : QObject(parent), updater_(std::move(updateSettings)), manager_(std::move(entry)) {
    manager_.setWindowFactory(
        [this](platform::Engine& engine) { return makeSecondaryWindow(engine); });
}

WrenlowHost::~WrenlowHost() = default;

void WrenlowHost::start(const QStringList& arguments) {
    mainEngine_ =
        manager_.createEngine([this](platform::Engine& engine) { return makeMainWindow(engine); });
    platform::WindowController* controller = mainEngine_->windowController();
    controller->center();
    controller->show();
    platform::logLine(QStringLiteral("wrenlow: main window shown"));
    manager_.runEntry(*mainEngine_, arguments);
}

std::unique_ptr<platform::WindowController> WrenlowHost::makeMainWindow(platform::Engine& engine) {
    auto* window = new HostWindow(engine, HostWindow::Kind::Main);
    mainWindow_ = window;
    registerMainWindowChannels(engine, window, &updater_);
    connect(window, &HostWindow::closeRequested, this, &WrenlowHost::mainWindowClosed);
    return std::make_unique<HostWindowController>(engine.windowId(), window);
}

std::unique_ptr<platform::WindowController>
WrenlowHost::makeSecondaryWindow(platform::Engine& engine) {
    auto* window = new HostWindow(engine, HostWindow::Kind::Settings);
    registerSecondaryWindowChannels(engine, &updater_);
    // A secondary window closes for good: its engine goes with it.
    const qint64 id = engine.windowId();
    connect(window, &HostWindow::closeRequested, this, [this, id] { manager_.destroyWindow(id); });
    auto controller = std::make_unique<HostWindowController>(id, window);
    controller->center();
    return controller;
}

} // namespace wrenlow::host
