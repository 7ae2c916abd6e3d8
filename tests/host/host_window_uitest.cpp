#include "app/main/app_main.h"
#include "app/main/wrenlow_app.h"
#include "app/state/mail_store.h"
#include "app/ui/back_navigation/app_back_region.h"
#include "app/ui/shell/screen_slots.h"
#include "host/host_channels.h"
#include "host/host_window_controller.h"
#include "host/main_menu_bar.h"
#include "host/status_item.h"
#include "host/window_frame_keeper.h"
#include "host/wrenlow_host.h"
#include "platform/engine/engine_errors.h"
#include "platform/engine/method_channel.h"
#include "platform/preferences.h"
#include "support/async_test.h"

#include <QAbstractButton>
#include <QAction>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QShortcut>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <limits>

namespace wrenlow::host {
namespace {

using platform::MethodCall;
using platform::MethodChannel;
using platform::MethodResult;
using platform::PlatformException;
using test::runTask;
using test::waitUntil;

class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest() { start(); }

    void start(const QStringList& arguments = {}) {
        host_ = std::make_unique<WrenlowHost>(
            app::main, HostOptions{[] { return UpdateFeedSettings{}; }, [this] { return tray_; },
                                   preferencesPath()});
        host_->start(arguments);
        EXPECT_TRUE(waitUntil([&] { return host_->mainEngine()->root() != nullptr; }));
        // The app takes the channel for its back navigation once its screens are shown; the
        // stand-in goes in after that so it is not replaced.
        EXPECT_TRUE(waitUntil([&] {
            return !window()->findChildren<app::AppBackRegion*>().isEmpty() &&
                   window()->findChild<app::AppBackRegion*>()->isVisible();
        }));
        QCoreApplication::processEvents();
        standInForApp();
    }

    // Stands for the app's handler of host-to-app calls on the main-window channel. The app's
    // back region takes the channel again whenever one of its regions is shown (a layout
    // change under a slow start), so tests put the stand-in back right before their input.
    void standInForApp() {
        MethodChannel(host_->mainEngine()->appMessenger(), kMainWindowChannel)
            .setMethodCallHandler(MethodChannel::Handler([this](const MethodCall& call) {
                appCalls_.append({call.method, call.arguments});
                return MethodResult::success(true);
            }));
    }

    QString preferencesPath() const { return dir_.filePath(QStringLiteral("wrenlow.ini")); }

    // The app's store has started and its unread badge has stopped changing: the app sends the
    // badge by itself as mail arrives.
    void settleApp() {
        auto* root = qobject_cast<app::WrenlowApp*>(host_->mainEngine()->root());
        ASSERT_NE(root, nullptr);
        ASSERT_TRUE(waitUntil([&] { return root->mailStore()->initialized(); }));
        int last = -1;
        QElapsedTimer still;
        still.start();
        waitUntil([&] {
            if (host_->unreadCount() != last) {
                last = host_->unreadCount();
                still.restart();
            }
            return still.elapsed() > 300;
        });
    }
    app::MailStore* appStore() {
        auto* root = qobject_cast<app::WrenlowApp*>(host_->mainEngine()->root());
        return root ? root->mailStore() : nullptr;
    }

    QVariant callMainWindow(const QString& method, const QVariant& arguments = {}) {
        const MethodChannel channel(host_->mainEngine()->appMessenger(), kMainWindowChannel);
        return runTask(channel.invokeMethod(method, arguments));
    }

    HostWindow* window() { return host_->mainWindow(); }

    QTemporaryDir dir_;
    bool tray_ = false;
    QList<std::pair<QString, QVariant>> appCalls_;
    std::unique_ptr<WrenlowHost> host_;
};

TEST(StatusItem, ShowsTheCountInItsTooltipAndDot) {
    const QString dash = QString::fromUtf8(" \u2014 ");
    const struct {
        int count;
        UnreadPresentation expected;
    } cases[] = {
        {-5, {false, QStringLiteral("Wrenlow"), QStringLiteral("Wrenlow")}},
        {0, {false, QStringLiteral("Wrenlow"), QStringLiteral("Wrenlow")}},
        {1,
         {true, QStringLiteral("Wrenlow") + dash + QStringLiteral("1 unread message"),
          QStringLiteral("Wrenlow, 1 unread message")}},
        {12,
         {true, QStringLiteral("Wrenlow") + dash + QStringLiteral("12 unread messages"),
          QStringLiteral("Wrenlow, 12 unread messages")}},
    };
    StatusItem item;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(unreadPresentation(c.count), c.expected);
        item.setUnreadCount(c.count);
        EXPECT_EQ(item.unreadCount(), std::max(c.count, 0));
        EXPECT_EQ(item.trayIcon()->toolTip(), c.expected.toolTip);
        EXPECT_EQ(item.presentation(), c.expected);
    }
    // Offscreen there is no tray: the item stays out of sight.
    EXPECT_FALSE(item.show(QSystemTrayIcon::isSystemTrayAvailable()));
    EXPECT_FALSE(item.isShown());
}

// The red dot sits at the top right of the envelope and only in the unread icon.
TEST(StatusItem, TheUnreadIconCarriesARedDot) {
    const auto redPixels = [](const QIcon& icon, int size) {
        const QImage image = icon.pixmap(size, size).toImage();
        int red = 0;
        for (int y = 0; y < size / 2; ++y) {
            for (int x = size / 2; x < size; ++x) {
                const QColor c = image.pixelColor(x, y);
                red += c.alpha() > 200 && c.red() > 200 && c.green() < 100 && c.blue() < 100;
            }
        }
        return red;
    };
    for (const int size : {16, 22, 32}) {
        SCOPED_TRACE(size);
        EXPECT_GT(redPixels(statusItemIcon(true), size), size / 4);
        EXPECT_EQ(redPixels(statusItemIcon(false), size), 0);
        EXPECT_FALSE(statusItemIcon(false).pixmap(size).isNull());
    }
}

TEST_F(MainWindowTest, SetUnreadCountReachesTheTray) {
    settleApp();
    const struct {
        const char* name;
        QVariant argument;
        int stored;
    } cases[] = {
        {"twelve", qint64(12), 12},
        {"zero", qint64(0), 0},
        {"one", 1, 1},
        {"negative is zero", qint64(-3), 0},
        {"integral real", 7.0, 7},
        {"beyond int", qint64(1) << 40, std::numeric_limits<int>::max()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(callMainWindow(QStringLiteral("setUnreadCount"), c.argument), QVariant());
        EXPECT_EQ(host_->unreadCount(), c.stored);
        EXPECT_EQ(host_->statusItem().presentation(), unreadPresentation(c.stored));
    }

    callMainWindow(QStringLiteral("setUnreadCount"), 5);
    const QVariant bad[] = {
        QVariant(), QStringLiteral("5"), true,
        2.5,        QVariantList{5},     std::numeric_limits<double>::infinity()};
    for (const QVariant& argument : bad) {
        SCOPED_TRACE(argument.typeName() ? argument.typeName() : "null");
        try {
            callMainWindow(QStringLiteral("setUnreadCount"), argument);
            ADD_FAILURE() << "accepted";
        } catch (const PlatformException& e) {
            EXPECT_EQ(e.code(), QStringLiteral("invalid_unread_count"));
            EXPECT_EQ(e.message(), QStringLiteral("Expected a non-negative unread count"));
        }
        EXPECT_EQ(host_->unreadCount(), 5);
    }
}

TEST_F(MainWindowTest, ALinkOnTheCommandLineWaitsForTheApp) {
    const QStringList links[] = {
        {QStringLiteral("mailto:ann@x.example?subject=Hi"),
         QStringLiteral("mailto:second@x.example")}, // only the first link counts
        {QStringLiteral("--some-option"), QStringLiteral("MAILTO:?body=a%0D%0Ab")},
        {QStringLiteral("https://x.example/"), QStringLiteral("mailto:a@x.example")},
        {QStringLiteral("mailto:")}, // the desktop entry's "New Message"
    };
    const QVariant expected[] = {
        QVariantMap{{QStringLiteral("to"), QStringLiteral("ann@x.example")},
                    {QStringLiteral("subject"), QStringLiteral("Hi")}},
        QVariantMap{{QStringLiteral("body"), QStringLiteral("a\nb")}},
        QVariant(), // not a mailto: link: nothing to compose
        QVariantMap(),
    };
    // The app asks once its screens listen, and opens a composer with what it was given.
    QList<app::ComposeRequest> opened;
    app::ScreenSlots::setComposerOpener(
        [&opened](QWidget*, app::ComposeRequest request) { opened.append(std::move(request)); });
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        opened.clear();
        host_.reset();
        start(links[i]);
        const QVariantMap wanted = expected[i].toMap();
        if (expected[i].isValid()) {
            ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
            EXPECT_EQ(opened[0].initialTo, wanted.value(QStringLiteral("to")).toString());
            EXPECT_EQ(opened[0].initialSubject, wanted.value(QStringLiteral("subject")).toString());
            EXPECT_EQ(opened[0].initialBody, wanted.value(QStringLiteral("body")).toString());
        } else {
            QTest::qWait(100);
            EXPECT_TRUE(opened.isEmpty());
        }
        // Handed out once.
        const MethodChannel compose(host_->mainEngine()->appMessenger(),
                                    ComposeIntentChannel::kName);
        EXPECT_EQ(runTask(compose.invokeMethod(QStringLiteral("initial"))), QVariant());
    }
    app::ScreenSlots::setComposerOpener({});
}

TEST_F(MainWindowTest, FocusBringsTheHiddenWindowBack) {
    window()->hide();
    EXPECT_EQ(callMainWindow(QStringLiteral("focus")), QVariant());
    EXPECT_TRUE(window()->isVisible());
    window()->showMinimized();
    callMainWindow(QStringLiteral("focus"));
    EXPECT_TRUE(waitUntil([&] { return !window()->isMinimized(); }));
}

// Counts the mouse events that reach a widget.
class MouseCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        const QEvent::Type t = event->type();
        if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease ||
            t == QEvent::MouseMove || t == QEvent::MouseButtonDblClick) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            ((mouse->button() | mouse->buttons()) & Qt::BackButton ? back : other) += 1;
        }
        return false;
    }
    int back = 0;
    int other = 0;
};

TEST_F(MainWindowTest, TheMouseBackButtonReachesTheAppOnceAsBack) {
    QWidget* content = window()->centralWidget();
    ASSERT_NE(content, nullptr);
    MouseCounter counter;
    content->installEventFilter(&counter);
    const QPoint at(40, 40);
    // The window up and active, its start-up done: what the button lands on is the window.
    settleApp();
    window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));

    standInForApp();
    QTest::mousePress(content, Qt::BackButton, Qt::NoModifier, at);
    QMouseEvent drag(QEvent::MouseMove, QPointF(at + QPoint(5, 5)),
                     QPointF(content->mapToGlobal(at + QPoint(5, 5))), Qt::NoButton, Qt::BackButton,
                     Qt::NoModifier);
    QApplication::sendEvent(content, &drag);
    QTest::mouseRelease(content, Qt::BackButton, Qt::NoModifier, at + QPoint(5, 5));

    ASSERT_TRUE(waitUntil([&] { return !appCalls_.isEmpty(); }));
    QTest::qWait(50);
    ASSERT_EQ(appCalls_.size(), 1);
    EXPECT_EQ(appCalls_[0].first, QStringLiteral("back"));
    EXPECT_EQ(appCalls_[0].second, QVariant());
    EXPECT_EQ(counter.back, 0); // press, drag and release never reached the screens

    // Other buttons go on as normal.
    QTest::mouseClick(content, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(counter.other, 2);
    EXPECT_EQ(appCalls_.size(), 1);
}

TEST_F(MainWindowTest, TheMenuBarCarriesTheCommandsAndTheirKeys) {
    QStringList titles;
    for (QAction* menu : window()->menuBar()->actions()) {
        titles.append(menu->text().remove(u'&'));
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("File"), QStringLiteral("Edit"),
                                   QStringLiteral("View"), QStringLiteral("Message"),
                                   QStringLiteral("Window"), QStringLiteral("Help")}));
    QAction* updates = host_->menuBar()->action(QStringLiteral("checkForUpdates"));
    ASSERT_NE(updates, nullptr);
    EXPECT_EQ(updates->text(), QString::fromUtf8("Check for Updates\u2026"));

    window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    // The app's commands whose keys its screens do not bind become "menuAction" calls, by
    // their names (Reply All, Find, the sidebar, Undo and New Message the screens bind).
    const struct {
        QKeySequence keys;
        const char* action;
    } keys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_Comma), "openSettings"},
        {QKeySequence(Qt::Key_F5), "refresh"},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.action);
        standInForApp();
        appCalls_.clear();
        QTest::keySequence(window(), k.keys);
        ASSERT_TRUE(waitUntil([&] { return !appCalls_.isEmpty(); }));
        EXPECT_EQ(appCalls_[0].first, QStringLiteral("menuAction"));
        EXPECT_EQ(appCalls_[0].second, QVariant(QString::fromLatin1(k.action)));
    }

    // A key the screens bind stays theirs: Find opens the search in the app.
    settleApp();
    appCalls_.clear();
    QTest::keySequence(window(), QKeySequence(Qt::CTRL | Qt::Key_F));
    EXPECT_TRUE(waitUntil([&] { return appStore()->searchOpen(); }));
    EXPECT_TRUE(appCalls_.isEmpty());

    // New Message from the menu is a compose request with no fields (last: the composer it
    // opens keeps the keys its fields use).
    appCalls_.clear();
    const qsizetype before = host_->composeIntents().pending().size();
    host_->menuBar()->action(QStringLiteral("newMessage"))->trigger();
    ASSERT_EQ(host_->composeIntents().pending().size(), before + 1);
    EXPECT_EQ(host_->composeIntents().pending().last(), QVariantMap());
    EXPECT_TRUE(appCalls_.isEmpty());
}

TEST_F(MainWindowTest, AKeyTheAppBindsItselfIsLeftToTheApp) {
    // Two shortcuts with one key would cancel each other out; the menu steps aside.
    int refreshes = 0;
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F5), window()->centralWidget());
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++refreshes; });
    window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    QTest::keySequence(window(), QKeySequence(Qt::Key_F5));
    QTest::keySequence(window(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(refreshes, 2);
    QTest::qWait(30);
    EXPECT_TRUE(appCalls_.isEmpty());
    // The menu still shows the key, and choosing the command still reaches the app.
    QAction* refresh = host_->menuBar()->action(QStringLiteral("refresh"));
    EXPECT_TRUE(refresh->text().endsWith(QStringLiteral("\tF5"))) << refresh->text().toStdString();
    standInForApp();
    refresh->trigger();
    ASSERT_TRUE(waitUntil([&] { return !appCalls_.isEmpty(); }));
    EXPECT_EQ(appCalls_[0].second, QVariant(QStringLiteral("refresh")));
    // Keys the app does not bind stay the menu's.
    appCalls_.clear();
    standInForApp();
    QTest::keySequence(window(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    ASSERT_TRUE(waitUntil([&] { return !appCalls_.isEmpty(); }));
    EXPECT_EQ(appCalls_[0].second, QVariant(QStringLiteral("openSettings")));
    EXPECT_EQ(refreshes, 2);
}

TEST_F(MainWindowTest, EditCommandsActOnTheFocusedTextField) {
    auto* field = new QLineEdit(window()->centralWidget());
    field->show();
    window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("draft"));
    ASSERT_EQ(field->text(), QStringLiteral("draft"));

    // Ctrl+Z in a text field is the field's own undo; the menu command too.
    QTest::keySequence(field, QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(field->text(), QString());
    host_->menuBar()->action(QStringLiteral("redo"))->trigger();
    EXPECT_EQ(field->text(), QStringLiteral("draft"));
    host_->menuBar()->action(QStringLiteral("selectAll"))->trigger();
    EXPECT_EQ(field->selectedText(), QStringLiteral("draft"));
    host_->menuBar()->action(QStringLiteral("undo"))->trigger();
    EXPECT_EQ(field->text(), QString());
    QTest::qWait(30);
    EXPECT_TRUE(appCalls_.isEmpty());

    // Away from text, Undo is the app's.
    field->clearFocus();
    window()->centralWidget()->setFocus();
    standInForApp();
    host_->menuBar()->action(QStringLiteral("undo"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return !appCalls_.isEmpty(); }));
    EXPECT_EQ(appCalls_[0],
              std::make_pair(QStringLiteral("menuAction"), QVariant(QStringLiteral("undo"))));
}

TEST_F(MainWindowTest, WithoutATrayClosingTheWindowQuits) {
    QSignalSpy quit(host_.get(), &WrenlowHost::quitRequested);
    window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    QTest::keySequence(window(), QKeySequence(Qt::CTRL | Qt::Key_W));
    window()->close();
    EXPECT_EQ(quit.count(), 2);
    EXPECT_FALSE(host_->statusItem().isShown());
}

TEST_F(MainWindowTest, WithATrayClosingHidesAndTheTrayBringsItBack) {
    tray_ = true;
    host_.reset();
    start();
    ASSERT_TRUE(host_->statusItem().isShown());
    QSignalSpy quit(host_.get(), &WrenlowHost::quitRequested);
    QSignalSpy closed(host_.get(), &WrenlowHost::mainWindowClosed);

    window()->close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(window()->isVisible());
    EXPECT_EQ(quit.count(), 0);

    // A click on the tray item brings the window back.
    Q_EMIT host_->statusItem().trayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window()->isVisible());

    // Its menu: open, new message, updates, quit.
    QStringList labels;
    for (QAction* action : host_->statusItem().menu()->actions()) {
        labels.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Open Wrenlow"), QStringLiteral("New Message"),
                                   QString::fromUtf8("Check for Updates\u2026"),
                                   QStringLiteral("-"), QStringLiteral("Quit")}));
    window()->hide();
    host_->statusItem().menu()->actions()[0]->trigger();
    EXPECT_TRUE(window()->isVisible());
    const qsizetype before = host_->composeIntents().pending().size();
    host_->statusItem().menu()->actions()[1]->trigger();
    EXPECT_EQ(host_->composeIntents().pending().size(), before + 1);
    host_->statusItem().menu()->actions()[2]->trigger();
    ASSERT_TRUE(waitUntil([&] { return host_->updater().alert() != nullptr; }));
    EXPECT_EQ(host_->updater().alert()->windowTitle(), QStringLiteral("Updates Not Configured"));
    host_->updater().alert()->button(QMessageBox::Ok)->click();
    host_->statusItem().menu()->actions()[4]->trigger();
    EXPECT_EQ(quit.count(), 1);

    // The tray went away (its host stopped): closing must not leave an invisible program.
    tray_ = false;
    window()->close();
    EXPECT_EQ(quit.count(), 2);
}

TEST_F(MainWindowTest, WindowFramesAreKeptPerWindowName) {
    const QRect mainFrame(30, 40, 700, 540);
    window()->setGeometry(mainFrame);
    QTest::qWait(10);
    platform::Engine* settings = host_->windowManager().openWindow(QStringLiteral("settings:0"));
    ASSERT_NE(settings, nullptr);
    auto* settingsWindow =
        static_cast<HostWindowController*>(settings->windowController())->window();
    settingsWindow->show();
    const QRect settingsFrame(60, 20, 730, 530);
    settingsWindow->setGeometry(settingsFrame);
    QTest::qWait(10);
    settingsWindow->close(); // saved as it closes
    EXPECT_TRUE(waitUntil([&] { return host_->windowManager().windowIds().size() == 1; }));
    window()->close(); // the program ends: the main window's frame is saved

    platform::Preferences preferences(preferencesPath());
    EXPECT_FALSE(preferences.getString(QStringLiteral("window.frame.olvane.main")).isEmpty());
    EXPECT_FALSE(preferences.getString(QStringLiteral("window.frame.olvane.settings")).isEmpty());

    // The next start puts both back where they were.
    host_.reset();
    start();
    EXPECT_EQ(window()->geometry(), mainFrame);
    settings = host_->windowManager().openWindow(QStringLiteral("settings:0"));
    ASSERT_NE(settings, nullptr);
    settingsWindow = static_cast<HostWindowController*>(settings->windowController())->window();
    EXPECT_EQ(settingsWindow->geometry(), settingsFrame);
}

} // namespace
} // namespace wrenlow::host
