// Settings opened from a main window: the separate settings window (one per main window, two
// engines that share no store and keep each other in step through the window manager), the
// drawer of a narrow window and the overlay when no settings window can be made.
#include "app/main/settings_change_relay.h"
#include "app/main/settings_window_app.h"
#include "app/main/window_role.h"
#include "app/main/wrenlow_app.h"
#include "app/ui/settings/settings_navigation.h"
#include "app/ui/settings/settings_sheet.h"
#include "app/ui/settings/spaces_page.h"
#include "app/ui/settings_window/settings_window_link.h"
#include "app/ui/settings_window/settings_window_surface.h"
#include "app/ui/settings_window/settings_windows.h"
#include "app/ui/shell/screen_slots.h"
#include "app/ui/widgets/family_modal.h"
#include "app/ui/widgets/mobile_task_drawer.h"
#include "app/ui/widgets/window_context.h"
#include "platform/engine/window_manager.h"
#include "sheet_test_support.h"

#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

// The native window around an engine, as far as the app can see it.
class StandInWindow : public platform::WindowController {
public:
    using WindowController::WindowController;
    void show() override {
        visible = true;
        ++shows;
    }
    void hide() override { visible = false; }
    void close() override { visible = false; }
    bool isVisible() const override { return visible; }
    void setTitle(const QString&) override {}
    void setFrame(const QRect&) override {}
    void center() override { ++centres; }

    bool visible = false;
    int shows = 0;
    int centres = 0;
};

// The app's roots over the test world's storage (the real entry point uses the user's).
QCoro::Task<> entry(platform::Engine& engine, QStringList arguments, MailStoreOptions options) {
    const WindowRole role = WindowRole::fromArguments(arguments);
    if (role.isSettings()) {
        engine.setRoot(new SettingsWindowApp(&engine, engine.windowController(), role.mainWindowId,
                                             new Olv, options));
    } else {
        engine.setRoot(new WrenlowApp(&engine, new Olv, options));
    }
    co_return;
}

std::unique_ptr<platform::WindowController> standIn(platform::Engine& engine) {
    return std::make_unique<StandInWindow>(engine.windowId());
}

class SettingsFromMainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        setMotionEnabled(false);
        AccountStore storage(world.storeOptions());
        storage.setBlockedSenders({QStringLiteral("spam@x.test")});
    }
    void TearDown() override { setMotionEnabled(true); }

    // The main window, `width` wide, with its store started.
    WrenlowApp* startMain(int width, bool windowFactory = true) {
        if (windowFactory) {
            manager.setWindowFactory(&standIn);
        }
        mainEngine = manager.createEngine(&standIn);
        runTask(entry(*mainEngine, {}, options));
        auto* root = qobject_cast<WrenlowApp*>(mainEngine->root());
        root->resize(width, 800);
        root->show();
        EXPECT_TRUE(waitUntil([root] { return root->mailStore()->initialized(); }, 30000));
        return root;
    }
    // The settings window's root once its store is ready.
    SettingsWindowApp* settingsRoot() {
        for (qint64 id : manager.windowIds()) {
            if (auto* root = qobject_cast<SettingsWindowApp*>(manager.engine(id)->root())) {
                return root;
            }
        }
        return nullptr;
    }
    SettingsSheet* settingsSheetOf(SettingsWindowApp* root) {
        auto* surface = qobject_cast<SettingsWindowSurface*>(root->screen());
        return surface ? surface->sheet() : nullptr;
    }
    int settingsWindowCount() {
        int count = 0;
        for (qint64 id : manager.windowIds()) {
            count += manager.engine(id) != mainEngine ? 1 : 0;
        }
        return count;
    }

    StoreWorld world;
    MailStoreOptions options = world.options();
    platform::WindowManager manager{[this](platform::Engine& engine, QStringList arguments) {
        return entry(engine, std::move(arguments), options);
    }};
    platform::Engine* mainEngine = nullptr;
};

} // namespace

TEST_F(SettingsFromMainWindow, WideMainWindowOpensOneSettingsWindowAndShowsItAgain) {
    WrenlowApp* main = startMain(1280);
    openSettings(main->screen());
    ASSERT_EQ(settingsWindowCount(), 1);
    SettingsWindowApp* settings = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (settings = settingsRoot()) != nullptr; }));
    EXPECT_EQ(settings->mainWindowId(), QString::number(mainEngine->windowId()));
    platform::Engine* settingsEngine = manager.engine(manager.windowIds().last());
    auto* window = static_cast<StandInWindow*>(settingsEngine->windowController());
    EXPECT_TRUE(window->visible);
    // The host restores the saved frame; the app does not move the window.
    EXPECT_EQ(window->centres, 0);

    // Until its own store is ready the window shows a spinner, then the sheet.
    ASSERT_TRUE(waitUntil([&] { return settings->initialized(); }, 30000));
    ASSERT_NE(settingsSheetOf(settings), nullptr);
    EXPECT_TRUE(settingsSheetOf(settings)->options().nativeSettingsHost);
    EXPECT_NE(settings->mailStore(), main->mailStore());

    // Escape hides it; opening again shows the same window, at the page asked for.
    settings->resize(820, 620);
    settings->show();
    QApplication::setActiveWindow(settings);
    QTest::keyClick(settings, Qt::Key_Escape);
    EXPECT_FALSE(window->visible);
    openSettings(main->screen(), QStringLiteral("spaces"));
    EXPECT_EQ(settingsWindowCount(), 1);
    EXPECT_TRUE(window->visible);
    EXPECT_EQ(window->shows, 2);
    EXPECT_TRUE(waitUntil(
        [&] { return settingsSheetOf(settings)->currentPage() == QStringLiteral("spaces"); }));
}

TEST_F(SettingsFromMainWindow, AnUnopenedWindowStartsAtThePageAskedFor) {
    WrenlowApp* main = startMain(1000);
    openSettings(main->screen(), QStringLiteral("accounts"));
    SettingsWindowApp* settings = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (settings = settingsRoot()) && settings->initialized(); }, 30000));
    EXPECT_TRUE(waitUntil([&] {
        SettingsSheet* sheet = settingsSheetOf(settings);
        return sheet && sheet->currentPage() == QStringLiteral("accounts");
    }));
}

TEST_F(SettingsFromMainWindow, TheTwoWindowsStayInStep) {
    WrenlowApp* main = startMain(1280);
    MailStore* mainStore = main->mailStore();
    openSettings(main->screen());
    SettingsWindowApp* settings = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (settings = settingsRoot()) && settings->initialized(); }, 30000));
    MailStore* settingsStore = settings->mailStore();

    // Settings window to main window: the relay, then the main store reads the change.
    settingsStore->setSyncInterval(15);
    ASSERT_TRUE(waitUntil([&] { return mainStore->syncIntervalMinutes() == 15; }, 5000));
    // Sender lists are settings too: an unblocked sender is unblocked in the main window.
    ASSERT_TRUE(mainStore->blockedSenders().contains(QStringLiteral("spam@x.test")));
    settingsStore->unblockSender(QStringLiteral("spam@x.test"));
    ASSERT_TRUE(waitUntil([&] { return mainStore->blockedSenders().isEmpty(); }, 5000));

    // Main window to settings window: a space added from the sidebar shows in Spaces.
    runTask(mainStore->addWorkspace(QStringLiteral("Trips"), QStringLiteral("Peach"), {},
                                    QStringLiteral("✨")));
    ASSERT_TRUE(waitUntil([&] { return settingsStore->workspaces().size() == 2; }, 5000));
    auto* spaces =
        static_cast<SpacesPage*>(settingsSheetOf(settings)->page(QStringLiteral("spaces")));
    EXPECT_TRUE(waitUntil([&] { return spaces->editors().size() == 2; }));
    mainStore->setSidebarHidden(true);
    ASSERT_TRUE(waitUntil([&] { return settingsStore->sidebarHidden(); }, 5000));

    // Neither window keeps telling the other once both agree.
    int relayed = 0;
    QObject::connect(settings->relay(), &SettingsChangeRelay::relayed, [&] { ++relayed; });
    int told = 0;
    for (SettingsWindowLink* link : mainStore->findChildren<SettingsWindowLink*>()) {
        QObject::connect(link, &SettingsWindowLink::told, [&] { ++told; });
    }
    QTest::qWait(600);
    const int settledRelayed = relayed;
    const int settledTold = told;
    QTest::qWait(600);
    EXPECT_EQ(relayed, settledRelayed);
    EXPECT_EQ(told, settledTold);
}

TEST_F(SettingsFromMainWindow, NarrowMainWindowShowsTheSettingsInADrawer) {
    WrenlowApp* main = startMain(899);
    openSettings(main->screen(), QStringLiteral("general"));
    EXPECT_EQ(settingsWindowCount(), 0);
    auto* drawer = main->findChild<MobileTaskDrawer*>();
    ASSERT_NE(drawer, nullptr);
    auto* sheet = drawer->findChild<SettingsSheet*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->options().drawer);
    EXPECT_EQ(sheet->rail()->closeDot(), nullptr);
    // Its close button closes the drawer.
    sheet->close();
    EXPECT_FALSE(drawer->isOpen());
}

TEST_F(SettingsFromMainWindow, WithoutASettingsWindowAWideMainWindowShowsOneOverlay) {
    WrenlowApp* main = startMain(1280, false);
    openSettings(main->screen());
    openSettings(main->screen(), QStringLiteral("accounts"));
    EXPECT_EQ(settingsWindowCount(), 0);
    const auto overlays = main->findChildren<FamilyModal*>();
    ASSERT_EQ(overlays.size(), 1);
    auto* sheet = overlays.first()->findChild<SettingsSheet*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->currentPage(), QStringLiteral("accounts"));
    ASSERT_NE(sheet->rail()->closeDot(), nullptr);
    click(sheet->rail()->closeDot());
    EXPECT_FALSE(overlays.first()->isOpen());
}
