#pragma once

#include "app/main/app_root.h"
#include "app/state/mail_store_options.h"
#include "platform/engine/engine.h"
#include "platform/engine/window_controller.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

namespace wrenlow::app {

class SettingsChangeRelay;

// The root of a settings window. It owns a configuration-only MailStore of its own (never the
// main window's) and, once that store is initialised, relays every change to the main window
// as one "settingsChanged" call per burst. Escape anywhere in the window, like the settings
// surface's close action, hides the window through its controller (owned by the engine, which
// outlives this root); it is not destroyed.
class SettingsWindowApp : public AppRoot {
    Q_OBJECT

public:
    // `engine` may be null (no relay then); `controller` may be null (nothing to hide).
    // Takes ownership of `olv`.
    SettingsWindowApp(platform::Engine* engine, platform::WindowController* controller,
                      QString mainWindowId, Olv* olv, MailStoreOptions storeOptions = {},
                      QWidget* parent = nullptr);
    ~SettingsWindowApp() override;

    const QString& mainWindowId() const { return mainWindowId_; }
    // The configuration-only store, created on first use.
    MailStore* mailStore() override;
    platform::Engine* engine() const override { return engine_; }
    // The store's initForSettings has completed.
    bool initialized() const { return initialized_; }
    SettingsChangeRelay* relay() const { return relay_; }

    // Hides the window; it is not destroyed.
    void closeWindow();

protected:
    QWidget* buildScreen() override;

private:
    static QCoro::Task<> start(QPointer<SettingsWindowApp> self);
    void onStoreChanged();

    QPointer<platform::Engine> engine_;
    platform::WindowController* controller_;
    QString mainWindowId_;
    MailStoreOptions storeOptions_;
    MailStore* store_ = nullptr;
    SettingsChangeRelay* relay_ = nullptr;
    bool initialized_ = false;
};

} // namespace wrenlow::app
