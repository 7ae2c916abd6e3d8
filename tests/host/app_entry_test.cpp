/*
 * Checks how a window's role is read from its launch arguments, and that the app entry point
 * builds the matching root on each engine. The role table shows what a settings role needs:
 * "multi_window" as the first element, at least three elements, and a third element that starts
 * with the case-sensitive "settings:". The id is the rest of that third element. Next, main is run
 * to completion on two engines from one WindowManager, once with no arguments and once with
 * settings arguments. Each engine's root is then checked by type and title.
 */
#include "app/main/app_main.h"
#include "app/main/settings_window_app.h"
#include "app/main/window_role.h"
#include "app/main/wrenlow_app.h"
#include "platform/engine/window_manager.h"
#include "support/async_test.h"

#include <gtest/gtest.h>

namespace wrenlow::app {
namespace {

TEST(WindowRole, IsDecidedFromTheArguments) {
    const auto s = [](const char* text) {
        return QString::fromUtf8(text);
    };
    // Each case holds a name for the failure trace, the arguments, whether a settings role is
    // expected, and the expected id. The id is empty whenever no settings role is found, and also
    // for the bare prefix.
    const struct {
        const char* name;
        QStringList arguments;
        bool settings;
        QString mainWindowId;
    } cases[] = {
        {"settings of main window 0", {s("multi_window"), s("1"), s("settings:0")}, true, s("0")},
        {"settings of another id", {s("multi_window"), s("7"), s("settings:12")}, true, s("12")},
        {"bare prefix", {s("multi_window"), s("1"), s("settings:")}, true, QString()},
        {"extra arguments", {s("multi_window"), s("1"), s("settings:3"), s("x")}, true, s("3")},
        {"another prefix", {s("multi_window"), s("1"), s("compose:0")}, false, QString()},
        {"prefix not at the start", {s("multi_window"), s("1"), s("x settings:0")}, false, {}},
        {"case matters", {s("multi_window"), s("1"), s("Settings:0")}, false, QString()},
        {"another first element", {s("single_window"), s("1"), s("settings:0")}, false, {}},
        {"two elements", {s("multi_window"), s("settings:0")}, false, QString()},
        {"one element", {s("settings:0")}, false, QString()},
        {"empty", {}, false, QString()},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE adds the case name to any failure reported inside this iteration.
        SCOPED_TRACE(c.name);
        const WindowRole role = WindowRole::fromArguments(c.arguments);
        EXPECT_EQ(role.isSettings(), c.settings);
        EXPECT_EQ(role.mainWindowId, c.mainWindowId);
    }
}

TEST(AppEntry, StartsTheRootOfTheRole) {
    // The manager is built with main. Each createEngine({}) gives a separate engine, and runTask
    // waits for main to finish before the root is read.
    platform::WindowManager manager(main);
    platform::Engine* first = manager.createEngine({});
    test::runTask(main(*first, {}));
    auto* mainRoot = qobject_cast<WrenlowApp*>(first->root());
    ASSERT_NE(mainRoot, nullptr);
    EXPECT_EQ(mainRoot->windowTitle(), QStringLiteral("Wrenlow"));

    platform::Engine* second = manager.createEngine({});
    test::runTask(main(*second, {QStringLiteral("multi_window"), QStringLiteral("1"),
                                 QStringLiteral("settings:0")}));
    auto* settingsRoot = qobject_cast<SettingsWindowApp*>(second->root());
    ASSERT_NE(settingsRoot, nullptr);
    EXPECT_EQ(settingsRoot->windowTitle(), QStringLiteral("Wrenlow Settings"));
    EXPECT_EQ(settingsRoot->mainWindowId(), QStringLiteral("0"));
    settingsRoot->closeWindow(); // no window: nothing happens
}

} // namespace
} // namespace wrenlow::app
