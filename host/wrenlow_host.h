#pragma once

#include "host/host_window.h"
#include "host/updater.h"
#include "platform/engine/window_manager.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

namespace wrenlow::host {

// The program around the app: the main window with its engine and channels, and the windows
// the app opens through the multi-window facility (each with an engine of its own).
class WrenlowHost : public QObject {
    Q_OBJECT

public:
    // `updateSettings` feeds the updater (default: the preferences file).
    explicit WrenlowHost(platform::WindowManager::EntryPoint entry,
                         Updater::SettingsSource updateSettings = {}, QObject* parent = nullptr);
    ~WrenlowHost() override;

    // Opens the main window and runs the entry point in its engine with `arguments`.
    void start(const QStringList& arguments);

    platform::WindowManager& windowManager() { return manager_; }
    platform::Engine* mainEngine() const { return mainEngine_; }
    HostWindow* mainWindow() const { return mainWindow_; }
    Updater& updater() { return updater_; }

Q_SIGNALS:
    // The user closed the main window.
    void mainWindowClosed();

private:
    std::unique_ptr<platform::WindowController> makeMainWindow(platform::Engine& engine);
    std::unique_ptr<platform::WindowController> makeSecondaryWindow(platform::Engine& engine);

    // Declared before the window manager so that it outlives every engine's channels.
    Updater updater_;
    platform::WindowManager manager_;
    QPointer<platform::Engine> mainEngine_;
    QPointer<HostWindow> mainWindow_;
};

} // namespace wrenlow::host
