#include "app/main/settings_change_relay.h"
#include "platform/engine/method_channel.h"
#include "support/async_test.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

namespace wrenlow::app {
namespace {

using platform::MethodCall;
using platform::MethodChannel;
using platform::MethodResult;

// An entry point that returns at once, so the windows the manager creates run no app code and the
// tests install the only handlers.
QCoro::Task<> noEntry(platform::Engine&, QStringList) {
    co_return;
}

// A main window whose app only counts the window-to-window calls it receives.
struct CountingMainWindow {
    // Creates an engine and registers a handler on the app side of the window channel, so calls
    // sent to this window land here instead of in an app.
    explicit CountingMainWindow(platform::WindowManager& manager)
        : engine(manager.createEngine({})) {
        MethodChannel(engine->appMessenger(), platform::WindowManager::kWindowChannel)
            .setMethodCallHandler(MethodChannel::Handler([this](const MethodCall& call) {
                methods.append(call.method);
                arguments.append(call.arguments);
                // The test restarts clock after each notifyChanged, so this is the delay since the
                // most recent change, or -1 if the clock was never started.
                sinceLastChange.append(clock.isValid() ? clock.elapsed() : -1);
                return MethodResult::success();
            }));
    }
    platform::Engine* engine;
    QStringList methods;
    QVariantList arguments;
    QList<qint64> sinceLastChange;
    QElapsedTimer clock;
};

// Changes go out at 0, 30 and 60 ms; a single call that comes at least 80 ms after the third shows
// the relay's wait began again at each change instead of counting from the first.
TEST(SettingsChangeRelay, ABurstOfChangesGivesOneCall) {
    platform::WindowManager manager(noEntry);
    CountingMainWindow main(manager);
    SettingsChangeRelay relay(&manager, main.engine->windowId());

    // Three changes 30 ms apart.
    int changes = 0;
    QTimer spacing;
    spacing.setInterval(30);
    QObject::connect(&spacing, &QTimer::timeout, [&] {
        relay.notifyChanged();
        // Restarting here, right after each notification, makes sinceLastChange measure from the
        // latest change.
        main.clock.start();
        if (++changes == 3) {
            spacing.stop();
        }
    });
    // The first change is sent directly and the timer sends the other two, so changes reaches 3
    // and the timer stops itself.
    relay.notifyChanged();
    main.clock.start();
    ++changes;
    spacing.start();

    ASSERT_TRUE(test::waitUntil([&] { return !main.methods.isEmpty(); }));
    // All three changes were made before the one call arrived, so none of them escaped the
    // collapsing.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(main.methods, QStringList{QStringLiteral("settingsChanged")});
    EXPECT_FALSE(main.arguments.first().isValid()); // no arguments
    EXPECT_GE(main.sinceLastChange.first(), 80);    // the timer restarted on every change
    // No second call follows.
    EXPECT_FALSE(test::waitUntil([&] { return main.methods.size() > 1; }, 300));
}

TEST(SettingsChangeRelay, AMissingMainWindowAffectsNothing) {
    platform::WindowManager manager(noEntry);
    CountingMainWindow main(manager);
    // 42 names no window this manager created; the relay must still finish each attempt and emit
    // relayed.
    SettingsChangeRelay relay(&manager, 42); // no such window
    int relayed = 0;
    QObject::connect(&relay, &SettingsChangeRelay::relayed, [&] { ++relayed; });
    relay.notifyChanged();
    ASSERT_TRUE(test::waitUntil([&] { return relayed == 1; }));
    // The relay still works afterwards.
    relay.notifyChanged();
    ASSERT_TRUE(test::waitUntil([&] { return relayed == 2; }));
    // Sending to the missing window reached nothing else, the real main window included.
    EXPECT_TRUE(main.methods.isEmpty());

    // A cancelled change is never sent.
    SettingsChangeRelay toMain(&manager, main.engine->windowId());
    // Cancelling before the wait ends leaves nothing pending, and nothing reaches the main window
    // within 200 ms.
    toMain.notifyChanged();
    toMain.cancel();
    EXPECT_FALSE(toMain.pending());
    EXPECT_FALSE(test::waitUntil([&] { return !main.methods.isEmpty(); }, 200));
}

} // namespace
} // namespace wrenlow::app
