#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>

namespace wrenlow::platform {
class WindowManager;
}

namespace wrenlow::app {

class MailStore;

// Keeps a settings window in step with its main window: changes of the main window's store
// that touch the settings (a workspace added from the sidebar, a sender blocked, an account
// removed) are told to the settings window with "settingsChanged", at most once per 80 ms.
// Changes that leave the settings as they were (new mail, the reload after the settings
// window's own change) are not told, so the two windows never echo each other for long.
// Lives with the main window's store.
class SettingsWindowLink : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds delay{80};

    // The link of `store` to the settings window `settingsWindowId`, made on first use.
    static SettingsWindowLink* ensure(MailStore* store, platform::WindowManager* manager,
                                      qint64 settingsWindowId);

    qint64 settingsWindowId() const { return settingsWindowId_; }
    // Tells the settings window to read the settings again now.
    void tell();

Q_SIGNALS:
    // A "settingsChanged" call went out (tests).
    void told();

private:
    SettingsWindowLink(MailStore* store, platform::WindowManager* manager, qint64 settingsWindowId);
    void check();
    static QCoro::Task<> deliver(QPointer<platform::WindowManager> manager, qint64 windowId);

    QPointer<MailStore> store_;
    QPointer<platform::WindowManager> manager_;
    qint64 settingsWindowId_;
    QByteArray last_;
    QTimer timer_;
};

} // namespace wrenlow::app
