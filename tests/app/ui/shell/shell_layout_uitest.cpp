// The shell's three layouts, their geometry, and a live resize across them that keeps the
// selection and the screens.
#include "app/ui/shell/compose_fab.h"
#include "app/ui/shell/list_pane.h"
#include "app/ui/shell/narrow_top_bar.h"
#include "app/ui/shell/navigation_drawer.h"
#include "app/ui/shell/reading_pane.h"
#include "app/ui/shell/shell.h"
#include "app/ui/shell/welcome_screen.h"
#include "app/ui/sidebar/sidebar.h"
#include "app/ui/widgets/toolbar_button.h"
#include "tests/app/ui/shell/shell_world.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace wrenlow::app {
namespace {

using test::runTask;
using test::ShellWorld;
using test::waitUntil;

using Layout = Shell::Layout;

// Checks both the static mapping and a live shell at the same widths, so a resize must update the
// layout the same way.
TEST(ShellLayout, PicksTheLayoutByWidth) {
    struct Case {
        int width;
        Layout layout;
    };
    // Boundary pairs: 1100 is the narrowest wide width, 1099 the widest foldable one, 720 the
    // narrowest foldable one and 719 the widest narrow one.
    const QList<Case> cases = {{1380, Layout::wide},     {1100, Layout::wide},
                               {1099, Layout::foldable}, {720, Layout::foldable},
                               {719, Layout::narrow},    {400, Layout::narrow}};
    ShellWorld w;
    Shell shell(*w.store, w.olv);
    shell.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(Shell::layoutFor(c.width), c.layout);
        shell.resize(c.width, 800);
        EXPECT_EQ(shell.currentLayout(), c.layout);
    }
}

TEST(ShellLayout, ArrangesTheWideLayoutAroundTheSidebar) {
    ShellWorld w;
    Shell shell(*w.store, w.olv);
    shell.resize(1280, 800);
    shell.show();
    // Sidebar on the left: the surface begins beside it, 10 from the top.
    EXPECT_EQ(shell.sidebar()->geometry(), QRect(0, 0, 264, 800));
    // Worked numbers: x 264 starts right of the sidebar, width 1280 − 264 − 10 = 1006, and height
    // 800 − 10 − 10 = 780.
    EXPECT_EQ(shell.surfaceRect(), QRect(264, 10, 1280 - 10 - 264, 780));
    // The list pane is 348 wide and starts at the surface's corner.
    EXPECT_EQ(shell.listPane()->geometry(), QRect(264, 10, 348, 780));
    // 264 + 348 + 1 = 613: the reading pane starts one pixel past the list pane and runs to the
    // surface's right edge.
    EXPECT_EQ(shell.readingPane()->geometry().left(), 264 + 348 + 1);
    EXPECT_EQ(shell.readingPane()->geometry().right(), shell.surfaceRect().right());
    EXPECT_FALSE(shell.showSidebarButton()->isVisible());

    // On the right: the surface leaves 40 free at its top for the window's buttons.
    w.store->setSidebarRight(true);
    shell.syncNow();
    EXPECT_EQ(shell.sidebar()->geometry(), QRect(1280 - 264, 0, 264, 800));
    // With the sidebar on the right, x 10 and y 40, width 1280 − 264 − 10 = 1006, height 800 − 40
    // − 10 = 750.
    EXPECT_EQ(shell.surfaceRect(), QRect(10, 40, 1280 - 264 - 10, 750));

    // Hidden: the surface spans the window and "Show Sidebar" floats at the top right.
    w.store->setSidebarRight(false);
    // Turning off the right placement first means the hidden case is checked from the default
    // side.
    w.store->toggleSidebar();
    shell.syncNow();
    EXPECT_FALSE(shell.sidebar()->isVisible());
    // Hidden sidebar: width 1280 − 10 − 10 = 1260. The top still keeps 40 for the window's
    // buttons.
    EXPECT_EQ(shell.surfaceRect(), QRect(10, 40, 1260, 750));
    QWidget* show = shell.showSidebarButton();
    ASSERT_TRUE(show->isVisible());
    EXPECT_EQ(show->accessibleName(), QStringLiteral("Show Sidebar (Ctrl+Shift+S)"));
    // Past x 1200 and 7 from the top puts the button in the top-right corner.
    EXPECT_GT(show->geometry().left(), 1200);
    EXPECT_EQ(show->geometry().top(), 7);
    // Clicking the floating button clears the hidden flag in the store, and the sidebar shows
    // after sync.
    QTest::mouseClick(show, Qt::LeftButton);
    shell.syncNow();
    EXPECT_FALSE(w.store->sidebarHidden());
    EXPECT_TRUE(shell.sidebar()->isVisible());
}

// The reading pane shows a pane message first, else the selected conversation, else the empty
// state.
TEST(ShellLayout, TheReadingPaneShowsThePaneMessageThenTheConversationThenTheEmptyState) {
    ShellWorld w;
    Shell shell(*w.store, w.olv);
    shell.resize(1280, 800);
    shell.show();
    EXPECT_EQ(shell.readingPane()->shows(), ReadingPane::Shows::empty);
    // Even the empty state is a real content widget.
    const QWidget* empty = shell.readingPane()->content();
    ASSERT_NE(empty, nullptr);

    const EmailThread thread = w.threads().first();
    w.store->selectThread(thread.id());
    shell.syncNow();
    EXPECT_EQ(shell.readingPane()->shows(), ReadingPane::Shows::conversation);
    EXPECT_EQ(shell.readingPane()->threadId(), thread.id());
    EXPECT_FALSE(shell.readingPane()->compact());
    const QPointer<QWidget> conversation = shell.readingPane()->content();

    w.store->openMessageInPane(thread.latest());
    shell.syncNow();
    EXPECT_EQ(shell.readingPane()->shows(), ReadingPane::Shows::message);
    w.store->closePaneMessage();
    shell.syncNow();
    EXPECT_EQ(shell.readingPane()->shows(), ReadingPane::Shows::conversation);

    // An unrelated change keeps the conversation screen as it is.
    const QPointer<QWidget> again = shell.readingPane()->content();
    w.store->toggleSearch();
    shell.syncNow();
    EXPECT_EQ(shell.readingPane()->content(), again.data());
    EXPECT_TRUE(shell.listPane()->searchBar()->isVisible());
}

// Resizes one shell 1280 → 900 → 600 → 1280 and checks that the selection and the widget instances
// survive each change.
TEST(ShellLayout, ALiveResizeAcrossTheLayoutsKeepsTheSelectionAndTheScreens) {
    ShellWorld w;
    Shell shell(*w.store, w.olv);
    shell.resize(1280, 800);
    shell.show();
    // Guarded pointers let the final checks prove that these widgets were never deleted or
    // replaced.
    const QPointer<QWidget> threadList = shell.listPane()->threadList();
    const QPointer<Sidebar> sidebar = shell.sidebar();
    const EmailThread thread = w.threads().first();
    w.store->selectThread(thread.id());
    shell.syncNow();

    // Foldable: the conversation takes the surface in its compact form; the list waits.
    shell.resize(900, 800);
    // resize applies the layout synchronously, as no sync or wait comes before these checks.
    EXPECT_EQ(shell.currentLayout(), Layout::foldable);
    EXPECT_EQ(w.store->selectedThreadId(), thread.id());
    EXPECT_TRUE(shell.readingPane()->isVisible());
    EXPECT_FALSE(shell.listPane()->isVisible());
    EXPECT_TRUE(shell.readingPane()->compact());
    // Compact and filling the surface, the conversation replaces the list instead of sitting
    // beside it.
    EXPECT_EQ(shell.readingPane()->geometry(), shell.surfaceRect());
    EXPECT_TRUE(shell.hasConversationBackHandler());

    // Narrow: a page over the whole window; the sidebar moves into the drawer.
    shell.resize(600, 800);
    EXPECT_EQ(shell.currentLayout(), Layout::narrow);
    EXPECT_EQ(w.store->selectedThreadId(), thread.id());
    // In the narrow layout the conversation covers the whole window, not just the surface, as one
    // pushed page.
    EXPECT_EQ(shell.readingPane()->geometry(), shell.rect());
    EXPECT_EQ(shell.pageDepth(), 1);
    // The same sidebar widget is reparented into the drawer, not recreated.
    EXPECT_EQ(shell.sidebar()->parentWidget(), shell.drawer());
    // The conversation back handler exists only in the foldable layout.
    EXPECT_FALSE(shell.hasConversationBackHandler());
    EXPECT_TRUE(shell.topBar()->isVisible());

    // And back to wide, with the same widgets throughout.
    shell.resize(1280, 800);
    EXPECT_EQ(shell.currentLayout(), Layout::wide);
    EXPECT_EQ(w.store->selectedThreadId(), thread.id());
    // Back in wide, the sidebar is reparented to the shell.
    EXPECT_EQ(shell.sidebar()->parentWidget(), &shell);
    EXPECT_TRUE(shell.sidebar()->isVisible());
    EXPECT_TRUE(shell.listPane()->isVisible());
    EXPECT_FALSE(shell.readingPane()->compact());
    EXPECT_FALSE(shell.topBar()->isVisible());
    EXPECT_EQ(shell.listPane()->threadList(), threadList.data());
    EXPECT_EQ(shell.sidebar(), sidebar.data());
    // Asserted last because an earlier null would make the data() comparison meaningless.
    ASSERT_FALSE(threadList.isNull());
}

TEST(ShellLayout, TheNarrowLayoutHasATopBarADrawerAndPages) {
    ShellWorld w;
    test::OpenerLog opened;
    Shell shell(*w.store, w.olv);
    shell.resize(600, 800);
    shell.show();
    NarrowTopBar* bar = shell.topBar();
    // The navigation button sits 72 from the bar's left edge.
    EXPECT_EQ(bar->navigationButton()->geometry().left(), 72);
    EXPECT_EQ(bar->title()->text(), w.store->viewTitle());
    EXPECT_EQ(bar->filterButton()->tooltipText(), QStringLiteral("Show unread only"));
    w.store->toggleUnreadFilter();
    EXPECT_EQ(bar->filterButton()->tooltipText(), QStringLiteral("Show all"));
    EXPECT_EQ(bar->searchButton()->tooltipText(), QStringLiteral("Search"));
    // The narrow layout hides the list pane's own header, and the top bar stands in for it.
    EXPECT_FALSE(shell.listPane()->header()->isVisible());
    w.store->toggleUnreadFilter();

    // The floating "+" opens a new message.
    ASSERT_TRUE(shell.composeButton()->isVisible());
    // The click reaches the opener log's composer opener, which counts one request.
    QTest::mouseClick(shell.composeButton(), Qt::LeftButton);
    EXPECT_EQ(opened.composed.size(), 1);

    // The drawer holds the sidebar; picking a view closes it.
    QTest::mouseClick(bar->navigationButton(), Qt::LeftButton);
    // The navigation button opens the drawer holding the sidebar.
    EXPECT_TRUE(shell.drawer()->isOpen());
    // Sidebar rows are looked up by key. "unified:sent" is the all-accounts Sent view.
    auto* allSent =
        qobject_cast<QAbstractButton*>(shell.sidebar()->rowWidget(QStringLiteral("unified:sent")));
    ASSERT_NE(allSent, nullptr);
    allSent->click();
    EXPECT_FALSE(shell.drawer()->isOpen());
    // The view switch finishes asynchronously, so the title is polled.
    EXPECT_TRUE(waitUntil([&] { return w.store->viewTitle() == QStringLiteral("All Sent"); }));

    // Choosing a thread pushes its page; back pops it.
    runTask(w.store->selectUnified(MailboxRole::Inbox));
    w.store->selectThread(w.threads().first().id());
    shell.syncNow();
    EXPECT_EQ(shell.pageDepth(), 1);
    EXPECT_TRUE(shell.readingPane()->isVisible());
    // popPage returns true only when it popped a page. Popping also clears the selection, so a
    // second call finds no page and returns false.
    EXPECT_TRUE(shell.popPage());
    shell.syncNow();
    EXPECT_EQ(w.store->selectedThreadId(), std::nullopt);
    EXPECT_FALSE(shell.readingPane()->isVisible());
    EXPECT_FALSE(shell.popPage());
}

TEST(ShellLayout, AnInstallationWithoutAccountsWelcomesInEveryLayout) {
    // false marks the demo as dismissed, so the store starts with no account at all.
    ShellWorld w(false);
    test::OpenerLog opened;
    Shell shell(*w.store, w.olv);
    shell.show();
    for (int width : {1280, 900, 600}) {
        SCOPED_TRACE(width);
        shell.resize(width, 800);
        shell.syncNow();
        ASSERT_NE(shell.welcome(), nullptr);
        EXPECT_TRUE(shell.welcome()->isVisible());
        EXPECT_FALSE(shell.listPane()->isVisible());
        // In every layout the welcome screen takes the surface in place of the list.
        EXPECT_EQ(shell.welcome()->geometry(), shell.surfaceRect());
    }
    auto* add = shell.welcome()->findChild<QPushButton*>();
    ASSERT_NE(add, nullptr);
    QPushButton* addAccount = nullptr;
    QPushButton* demo = nullptr;
    // The two buttons are told apart by their visible text.
    for (QPushButton* button : shell.welcome()->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Add your first account")) {
            addAccount = button;
        } else if (button->text() == QStringLiteral("Or explore with the demo mailbox")) {
            demo = button;
        }
    }
    ASSERT_TRUE(addAccount && demo);
    addAccount->click();
    EXPECT_EQ(opened.addAccount, 1);
    demo->click();
    // The demo button adds the demo account asynchronously. The welcome screen goes away once the
    // store has an account.
    ASSERT_TRUE(waitUntil([&] { return !w.store->accountRecords().isEmpty(); }));
    shell.syncNow();
    EXPECT_FALSE(shell.welcome()->isVisible());
    EXPECT_TRUE(shell.listPane()->isVisible());
}

} // namespace
} // namespace wrenlow::app
