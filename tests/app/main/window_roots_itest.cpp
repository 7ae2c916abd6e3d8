// Both window roles started through the app's entry point, each in an engine of its own, with
// their real stores (the preferences of the test world's home and its gnome-keyring).
#include "app/main/app_main.h"
#include "app/main/root_screens.h"
#include "app/main/settings_change_relay.h"
#include "app/main/settings_window_app.h"
#include "app/main/wrenlow_app.h"
#include "app/models/workspace/workspace_theme.h"
#include "app/services/account_store/account_store.h"
#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "platform/engine/engine_errors.h"
#include "platform/engine/method_channel.h"
#include "platform/engine/window_manager.h"
#include "support/async_test.h"

#include <gtest/gtest.h>

namespace wrenlow::app {
namespace {

using platform::MethodCall;
using platform::MethodChannel;
using platform::MethodResult;
using test::runTask;
using test::waitUntil;

// Records what the app asks of the native window on "wrenlowapp/main_window".
struct NativeWindowStandIn {
    // Answers on the host side of the native window channel and records each method and its
    // arguments; it answers success so the app's call completes.
    explicit NativeWindowStandIn(platform::Engine& engine) {
        MethodChannel(engine.hostMessenger(), QStringLiteral("wrenlowapp/main_window"))
            .setMethodCallHandler(MethodChannel::Handler([this](const MethodCall& call) {
                calls.append(call.method);
                colours.append(call.arguments);
                return MethodResult::success();
            }));
    }
    QStringList calls;
    QVariantList colours;
};

class WindowRoots : public ::testing::Test {
protected:
    // Writes, through an AccountStore on the default preferences file, the all-workspaces view
    // with theme Peach and a visible sidebar, so both tests start from the same saved look.
    void SetUp() override {
        AccountStore preferences;
        preferences.setCurrentWorkspace(-1);
        preferences.setAllWorkspacesTheme(QStringLiteral("Peach"));
        preferences.setSidebarHidden(false);
    }

    // The manager gets the app's own entry point, main, which each test calls with the role's
    // arguments.
    platform::WindowManager manager{main};
};

TEST_F(WindowRoots, MainWindowSyncsItsBackingColourAndTheSettingsWindowDoesNot) {
    platform::Engine* mainEngine = manager.createEngine({});
    NativeWindowStandIn mainNative(*mainEngine);
    // With no arguments, main starts the main role; that role sends exactly one setBackingColor
    // carrying Peach's gradient start colour.
    runTask(main(*mainEngine, {}));
    auto* root = qobject_cast<WrenlowApp*>(mainEngine->root());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(mainNative.calls, QStringList{QStringLiteral("setBackingColor")});
    const QRgb expected = WorkspaceTheme::byKey(QStringLiteral("Peach")).gradientStart.rgba();
    // The colour travels as an integer; both sides are widened to qint64 so the unsigned QRgb
    // compares exactly.
    EXPECT_EQ(mainNative.colours.value(0).toLongLong(), qint64(expected));
    EXPECT_EQ(root->olv().t().key(), QStringLiteral("peach"));
    EXPECT_EQ(root->locale(), QLocale(QLocale::English, QLocale::UnitedStates));

    // A theme change gives the frame the new look in place: the same screen (so what it shows
    // and holds survives), the new palette and style sheet, no second build.
    const int builds = root->buildCount();
    const int restyles = root->restyleCount();
    const QPointer<QWidget> screen = root->screen();
    // Switching to Midnight must restyle once in place: the build count stays the same and the
    // screen object stays the same pointer.
    root->olv().setTheme(WorkspaceTheme::byKey(QStringLiteral("Midnight")));
    EXPECT_EQ(root->buildCount(), builds);
    EXPECT_EQ(root->restyleCount(), restyles + 1);
    EXPECT_EQ(root->screen(), screen.data());
    EXPECT_EQ(root->styleSheet(), root->olv().theme().styleSheet);
    EXPECT_EQ(root->palette().color(QPalette::Window), root->olv().surfaceOpaque());
    QCoreApplication::processEvents();
    EXPECT_FALSE(screen.isNull());

    platform::Engine* settingsEngine = manager.createEngine({});
    NativeWindowStandIn settingsNative(*settingsEngine);
    // "multi_window", the window's own id and "settings:0" start the settings role. It reads Peach
    // from the same file but sends nothing on its native channel, and the main window still has
    // just one call.
    runTask(main(*settingsEngine,
                 {QStringLiteral("multi_window"), QString::number(settingsEngine->windowId()),
                  QStringLiteral("settings:0")}));
    auto* settings = qobject_cast<SettingsWindowApp*>(settingsEngine->root());
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->olv().t().key(), QStringLiteral("peach"));
    EXPECT_TRUE(settingsNative.calls.isEmpty());
    EXPECT_EQ(mainNative.calls.size(), 1);
}

TEST_F(WindowRoots, SettingsChangesReloadTheMainWindowsStore) {
    platform::Engine* mainEngine = manager.createEngine({});
    runTask(main(*mainEngine, {}));
    auto* root = qobject_cast<WrenlowApp*>(mainEngine->root());
    ASSERT_NE(root, nullptr);
    MailStore* mainStore = root->mailStore();
    // The main window's store is a full one; the settings window's store, checked below, only
    // handles configuration.
    EXPECT_FALSE(mainStore->configurationOnly());
    ASSERT_TRUE(waitUntil([&] { return mainStore->initialized(); }, 30000));

    // The settings surface is built once before and once after the store is initialised.
    QList<bool> surfaceBuilds;
    // Replaces the settings surface factory with one that records the initialized flag it is
    // given. It is reset with setSettings({}) once the builds are counted, so later code gets the
    // usual surface.
    RootScreens::setSettings([&](SettingsWindowApp&, bool initialized, std::function<void()>) {
        surfaceBuilds.append(initialized);
        return new QWidget;
    });
    platform::Engine* settingsEngine = manager.createEngine({});
    runTask(main(*settingsEngine,
                 {QStringLiteral("multi_window"), QString::number(settingsEngine->windowId()),
                  QStringLiteral("settings:0")}));
    auto* settings = qobject_cast<SettingsWindowApp*>(settingsEngine->root());
    ASSERT_NE(settings, nullptr);
    MailStore* settingsStore = settings->mailStore();
    EXPECT_TRUE(settingsStore->configurationOnly());
    EXPECT_NE(settingsStore, mainStore); // never shared across windows
    // mailStoreProvider, asked from each window's screen, finds that window's own store.
    EXPECT_EQ(mailStoreProvider(settings->screen()), settingsStore);
    EXPECT_EQ(mailStoreProvider(root->screen()), mainStore);
    ASSERT_TRUE(waitUntil([&] { return settings->initialized(); }, 30000));
    RootScreens::setSettings({});
    // An empty list fails both checks: the first falls back to true, and the last index, -1, falls
    // back to false.
    EXPECT_EQ(surfaceBuilds.value(0, true), false);
    EXPECT_EQ(surfaceBuilds.value(surfaceBuilds.size() - 1), true);

    int relayed = 0;
    QObject::connect(settings->relay(), &SettingsChangeRelay::relayed, [&] { ++relayed; });
    int mainChanges = 0;
    QObject::connect(mainStore, &MailStore::changed, [&] { ++mainChanges; });
    // Two changes in a row reach the main store as a single relay, and the main store reloads to
    // show the hidden sidebar.
    settingsStore->setSidebarHidden(true);
    settingsStore->setSidebarRowHeight(40);
    ASSERT_TRUE(waitUntil([&] { return mainStore->sidebarHidden(); }));
    EXPECT_EQ(relayed, 1);
    EXPECT_GE(mainChanges, 1);

    // The main window answers only "settingsChanged".
    EXPECT_THROW(runTask(manager.invokeMethod(0, QStringLiteral("somethingElse"))),
                 platform::MissingPluginException);
    // Window 0 is the main window here; it answers "settingsChanged" with an invalid QVariant, and
    // any other method raises MissingPluginException.
    EXPECT_EQ(runTask(manager.invokeMethod(0, QStringLiteral("settingsChanged"))), QVariant());

    // A settings window that outlives its main window relays into nothing, harmlessly.
    manager.destroyWindow(0);
    settingsStore->setSidebarHidden(false);
    EXPECT_TRUE(waitUntil([&] { return relayed == 2; }));
}

} // namespace
} // namespace wrenlow::app
