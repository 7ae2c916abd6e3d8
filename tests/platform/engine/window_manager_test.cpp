/*
 * Checks WindowManager using fake window controllers and a small entry function. The fixture
 * creates the main engine as window 0 and runs the entry on it. openWindow then creates more
 * engines whose entry runs with arguments built from the window id, and invokeMethod reaches a
 * window by id over the window channel. Global counters record what the free functions saw,
 * because entry and windowCall get no test object. The last test checks how Engine owns its root
 * object.
 */
#include "platform/engine/engine_errors.h"
#include "platform/engine/method_channel.h"
#include "platform/engine/window_manager.h"
#include "support/async_test.h"

#include <QMap>
#include <gtest/gtest.h>

namespace wrenlow::platform {
namespace {

using test::runTask;
using test::waitUntil;

// What the entry point saw, per window id.
QMap<qint64, QStringList> g_arguments;
// The fixture resets this one, but not g_controllersAlive. That counter tracks live FakeWindow
// objects and is only compared with an earlier reading.
int g_settingsChanged = 0;
int g_controllersAlive = 0;

// Keeps only visibility and title. Its constructor and destructor adjust g_controllersAlive, so a
// test can see a controller freed along with its window.
class FakeWindow : public WindowController {
public:
    explicit FakeWindow(qint64 id) : WindowController(id) { ++g_controllersAlive; }
    ~FakeWindow() override { --g_controllersAlive; }
    void show() override { visible = true; }
    void hide() override { visible = false; }
    void close() override {}
    bool isVisible() const override { return visible; }
    void setTitle(const QString& t) override { title = t; }
    void setFrame(const QRect&) override {}
    void center() override {}

    bool visible = false;
    QString title;
};

std::unique_ptr<WindowController> makeFakeWindow(Engine& engine) {
    // Taking the id from the engine makes the controller's id match its window's id, as the first
    // test checks.
    return std::make_unique<FakeWindow>(engine.windowId());
}

MethodResult windowCall(const MethodCall& call) {
    if (call.method == QLatin1String("settingsChanged")) {
        ++g_settingsChanged;
        return MethodResult::success();
    }
    if (call.method == QLatin1String("echo")) {
        return MethodResult::success(call.arguments);
    }
    return MethodResult::notImplemented();
}

// A stand-in for the app's entry point: records its arguments and answers window calls,
// except in windows opened with the argument "silent".
QCoro::Task<> entry(Engine& engine, QStringList arguments) {
    g_arguments.insert(engine.windowId(), arguments);
    if (!arguments.contains(QStringLiteral("silent"))) {
        // The channel object here is a temporary, yet later calls to this window are answered, so
        // the registration outlives it.
        MethodChannel(engine.appMessenger(), WindowManager::kWindowChannel)
            .setMethodCallHandler(MethodChannel::Handler(windowCall));
    }
    co_return;
}

class WindowManagerTest : public ::testing::Test {
protected:
    // The factory must be set before any openWindow call, because openWindow returns null without
    // one (see OpensNothingWithoutAWindowFactory).
    WindowManagerTest() : manager_(entry) {
        g_arguments.clear();
        g_settingsChanged = 0;
        manager_.setWindowFactory(makeFakeWindow);
        main_ = manager_.createEngine(makeFakeWindow);
        manager_.runEntry(*main_, {});
    }

    WindowManager manager_;
    Engine* main_ = nullptr;
};

// Ids count up from 0 in creation order. An opened window's entry gets "multi_window", then its id
// as text, then the string passed to openWindow. An empty string still opens a window.
TEST_F(WindowManagerTest, OpenedWindowsRunTheEntryWithTheirOwnArguments) {
    EXPECT_EQ(main_->windowId(), 0);
    EXPECT_EQ(g_arguments.value(0), QStringList());

    Engine* settings = manager_.openWindow(QStringLiteral("settings:0"));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->windowId(), 1);
    EXPECT_EQ(g_arguments.value(1),
              (QStringList{QStringLiteral("multi_window"), QStringLiteral("1"),
                           QStringLiteral("settings:0")}));
    ASSERT_NE(settings->windowController(), nullptr);
    EXPECT_EQ(settings->windowController()->windowId(), 1);
    EXPECT_EQ(settings->windowManager(), &manager_);
    EXPECT_EQ(manager_.openWindow(QString())->windowId(), 2);
    EXPECT_EQ(manager_.windowIds(), (QList<qint64>{0, 1, 2}));
}

TEST_F(WindowManagerTest, WindowsCallEachOtherById) {
    Engine* settings = manager_.openWindow(QStringLiteral("settings:0"));
    runTask(manager_.invokeMethod(0, QStringLiteral("settingsChanged")));
    EXPECT_EQ(g_settingsChanged, 1);
    const QVariant payload = QVariantMap{{QStringLiteral("from"), settings->windowId()}};
    EXPECT_EQ(runTask(manager_.invokeMethod(settings->windowId(), QStringLiteral("echo"), payload)),
              payload);
    // windowCall answers an unknown method with notImplemented.
    EXPECT_THROW(runTask(manager_.invokeMethod(0, QStringLiteral("other"))),
                 MissingPluginException);

    // The "silent" argument makes entry skip the handler, so this window has no handler at all.
    Engine* silent = manager_.openWindow(QStringLiteral("silent"));
    EXPECT_THROW(runTask(manager_.invokeMethod(silent->windowId(), QStringLiteral("echo"))),
                 MissingPluginException);
}

TEST_F(WindowManagerTest, CallsToAGoneWindowFail) {
    const int controllersBefore = g_controllersAlive;
    QPointer<Engine> settings = manager_.openWindow(QStringLiteral("settings:0"));
    const qint64 id = settings->windowId();
    // destroyWindow removes the id at once, but the Engine object is only freed later, hence the
    // QPointer and the waitUntil below.
    manager_.destroyWindow(id);
    EXPECT_EQ(manager_.engine(id), nullptr);
    try {
        runTask(manager_.invokeMethod(id, QStringLiteral("echo")));
        ADD_FAILURE() << "no error";
    } catch (const PlatformException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("window_not_found"));
    }
    EXPECT_TRUE(waitUntil([&] { return settings.isNull(); }));
    EXPECT_EQ(g_controllersAlive, controllersBefore);
    EXPECT_THROW(runTask(manager_.invokeMethod(99, QStringLiteral("echo"))), PlatformException);
    manager_.destroyWindow(99); // unknown ids are ignored
}

TEST(WindowManager, OpensNothingWithoutAWindowFactory) {
    WindowManager manager(entry);
    EXPECT_EQ(manager.openWindow(QStringLiteral("settings:0")), nullptr);
}

// setRoot announces the new root through rootChanged. Replacing the root frees the old one on a
// later turn, and destroying the engine frees the current one.
TEST(Engine, DeletesARootNobodyTookAndReplacesRoots) {
    QPointer<QObject> first = new QObject;
    QPointer<QObject> second = new QObject;
    {
        Engine engine(0);
        QObject* announced = nullptr;
        QObject::connect(&engine, &Engine::rootChanged, [&](QObject* r) { announced = r; });
        engine.setRoot(first);
        EXPECT_EQ(announced, first.data());
        engine.setRoot(second);
        EXPECT_EQ(engine.root(), second.data());
        EXPECT_TRUE(waitUntil([&] { return first.isNull(); }));
    }
    EXPECT_TRUE(second.isNull());
}

} // namespace
} // namespace wrenlow::platform
