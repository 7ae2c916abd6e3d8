#include "app/ui/settings_window/settings_window_channel.h"

#include "app/main/settings_change_relay.h"
#include "app/main/settings_window_app.h"
#include "app/state/mail_store.h"
#include "app/ui/settings/settings_sheet.h"
#include "app/ui/settings_window/settings_window_surface.h"
#include "app/ui/settings_window/settings_windows.h"
#include "platform/engine/method_channel.h"
#include "platform/engine/window_manager.h"

namespace wrenlow::app {

SettingsWindowChannel* SettingsWindowChannel::of(SettingsWindowApp& root) {
    if (auto* existing =
            root.findChild<SettingsWindowChannel*>(QString(), Qt::FindDirectChildrenOnly)) {
        return existing;
    }
    return new SettingsWindowChannel(root);
}

SettingsWindowChannel::SettingsWindowChannel(SettingsWindowApp& root)
    : QObject(&root), root_(&root) {
    if (platform::Engine* engine = root.engine()) {
        messenger_ = engine->appMessenger();
        platform::MethodChannel(messenger_, platform::WindowManager::kWindowChannel)
            .setMethodCallHandler(platform::MethodChannel::AsyncHandler(
                [self = QPointer<SettingsWindowChannel>(this)](platform::MethodCall call) {
                    return handle(self, std::move(call));
                }));
    }
}

SettingsWindowChannel::~SettingsWindowChannel() {
    // Not through the root: this runs while the root itself is being destroyed.
    if (messenger_) {
        platform::MethodChannel(messenger_, platform::WindowManager::kWindowChannel)
            .clearMethodCallHandler();
    }
}

std::optional<QString> SettingsWindowChannel::takePendingPage() {
    return std::exchange(pendingPage_, std::nullopt);
}

QCoro::Task<platform::MethodResult>
SettingsWindowChannel::handle(QPointer<SettingsWindowChannel> self, platform::MethodCall call) {
    if (!self || !self->root_) {
        co_return platform::MethodResult::notImplemented();
    }
    if (call.method == SettingsWindows::showPageMethod) {
        if (call.arguments.typeId() != QMetaType::QString) {
            co_return platform::MethodResult::error(QStringLiteral("bad_arguments"),
                                                    QStringLiteral("a page key is expected"));
        }
        const QString page = call.arguments.toString();
        auto* surface = qobject_cast<SettingsWindowSurface*>(self->root_->screen());
        if (surface && surface->sheet()) {
            surface->sheet()->showPage(page);
        } else {
            self->pendingPage_ = page;
        }
        co_return platform::MethodResult::success();
    }
    if (call.method == SettingsChangeRelay::methodName) {
        QPointer<SettingsWindowApp> root = self->root_;
        // Before the store is ready there is nothing to read again: it reads everything then.
        if (root->initialized()) {
            QPointer<MailStore> store = root->mailStore();
            QCoro::Task<> reloading = store->reloadConfiguration();
            co_await std::move(reloading);
        }
        co_return platform::MethodResult::success();
    }
    co_return platform::MethodResult::notImplemented();
}

} // namespace wrenlow::app
