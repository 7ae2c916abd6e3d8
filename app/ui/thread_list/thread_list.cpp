/*
 * Assembles the thread list screen and keeps it in step with the MailStore. A QStackedLayout
 * switches between four kinds of page: an opening placeholder, a refreshing spinner, the list
 * page, and empty states made on first use. The list page holds a bulk action bar over the view,
 * with the load-more footer set as the index widget of the model's footer row. Every store change
 * goes through applyStoreUpdate. It rebuilds the model while holding the top row in place,
 * refreshes RowStates, then updates the bulk bar, footer and page. View signals either change
 * RowStates and repaint, or spawn store tasks.
 */
#include "app/ui/thread_list/thread_list.h"

#include "app/services/avatar/avatar_identity.h"
#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/thread_list/busy_spinner.h"
#include "app/ui/thread_list/load_more_footer.h"
#include "app/ui/thread_list/row_states.h"
#include "app/ui/thread_list/thread_list_model.h"
#include "app/ui/thread_list/thread_list_view.h"
#include "app/ui/thread_list/thread_row_delegate.h"
#include "app/ui/widgets/empty_state.h"
#include "app/ui/widgets/store_updates.h"
#include "app/ui/widgets/themed_label.h"
#include "app/ui/widgets/window_context.h"
#include "platform/async/spawn.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace wrenlow::app {

namespace {

// Shown while listPageFor reports opening; stretches on both axes centre the spinner and its text.
QWidget* makeOpeningPlaceholder(QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("openingMail"));
    // Read out as one short phrase, without the ellipsis.
    page->setAccessibleName(QStringLiteral("Opening mail"));
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(new BusySpinner(16, page));
    auto* label = new ThemedLabel(
        QStringLiteral("Opening mail…"), [](const Olv& olv) { return olv.textSecondary(); }, page);
    label->setFont(fontOfSize(13));
    label->setAccessibleName(QStringLiteral("Opening mail"));
    row->addWidget(label);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    return page;
}

// The refreshing page: one spinner in a grid cell, centred.
QWidget* centredSpinner(QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("refreshingMail"));
    page->setAccessibleName(QStringLiteral("Refreshing"));
    auto* layout = new QGridLayout(page);
    layout->addWidget(new BusySpinner(24, page), 0, 0, Qt::AlignCenter);
    return page;
}

} // namespace

ThreadList::ThreadList(MailStore& store, Olv& olv, SelectionCallback onSelect, QWidget* parent)
    : QWidget(parent), store_(store), olv_(olv), onSelect_(std::move(onSelect)),
      updates_(new StoreUpdates(
          &store, [this] { applyStoreUpdate(); }, this)),
      states_(new RowStates(this)), model_(new ThreadListModel(this)),
      view_(new ThreadListView(*model_, *states_, this)),
      delegate_(new ThreadRowDelegate(*model_, *states_, view_)),
      footer_(new LoadMoreFooter(
          [this] {
              // Button clicks count towards loadMoreRequests_ just like scroll-triggered loads.
              ++loadMoreRequests_;
              platform::spawn(store_.loadMore(), QStringLiteral("load more"));
          },
          nullptr)),
      bulkBar_(new BulkActionBar([this] { clearMultiSelection(); },
                                 [this](BulkActionBar::Action action) {
                                     platform::spawn(runBulkAction(action),
                                                     QStringLiteral("bulk action"));
                                 },
                                 nullptr)),
      stack_(new QStackedLayout), opening_(makeOpeningPlaceholder(this)),
      refreshingPage_(centredSpinner(this)), listPage_(new QWidget(this)) {
    setObjectName(QStringLiteral("threadList"));
    setAutoFillBackground(false);
    view_->setItemDelegate(delegate_);

    auto* listLayout = new QVBoxLayout(listPage_);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    bulkBar_->setParent(listPage_);
    listLayout->addWidget(bulkBar_);
    listLayout->addWidget(view_, 1);
    bulkBar_->hide();
    // The footer lives in the model's footer row, so it scrolls with the list as its last item.
    view_->setIndexWidget(model_->index(model_->footerRow()), footer_);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(stack_);
    stack_->addWidget(opening_);
    stack_->addWidget(refreshingPage_);
    stack_->addWidget(listPage_);

    // On layout frames, only retiring rows report a new size hint, so the view re-measures just
    // those rows. Every frame repaints the viewport.
    connect(states_, &RowStates::frame, this, [this](bool layout) {
        if (layout) {
            // Collapsing rows change height: the rows below follow.
            for (int row = 0; row < model_->threadCount(); ++row) {
                if (states_->isRetiring(model_->idAt(row))) {
                    Q_EMIT delegate_->sizeHintChanged(model_->index(row));
                }
            }
        }
        view_->viewport()->update();
    });
    connect(view_, &ThreadListView::rowClicked, this, &ThreadList::onRowClicked);
    connect(view_, &ThreadListView::rowActivated, this, &ThreadList::openRow);
    connect(view_, &ThreadListView::rowToggled, this, &ThreadList::toggleRow);
    connect(view_, &ThreadListView::contextMenuRequested, this, [this](int row, QPoint at) {
        platform::spawn(showContextMenu(row, at), QStringLiteral("thread menu"));
    });
    connect(view_, &ThreadListView::swipeCommitted, this, [this](int row, bool archive) {
        // The row is bounds-checked before its id is read, as in the other row handlers.
        if (row >= 0 && row < model_->threadCount()) {
            platform::spawn(swipe(model_->idAt(row), archive), QStringLiteral("swipe"));
        }
    });
    connect(view_, &ThreadListView::pullRefreshRequested, this, &ThreadList::startPullRefresh);
    // Plain scrolls and overscroll at the end both go through the same guarded check.
    connect(view_, &ThreadListView::scrolled, this, &ThreadList::maybeLoadMore);
    connect(view_, &ThreadListView::overscrolledEnd, this, &ThreadList::maybeLoadMore);
    connect(&store_.showUnreadOnly(), &ObservableFlag::changed, updates_, &StoreUpdates::schedule);

    // The first fill from the store, so the right page shows before any change arrives.
    applyStoreUpdate();
}

ThreadList::~ThreadList() = default;

EmptyState* ThreadList::emptyState() const {
    // Null unless an empty state is the current page.
    return qobject_cast<EmptyState*>(stack_->currentWidget());
}

const QSet<QString>& ThreadList::multiSelection() const {
    return states_->multiSelection();
}

void ThreadList::flushUpdates() {
    updates_->flush();
}

void ThreadList::applyStoreUpdate() {
    const QList<EmailThread> threads = store_.threads();

    // Keep the rows in view where they are when rows come or go above them (at the very top
    // the list stays at the top, so new mail shows).
    QScrollBar* bar = view_->verticalScrollBar();
    std::optional<std::pair<QString, int>> anchor;
    // Anchors only when scrolled away from the top; at the top, new rows simply push the list
    // down.
    if (bar->value() > bar->minimum() && model_->threadCount() > 0) {
        // The row at (1, 1) is the topmost visible one. The threadCount check keeps the footer row
        // from becoming the anchor.
        const QModelIndex top = view_->indexAt(QPoint(1, 1));
        if (top.isValid() && top.row() < model_->threadCount()) {
            anchor = {model_->idAt(top.row()), view_->visualRect(top).top()};
        }
    }
    model_->setThreads(store_.selectedAccountId(), threads);
    const ThreadListModel::UpdateStats& changes = model_->lastUpdate();
    // For example, with the anchor's top at y 10 and two rows of height h inserted above it, its
    // top becomes 10 + 2h, so the bar moves down by 2h.
    if (anchor && (changes.inserted || changes.removed || changes.moved || changes.relaidOut)) {
        // Forces layout, so visualRect reflects the new rows before measuring.
        view_->layoutNow();
        const int row = model_->rowOfThread(anchor->first);
        // An anchor thread that was removed leaves the scroll position alone.
        if (row >= 0) {
            bar->setValue(bar->value() + view_->visualRect(model_->index(row)).top() -
                          anchor->second);
        }
    }

    states_->setOpenThread(store_.selectedThreadId());
    QHash<QString, QColor> colours;
    // Colours are rebuilt on every update, so added or recoloured accounts show at once.
    for (const MailStore::AccountPtr& account : store_.accountRecords()) {
        colours.insert(account->id, accountColor(*account));
    }
    states_->setAccountColors(std::move(colours));
    QSet<QString> retiring;
    // Rows retire only in the unread-only view. Outside it the set is empty, which stops any
    // running retire.
    if (store_.showUnreadOnly().value()) {
        for (const EmailThread& thread : threads) {
            if (store_.isUnreadThreadRetiring(thread.id())) {
                retiring.insert(thread.id());
            }
        }
    }
    states_->setRetiring(retiring);
    // Rows are measured one by one only while one of them collapses (in the unread-only view,
    // which is short); otherwise all are one height.
    view_->setRowsOneHeight(retiring.isEmpty());

    // The multi-selection holds only conversations that are still listed.
    if (!states_->multiSelection().isEmpty()) {
        QSet<QString> kept;
        for (const EmailThread& thread : threads) {
            if (states_->isMultiSelected(thread.id())) {
                kept.insert(thread.id());
            }
        }
        states_->setMultiSelection(std::move(kept));
    }
    // Since the selection has just been pruned to listed threads, this resets the shift-click
    // anchor once its thread is no longer listed.
    if (anchorId_ && !states_->multiSelection().contains(*anchorId_) &&
        model_->rowOfThread(*anchorId_) < 0) {
        anchorId_.reset();
    }
    // A pull refresh ends when the store stops refreshing, and the view's indicator follows.
    if (pullRefreshing_ && !store_.refreshing()) {
        pullRefreshing_ = false;
    }
    view_->setPullRefreshing(pullRefreshing_);

    updateBulkBar();
    updateFooter();
    // The page comes last and decides which widget shows.
    updatePage(!threads.isEmpty());
    view_->viewport()->update();
}

void ThreadList::updatePage(bool hasThreads) {
    ListPageInputs in;
    in.initialized = store_.initialized();
    in.refreshing = store_.refreshing();
    in.hasThreads = hasThreads;
    in.searchQuery = store_.searchQuery();
    in.serverSearching = store_.serverSearching();
    in.unreadOnly = store_.showUnreadOnly().value();
    in.mailboxSelected = store_.selectedMailbox().has_value();
    in.selectedAccountId = store_.selectedAccountId();
    // listPageFor chooses the page. The three fixed pages are widgets; the others become an empty
    // state with a title and detail.
    page_ = listPageFor(in);

    QWidget* shown = nullptr;
    QString title;
    QString detail;
    switch (page_) {
    case ListPage::opening:
        shown = opening_;
        break;
    case ListPage::refreshing:
        shown = refreshingPage_;
        break;
    case ListPage::rows:
        shown = listPage_;
        break;
    case ListPage::searching:
        title = QStringLiteral("Searching all mail…");
        detail = store_.searchProgressDescription();
        break;
    case ListPage::noResults:
        title = QStringLiteral("No results");
        detail = store_.searchProgressDescription();
        break;
    case ListPage::typeMore:
        title = QStringLiteral("No results");
        detail = QStringLiteral("Type at least three characters to search the server.");
        break;
    case ListPage::allCaughtUp:
        title = QStringLiteral("All caught up");
        detail = QStringLiteral("No unread messages here.");
        break;
    case ListPage::emptyFolder:
        title = QStringLiteral("Nothing here");
        detail = QStringLiteral("This folder is empty.");
        break;
    case ListPage::selectFolder:
        title = QStringLiteral("Select a folder");
        break;
    }
    if (!shown) {
        // Empty states are cached by icon. The searching, noResults and typeMore pages share one
        // widget, and only its texts change.
        const IconKind icon = page_ == ListPage::allCaughtUp    ? IconKind::checkCircle
                              : page_ == ListPage::emptyFolder  ? IconKind::inbox
                              : page_ == ListPage::selectFolder ? IconKind::folder
                                                                : IconKind::search;
        EmptyState*& state = empties_[int(icon)];
        if (!state) {
            state = new EmptyState(icon, title, detail, this);
            stack_->addWidget(state);
        }
        state->setTitle(title);
        state->setDetail(detail);
        shown = state;
    }
    // Switching only on a change avoids needless focus moves. If the view had focus and is being
    // hidden, focus moves to this widget so keyboard input is not lost.
    if (stack_->currentWidget() != shown) {
        const bool hadFocus = view_->hasFocus();
        stack_->setCurrentWidget(shown);
        if (hadFocus && shown != listPage_) {
            setFocus();
        }
    }
}

void ThreadList::updateFooter() {
    LoadMoreFooter::Inputs in;
    in.searchQuery = store_.searchQuery();
    in.serverSearching = store_.serverSearching();
    in.loadingMore = store_.loadingMore();
    in.unreadOnly = store_.showUnreadOnly().value();
    // More results count only while a query is typed.
    in.hasMoreSearchResults = !in.searchQuery.trimmed().isEmpty() && store_.hasMoreSearchResults();
    // Progress text only for queries long enough to reach the server, which matches contentFor's
    // three-character rule.
    if (in.searchQuery.trimmed().size() >= 3) {
        in.progress = store_.searchProgressDescription();
    }
    footer_->setContent(LoadMoreFooter::contentFor(in));
}

void ThreadList::updateBulkBar() {
    const int count = int(states_->multiSelection().size());
    bulkBar_->setCount(count);
    bulkBar_->setVisible(count > 0);
    // Stays visible but disabled while a bulk action runs.
    bulkBar_->setEnabled(!bulkRunning_);
}

void ThreadList::maybeLoadMore() {
    // Not while the unread-only filter hides most rows (the end is near for the wrong reason),
    // not while a load runs.
    if (store_.showUnreadOnly().value() || store_.loadingMore() || !isVisible()) {
        return;
    }
    // Loads only on the rows page, within loadMoreDistance of the end, and only while the store
    // reports more to load.
    if (page_ != ListPage::rows || view_->distanceToEnd() >= loadMoreDistance ||
        !store_.canLoadMore()) {
        return;
    }
    ++loadMoreRequests_;
    platform::spawn(store_.loadMore(), QStringLiteral("load more"));
}

// Selection changes live only in RowStates, so the bar count and a repaint are enough; no store
// update is needed.
void ThreadList::repaintRows() {
    updateBulkBar();
    view_->viewport()->update();
}

// ---- row input

std::optional<EmailThread> ThreadList::threadById(const QString& id) const {
    const int row = model_->rowOfThread(id);
    if (row < 0) {
        return std::nullopt;
    }
    return model_->threadAt(row);
}

// Shift extends the selection and Ctrl toggles a row. Once anything is multi-selected, a plain
// click toggles too, so opening needs an empty multi-selection.
void ThreadList::onRowClicked(int row, Qt::KeyboardModifiers modifiers) {
    if (row < 0 || row >= model_->threadCount()) {
        return;
    }
    if (modifiers & Qt::ShiftModifier) {
        extendTo(row);
        return;
    }
    if ((modifiers & Qt::ControlModifier) || !states_->multiSelection().isEmpty()) {
        toggleRow(row);
        return;
    }
    openRow(row);
}

void ThreadList::openRow(int row) {
    if (row < 0 || row >= model_->threadCount()) {
        return;
    }
    const EmailThread thread = model_->threadAt(row);
    // The opened row becomes the anchor for a later shift-click.
    anchorId_ = thread.id();
    view_->setCurrentIndex(model_->index(row));
    if (onSelect_) {
        onSelect_(thread);
    }
}

void ThreadList::toggleRow(int row) {
    if (row < 0 || row >= model_->threadCount()) {
        return;
    }
    const QString id = model_->idAt(row);
    // Retiring rows are leaving the view and cannot be selected.
    if (states_->isRetiring(id)) {
        return;
    }
    states_->toggle(id);
    anchorId_ = id;
    repaintRows();
}

void ThreadList::extendTo(int row) {
    // From the row last clicked or toggled (else the open conversation) to this one.
    std::optional<QString> from = anchorId_;
    if (!from) {
        from = store_.selectedThreadId();
    }
    // An anchor id that is not listed counts as no anchor, and the click just toggles the row.
    const int start = from ? model_->rowOfThread(*from) : -1;
    if (start < 0) {
        toggleRow(row);
        return;
    }
    QSet<QString> ids = states_->multiSelection();
    // Adds to the existing selection and skips retiring rows. For example, anchor row 2 with a
    // shift-click on row 5 adds rows 2 to 5; the anchor stays, so the next shift-click extends
    // from row 2 again.
    for (int r = std::min(start, row); r <= std::max(start, row); ++r) {
        const QString& id = model_->idAt(r);
        if (!states_->isRetiring(id)) {
            ids.insert(id);
        }
    }
    states_->setMultiSelection(std::move(ids));
    repaintRows();
}

void ThreadList::clearMultiSelection() {
    // The selection is cleared here, and repaintRows also hides the bulk bar because the count is
    // now zero.
    states_->setMultiSelection({});
    repaintRows();
}

} // namespace wrenlow::app
