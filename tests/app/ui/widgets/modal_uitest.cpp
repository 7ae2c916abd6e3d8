/*
 * Tests the family modal and the mobile drawer: the insets the sidebar leaves, how the surface is
 * sized and centred, the answer each way of closing gives, the barrier options, Escape and Tab
 * handling, overlays that close on outside clicks, and drawer geometry. Each show call returns a
 * task that resolves to the value the modal was closed with, or to a bool for confirmations.
 * ModalLayer::topmost and closeTopmostModal act on the most recently opened modal. The fixture
 * gives each test a shown 1280×800 window backed by a store, and sheet builds the content placed
 * in the modals.
 */
#include "app/state/mail_store.h"
#include "app/ui/widgets/family_modal.h"
#include "app/ui/widgets/mobile_task_drawer.h"
#include "app/ui/widgets/modal_layer.h"
#include "app/ui/widgets/sheet_header.h"
#include "app/ui/widgets/window_context.h"
#include "support/async_test.h"
#include "support/store_world.h"
#include "test_root.h"
#include "widget_test_support.h"

#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <gtest/gtest.h>

using namespace wrenlow::app;
using wrenlow::test::clickCentre;
using wrenlow::test::findByAccessibleName;
using wrenlow::test::runTask;
using wrenlow::test::TestRoot;
using wrenlow::test::waitUntil;

namespace {

// A main window 1280 × 800 with a store whose sidebar can be shown or hidden.
class Modals : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(1280, 800);
        window.show();
        // The window is made active so that the focus checks below find a focus widget inside it.
        QApplication::setActiveWindow(&window);
    }
    // Returns nullptr when nothing is open or the top entry isn't a FamilyModal.
    FamilyModal* topModal() { return qobject_cast<FamilyModal*>(ModalLayer::topmost(&window)); }
    // The line edit is named "field" so that tests can find it. bodyHeight sets how tall the
    // content asks to be, and the returned widget is handed to the modal.
    QWidget* sheet(const QString& title, int bodyHeight = 120) {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new SheetHeader(title));
        auto* field = new QLineEdit;
        field->setObjectName(QStringLiteral("field"));
        column->addWidget(field);
        column->addSpacing(bodyHeight);
        return body;
    }
    // Clicks the modal's scrim, away from its surface.
    void clickScrim(FamilyModal* modal) {
        // (8,8) is near the modal's corner, outside its centred surface.
        QTest::mouseClick(modal, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
    }

    wrenlow::test::StoreWorld world;
    std::unique_ptr<MailStore> store = world.make();
    TestRoot window{nullptr, store.get()};
};

} // namespace

TEST_F(Modals, ContentInsetsFollowTheSidebar) {
    struct Case {
        const char* what;
        bool right;
        bool hidden;
        QMargins expected;
    };
    // A visible sidebar takes 264 px on its side. With the sidebar on the right, the top inset is
    // 40 instead of 10.
    const QList<Case> cases{
        {"sidebar on the left", false, false, {264, 10, 10, 10}},
        {"sidebar on the right", true, false, {10, 40, 264, 10}},
        {"hidden sidebar on the left", false, true, {10, 10, 10, 10}},
        {"hidden sidebar on the right", true, true, {10, 40, 10, 10}},
    };
    for (const Case& c : cases) {
        window.olv().setShellGeometry(c.right, std::nullopt);
        store->setSidebarHidden(c.hidden);
        EXPECT_EQ(FamilyModal::contentInsets(&window), c.expected) << c.what;
    }
    EXPECT_EQ(FamilyModal::contentInsets(&window, true), QMargins()) << "settings window overlay";

    // The narrow layout (under 720) folds the sidebar into a drawer: no side is taken.
    store->setSidebarHidden(false);
    window.olv().setShellGeometry(false, std::nullopt);
    // 719 is just under the narrow threshold, and 720 already uses the wide layout.
    window.resize(719, 800);
    EXPECT_EQ(FamilyModal::contentInsets(&window), QMargins(10, 10, 10, 10));
    window.resize(720, 800);
    EXPECT_EQ(FamilyModal::contentInsets(&window), QMargins(264, 10, 10, 10));

    // A settings window (configuration-only store) and a bare window have no sidebar.
    auto settingsStore = world.make(true);
    TestRoot settings{nullptr, settingsStore.get()};
    EXPECT_EQ(FamilyModal::contentInsets(&settings), QMargins(10, 10, 10, 10));
    QWidget bare;
    EXPECT_EQ(FamilyModal::contentInsets(&bare), QMargins(10, 10, 10, 10));
}

TEST_F(Modals, SurfaceIsCentredInTheContentArea) {
    auto task = showFamilyModal(&window, QStringLiteral("Close folders"),
                                sheet(QStringLiteral("Folders")), 520, 420);
    FamilyModal* modal = topModal();
    ASSERT_NE(modal, nullptr);
    // The modal fills the content area: 264 from the left and 10 from the top, with width 1280 −
    // 264 − 10 = 1006 and height 800 − 20 = 780.
    EXPECT_EQ(modal->geometry(), QRect(264, 10, 1280 - 274, 780));
    const QRect surface = modal->surfaceGeometry();
    EXPECT_EQ(surface.width(), 420);
    EXPECT_LE(surface.height(), 520);
    // The surface is centred horizontally within the modal's own 1006×780 rect, in local
    // coordinates.
    EXPECT_EQ(surface.center().x(), QRect(0, 0, 1006, 780).center().x());
    EXPECT_EQ(modal->accessibleName(), QStringLiteral("Close folders"));
    // Sheet header: 75 high.
    auto* header = modal->findChild<SheetHeader*>();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->height(), 75);

    // expandHeight makes it exactly the maximum; a short window keeps 48 px of margin.
    modal->close(QStringLiteral("done"));
    EXPECT_EQ(runTask(std::move(task)), QVariant(QStringLiteral("done")));
    FamilyModalOptions expand;
    expand.expandHeight = true;
    auto tall =
        showFamilyModal(&window, QString(), sheet(QStringLiteral("Drafts")), 680, 620, expand);
    // The two numbers are the maximum height and then the width, so expanding gives 620 wide by
    // 680 tall.
    EXPECT_EQ(topModal()->surfaceGeometry().size(), QSize(620, 680));
    window.resize(1280, 600);
    // At a window height of 600, the modal is 580 tall, and 48 px of margin above and below leave
    // 484.
    EXPECT_EQ(topModal()->surfaceGeometry().height(), 580 - 96);
    topModal()->close();
    EXPECT_EQ(runTask(std::move(tall)), QVariant());
}

TEST_F(Modals, ConfirmationAnswers) {
    struct Case {
        const char* what;
        std::function<void(FamilyModal*)> act;
        bool expected;
    };
    const QList<Case> cases{
        {"confirm button",
         [](FamilyModal* m) { clickCentre(findByAccessibleName(m, QStringLiteral("Delete"))); },
         true},
        {"cancel button",
         [](FamilyModal* m) { clickCentre(findByAccessibleName(m, QStringLiteral("Cancel"))); },
         false},
        {"scrim", [this](FamilyModal* m) { clickScrim(m); }, false},
        {"close button",
         [](FamilyModal* m) { clickCentre(findByAccessibleName(m, QStringLiteral("Close"))); },
         false},
        {"escape",
         [](FamilyModal*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }, false},
        {"back", [this](FamilyModal*) { EXPECT_TRUE(closeTopmostModal(&window)); }, false},
        {"window closed under it", [](FamilyModal* m) { delete m; }, false},
    };
    for (const Case& c : cases) {
        auto task = showFamilyConfirmation(&window, QStringLiteral("Delete"),
                                           QStringLiteral("This removes the account."),
                                           QStringLiteral("Delete account?"));
        FamilyModal* modal = topModal();
        ASSERT_NE(modal, nullptr) << c.what;
        // The answer to every case is true only for the confirm button; every other way of closing
        // answers false.
        EXPECT_EQ(modal->accessibleName(), QStringLiteral("Cancel Delete account?")) << c.what;
        EXPECT_EQ(modal->surfaceGeometry().width(), 420) << c.what;
        EXPECT_LE(modal->surfaceGeometry().height(), 304) << c.what;
        // Wait until the surface is in place and has the keyboard.
        ASSERT_TRUE(waitUntil([&] {
            return findByAccessibleName(modal, QStringLiteral("Delete")) != nullptr &&
                   QApplication::focusWidget() && modal->isAncestorOf(QApplication::focusWidget());
        })) << c.what;
        // Focus starts on Cancel.
        EXPECT_EQ(QApplication::focusWidget(),
                  findByAccessibleName(modal, QStringLiteral("Cancel")))
            << c.what;
        c.act(modal);
        EXPECT_EQ(runTask(std::move(task)), c.expected) << c.what;
        // Closed modals are removed after the task resolves, so their removal is polled.
        EXPECT_TRUE(waitUntil([&] { return window.findChildren<FamilyModal*>().isEmpty(); }))
            << c.what;
    }
}

TEST_F(Modals, BarrierOptions) {
    // Not dismissible by the scrim: a click does nothing, back still closes.
    FamilyModalOptions fixed;
    fixed.dismissOnBarrier = false;
    auto task =
        showFamilyModal(&window, QString(), sheet(QStringLiteral("Compose")), 760, 720, fixed);
    FamilyModal* modal = topModal();
    clickScrim(modal);
    // With dismissOnBarrier off, the scrim click leaves the modal open.
    EXPECT_TRUE(modal->isOpen());
    EXPECT_TRUE(closeTopmostModal(&window));
    EXPECT_EQ(runTask(std::move(task)), QVariant());

    // onBarrierTap replaces closing on the scrim and on back.
    int taps = 0;
    FamilyModalOptions tapping;
    tapping.onBarrierTap = [&] {
        ++taps;
    };
    auto tapped =
        showFamilyModal(&window, QString(), sheet(QStringLiteral("Compose")), 760, 720, tapping);
    modal = topModal();
    clickScrim(modal);
    EXPECT_TRUE(closeTopmostModal(&window));
    QTest::keyClick(modal, Qt::Key_Escape);
    // The scrim, back and Escape each call onBarrierTap once, which makes 3, and none of them
    // closes the modal.
    EXPECT_EQ(taps, 3);
    EXPECT_TRUE(modal->isOpen());
    modal->close(42);
    modal->close(43); // a second close changes nothing
    // Only the first close value reaches the task.
    EXPECT_EQ(runTask(std::move(tapped)), QVariant(42));
}

TEST_F(Modals, EscapeClosesTheTopmostModalEvenOverAWindowShortcut) {
    int windowEscapes = 0;
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
    shortcut->setContext(Qt::WindowShortcut);
    // The window-wide Escape shortcut must never fire while a modal takes the key.
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++windowEscapes; });

    auto lower = showFamilyModal(&window, QString(), sheet(QStringLiteral("Folders")), 520, 420);
    FamilyModal* first = topModal();
    auto upper = showFamilyModal(&window, QString(), sheet(QStringLiteral("New folder")), 304, 420);
    FamilyModal* second = topModal();
    ASSERT_NE(first, second);
    auto* field = second->findChild<QLineEdit*>(QStringLiteral("field"));
    ASSERT_TRUE(waitUntil([&] { return field->isVisible(); }));
    field->setFocus();
    // Escape in the upper modal's field closes only that modal, and the lower one stays on top.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(runTask(std::move(upper)), QVariant());
    EXPECT_TRUE(first->isOpen());
    EXPECT_EQ(windowEscapes, 0);
    EXPECT_EQ(topModal(), first);
    EXPECT_TRUE(closeTopmostModal(&window));
    EXPECT_EQ(runTask(std::move(lower)), QVariant());
    EXPECT_FALSE(closeTopmostModal(&window));
}

TEST_F(Modals, TabStaysInsideTheSurface) {
    auto task = showFamilyModal(&window, QString(), sheet(QStringLiteral("Folders")), 520, 420);
    FamilyModal* modal = topModal();
    ASSERT_TRUE(waitUntil([&] {
        return QApplication::focusWidget() && modal->isAncestorOf(QApplication::focusWidget());
    }));
    // Five Tabs cycle through the surface without focus leaving it.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(modal->isAncestorOf(QApplication::focusWidget())) << i;
    }
    modal->close();
    runTask(std::move(task));
}

TEST_F(Modals, OverlayClosesOnClicksOutsideItsSurface) {
    auto* sidebarButton = new QPushButton(QStringLiteral("Inbox"), &window);
    // The button sits in the 264 px sidebar strip, outside the overlay's area.
    sidebarButton->setGeometry(20, 100, 200, 30);
    sidebarButton->show();

    QPointer<FamilyModal> overlay =
        showFamilyOverlay(&window, sheet(QStringLiteral("Settings")), false, 680, 520);
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->isOverlay());
    // The overlay has the same content area as a modal: 264, 10, 1006×780.
    EXPECT_EQ(overlay->geometry(), QRect(264, 10, 1006, 780));
    // It has the keyboard as soon as it is shown.
    EXPECT_TRUE(overlay->hasFocus() || overlay->isAncestorOf(QApplication::focusWidget()));
    // A click inside the surface keeps it.
    auto* field = overlay->findChild<QLineEdit*>(QStringLiteral("field"));
    ASSERT_TRUE(waitUntil([&] { return field->isVisible(); }));
    clickCentre(field);
    EXPECT_TRUE(overlay->isOpen());
    // A click on the sidebar closes it; the entry animation runs backwards, then it goes.
    clickCentre(sidebarButton);
    // Right after the click the overlay is closed but still exists. It is deleted once its reverse
    // animation ends.
    ASSERT_TRUE(overlay);
    EXPECT_FALSE(overlay->isOpen());
    overlay->close(); // closing again does nothing
    EXPECT_TRUE(waitUntil([&] { return overlay.isNull(); }));

    // Built with its close action.
    std::function<void()> closeAction;
    QPointer<FamilyModal> built = showFamilyOverlay(
        &window,
        [&](std::function<void()> close) {
            // The builder receives the overlay's close function, and the test keeps it to call
            // later.
            closeAction = close;
            return sheet(QStringLiteral("Signature"));
        },
        false, 400, 420);
    ASSERT_TRUE(built);
    closeAction();
    EXPECT_FALSE(built->isOpen());
    closeAction();
    EXPECT_TRUE(waitUntil([&] { return built.isNull(); }));
    closeAction(); // after it is gone: harmless

    // In the settings window it covers the whole window.
    QPointer<FamilyModal> whole =
        showFamilyOverlay(&window, sheet(QStringLiteral("Account")), true, 680, 520);
    // Passing true covers the whole window, as in the settings window.
    EXPECT_EQ(whole->geometry(), window.rect());
    QTest::keyClick(whole, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return whole.isNull(); }));
}

TEST_F(Modals, DrawerRisesFromTheBottom) {
    window.resize(520, 700);
    auto task = showMobileTaskDrawer(&window, QStringLiteral("Close settings"),
                                     sheet(QStringLiteral("Settings"), 200), Qt::white);
    auto* drawer = window.findChild<MobileTaskDrawer*>();
    ASSERT_NE(drawer, nullptr);
    // The sheet rises with an animation, so this waits until its bottom meets the window's bottom
    // edge at 700.
    ASSERT_TRUE(waitUntil([&] { return drawer->sheetGeometry().bottom() + 1 == 700; }));
    EXPECT_EQ(drawer->sheetGeometry().width(), 520);
    EXPECT_LE(drawer->sheetGeometry().height(), 700 - 8);
    // The child starts below the grip strip.
    EXPECT_EQ(drawer->child()->geometry().top(), MobileTaskDrawer::gripStrip);
    // (260,10) is at the top of the drawer, above the sheet, so the click dismisses it.
    QTest::mouseClick(drawer, Qt::LeftButton, Qt::NoModifier, QPoint(260, 10));
    EXPECT_EQ(runTask(std::move(task)), QVariant());

    // Expanded: 88 % of the available height less the grip, within its bounds.
    struct Case {
        int maxHeight;
        int child;
    };
    for (const Case& c :
         QList<Case>{{692, int(692 * 0.88) - 20}, {200, 248}, {300, 248}, {1000, 860}}) {
        EXPECT_EQ(MobileTaskDrawer::expandedChildHeight(c.maxHeight), c.child) << c.maxHeight;
    }
    auto expanded =
        showMobileTaskDrawer(&window, QString(), sheet(QStringLiteral("Compose")), Qt::white, true);
    drawer = qobject_cast<MobileTaskDrawer*>(ModalLayer::topmost(&window));
    ASSERT_NE(drawer, nullptr);
    ASSERT_TRUE(waitUntil([&] { return drawer->sheetGeometry().bottom() + 1 == 700; }));
    EXPECT_EQ(drawer->sheetGeometry().height(),
              MobileTaskDrawer::expandedChildHeight(692) + MobileTaskDrawer::gripStrip);
    EXPECT_TRUE(closeTopmostModal(&window));
    EXPECT_EQ(runTask(std::move(expanded)), QVariant());
}
