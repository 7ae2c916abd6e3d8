#pragma once

#include "host/compose_intent_channel.h"
#include "host/host_window.h"
#include "host/main_menu_bar.h"
#include "host/updater.h"
#include "host/window_frame_keeper.h"
#include "platform/engine/window_manager.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

namespace wrenlow::host {

class StatusItem;

struct HostOptions {
    // Feeds the updater (default: the preferences file).
    Updater::SettingsSource updateSettings;
    // Whether the desktop has a tray right now (default: QSystemTrayIcon's answer).
    std::function<bool()> trayAvailable;
    // Where window frames are kept (default: the user's preferences file).
    QString preferencesPath;
};

// The program around the app: the main window with its engine, channels, menu bar and tray
// item, `mailto:` links and hand-overs from later copies, and the windows the app opens
// through the multi-window facility (each with an engine of its own).
//
// Closing the main window hides it while the tray item is there to bring it back; without a
// tray (or once it is gone) closing it quits, so no invisible process is left behind.
class WrenlowHost : public QObject {
    Q_OBJECT

public:
    explicit WrenlowHost(platform::WindowManager::EntryPoint entry,
                         Updater::SettingsSource updateSettings = {}, QObject* parent = nullptr);
    WrenlowHost(platform::WindowManager::EntryPoint entry, HostOptions options,
                QObject* parent = nullptr);
    ~WrenlowHost() override;

    // Opens the main window, takes the first link among `arguments` and runs the entry point
    // in the main engine with the other arguments.
    void start(const QStringList& arguments);

    // A later copy was started with `arguments`: bring the window forward, take its link.
    void activatePrimaryInstance(const QStringList& arguments);
    // Takes the first link among `arguments`: a `mailto:` link brings the window forward and
    // becomes a compose request; other links are ignored. True when a compose request was made.
    bool openLinks(const QStringList& arguments);

    void focusMainWindow();
    void setUnreadCount(int count);
    int unreadCount() const;
    // "Check for Updates…": the signed feed's check, or the "Updates Not Configured" alert.
    void checkForUpdates();
    // An empty compose request.
    void newMessage();
    // A command of the menu bar by name (see mainMenuCommands()).
    void runMenuCommand(const QString& name);

    platform::WindowManager& windowManager() { return manager_; }
    platform::Engine* mainEngine() const { return mainEngine_; }
    HostWindow* mainWindow() const { return mainWindow_; }
    Updater& updater() { return updater_; }
    ComposeIntentChannel& composeIntents() { return composeIntents_; }
    StatusItem& statusItem() { return *statusItem_; }
    MainMenuBar* menuBar() const { return menuBar_; }

Q_SIGNALS:
    // The user closed the main window (it hides, or the program quits).
    void mainWindowClosed();
    // The program should end (the Quit command, or the main window closed with no tray).
    void quitRequested();

private:
    std::unique_ptr<platform::WindowController> makeMainWindow(platform::Engine& engine);
    std::unique_ptr<platform::WindowController> makeSecondaryWindow(platform::Engine& engine);
    void onMainWindowCloseRequested();
    void runEditCommand(const QString& name);
    void sendToApp(const QString& method, const QVariant& arguments);
    void showAbout();

    HostOptions options_;
    // Declared before the window manager so that it outlives every engine's channels.
    Updater updater_;
    ComposeIntentChannel composeIntents_;
    StatusItem* statusItem_ = nullptr;
    platform::WindowManager manager_;
    QPointer<platform::Engine> mainEngine_;
    QPointer<HostWindow> mainWindow_;
    QPointer<MainMenuBar> menuBar_;
    QPointer<WindowFrameKeeper> mainFrame_;
};

} // namespace wrenlow::host
