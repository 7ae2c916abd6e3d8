/*
 * Exercises WrenlowHost through the method channels its engines use: a test calls a method from an
 * engine's app messenger, and the host's handler on that channel either answers or throws
 * PlatformException or MissingPluginException, which runTask rethrows in the test. HostTest starts
 * a host with the app's entry point and an update-feed provider that returns feed_, then waits for
 * the main engine's root widget. The tests cover the main window's backing colour, unknown
 * methods, a settings window with its own engine and fewer channels, the update-feed rule and the
 * updater's alert, and the main window's close signal.
 */
#include "app/main/app_main.h"
#include "app/main/settings_window_app.h"
#include "app/main/wrenlow_app.h"
#include "app/services/update/update_service.h"
#include "app/theme/olv.h"
#include "host/host_channels.h"
#include "host/host_window_controller.h"
#include "host/updater.h"
#include "host/wrenlow_host.h"
#include "platform/engine/engine_errors.h"
#include "platform/engine/method_channel.h"
#include "support/async_test.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <limits>

namespace wrenlow::host {
namespace {

using platform::MethodChannel;
using platform::MissingPluginException;
using platform::PlatformException;
using test::runTask;
using test::waitUntil;

class HostTest : public ::testing::Test {
protected:
    // feed_ is declared before host_, so it is built before host_ gets the lambda and destroyed
    // after it. The lambda returns a copy of feed_ on each call, so a test can change the feed
    // later and the host will see it.
    HostTest() : host_(app::main, [this] { return feed_; }) {
        host_.start({});
        // The entry point finishes its start-up asynchronously.
        EXPECT_TRUE(waitUntil([&] { return host_.mainEngine()->root() != nullptr; }));
    }

    // Sends from the app's end of the messenger to the host's handler, and blocks until the reply
    // arrives; a refusal surfaces here as a thrown exception.
    QVariant callMainWindow(const QString& method, const QVariant& arguments = {}) {
        const MethodChannel channel(host_.mainEngine()->appMessenger(), kMainWindowChannel);
        return runTask(channel.invokeMethod(method, arguments));
    }

    UpdateFeedSettings feed_;
    WrenlowHost host_;
};

TEST_F(HostTest, MainWindowShowsTheMainRoot) {
    HostWindow* window = host_.mainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Wrenlow"));
    EXPECT_NE(qobject_cast<app::WrenlowApp*>(window->centralWidget()), nullptr);
    EXPECT_EQ(window->centralWidget(), host_.mainEngine()->root());
    // The app painted its theme's first gradient colour behind the content.
    auto* root = qobject_cast<app::WrenlowApp*>(window->centralWidget());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(window->backingColor(), root->olv().t().gradientStart);
    // The main engine is window 0; a settings window refers back to it by that id.
    EXPECT_EQ(host_.mainEngine()->windowId(), 0);
}

TEST_F(HostTest, SetBackingColorPaintsTheWindow) {
    const struct {
        const char* name;
        QVariant argument;
        QColor expected;
    } cases[] = {
        {"opaque", qint64(0xFF102030), QColor(16, 32, 48, 255)},
        {"transparent white", qint64(0x00FFFFFF), QColor(255, 255, 255, 0)},
        {"signed 32-bit form", qint64(qint32(0xFF102030)), QColor(16, 32, 48, 255)},
        {"integral real", double(0xFF0000FF), QColor(0, 0, 255, 255)},
    };
    // The accepted forms: 0xFF102030 gives alpha FF and RGB 10 20 30, which is (16, 32, 48, 255).
    // Its signed 32-bit form, -15720400, gives the same colour, and an integral double such as
    // 4278190335.0 is read as that integer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(callMainWindow(QStringLiteral("setBackingColor"), c.argument), QVariant());
        EXPECT_EQ(host_.mainWindow()->backingColor(), c.expected);
    }
    // The app's own call goes the same way.
    runTask(app::syncNativeBackingColor(*host_.mainEngine(), 0xFF405060));
    // 0xFF405060 splits into alpha FF and RGB 40 50 60, which is (64, 80, 96, 255).
    EXPECT_EQ(host_.mainWindow()->backingColor(), QColor(64, 80, 96, 255));
}

TEST_F(HostTest, MalformedBackingColorGivesAnErrorAndKeepsTheColour) {
    // Sets a known colour first, so that each refusal below can be shown to leave (1, 2, 3, 255)
    // in place.
    callMainWindow(QStringLiteral("setBackingColor"), qint64(0xFF010203));
    // Integers are accepted from the signed 32-bit minimum up to 0xFFFFFFFF. Here 1 << 32
    // (4294967296) is one past the top and the minimum minus one is one below the bottom; strings,
    // null, booleans, fractional reals and lists are refused as well.
    const QVariant bad[] = {QStringLiteral("0xFF102030"),
                            QVariant(),
                            true,
                            1.5,
                            qint64(1) << 32,
                            qint64(std::numeric_limits<qint32>::min()) - 1,
                            QVariantList{qint64(0xFF102030)}};
    for (const QVariant& argument : bad) {
        // An invalid QVariant has no type name, hence the fallback.
        SCOPED_TRACE(argument.typeName() ? argument.typeName() : "null");
        try {
            callMainWindow(QStringLiteral("setBackingColor"), argument);
            ADD_FAILURE() << "accepted";
        } catch (const PlatformException& e) {
            EXPECT_EQ(e.code(), QStringLiteral("invalid_color"));
            EXPECT_EQ(e.message(), QStringLiteral("Expected an ARGB color integer"));
        }
        EXPECT_EQ(host_.mainWindow()->backingColor(), QColor(1, 2, 3, 255));
    }
    // A failed sync is silent.
    runTask(app::syncNativeBackingColor(*host_.mainEngine(), 0xFF010203));
}

TEST_F(HostTest, OtherMethodsAreNotImplemented) {
    const struct {
        QString channel;
        const char* method;
    } cases[] = {
        {kMainWindowChannel, "minimize"},
        {kMainWindowChannel, "back"},
        {kContextMenuChannel, "hide"},
        {kUpdatesChannel, "install"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        const MethodChannel channel(host_.mainEngine()->appMessenger(), c.channel);
        EXPECT_THROW(runTask(channel.invokeMethod(QString::fromLatin1(c.method), 1)),
                     MissingPluginException);
        // The method is unknown but the channel keeps its handler, so a call that throws does not
        // unregister the channel.
        EXPECT_TRUE(host_.mainEngine()->hostMessenger()->hasMessageHandler(c.channel));
    }
    // The preview channel answers every method; those it does not know are invalid requests.
    const MethodChannel preview(host_.mainEngine()->appMessenger(), kHtmlPreviewChannel);
    // On the preview channel an unknown method gets invalid_arguments instead of
    // MissingPluginException.
    try {
        runTask(preview.invokeMethod(QStringLiteral("render"), 1));
        ADD_FAILURE() << "accepted";
    } catch (const PlatformException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("invalid_arguments"));
    }
}

TEST_F(HostTest, SettingsWindowGetsItsOwnEngineAndChannels) {
    const QColor mainBacking = host_.mainWindow()->backingColor();
    platform::Engine* settings = host_.windowManager().openWindow(QStringLiteral("settings:0"));
    ASSERT_NE(settings, nullptr);
    EXPECT_NE(settings, host_.mainEngine());
    ASSERT_TRUE(waitUntil([&] { return settings->root() != nullptr; }));
    auto* root = qobject_cast<app::SettingsWindowApp*>(settings->root());
    ASSERT_NE(root, nullptr);
    // The settings root reports "0", the main engine's window id.
    EXPECT_EQ(root->mainWindowId(), QStringLiteral("0"));

    auto* controller = static_cast<HostWindowController*>(settings->windowController());
    HostWindow* window = controller->window();
    EXPECT_EQ(window->centralWidget(), root);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Wrenlow Settings"));
    EXPECT_EQ(window->backingColor(), QColor(246, 244, 251));

    // The settings engine gets only the updates and context-menu channels, so a main-window call
    // from it has no host end.
    const auto* messenger = settings->hostMessenger();
    EXPECT_TRUE(messenger->hasMessageHandler(kUpdatesChannel));
    EXPECT_TRUE(messenger->hasMessageHandler(kContextMenuChannel));
    EXPECT_FALSE(messenger->hasMessageHandler(kMainWindowChannel));
    EXPECT_FALSE(messenger->hasMessageHandler(kHtmlPreviewChannel));
    // No main-window channel here: the sync does nothing and fails silently.
    runTask(app::syncNativeBackingColor(*settings, 0xFF000000));
    EXPECT_EQ(host_.mainWindow()->backingColor(), mainBacking);

    controller->show();
    EXPECT_TRUE(window->isVisible());
    // Hiding keeps the engine registered under its id, so the window can be shown again without a
    // new engine.
    root->closeWindow(); // hidden, not destroyed
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(host_.windowManager().engine(settings->windowId()), settings);

    // Closing destroys the window and its engine; calls to it fail from then on.
    const qint64 id = settings->windowId();
    // The window is deleted later, not during close, so a guarded pointer shows when that deletion
    // happens.
    QPointer<HostWindow> watched = window;
    controller->close();
    EXPECT_EQ(host_.windowManager().engine(id), nullptr);
    // Once the id is unregistered, calls to it throw instead of hanging.
    EXPECT_THROW(runTask(host_.windowManager().invokeMethod(id, QStringLiteral("settingsChanged"))),
                 PlatformException);
    EXPECT_TRUE(waitUntil([&] { return watched.isNull(); }));
    EXPECT_TRUE(host_.mainWindow()->isVisible());
}

TEST(UpdateFeedSettings, IsConfiguredOnlyWithAnHttpsFeedAndARealKey) {
    const QString key = QStringLiteral("base64-ed25519-public-key=");
    const struct {
        const char* name;
        QString feed;
        QString key;
        bool configured;
    } cases[] = {
        {"https feed and key", QStringLiteral("https://updates.example.org/appcast.xml"), key,
         true},
        {"nothing set", QString(), QString(), false},
        {"no key", QStringLiteral("https://updates.example.org/appcast.xml"), QString(), false},
        {"placeholder key", QStringLiteral("https://updates.example.org/appcast.xml"),
         QStringLiteral("REPLACE_WITH_KEY"), false},
        {"plain http", QStringLiteral("http://updates.example.org/appcast.xml"), key, false},
        {"scheme in capitals", QStringLiteral("HTTPS://updates.example.org/appcast.xml"), key,
         false},
        {".invalid host", QStringLiteral("https://updates.example.invalid/appcast.xml"), key,
         false},
        {".INVALID host", QStringLiteral("https://updates.example.INVALID/appcast.xml"), key,
         false},
        {"no host", QStringLiteral("https:///appcast.xml"), key, false},
        {"not a URL", QStringLiteral("https://exa mple.org/"), key, false},
        {"a relative path", QStringLiteral("appcast.xml"), key, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ((UpdateFeedSettings{c.feed, c.key}.configured()), c.configured);
    }
}

// Writes the reply and then the flag. The test never awaits the task, so it can dismiss the alert
// while the call is still pending, and the pointed-to variables must outlive the task.
QCoro::Task<> callInto(MethodChannel channel, QString method, QVariant* reply, bool* done) {
    *reply = co_await channel.invokeMethod(method);
    *done = true;
}

// The same pattern through the app's UpdateService, so the caller never blocks on the alert.
QCoro::Task<> checkInto(platform::BinaryMessenger* messenger, bool* done) {
    co_await app::UpdateService::check(messenger);
    *done = true;
}

// Clicks the alert's only button once it is on screen and returns its texts.
std::pair<QString, QString> dismissAlert(Updater& updater) {
    // If no alert appears, the function returns empty texts after the failure instead of using a
    // null pointer.
    EXPECT_TRUE(waitUntil([&] { return updater.alert() && updater.alert()->isVisible(); }));
    QMessageBox* alert = updater.alert();
    if (!alert) {
        return {};
    }
    const std::pair<QString, QString> texts{alert->windowTitle(), alert->text()};
    EXPECT_EQ(alert->buttons().size(), 1);
    // Dismissing the alert is what lets a pending check answer.
    alert->button(QMessageBox::Ok)->click();
    return texts;
}

TEST_F(HostTest, UpdateChecksWithoutAFeedShowTheNotConfiguredAlert) {
    const MethodChannel updates(host_.mainEngine()->appMessenger(), kUpdatesChannel);
    const QVariantMap notConfigured{{QStringLiteral("configured"), false}};
    EXPECT_EQ(runTask(updates.invokeMethod(QStringLiteral("status"))), notConfigured);
    EXPECT_EQ(host_.updater().alert(), nullptr);

    // "check" answers only once the alert is dismissed.
    bool answered = false;
    QVariant reply;
    auto running = callInto(updates, QStringLiteral("check"), &reply, &answered);
    const auto [title, text] = dismissAlert(host_.updater());
    EXPECT_EQ(title, QStringLiteral("Updates Not Configured"));
    EXPECT_EQ(text,
              QString::fromUtf8("Wrenlow\u2019s signed updater is ready. Add the beta appcast "
                                "URL and Ed25519 public key before release."));
    // The reply arrives only after the dismissal above, and it carries the same map as status.
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    EXPECT_EQ(reply, notConfigured);

    // The app's own service goes the same way, from a settings window too.
    platform::Engine* settings = host_.windowManager().openWindow(QStringLiteral("settings:0"));
    ASSERT_NE(settings, nullptr);
    bool checked = false;
    // A check from the settings engine shows its alert through the one host updater.
    auto checking = checkInto(settings->appMessenger(), &checked);
    dismissAlert(host_.updater());
    EXPECT_TRUE(waitUntil([&] { return checked; }));

    // The feed is changed without restarting the host; status reads the settings on each call, so
    // the answer flips to configured.
    feed_ = {QStringLiteral("https://updates.example.org/appcast.xml"), QStringLiteral("key")};
    EXPECT_EQ(runTask(updates.invokeMethod(QStringLiteral("status"))),
              (QVariantMap{{QStringLiteral("configured"), true}}));
}

TEST(UpdateService, ErrorsReachTheCaller) {
    // A bare engine with no host handlers, so the first check fails as a missing plugin.
    platform::Engine engine(0);
    // No host end at all.
    EXPECT_THROW(runTask(app::UpdateService::check(engine.appMessenger())), MissingPluginException);
    // The host's updater is gone.
    auto* updater = new Updater([] { return UpdateFeedSettings{}; });
    MethodChannel(engine.hostMessenger(), kUpdatesChannel)
        .setMethodCallHandler(MethodChannel::AsyncHandler(
            [guarded = QPointer<Updater>(updater)](platform::MethodCall call) {
                return Updater::handleUpdateMethod(guarded, std::move(call));
            }));
    delete updater;
    try {
        runTask(app::UpdateService::check(engine.appMessenger()));
        ADD_FAILURE() << "no error";
    } catch (const PlatformException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("unavailable"));
        EXPECT_EQ(e.message(), QStringLiteral("Updater is unavailable"));
    }
}

TEST_F(HostTest, ClosingTheMainWindowIsReported) {
    QSignalSpy closed(&host_, &WrenlowHost::mainWindowClosed);
    host_.mainWindow()->close();
    // One close gives exactly one signal.
    EXPECT_EQ(closed.count(), 1);
}

} // namespace
} // namespace wrenlow::host
