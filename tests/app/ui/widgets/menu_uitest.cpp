/*
 * Tests the context menu: where the in-app popup is placed and how tall it is, choosing and
 * dismissing by mouse, keyboard and back navigation, and how nested trees are flattened and
 * encoded for the host. showOlvaneMenu returns a coroutine task that resolves to the chosen
 * entry's value, or to nullopt when the menu is dismissed; runTask drives the task to completion.
 * The Menus fixture has a plain TestRoot, so the in-app popup is used. NativeMenus gives the
 * window an engine whose host end answers the "wrenlowapp/context_menu" channel. There, a
 * notImplemented reply falls back to the popup, and other errors are thrown to the caller.
 */
#include "app/ui/widgets/menu_popup.h"
#include "app/ui/widgets/modal_layer.h"
#include "app/ui/widgets/olvane_menu.h"
#include "platform/engine/engine.h"
#include "platform/engine/engine_errors.h"
#include "platform/engine/method_channel.h"
#include "support/async_test.h"
#include "test_root.h"
#include "widget_test_support.h"

#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

using namespace wrenlow::app;
using wrenlow::platform::MethodCall;
using wrenlow::platform::MethodChannel;
using wrenlow::platform::MethodResult;
using wrenlow::test::runTask;
using wrenlow::test::TestRoot;
using wrenlow::test::waitUntil;

namespace {

// Builds count folder rows with values v0, v1 and so on, and no colour.
MenuEntries entries(int count) {
    MenuEntries list;
    for (int i = 0; i < count; ++i) {
        list.append(MenuEntry{QStringLiteral("v%1").arg(i), QStringLiteral("Entry %1").arg(i),
                              IconKind::folder, std::nullopt});
    }
    return list;
}

// Gives four entries: the nullopt at index 2 is a separator, and only the last row has a colour.
MenuEntries actions() {
    return {MenuEntry{QStringLiteral("reply"), QStringLiteral("Reply"), IconKind::reply, {}},
            MenuEntry{QStringLiteral("forward"), QStringLiteral("Forward"), IconKind::forward, {}},
            std::nullopt,
            MenuEntry{QStringLiteral("delete"), QStringLiteral("Delete"), IconKind::trash,
                      QColor(0xFFD92D20)}};
}

// Returns nullptr when no popup is open.
MenuPopup* openPopup(QWidget* window) {
    return window->findChild<MenuPopup*>();
}

class Menus : public ::testing::Test {
protected:
    void open(QSize size) {
        window.resize(size);
        window.show();
    }
    // Starts the menu and returns its (eagerly started) task.
    QCoro::Task<std::optional<QString>> show(QPoint at, MenuEntries list) {
        return showOlvaneMenu(&window, at, std::move(list));
    }
    TestRoot window;
};

} // namespace

// For a 214×200 panel in an 800×600 window, x is clamped to the range 8 to 578 (800 − 214 − 8) and
// y to 8 to 392. So (700,50) becomes (578,50).
TEST(MenuPlacement, ClampedEightPixelsInside) {
    const QSize panel(214, 200);
    const QSize window(800, 600);
    struct Case {
        QPoint requested;
        QPoint expected;
    };
    const QList<Case> cases{
        {{100, 100}, {100, 100}},
        {{0, 0}, {8, 8}},
        {{-50, -50}, {8, 8}},
        {{799, 599}, {800 - 214 - 8, 600 - 200 - 8}}, // bottom-right corner
        {{700, 50}, {578, 50}},
        {{50, 450}, {50, 392}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clampMenuPosition(c.requested, panel, window), c.expected)
            << c.requested.x() << "," << c.requested.y();
    }
    // Larger than the window allows: the range is empty, the panel stays at the top-left margin.
    EXPECT_EQ(clampMenuPosition({300, 300}, QSize(214, 700), window), QPoint(300, 8));
    // The panel is larger than the window on both axes, so both coordinates fall back to the 8 px
    // margin.
    EXPECT_EQ(clampMenuPosition({100, 100}, QSize(214, 200), QSize(200, 150)), QPoint(8, 8));
}

TEST_F(Menus, OpenedAtTheBottomRightCornerStaysInside) {
    open(QSize(800, 600));
    auto task = show(QPoint(799, 599), actions());
    MenuPopup* popup = openPopup(&window);
    ASSERT_NE(popup, nullptr);
    const QRect panel = popup->panel()->geometry();
    EXPECT_EQ(panel.width(), 214);
    // Three rows of 32, plus 9 for the separator and 12 more, gives 117.
    EXPECT_EQ(panel.height(), 3 * 32 + 9 + 12);
    // QRect's right and bottom are inclusive, hence the + 1 before comparing against the 8 px
    // margin.
    EXPECT_EQ(panel.right() + 1, 800 - 8);
    EXPECT_EQ(panel.bottom() + 1, 600 - 8);
    // The popup itself spans the whole window, and clicks outside the panel land on it.
    EXPECT_EQ(popup->geometry(), window.rect()); // the barrier covers the window
    QTest::keyClick(popup, Qt::Key_Escape);
    EXPECT_EQ(runTask(std::move(task)), std::nullopt);
}

TEST_F(Menus, ATallMenuIsCappedAndScrolls) {
    open(QSize(640, 520));
    auto task = show(QPoint(300, 200), entries(16)); // 16 × 32 + 12 = 524 > 520 − 16
    MenuPopup* popup = openPopup(&window);
    ASSERT_NE(popup, nullptr);
    const QRect panel = popup->panel()->geometry();
    EXPECT_EQ(panel.top(), 8);
    // The panel is capped at the window height minus both 8 px margins, 504, instead of the 524 it
    // would need.
    EXPECT_EQ(panel.height(), 520 - 16);
    auto* scroll = popup->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // A positive maximum shows that the rows overflow the capped panel.
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    // The keyboard reaches the last entry, scrolling it into view.
    QTest::keyClick(popup, Qt::Key_End);
    EXPECT_EQ(popup->current(), 15);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scroll->verticalScrollBar()->maximum());
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_EQ(runTask(std::move(task)), std::optional<QString>(QStringLiteral("v15")));

    // A window shorter than the 16 px of margins still gets a panel.
    window.resize(640, 12);
    auto tiny = show(QPoint(0, 0), entries(2));
    popup = openPopup(&window);
    ASSERT_NE(popup, nullptr);
    // Even with no room, the panel keeps the top margin and a height of at least 1.
    EXPECT_EQ(popup->panel()->geometry().top(), 8);
    EXPECT_GE(popup->panel()->height(), 1);
    popup->dismiss();
    EXPECT_EQ(runTask(std::move(tiny)), std::nullopt);
}

TEST_F(Menus, ChoosingAndDismissing) {
    open(QSize(800, 600));
    {
        auto task = show(QPoint(40, 40), actions());
        // Rows are found by their label as accessible name.
        QWidget* row = wrenlow::test::findByAccessibleName(&window, QStringLiteral("Forward"));
        ASSERT_NE(row, nullptr);
        wrenlow::test::clickCentre(row);
        EXPECT_EQ(runTask(std::move(task)), std::optional<QString>(QStringLiteral("forward")));
        // The popup is removed after the task resolves, so its removal is polled.
        EXPECT_TRUE(waitUntil([&] { return openPopup(&window) == nullptr; }));
    }
    {
        // A click on the barrier outside the panel.
        auto task = show(QPoint(40, 40), actions());
        QWidget* barrier =
            wrenlow::test::findByAccessibleName(&window, QStringLiteral("Close context menu"));
        ASSERT_NE(barrier, nullptr);
        // (700,500) is far from the panel opened at (40,40), so the click hits only the barrier.
        QTest::mouseClick(barrier, Qt::LeftButton, Qt::NoModifier, QPoint(700, 500));
        EXPECT_EQ(runTask(std::move(task)), std::nullopt);
    }
    {
        // Down skips the separator and wraps around; Enter chooses.
        auto task = show(QPoint(40, 40), actions());
        MenuPopup* popup = openPopup(&window);
        ASSERT_NE(popup, nullptr);
        // Three presses reach index 3, because the separator at index 2 is skipped. One more Down
        // wraps to 0, and Up wraps back to 3, which is Delete.
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(popup, Qt::Key_Down);
        }
        EXPECT_EQ(popup->current(), 3);
        QTest::keyClick(popup, Qt::Key_Down);
        EXPECT_EQ(popup->current(), 0);
        QTest::keyClick(popup, Qt::Key_Up);
        QTest::keyClick(popup, Qt::Key_Enter);
        EXPECT_EQ(runTask(std::move(task)), std::optional<QString>(QStringLiteral("delete")));
    }
    {
        // A menu whose window goes away answers none.
        auto task = show(QPoint(40, 40), actions());
        // Deleting the popup directly still resolves the task.
        delete openPopup(&window);
        EXPECT_EQ(runTask(std::move(task)), std::nullopt);
    }
    {
        // Back navigation closes it like a barrier click.
        auto task = show(QPoint(40, 40), actions());
        EXPECT_TRUE(closeTopmostModal(&window));
        EXPECT_EQ(runTask(std::move(task)), std::nullopt);
        // With nothing left open, closeTopmostModal reports false.
        EXPECT_FALSE(closeTopmostModal(&window));
    }
}

// Submenu labels are prefixed with their parents joined by " — ". Checked leaves get a check icon
// and the others a circle. Separators stay as nullopt, and leaves without a value, such as the
// heading at either level, are dropped. That leaves 6 entries: Inbox, the separator, and Archive's
// two valued leaves twice, once directly and once under Work — Deep.
TEST(TreeMenu, FlattensWithPrefixesAndChecks) {
    using Item = OlvaneNativeMenuItem;
    const Item inbox = Item::makeLeaf(QStringLiteral("Inbox"), QStringLiteral("inbox"), true);
    const Item receipts = Item::makeLeaf(QStringLiteral("Receipts"), QStringLiteral("receipts"));
    const Item y2024 = Item::makeLeaf(QStringLiteral("2024"), QStringLiteral("y2024"), true);
    const Item heading = Item::makeLeaf(QStringLiteral("No value"), std::nullopt);
    const Item archive = Item::makeSubmenu(QStringLiteral("Archive"), {receipts, y2024, heading});
    const Item work = Item::makeSubmenu(QStringLiteral("Work"),
                                        {Item::makeSubmenu(QStringLiteral("Deep"), {archive})});

    const MenuEntries flat = flattenNativeTreeMenu(
        {inbox, OlvaneNativeMenuItem::makeSeparator(), archive, work, heading});
    ASSERT_EQ(flat.size(), 6);
    struct Expected {
        const char* label;
        const char* value;
        IconKind icon;
    };
    const QList<std::optional<Expected>> expected{
        Expected{"Inbox", "inbox", IconKind::check},
        std::nullopt,
        Expected{"Archive — Receipts", "receipts", IconKind::circle},
        Expected{"Archive — 2024", "y2024", IconKind::check},
        Expected{"Work — Deep — Archive — Receipts", "receipts", IconKind::circle},
        Expected{"Work — Deep — Archive — 2024", "y2024", IconKind::check},
    };
    for (int i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(flat[i].has_value(), expected[i].has_value()) << i;
        if (!expected[i]) {
            continue;
        }
        EXPECT_EQ(flat[i]->label, QString::fromUtf8(expected[i]->label)) << i;
        EXPECT_EQ(flat[i]->value, QString::fromUtf8(expected[i]->value)) << i;
        EXPECT_EQ(flat[i]->icon, expected[i]->icon) << i;
    }
    // An empty tree flattens to an empty list.
    EXPECT_TRUE(flattenNativeTreeMenu({}).isEmpty());
}

// Leaves become maps with label and value, and they have "checked" only when it is true. A
// separator becomes an invalid QVariant. A submenu becomes its label plus a children list, which
// is present even when empty.
TEST(TreeMenu, ChannelFormOfANestedTree) {
    using Item = OlvaneNativeMenuItem;
    const Item leaf = Item::makeLeaf(QStringLiteral("Receipts"), QStringLiteral("receipts"), true);
    Item plain = Item::makeLeaf(QStringLiteral("Old"), QStringLiteral("old"));
    plain.enabled = false;
    const Item folder =
        Item::makeSubmenu(QStringLiteral("Archive"), {leaf, Item::makeSeparator(), plain});
    const Item empty = Item::makeSubmenu(QStringLiteral("Empty"), {});

    const QVariantMap expected{
        {QStringLiteral("label"), QStringLiteral("Archive")},
        {QStringLiteral("children"),
         QVariantList{QVariantMap{{QStringLiteral("label"), QStringLiteral("Receipts")},
                                  {QStringLiteral("value"), QStringLiteral("receipts")},
                                  {QStringLiteral("checked"), true}},
                      QVariant(),
                      // Not checked: no "checked"; "enabled" is never sent.
                      QVariantMap{{QStringLiteral("label"), QStringLiteral("Old")},
                                  {QStringLiteral("value"), QStringLiteral("old")}}}}};
    EXPECT_EQ(folder.toChannelValue(), QVariant(expected));
    EXPECT_FALSE(OlvaneNativeMenuItem::makeSeparator().toChannelValue().isValid());
    EXPECT_EQ(empty.toChannelValue(),
              QVariant(QVariantMap{{QStringLiteral("label"), QStringLiteral("Empty")},
                                   {QStringLiteral("children"), QVariantList{}}}));
}

namespace {

// The host end of a window's engine, answering "wrenlowapp/context_menu".
class NativeMenus : public ::testing::Test {
protected:
    // Installs a handler on the host side of the channel that records each call before replying.
    // Tests call it again to change the reply for the next menu.
    void answer(std::function<MethodResult(const MethodCall&)> handler) {
        MethodChannel(engine.hostMessenger(), QStringLiteral("wrenlowapp/context_menu"))
            .setMethodCallHandler(MethodChannel::Handler([this, handler](const MethodCall& call) {
                calls.append(call);
                return handler(call);
            }));
    }
    void SetUp() override {
        window.resize(800, 600);
        window.show();
    }

    wrenlow::platform::Engine engine{7};
    // Giving the window the engine makes showOlvaneMenu ask the host first.
    TestRoot window{&engine};
    QList<MethodCall> calls;
};

} // namespace

TEST_F(NativeMenus, TheHostsMenuAnswers) {
    answer([](const MethodCall&) { return MethodResult::success(QStringLiteral("forward")); });
    auto task = showOlvaneMenu(&window, QPoint(120, 45), actions());
    EXPECT_EQ(runTask(std::move(task)), std::optional<QString>(QStringLiteral("forward")));
    EXPECT_EQ(openPopup(&window), nullptr);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].method, QStringLiteral("show"));
    const QVariantMap args = calls[0].arguments.toMap();
    // Coordinates are sent as doubles, not ints.
    EXPECT_EQ(args.value(QStringLiteral("x")).typeId(), QMetaType::Double);
    EXPECT_EQ(args.value(QStringLiteral("x")).toDouble(), 120.0);
    EXPECT_EQ(args.value(QStringLiteral("y")).toDouble(), 45.0);
    const QVariantList sent = args.value(QStringLiteral("entries")).toList();
    ASSERT_EQ(sent.size(), 4);
    // Each entry is sent with its value and label only. The icon and colour are not sent, and the
    // separator is sent as null.
    EXPECT_EQ(sent[0], QVariant(QVariantMap{{QStringLiteral("value"), QStringLiteral("reply")},
                                            {QStringLiteral("label"), QStringLiteral("Reply")}}));
    EXPECT_TRUE(sent[2].isNull());

    // Dismissed natively: none.
    answer([](const MethodCall&) { return MethodResult::success(); });
    EXPECT_EQ(runTask(showOlvaneMenu(&window, QPoint(1, 1), actions())), std::nullopt);

    // The tree goes over the channel in its channel form.
    const auto folder = OlvaneNativeMenuItem::makeSubmenu(
        QStringLiteral("Archive"),
        {OlvaneNativeMenuItem::makeLeaf(QStringLiteral("2024"), QStringLiteral("y2024"), true)});
    answer([](const MethodCall&) { return MethodResult::success(QStringLiteral("y2024")); });
    EXPECT_EQ(runTask(showOlvaneNativeTreeMenu(&window, QPoint(5, 6), {folder})),
              std::optional<QString>(QStringLiteral("y2024")));
    // The tree is sent as the list of each item's channel form, without flattening.
    EXPECT_EQ(calls.last().arguments.toMap().value(QStringLiteral("entries")),
              QVariant(QVariantList{folder.toChannelValue()}));
}

TEST_F(NativeMenus, NotImplementedFallsBackToTheInAppMenu) {
    answer([](const MethodCall&) { return MethodResult::notImplemented(); });
    auto task = showOlvaneMenu(&window, QPoint(120, 45), actions());
    // The popup appears only after the notImplemented reply arrives, so its appearance is polled.
    // The single recorded call shows the host was asked once.
    ASSERT_TRUE(waitUntil([&] { return openPopup(&window) != nullptr; }));
    EXPECT_EQ(calls.size(), 1);
    QWidget* row = wrenlow::test::findByAccessibleName(&window, QStringLiteral("Reply"));
    ASSERT_NE(row, nullptr);
    wrenlow::test::clickCentre(row);
    EXPECT_EQ(runTask(std::move(task)), std::optional<QString>(QStringLiteral("reply")));

    // The tree's fallback shows the flattened labels.
    const auto folder = OlvaneNativeMenuItem::makeSubmenu(
        QStringLiteral("Archive"),
        {OlvaneNativeMenuItem::makeLeaf(QStringLiteral("2024"), QStringLiteral("y2024"), true)});
    auto tree = showOlvaneNativeTreeMenu(&window, QPoint(5, 6), {folder});
    ASSERT_TRUE(waitUntil([&] { return openPopup(&window) != nullptr; }));
    // In the fallback, the tree's rows carry their flattened labels.
    QWidget* leaf = wrenlow::test::findByAccessibleName(&window, QStringLiteral("Archive — 2024"));
    ASSERT_NE(leaf, nullptr);
    wrenlow::test::clickCentre(leaf);
    EXPECT_EQ(runTask(std::move(tree)), std::optional<QString>(QStringLiteral("y2024")));
}

TEST_F(NativeMenus, OtherHostFailuresReachTheCaller) {
    answer([](const MethodCall&) { return MethodResult::error(QStringLiteral("busy"), {}); });
    // Any other host error is thrown from the task, and no popup is opened.
    EXPECT_THROW(runTask(showOlvaneMenu(&window, QPoint(1, 1), actions())),
                 wrenlow::platform::PlatformException);
    EXPECT_EQ(openPopup(&window), nullptr);
}
