// The thread list over a real store with the demo account: the page it shows for each state,
// clicks and keys, the bulk actions, the context menu, new mail arriving while the list is
// scrolled, and rows fading out of the unread-only view.
#include "app/ui/shell/screen_slots.h"
#include "app/ui/thread_list/bulk_action_bar.h"
#include "app/ui/thread_list/list_header.h"
#include "app/ui/thread_list/load_more_footer.h"
#include "app/ui/thread_list/search_bar.h"
#include "app/ui/widgets/chrome_icon_button.h"
#include "app/ui/widgets/empty_state.h"
#include "app/ui/widgets/undo_hint.h"
#include "tests/app/ui/thread_list/thread_list_world.h"
#include "tests/app/ui/widgets/widget_test_support.h"

#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using test::ListWorld;
using test::runTask;
using test::waitUntil;

namespace {

// Both helpers return an empty string when no empty-state widget is shown, as on the rows page.
QString title(const ThreadList& list) {
    return list.emptyState() ? list.emptyState()->title() : QString();
}
QString detail(const ThreadList& list) {
    return list.emptyState() ? list.emptyState()->detail() : QString();
}

} // namespace

TEST(ThreadListPages, EachStateOfTheStoreShowsItsPage) {
    ListWorld w;
    MailStore& store = *w.store;
    EXPECT_EQ(w.list->page(), ListPage::rows);
    EXPECT_TRUE(w.list->view()->isVisible());
    EXPECT_GT(w.model().threadCount(), 3);

    // Two characters that match nothing: the local filter only.
    store.openSearch();
    // Two characters filter only locally, so the page asks for more characters instead of
    // searching.
    store.setSearch(QStringLiteral("qz"));
    w.refresh();
    EXPECT_EQ(w.list->page(), ListPage::typeMore);
    EXPECT_EQ(title(*w.list), QStringLiteral("No results"));
    EXPECT_EQ(detail(*w.list),
              QStringLiteral("Type at least three characters to search the server."));

    // Three: the server search is pending at once, then done.
    store.setSearch(QStringLiteral("quokka"));
    w.refresh();
    EXPECT_EQ(w.list->page(), ListPage::searching);
    EXPECT_EQ(title(*w.list), QStringLiteral("Searching all mail…"));
    EXPECT_EQ(detail(*w.list), QStringLiteral("Checking connected accounts…"));
    // The wait ends once the server search has finished, without a fixed delay.
    ASSERT_TRUE(waitUntil([&] { return !store.serverSearching(); }));
    w.refresh();
    EXPECT_EQ(w.list->page(), ListPage::noResults);
    EXPECT_EQ(title(*w.list), QStringLiteral("No results"));
    // After the search, the detail line is the store's own progress text, which must not be empty.
    EXPECT_EQ(detail(*w.list), store.searchProgressDescription());
    EXPECT_FALSE(detail(*w.list).isEmpty());

    store.closeSearch();
    w.refresh();
    EXPECT_EQ(w.list->page(), ListPage::rows);

    // An empty folder, then the unread-only filter over it.
    runTask(store.selectAccount(w.demo()->id));
    // The Trash folder of a freshly added demo account is empty.
    runTask(store.selectMailbox(*w.demoFolder(MailboxRole::Trash)));
    w.refresh();
    EXPECT_EQ(w.list->page(), ListPage::emptyFolder);
    EXPECT_EQ(title(*w.list), QStringLiteral("Nothing here"));
    EXPECT_EQ(detail(*w.list), QStringLiteral("This folder is empty."));
    // The unread filter over an empty folder shows its own page; it is toggled back so the later
    // steps run unfiltered.
    store.toggleUnreadFilter();
    w.refresh();
    EXPECT_EQ(w.list->page(), ListPage::allCaughtUp);
    EXPECT_EQ(title(*w.list), QStringLiteral("All caught up"));
    EXPECT_EQ(detail(*w.list), QStringLiteral("No unread messages here."));
    store.toggleUnreadFilter();

    // A workspace without accounts selects nothing.
    runTask(store.addWorkspace(QStringLiteral("Empty"), QStringLiteral("Aurora"), {}, {}));
    // Adding a workspace without accounts leaves no account selected, and the list hides its view.
    w.refresh();
    ASSERT_FALSE(store.selectedAccountId().has_value());
    EXPECT_EQ(w.list->page(), ListPage::selectFolder);
    EXPECT_EQ(title(*w.list), QStringLiteral("Select a folder"));
    EXPECT_EQ(detail(*w.list), QString());
    EXPECT_FALSE(w.list->view()->isVisible());
}

TEST(ThreadListPages, AStoreThatHasNotStartedShowsOpeningMail) {
    ListWorld w;
    // This store is never initialised, so the list built over it can only show the opening page.
    // It is placed in the same column as w.list.
    MailStore fresh(w.world.options());
    ThreadList list(fresh, w.window->olv(), {}, w.window->screen());
    w.window->screen()->layout()->addWidget(&list);
    // Flushing at once computes the page without waiting for the next frame.
    list.flushUpdates();
    EXPECT_EQ(list.page(), ListPage::opening);
    // Visibility is polled here instead of being checked once.
    ASSERT_TRUE(waitUntil([&] { return list.openingPlaceholder()->isVisible(); }));
    EXPECT_EQ(list.openingPlaceholder()->accessibleName(), QStringLiteral("Opening mail"));
    // The placeholder must also be found by its accessible name through the widget tree.
    EXPECT_NE(test::findByAccessibleName(&list, QStringLiteral("Opening mail")), nullptr);
}

TEST(ThreadListInput, ClicksOpenOrToggleAndShiftClickExtends) {
    ListWorld w;
    // Eight read conversations from 200 to 207 hours ago.
    w.addConversations(8, 200);
    w.refresh();
    ASSERT_GE(w.model().threadCount(), 8);

    // With nothing selected, a plain click opens the conversation: the callback records it and the
    // store selects it.
    w.click(0);
    EXPECT_EQ(w.opened, QStringList{w.idAt(0)});
    EXPECT_EQ(w.store->selectedThreadId(), w.idAt(0));
    EXPECT_TRUE(w.list->multiSelection().isEmpty());
    EXPECT_FALSE(w.list->bulkBar()->isVisible());

    // Control-clicks start a multi-selection, which shows the bulk bar with its count.
    w.click(2, Qt::ControlModifier);
    w.click(3, Qt::ControlModifier);
    EXPECT_EQ(w.list->multiSelection(), QSet<QString>({w.idAt(2), w.idAt(3)}));
    EXPECT_TRUE(w.list->bulkBar()->isVisible());
    EXPECT_EQ(w.list->bulkBar()->countText(), QStringLiteral("2 selected"));

    // With two selected, a plain click adds to the selection instead of opening.
    w.click(4);
    EXPECT_EQ(w.opened.size(), 1);
    EXPECT_EQ(w.list->multiSelection(), QSet<QString>({w.idAt(2), w.idAt(3), w.idAt(4)}));
    // Control-clicking a row that is already selected takes it out again.
    w.click(4, Qt::ControlModifier);
    EXPECT_EQ(w.list->multiSelection(), QSet<QString>({w.idAt(2), w.idAt(3)}));

    // Shift-click takes in every row from the last one clicked.
    w.click(6, Qt::ShiftModifier);
    EXPECT_EQ(w.list->multiSelection(),
              QSet<QString>({w.idAt(2), w.idAt(3), w.idAt(4), w.idAt(5), w.idAt(6)}));

    test::clickCentre(w.list->bulkBar()->cancelButton());
    EXPECT_TRUE(w.list->multiSelection().isEmpty());
    EXPECT_FALSE(w.list->bulkBar()->isVisible());

    // A long press starts a multi-selection.
    QTest::mousePress(w.view().viewport(), Qt::LeftButton, Qt::NoModifier, w.centreOf(1));
    QTest::qWait(ThreadListView::longPressMs + 150);
    QTest::mouseRelease(w.view().viewport(), Qt::LeftButton, Qt::NoModifier, w.centreOf(1));
    EXPECT_EQ(w.list->multiSelection(), QSet<QString>({w.idAt(1)}));
    EXPECT_EQ(w.opened.size(), 1) << "the release after a long press opens nothing";
    // Cleared so the keyboard part starts with no selection.
    w.list->clearMultiSelection();

    // Keys: Down moves the current row, Enter opens it, Space toggles it.
    w.view().setFocus();
    // Starting from row 0, two Downs land on row 2, and the view then reports a keyboard cursor.
    w.view().setCurrentIndex(w.model().index(0));
    QTest::keyClick(w.view().viewport(), Qt::Key_Down);
    QTest::keyClick(w.view().viewport(), Qt::Key_Down);
    EXPECT_EQ(w.view().currentIndex().row(), 2);
    EXPECT_TRUE(w.view().keyboardCursor());
    // Return and Space are sent to the view itself, not to its viewport.
    QTest::keyClick(&w.view(), Qt::Key_Return);
    EXPECT_EQ(w.opened.last(), w.idAt(2));
    QTest::keyClick(&w.view(), Qt::Key_Space);
    EXPECT_EQ(w.list->multiSelection(), QSet<QString>({w.idAt(2)}));
    // The footer is no row to stand on.
    QTest::keyClick(&w.view(), Qt::Key_End);
    // End stops on the last thread row, threadCount - 1, and not on the footer row at threadCount.
    EXPECT_EQ(w.view().currentIndex().row(), w.model().threadCount() - 1);
}

TEST(ThreadListBulk, ActsInListOrderThenClearsTheSelection) {
    ListWorld w;
    MailStore& store = *w.store;
    // Five unread conversations; the ids come back in list order.
    const QStringList ids = w.addConversations(5, 100, /*seen=*/false);
    w.refresh();
    ASSERT_EQ(ids.size(), 5);

    // Whatever order they were picked in, the store is asked in list order.
    for (const int i : {4, 0, 2}) {
        // Rows are picked as 4, 0, 2 so that list order differs from picking order.
        w.list->toggleRow(w.rowOf(ids[i]));
    }
    QStringList readOrder;
    // Each change records the ids that have just become read, so readOrder shows the order in
    // which the store handled them.
    const auto connection = QObject::connect(&store, &MailStore::changed, [&] {
        for (const QString& id : ids) {
            const std::optional<EmailThread> t = w.thread(id);
            if (t && !t->hasUnseen() && !readOrder.contains(id)) {
                readOrder.append(id);
            }
        }
    });
    test::clickCentre(w.list->bulkBar()->button(BulkActionBar::Action::markRead));
    // The selection empties once the action has run, which is the signal to stop watching.
    ASSERT_TRUE(waitUntil([&] { return w.list->multiSelection().isEmpty(); }));
    QObject::disconnect(connection);
    EXPECT_EQ(readOrder, QStringList({ids[0], ids[2], ids[4]}));
    // ids[1] was not picked and must still be unread.
    EXPECT_TRUE(w.thread(ids[1])->hasUnseen());
    w.refresh();
    EXPECT_FALSE(w.list->bulkBar()->isVisible());

    // Deleting: the demo conversations go one after the other, in list order.
    const QString first = w.idAt(0);
    const QString third = w.idAt(2);
    // Picked bottom row first, so that again only list order can explain the result.
    w.list->toggleRow(2);
    w.list->toggleRow(0);
    QStringList goneOrder;
    const auto watch = QObject::connect(&store, &MailStore::changed, [&] {
        for (const QString& id : {first, third}) {
            if (!w.thread(id) && !goneOrder.contains(id)) {
                goneOrder.append(id);
            }
        }
    });
    // Runs the action as a task to its end instead of clicking the bar.
    runTask(w.list->runBulkAction(BulkActionBar::Action::remove));
    QObject::disconnect(watch);
    EXPECT_EQ(goneOrder, QStringList({first, third}));
    EXPECT_TRUE(w.list->multiSelection().isEmpty());
}

TEST(ThreadListUpdates, NewMailAtTheTopKeepsTheRowsInViewTheCurrentRowAndTheSelection) {
    // A short window with 40 conversations, so the list can scroll to 1400 with rows both above
    // and below.
    ListWorld w(QSize(420, 520));
    w.addConversations(40, 300);
    w.refresh();
    ThreadListView& view = w.view();
    QScrollBar* bar = view.verticalScrollBar();
    bar->setValue(1400);
    w.refresh();
    // The row at the top edge of the viewport and its pixel offset are the references for "nothing
    // in view moved".
    const QModelIndex top = view.indexAt(QPoint(1, 1));
    ASSERT_TRUE(top.isValid());
    const QString topId = w.idAt(top.row());
    const int topY = view.visualRect(top).top();
    const QString currentId = w.idAt(top.row() + 2);
    view.setCurrentIndex(w.model().index(top.row() + 2));
    w.list->toggleRow(top.row() + 1);
    w.list->toggleRow(top.row() + 3);
    const QSet<QString> selected = w.list->multiSelection();
    const int rowsBefore = w.model().threadCount();
    QSignalSpy resets(&w.model(), &QAbstractItemModel::modelAboutToBeReset);

    // hoursAgo 0 makes this the newest conversation, so it is inserted above every other row.
    const QStringList fresh = w.addConversations(1, 0, false, QStringLiteral("new"));
    w.refresh();
    ASSERT_EQ(fresh.size(), 1);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(w.model().lastUpdate().inserted, 1);
    EXPECT_EQ(w.model().lastUpdate().removed, 0);
    EXPECT_EQ(w.model().threadCount(), rowsBefore + 1);
    EXPECT_EQ(w.idAt(0), fresh.first());
    const QModelIndex stillTop = view.indexAt(QPoint(1, 1));
    ASSERT_TRUE(stillTop.isValid());
    EXPECT_EQ(w.idAt(stillTop.row()), topId);
    // The same row at the same pixel offset means the scroll position grew by the inserted row's
    // height.
    EXPECT_EQ(view.visualRect(stillTop).top(), topY);
    EXPECT_EQ(w.idAt(view.currentIndex().row()), currentId);
    EXPECT_EQ(w.list->multiSelection(), selected);

    // At the very top the list stays there, so new mail shows.
    bar->setValue(0);
    // An hour in the future puts this one above "new"; at scroll value 0 the list stays at the
    // top, so it shows at once.
    const QStringList newer = w.addConversations(1, -1, false, QStringLiteral("newer"));
    w.refresh();
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(w.idAt(view.indexAt(QPoint(1, 1)).row()), newer.first());
}

TEST(ThreadListRetiring, ARowFadingOutOfTheUnreadViewTakesNoInput) {
    ListWorld w;
    MailStore& store = *w.store;
    // Two unread conversations that show under the unread filter turned on below.
    const QStringList ids = w.addConversations(2, 1, /*seen=*/false);
    ASSERT_EQ(ids.size(), 2);
    store.toggleUnreadFilter();
    w.refresh();
    // The fade and the collapse run, so the row is still there to be clicked.
    app::setMotionEnabled(true);

    // Opening ids[0] reads it, but while open it stays in the unread view.
    w.click(w.rowOf(ids[0])); // read now, kept while open
    w.click(w.rowOf(ids[1])); // the first one is left: it retires after a while
    w.refresh();
    ASSERT_GE(w.rowOf(ids[0]), 0);
    // The store may take up to 15 seconds before it marks ids[0] as retiring.
    ASSERT_TRUE(waitUntil([&] { return store.isUnreadThreadRetiring(ids[0]); }, 15000));
    w.refresh();
    const int row = w.rowOf(ids[0]);
    ASSERT_GE(row, 0);
    const QPoint at = w.view().visualRect(w.model().index(row)).topLeft() + QPoint(40, 1);
    // A plain click, a Control-click and toggleRow on the retiring row must all be ignored:
    // opened, the store's selection and the multi-selection stay as they were.
    QTest::mouseClick(w.view().viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseClick(w.view().viewport(), Qt::LeftButton, Qt::ControlModifier, at);
    w.list->toggleRow(row);
    EXPECT_EQ(w.opened, QStringList({ids[0], ids[1]}));
    EXPECT_EQ(store.selectedThreadId(), ids[1]);
    EXPECT_TRUE(w.list->multiSelection().isEmpty());
    // Each poll refreshes, so the wait ends once the model has dropped the row.
    ASSERT_TRUE(waitUntil([&] {
        w.refresh();
        return w.rowOf(ids[0]) < 0;
    }));
    app::setMotionEnabled(false);
}

TEST(ThreadListMenu, EntriesInTheirOrder) {
    ListWorld w;
    MailStore& store = *w.store;
    const QStringList ids = w.addConversations(1, 5, /*seen=*/false);
    const EmailThread thread = *w.thread(ids.first());
    // Turns each entry into "label=value", and each null separator into "---".
    auto labels = [](const MenuEntries& entries) {
        QStringList out;
        for (const auto& e : entries) {
            out.append(e ? e->label + QLatin1Char('=') + e->value : QStringLiteral("---"));
        }
        return out;
    };
    EXPECT_EQ(labels(ThreadList::contextMenuEntries(thread)),
              QStringList({"Mark as read=read", "Flag=flag", "Snooze…=snooze", "---", "Reply=reply",
                           "Forward=forward", "---", "Archive=archive", "Move to folder…=move",
                           "Mark as spam=junk", "Block sender=block", "Delete=delete"}));
    // Delete, the last entry, carries its own colour.
    EXPECT_EQ(ThreadList::contextMenuEntries(thread).last()->color, QColor::fromRgba(0xFFD92D20));
    runTask(store.markThreadSeen(thread));
    runTask(store.toggleThreadFlag(thread));
    const QStringList read = labels(ThreadList::contextMenuEntries(*w.thread(ids.first())));
    // After reading and flagging, the first two labels switch but keep their values, read and
    // flag.
    EXPECT_EQ(read.mid(0, 2), QStringList({"Mark as unread=read", "Unflag=flag"}));
    EXPECT_EQ(labels(ThreadList::snoozeMenuEntries()),
              QStringList({"In one hour=hour", "Tomorrow morning=tomorrow", "Next Monday=monday"}));
}

TEST(ThreadListMenu, ChoicesReachTheStore) {
    ListWorld w;
    MailStore& store = *w.store;
    const QStringList ids = w.addConversations(3, 5, /*seen=*/false);
    w.refresh();
    // Opens the menu at the row's centre in screen coordinates and returns the task that finishes
    // once a choice is made or the menu goes away.
    auto menuOn = [&](const QString& id) {
        const int row = w.rowOf(id);
        return w.list->showContextMenu(row, w.view().viewport()->mapToGlobal(w.centreOf(row)));
    };

    {
        auto task = menuOn(ids[0]);
        ASSERT_TRUE(w.choose(QStringLiteral("read")));
        runTask(std::move(task));
        EXPECT_FALSE(w.thread(ids[0])->hasUnseen());
    }
    {
        auto task = menuOn(ids[0]);
        ASSERT_TRUE(w.choose(QStringLiteral("flag")));
        runTask(std::move(task));
        EXPECT_TRUE(w.thread(ids[0])->isFlagged());
    }
    {
        // Dismissed: nothing happens.
        auto task = menuOn(ids[1]);
        ASSERT_TRUE(waitUntil([&] { return w.popup() != nullptr; }));
        // Dismissing ends the task with no action, so ids[1] stays unread and unflagged for the
        // blocks below.
        w.popup()->dismiss();
        runTask(std::move(task));
        EXPECT_TRUE(w.thread(ids[1])->hasUnseen());
        EXPECT_FALSE(w.thread(ids[1])->isFlagged());
    }
    {
        // The list left the screen while the menu was open: nothing happens either.
        auto task = menuOn(ids[1]);
        ASSERT_TRUE(waitUntil([&] { return w.popup() != nullptr; }));
        // Hidden before choosing: the delete choice must not reach the store.
        w.list->hide();
        ASSERT_TRUE(w.choose(QStringLiteral("delete")));
        runTask(std::move(task));
        EXPECT_TRUE(w.thread(ids[1]).has_value());
        w.list->show();
    }
    {
        // Snooze…, then "Next Monday" in the second menu.
        const QDateTime before = QDateTime::currentDateTime();
        auto task = menuOn(ids[2]);
        ASSERT_TRUE(w.choose(QStringLiteral("snooze")));
        // The second menu is recognised by its first value, "hour".
        ASSERT_TRUE(waitUntil([&] {
            return w.popup() && w.popup()->isOpen() &&
                   w.popup()->entries().first()->value == QStringLiteral("hour");
        }));
        ASSERT_TRUE(w.choose(QStringLiteral("monday")));
        runTask(std::move(task));
        ASSERT_TRUE(store.snoozedThreads().contains(ids[2]));
        const QDateTime until = store.snoozedThreads().value(ids[2]).toLocalTime();
        // The stored time must equal snoozeUntil for Monday, computed from the moment before the
        // menu opened; the thread leaves the list and the toast has no undo hint.
        EXPECT_EQ(until, snoozeUntil(SnoozeChoice::monday, before));
        EXPECT_FALSE(w.thread(ids[2]).has_value());
        EXPECT_EQ(w.toastText(), QStringLiteral("Snoozed"));
    }
    {
        auto task = menuOn(ids[1]);
        ASSERT_TRUE(w.choose(QStringLiteral("archive")));
        runTask(std::move(task));
        EXPECT_FALSE(w.thread(ids[1]).has_value());
        // Archiving shows its toast with the undo hint.
        EXPECT_EQ(w.toastText(), withUndoHint(QStringLiteral("Archived")));
    }
}

TEST(ThreadListSwipe, SidewaysScrollingOverARowArchivesOrDeletesIt) {
    ListWorld w;
    const QStringList ids = w.addConversations(3, 5);
    w.refresh();
    // A swipe is a begin, two updates of dx / 2 each, and an end, so dx is the total sideways
    // distance; for example, 200 sends two updates of 100.
    auto swipe = [&](const QString& id, int dx) {
        const QPoint at = w.centreOf(w.rowOf(id));
        const QPointF global = w.view().viewport()->mapToGlobal(QPointF(at));
        for (const Qt::ScrollPhase phase :
             {Qt::ScrollBegin, Qt::ScrollUpdate, Qt::ScrollUpdate, Qt::ScrollEnd}) {
            const QPoint delta(phase == Qt::ScrollUpdate ? dx / 2 : 0, 0);
            QWheelEvent event(QPointF(at), global, delta, delta, Qt::NoButton, Qt::NoModifier,
                              phase, false);
            QApplication::sendEvent(w.view().viewport(), &event);
        }
    };
    // Not far enough: the row slides back and stays.
    swipe(ids[0], 40);
    // 40 pixels is not far enough: there is no undo and the thread stays.
    ASSERT_TRUE(waitUntil([&] { return !w.store->lastUndo() && w.thread(ids[0]); }));
    // Towards the end: archived; towards the start: deleted.
    auto undoIs = [&](const char* label) {
        return w.store->lastUndo() && w.store->lastUndo()->label == QLatin1String(label);
    };
    swipe(ids[0], 200);
    ASSERT_TRUE(waitUntil([&] { return !w.thread(ids[0]) && undoIs("Archived"); }));
    // The next row can be swiped at once, while the first one is still on its way.
    w.refresh();
    swipe(ids[1], -200);
    ASSERT_TRUE(waitUntil([&] { return !w.thread(ids[1]) && undoIs("Deleted"); }));
    // ids[2] was never swiped and stays.
    EXPECT_TRUE(w.thread(ids[2]).has_value());
    EXPECT_TRUE(
        waitUntil([&] { return w.toastText() == withUndoHint(QStringLiteral("Deleted")); }));
}

// The main window builds its middle column through the screen slots: the header, the search
// bar and a list whose clicks select the conversation in the store.
TEST(ThreadListSlots, TheMiddleColumnIsTheHeaderTheSearchBarAndTheList) {
    ListWorld w;
    // The three slot names the middle column is built from must be registered.
    for (const char* slot : {"listHeader", "searchBar", "threadList"}) {
        EXPECT_TRUE(ScreenSlots::has(slot)) << slot;
    }
    QWidget* column = w.window->screen();
    EXPECT_NE(qobject_cast<ListHeader*>(ScreenSlots::listHeader(*w.store, w.window->olv(), column)),
              nullptr);
    EXPECT_NE(qobject_cast<SearchBar*>(ScreenSlots::searchBar(*w.store, w.window->olv(), column)),
              nullptr);
    auto* list =
        qobject_cast<ThreadList*>(ScreenSlots::threadList(*w.store, w.window->olv(), column));
    ASSERT_NE(list, nullptr);
    // The world's own list is hidden so only the list built by the slot takes the column.
    w.list->hide();
    column->layout()->addWidget(list);
    // Rows have no geometry to click until the new list's viewport has been laid out.
    ASSERT_TRUE(waitUntil([list] { return list->view()->viewport()->height() > 100; }));
    list->flushUpdates();
    list->view()->layoutNow();
    ASSERT_GE(list->model()->threadCount(), 2);
    const QString second = list->model()->idAt(1);
    // This list has no test callback, so the store's selection alone shows that the click selected
    // the conversation.
    QTest::mouseClick(list->view()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->view()->visualRect(list->model()->index(1)).center());
    EXPECT_EQ(w.store->selectedThreadId(), second);
}
