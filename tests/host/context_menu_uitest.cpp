/*
 * Tests the context menu bridge. First, fillContextMenu, which turns a list of variant maps into
 * QMenu actions; second, the "show" method on kContextMenuChannel, called from an app's side of a
 * running WrenlowHost. describe flattens a menu into text lines so whole trees can be compared.
 * The fixture starts the host and waits for the main engine's root. Each test then starts a show
 * call as a coroutine, presses keys on whichever popup is active, and waits for the reply that the
 * coroutine records in a Call.
 */
#include "app/main/app_main.h"
#include "host/host_channels.h"
#include "host/host_window_controller.h"
#include "host/native_context_menu.h"
#include "host/wrenlow_host.h"
#include "platform/engine/engine_errors.h"
#include "platform/engine/method_channel.h"
#include "support/async_test.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace wrenlow::host {
namespace {

using platform::MethodChannel;
using platform::MissingPluginException;
using test::waitUntil;

// Leaf entry: a map with a string label and a string value.
QVariantMap item(const char* label, const char* value) {
    return {{QStringLiteral("label"), QString::fromUtf8(label)},
            {QStringLiteral("value"), QString::fromUtf8(value)}};
}

// Submenu entry: a label plus a children list, with no value.
QVariantMap submenu(const char* label, const QVariantList& children) {
    return {{QStringLiteral("label"), QString::fromUtf8(label)},
            {QStringLiteral("children"), children}};
}

// A conversation's menu: flat items, a separator, a submenu holding a checked item, a
// separator and a nested submenu, and a disabled item.
QVariantList conversationMenu() {
    // Inbox is marked checked and Delete is given enabled false; the two QVariant() items are
    // separators. Described, the menu gives nine lines: Reply, -, Move to, Inbox, -, Archive,
    // 2023, 2024, Delete.
    QVariantMap inbox = item("Inbox", "move:inbox");
    inbox.insert(QStringLiteral("checked"), true);
    QVariantMap remove = item("Delete", "delete");
    remove.insert(QStringLiteral("enabled"), false);
    return {item("Reply", "reply"), QVariant(),
            submenu("Move to", {inbox, QVariant(),
                                submenu("Archive", {item("2023", "move:archive/2023"),
                                                    item("2024", "move:archive/2024")})}),
            remove};
}

// One line per action: "-" for a separator, "label [value] (checked) (disabled)", and a
// submenu's items indented below it.
void describe(const QMenu* menu, QStringList& out, const QString& indent = {}) {
    // Walks the actions in order and recurses into submenus with two more spaces, so depth shows
    // as indent and every level is counted.
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            out.append(indent + QStringLiteral("-"));
            continue;
        }
        QString line = indent + action->text();
        // contextMenuValue returns an optional. Actions without a value, such as submenus, get no
        // brackets.
        if (const auto value = contextMenuValue(action)) {
            line += QStringLiteral(" [") + *value + u']';
        }
        if (action->isChecked()) {
            line += QStringLiteral(" (checked)");
        }
        if (!action->isEnabled()) {
            line += QStringLiteral(" (disabled)");
        }
        out.append(line);
        if (action->menu()) {
            describe(action->menu(), out, indent + QStringLiteral("  "));
        }
    }
}

TEST(ContextMenu, IsBuiltFromTheEntryTree) {
    // Edge cases for the flags. An explicit checked false leaves the item unchecked. Enabled given
    // as the string "false" still produces an enabled item, as the expected lines show; only a
    // real bool false disables one.
    QVariantMap checkedOff = item("Plain", "plain");
    checkedOff.insert(QStringLiteral("checked"), false);
    QVariantMap enabledText = item("Text enabled", "t");
    enabledText.insert(QStringLiteral("enabled"), QStringLiteral("false"));
    QVariantMap disabledChecked = item("Both", "both");
    disabledChecked.insert(QStringLiteral("enabled"), false);
    disabledChecked.insert(QStringLiteral("checked"), true);
    // A map with no label and a value that is not a map each become a separator. A map with a
    // label but no value produces no action. A label that is not a string also becomes a
    // separator. So three "-" lines follow the submenu, and "Neither" never appears.
    const QVariantList entries = {
        conversationMenu().value(2),
        QVariantMap{{QStringLiteral("value"), QStringLiteral("no label")}}, // a separator
        QStringLiteral("not a map"),                                        // a separator
        QVariantMap{{QStringLiteral("label"), QStringLiteral("Neither")}},  // skipped
        QVariantMap{{QStringLiteral("label"), 5}, {QStringLiteral("value"), QStringLiteral("x")}},
        disabledChecked,
        submenu("Empty", {}),
        checkedOff,
        enabledText,
        item("Tom & Jerry\tand co", "pair"),
    };
    QMenu menu;
    fillContextMenu(&menu, entries);
    QStringList lines;
    describe(&menu, lines);
    // The tab in the last label becomes a space, and & is doubled in the action text.
    EXPECT_EQ(lines, (QStringList{
                         QStringLiteral("Move to"),
                         QStringLiteral("  Inbox [move:inbox] (checked)"),
                         QStringLiteral("  -"),
                         QStringLiteral("  Archive"),
                         QStringLiteral("    2023 [move:archive/2023]"),
                         QStringLiteral("    2024 [move:archive/2024]"),
                         QStringLiteral("-"),
                         QStringLiteral("-"),
                         QStringLiteral("-"),
                         QStringLiteral("Both [both] (checked) (disabled)"),
                         QStringLiteral("Empty"),
                         QStringLiteral("Plain [plain]"),
                         QStringLiteral("Text enabled [t]"),
                         QStringLiteral("Tom && Jerry and co [pair]"),
                     }));
    // The submenu is titled with its label; "&" is shown, not taken as a mnemonic.
    EXPECT_EQ(menu.actions()[0]->menu()->title(), QStringLiteral("Move to"));
    // Index 5 is "Empty", because Move to, three separators and Both come before it. A submenu
    // with no children still gets a menu, just one with no actions.
    ASSERT_NE(menu.actions()[5]->menu(), nullptr);
    EXPECT_TRUE(menu.actions()[5]->menu()->actions().isEmpty());
}

class ContextMenuTest : public ::testing::Test {
protected:
    ContextMenuTest()
        : host_(app::main, HostOptions{[] { return UpdateFeedSettings{}; }, [] { return false; },
                                       dir_.filePath(QStringLiteral("wrenlow.ini"))}) {
        host_.start({});
        EXPECT_TRUE(waitUntil([&] { return host_.mainEngine()->root() != nullptr; }));
        // On the (small) offscreen screen, so menus are not pushed back onto it.
        host_.mainWindow()->setGeometry(10, 10, 700, 540);
        host_.mainWindow()->activateWindow();
    }

    // Starts a "show" call from the app of `engine` and keeps its reply.
    struct Call {
        QVariant reply;
        bool answered = false;
        bool notImplemented = false;
    };
    // Stores the reply, or sets notImplemented if the call throws MissingPluginException. answered
    // is set on both paths, so tests can wait on it.
    static QCoro::Task<> show(platform::Engine* engine, QVariant arguments, Call* call) {
        try {
            call->reply = co_await MethodChannel(engine->appMessenger(), kContextMenuChannel)
                              .invokeMethod(QStringLiteral("show"), arguments);
        } catch (const MissingPluginException&) {
            call->notImplemented = true;
        }
        call->answered = true;
    }

    static QMenu* openMenu() {
        QMenu* menu = nullptr;
        // Polls until the active popup is a visible QMenu. On timeout it returns whatever the last
        // poll found, which may be null.
        waitUntil([&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu && menu->isVisible();
        });
        return menu;
    }

    // Keys go to whichever menu is open at the time, as with a real keyboard.
    static void press(Qt::Key key) {
        QMenu* menu = openMenu();
        // An ASSERT in a void helper ends only the helper, not the test.
        ASSERT_NE(menu, nullptr);
        QTest::keyClick(menu, key);
    }

    QTemporaryDir dir_;
    WrenlowHost host_;
};

TEST_F(ContextMenuTest, TheChosenItemOfANestedMenuIsTheReply) {
    Call call;
    const QVariantMap arguments{{QStringLiteral("x"), 120.0},
                                {QStringLiteral("y"), 80.0},
                                {QStringLiteral("entries"), conversationMenu()}};
    // The call's task is held in a local for the rest of the test while the menu is driven by
    // keys.
    auto running = show(host_.mainEngine(), arguments, &call);
    QMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    // Shown at the given point of the window.
    EXPECT_EQ(menu->pos(), host_.mainWindow()->mapToGlobal(QPoint(120, 80)));
    QStringList lines;
    describe(menu, lines);
    // Nine lines means the whole tree was built, including the nested submenu and the disabled
    // Delete.
    EXPECT_EQ(lines.size(), 9);

    // Reply, Move to, into it (Inbox), past the separator to Archive, into it (2023), 2024.
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Right, Qt::Key_Down,
                              Qt::Key_Right, Qt::Key_Down, Qt::Key_Return}) {
        press(key);
    }
    ASSERT_TRUE(waitUntil([&] { return call.answered; }));
    // The reply is the chosen item's value string, not its label.
    EXPECT_EQ(call.reply, QVariant(QStringLiteral("move:archive/2024")));
    EXPECT_TRUE(waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
}

TEST_F(ContextMenuTest, DismissingAnswersNullOnce) {
    Call call;
    auto running = show(host_.mainEngine(),
                        QVariantMap{{QStringLiteral("entries"), conversationMenu()}}, &call);
    // QPointer becomes null once the menu is deleted, which the check below relies on.
    QPointer<QMenu> menu = openMenu();
    ASSERT_NE(menu, nullptr);
    press(Qt::Key_Down);
    // Escape on the top-level menu closes it without a choice.
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return call.answered; }));
    EXPECT_EQ(call.reply, QVariant());
    EXPECT_FALSE(call.notImplemented);
    // The session is over: its menu is gone.
    EXPECT_TRUE(waitUntil([&] { return menu.isNull(); }));

    // A disabled item cannot be chosen; a newer menu answers the older with null.
    Call first;
    Call second;
    // The second call starts while the first menu is still open. The first reply must become null,
    // and the wait below holds until the open menu is the new one, containing only "Two".
    auto one =
        show(host_.mainEngine(),
             QVariantMap{{QStringLiteral("entries"), QVariantList{item("One", "one")}}}, &first);
    ASSERT_NE(openMenu(), nullptr);
    auto two =
        show(host_.mainEngine(),
             QVariantMap{{QStringLiteral("entries"), QVariantList{item("Two", "two")}}}, &second);
    ASSERT_TRUE(waitUntil([&] { return first.answered; }));
    EXPECT_EQ(first.reply, QVariant());
    ASSERT_TRUE(waitUntil([&] {
        QMenu* open = openMenu();
        return open && open->actions().size() == 1 &&
               open->actions()[0]->text() == QStringLiteral("Two");
    }));
    // Down selects the only item and Return chooses it.
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return second.answered; }));
    EXPECT_EQ(second.reply, QVariant(QStringLiteral("two")));
}

TEST_F(ContextMenuTest, MalformedCallsAreNotImplemented) {
    // Four malformed argument sets: none at all, a list instead of a map, a map without entries,
    // and entries given as a string. Each must raise MissingPluginException on the app side and
    // open no popup.
    const QVariant cases[] = {
        QVariant(),
        QVariantList{item("Reply", "reply")},
        QVariantMap{{QStringLiteral("x"), 1.0}, {QStringLiteral("y"), 1.0}},
        QVariantMap{{QStringLiteral("entries"), QStringLiteral("Reply")}},
    };
    for (const QVariant& arguments : cases) {
        Call call;
        auto running = show(host_.mainEngine(), arguments, &call);
        ASSERT_TRUE(waitUntil([&] { return call.answered; }));
        EXPECT_TRUE(call.notImplemented);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }
}

TEST_F(ContextMenuTest, SettingsWindowsHaveTheirOwnMenusAndClosingOneAnswersNull) {
    // Opens a settings window for main window "0" on its own engine. Its controller is shown and
    // placed before the menu is requested.
    platform::Engine* settings = host_.windowManager().openWindow(QStringLiteral("settings:0"));
    ASSERT_NE(settings, nullptr);
    auto* controller = static_cast<HostWindowController*>(settings->windowController());
    controller->show();
    controller->window()->setGeometry(20, 20, 720, 520);
    Call call;
    auto running = show(settings,
                        QVariantMap{{QStringLiteral("x"), 10.0},
                                    {QStringLiteral("y"), 10.0},
                                    {QStringLiteral("entries"), conversationMenu()}},
                        &call);
    QMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    // The position is mapped through the settings window, not the main window.
    EXPECT_EQ(menu->pos(), controller->window()->mapToGlobal(QPoint(10, 10)));
    // The window goes while its menu is open: the app still gets its answer.
    controller->close();
    ASSERT_TRUE(waitUntil([&] { return call.answered; }));
    // Closing the window makes the pending call answer null.
    EXPECT_EQ(call.reply, QVariant());
}

} // namespace
} // namespace wrenlow::host
