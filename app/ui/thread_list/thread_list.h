#pragma once

#include "app/models/thread/email_thread.h"
#include "app/ui/thread_list/bulk_action_bar.h"
#include "app/ui/thread_list/thread_row_rules.h"
#include "app/ui/widgets/olvane_menu.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

class QStackedLayout;
class QLabel;

namespace wrenlow::app {

class EmptyState;
class LoadMoreFooter;
class MailStore;
class Olv;
class RowStates;
class StoreUpdates;
class ThreadListModel;
class ThreadListView;
class ThreadRowDelegate;

// The middle column: the store's conversations as rows, newest first, or what stands in their
// place ("Opening mail…", a refresh spinner, the search and empty states). Clicking a row opens
// it through the selection callback; Ctrl-click, Shift-click, Space and a long press build a
// multi-selection acted on by the bulk action bar; the context menu, swipes, pull to refresh
// and loading older mail near the end call the store's operations. The list keeps nothing
// but its multi-selection; every update of the store is applied in place once per frame.
class ThreadList : public QWidget {
    Q_OBJECT

public:
    using SelectionCallback = std::function<void(const EmailThread&)>;

    static constexpr int loadMoreDistance = 120;

    ThreadList(MailStore& store, Olv& olv, SelectionCallback onSelect, QWidget* parent = nullptr);
    ~ThreadList() override;

    // What the list shows now.
    ListPage page() const { return page_; }
    ThreadListView* view() const { return view_; }
    ThreadListModel* model() const { return model_; }
    BulkActionBar* bulkBar() const { return bulkBar_; }
    LoadMoreFooter* footer() const { return footer_; }
    // The empty state shown now, or null.
    EmptyState* emptyState() const;
    QWidget* openingPlaceholder() const { return opening_; }
    const QSet<QString>& multiSelection() const;
    // How many times the list asked the store for older mail.
    int loadMoreRequests() const { return loadMoreRequests_; }

    // Applies a pending store update now (tests, benchmarks).
    void flushUpdates();

    // The context menu of the conversation in `row`, at a point in global coordinates. Ends
    // when the chosen action has been started (or the menu was dismissed).
    QCoro::Task<> showContextMenu(int row, QPoint globalPos);
    // The entries of the context menu for a thread.
    static MenuEntries contextMenuEntries(const EmailThread& thread);
    // The snooze menu's entries.
    static MenuEntries snoozeMenuEntries();
    // Runs a bulk action over the multi-selection, in list order, then clears it.
    QCoro::Task<> runBulkAction(BulkActionBar::Action action);
    // Toggles a row in the multi-selection.
    void toggleRow(int row);
    void clearMultiSelection();

private:
    void applyStoreUpdate();
    void updatePage(bool hasThreads);
    void updateFooter();
    void updateBulkBar();
    void maybeLoadMore();
    void repaintRows();

    // Row input.
    void onRowClicked(int row, Qt::KeyboardModifiers modifiers);
    void openRow(int row);
    void extendTo(int row);
    std::optional<EmailThread> threadById(const QString& id) const;

    // Actions (thread_list_actions.cpp).
    QCoro::Task<> runMenuChoice(QString choice, EmailThread thread, bool unread, QPoint windowPos);
    QCoro::Task<> snooze(EmailThread thread, QPoint windowPos);
    QCoro::Task<> moveToFolder(EmailThread thread);
    QCoro::Task<> swipe(QString threadId, bool archive);
    void startPullRefresh();
    // Shows an action's failure as an error toast naming it.
    void showFailure(const QString& action, std::exception_ptr error);

    MailStore& store_;
    Olv& olv_;
    SelectionCallback onSelect_;
    StoreUpdates* updates_;
    RowStates* states_;
    ThreadListModel* model_;
    ThreadListView* view_;
    ThreadRowDelegate* delegate_;
    LoadMoreFooter* footer_;
    BulkActionBar* bulkBar_;
    QStackedLayout* stack_;
    QWidget* opening_;
    QWidget* refreshingPage_;
    QHash<int, EmptyState*> empties_; // by icon
    QWidget* listPage_;
    ListPage page_ = ListPage::opening;
    std::optional<QString> anchorId_; // where Shift-click extends from
    bool bulkRunning_ = false;
    bool pullRefreshing_ = false;
    int loadMoreRequests_ = 0;
};

} // namespace wrenlow::app
