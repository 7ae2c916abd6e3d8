/*
 * Root of the main window. It registers a handler on the window channel that answers only
 * settingsChanged, by reloading the store's configuration, and it builds the first screen. It owns
 * the full MailStore, which is created and started on first use. The destructor clears the handler
 * and disposes the store.
 */
#include "app/main/wrenlow_app.h"

#include "app/main/placeholder_screen.h"
#include "app/main/root_screens.h"
#include "app/main/settings_change_relay.h"
#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "platform/async/spawn.h"
#include "platform/engine/method_channel.h"
#include "platform/engine/window_manager.h"

namespace wrenlow::app {

WrenlowApp::WrenlowApp(platform::Engine* engine, Olv* olv, MailStoreOptions storeOptions,
                       QWidget* parent)
    : AppRoot(olv, parent), engine_(engine), storeOptions_(std::move(storeOptions)) {
    setWindowTitle(QStringLiteral("Wrenlow"));
    if (engine_) {
        const platform::MethodChannel channel(engine_->appMessenger(),
                                              platform::WindowManager::kWindowChannel);
        channel.setMethodCallHandler(platform::MethodChannel::AsyncHandler(
            [self = QPointer<WrenlowApp>(this)](platform::MethodCall call) {
                return handleWindowCall(self, std::move(call));
            }));
    }
    rebuild();
}

WrenlowApp::~WrenlowApp() {
    if (engine_) {
        platform::MethodChannel(engine_->appMessenger(), platform::WindowManager::kWindowChannel)
            .clearMethodCallHandler();
    }
    if (store_) {
        store_->dispose();
    }
}

MailStore* WrenlowApp::mailStore() {
    if (!store_) {
        MailStoreOptions options = storeOptions_;
        options.configurationOnly = false;
        options.olv = &olv();
        store_ = new MailStore(std::move(options), this);
        // Screens show the empty state until init notifies.
        platform::spawn(store_->init(), QStringLiteral("store start-up"));
    }
    return store_;
}

QWidget* WrenlowApp::buildScreen() {
    // Creating the store before the factory runs means a screen's first lookup through
    // mailStoreProvider already finds a started store.
    mailStore();
    if (const RootScreens::MainFactory& factory = RootScreens::main()) {
        if (QWidget* screen = factory(*this)) {
            return screen;
        }
    }
    return new PlaceholderScreen(olv(), QStringLiteral("Wrenlow"));
}

QCoro::Task<platform::MethodResult> WrenlowApp::handleWindowCall(QPointer<WrenlowApp> self,
                                                                 platform::MethodCall call) {
    // Any other method, or a call arriving after the root is gone, is answered with
    // notImplemented.
    if (call.method != SettingsChangeRelay::methodName || !self) {
        co_return platform::MethodResult::notImplemented();
    }
    QPointer<MailStore> store = self->mailStore();
    // The reply waits for reloadConfiguration, so success means the new configuration has been
    // loaded.
    co_await store->reloadConfiguration();
    co_return platform::MethodResult::success();
}

} // namespace wrenlow::app
