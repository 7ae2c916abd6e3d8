/*
 * Root of a settings window. The constructor builds a first screen with initialized false, then
 * spawns start, which awaits the configuration-only store's initForSettings, subscribes to its
 * changed signal and rebuilds the screen as initialized. From then on every store change restarts
 * the relay's timer, so a burst reaches the main window as one call. Escape and the screen's close
 * action both end in closeWindow, which only hides the window.
 */
#include "app/main/settings_window_app.h"

#include "app/main/placeholder_screen.h"
#include "app/main/root_screens.h"
#include "app/main/settings_change_relay.h"
#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "platform/async/spawn.h"

#include <QShortcut>

namespace wrenlow::app {

namespace {

// Text that is not an integer gives -1 as the relay's target id.
qint64 windowIdFromText(const QString& text) {
    bool ok = false;
    const qint64 id = text.toLongLong(&ok);
    return ok ? id : -1;
}

} // namespace

SettingsWindowApp::SettingsWindowApp(platform::Engine* engine,
                                     platform::WindowController* controller, QString mainWindowId,
                                     Olv* olv, MailStoreOptions storeOptions, QWidget* parent)
    : AppRoot(olv, parent), engine_(engine), controller_(controller),
      mainWindowId_(std::move(mainWindowId)), storeOptions_(std::move(storeOptions)) {
    setWindowTitle(QStringLiteral("Wrenlow Settings"));
    if (engine && engine->windowManager()) {
        relay_ =
            new SettingsChangeRelay(engine->windowManager(), windowIdFromText(mainWindowId_), this);
    }
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &SettingsWindowApp::closeWindow);
    // This first build runs before the store is ready, so the factory sees initialized as false.
    rebuild();
    platform::spawn(start(this), QStringLiteral("settings store start-up"),
                    QStringLiteral("wrenlow: "));
}

SettingsWindowApp::~SettingsWindowApp() {
    if (relay_) {
        relay_->cancel();
    }
    if (store_) {
        // Disconnecting first keeps changes emitted during dispose from reaching onStoreChanged on
        // a root being destroyed.
        disconnect(store_, nullptr, this, nullptr);
        store_->dispose();
    }
}

MailStore* SettingsWindowApp::mailStore() {
    if (!store_) {
        MailStoreOptions options = storeOptions_;
        options.configurationOnly = true;
        options.olv = &olv();
        store_ = new MailStore(std::move(options), this);
    }
    return store_;
}

void SettingsWindowApp::closeWindow() {
    if (controller_) {
        controller_->hide();
    }
}

QWidget* SettingsWindowApp::buildScreen() {
    if (const RootScreens::SettingsFactory& factory = RootScreens::settings()) {
        QPointer<SettingsWindowApp> self(this);
        // The close action captures a guarded pointer, so a screen that calls it after the root is
        // gone does nothing.
        if (QWidget* screen = factory(*this, initialized_, [self] {
                if (self) {
                    self->closeWindow();
                }
            })) {
            return screen;
        }
    }
    return new PlaceholderScreen(olv(), QStringLiteral("Settings"));
}

QCoro::Task<> SettingsWindowApp::start(QPointer<SettingsWindowApp> self) {
    // Creates the store if needed. Both pointers are checked after the await because the window
    // may be destroyed meanwhile.
    QPointer<MailStore> store = self->mailStore();
    co_await store->initForSettings();
    if (!self || !store) {
        co_return;
    }
    connect(store, &MailStore::changed, self, &SettingsWindowApp::onStoreChanged);
    self->initialized_ = true;
    self->rebuild();
}

void SettingsWindowApp::onStoreChanged() {
    // Changes before initialisation are the store's own start-up, not the user's.
    if (initialized_ && relay_) {
        relay_->notifyChanged();
    }
}

} // namespace wrenlow::app
