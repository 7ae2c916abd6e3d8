#include "app/main/app_main.h"

#include "app/main/screenshot_run.h"
#include "app/main/settings_window_app.h"
#include "app/main/startup_appearance.h"
#include "app/main/window_role.h"
#include "app/main/wrenlow_app.h"
#include "app/services/desktop_lifecycle/desktop_lifecycle_service.h"
#include "app/theme/olv.h"
#include "platform/engine/method_channel.h"
#include "platform/error.h"
#include "platform/log.h"

#include <memory>

namespace wrenlow::app {

namespace {

// Qt Widgets needs no binding of the app's own: the engine's root is an ordinary widget and
// the toolkit's frame scheduling is used as it is.
void ensureWrenlowBinding() {}

// Back navigation (the mouse back button arrives as "back" on the main-window channel) is routed by
// the app itself; the desktop toolkit has no system back gesture to switch off.
void claimBackNavigation() {}

} // namespace

QCoro::Task<> main(platform::Engine& engineRef, QStringList arguments) {
    QPointer<platform::Engine> engine(&engineRef);
    ensureWrenlowBinding();
    const WindowRole role = WindowRole::fromArguments(arguments);

    if (!role.isSettings()) {
        const bool proceed = co_await DesktopLifecycleService::instance().initialize();
        if (!proceed || !engine) {
            co_return;
        }
    }

    auto olv = std::make_unique<Olv>();
    try {
        co_await bootstrapStartupAppearance(*olv);
        if (!role.isSettings() && engine) {
            co_await syncNativeBackingColor(*engine, olv->t().gradientStart.rgba());
        }
    } catch (...) {
        platform::logLine(QStringLiteral("wrenlow: startup appearance bootstrap failed: ") +
                          errorText(std::current_exception()));
    }
    if (!engine) {
        co_return;
    }

    if (role.isSettings()) {
        engine->setRoot(new SettingsWindowApp(engine, engine->windowController(), role.mainWindowId,
                                              olv.release()));
        co_return;
    }
    try {
        claimBackNavigation();
    } catch (...) {
        platform::logLine(QStringLiteral("wrenlow: back navigation setup failed: ") +
                          errorText(std::current_exception()));
    }
    auto* root = new WrenlowApp(engine, olv.release());
    engine->setRoot(root);
    startScreenshotRun(root, arguments);
}

QCoro::Task<> syncNativeBackingColor(platform::Engine& engine, QRgb argb) {
    const platform::MethodChannel channel(engine.appMessenger(),
                                          QStringLiteral("wrenlowapp/main_window"));
    try {
        co_await channel.invokeMethod(QStringLiteral("setBackingColor"), qint64(argb));
    } catch (...) {
        // Deliberately silent: the window keeps its default background.
    }
}

} // namespace wrenlow::app
