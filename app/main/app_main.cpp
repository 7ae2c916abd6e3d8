#include "app/main/app_main.h"

#include "app/main/settings_window_app.h"
#include "app/main/window_role.h"
#include "app/main/wrenlow_app.h"
#include "platform/engine/method_channel.h"

namespace wrenlow::app {

QCoro::Task<> main(platform::Engine& engine, QStringList arguments) {
    const WindowRole role = WindowRole::fromArguments(arguments);
    if (role.isSettings()) {
        engine.setRoot(new SettingsWindowApp(engine.windowController(), role.mainWindowId));
        co_return;
    }
    engine.setRoot(new WrenlowApp);
    co_return;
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
