/*
 * Builds the bar above the thread list from a MailStore and keeps it in step with the store. Each
 * button's lambda calls straight into the store: toggle the unread filter, spawn a manual refresh,
 * toggle search, or open a composer. The store's later changes reach the header through
 * StoreUpdates, which calls sync. Changes to the unread-only flag are scheduled into that same
 * update. sync copies the view title and the three toggle states into tooltips, highlights and the
 * busy state. showTitle re-elides the stored full title whenever the width changes.
 */
#include "app/ui/thread_list/list_header.h"

#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/shell/screen_slots.h"
#include "app/ui/widgets/store_updates.h"
#include "app/ui/widgets/themed_label.h"
#include "app/ui/widgets/toolbar_button.h"
#include "app/ui/widgets/toolbar_button_group.h"
#include "app/ui/widgets/window_context.h"
#include "platform/async/spawn.h"

#include <QFontMetrics>
#include <QHBoxLayout>

namespace wrenlow::app {

ListHeader::ListHeader(MailStore& store, Olv&, QWidget* parent)
    : QWidget(parent), store_(store), updates_(new StoreUpdates(
                                          &store, [this] { sync(); }, this)),
      titleLabel_(new ThemedLabel(
          {}, [](const Olv& olv) { return olv.text(); }, this)),
      unread_(new ToolbarButton(IconKind::filterUnread, QStringLiteral("Show unread only"),
                                [this] { store_.toggleUnreadFilter(); })),
      refresh_(new ToolbarButton(
          IconKind::refresh, QStringLiteral("Refresh"),
          [this] { platform::spawn(store_.manualRefresh(), QStringLiteral("manual refresh")); })),
      search_(new ToolbarButton(IconKind::search, QStringLiteral("Search"),
                                [this] { store_.toggleSearch(); })),
      compose_(new ToolbarButton(IconKind::compose, QStringLiteral("New message"),
                                 [this] { openComposer(this); })) {
    setObjectName(QStringLiteral("listHeader"));
    setFixedHeight(height);
    titleLabel_->setFont(fontOfSize(16, QFont::Bold));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 0, 12, 0);
    layout->setSpacing(8);
    layout->addWidget(titleLabel_, 1);
    layout->addWidget(new ToolbarButtonGroup({unread_, refresh_, search_}, this));
    layout->addWidget(compose_);
    // The unread-only flag is its own observable. Routing it into schedule means a filter change
    // repaints the header in the same batched update as every other store change.
    connect(&store_.showUnreadOnly(), &ObservableFlag::changed, updates_, &StoreUpdates::schedule);
    // Fills the title and button states at once, so the header is correct before the first store
    // change arrives.
    sync();
}

void ListHeader::flushUpdates() {
    updates_->flush();
}

void ListHeader::sync() {
    // title_ keeps the full text; the label only ever holds the elided form, so showTitle can cut
    // it again for any width.
    title_ = store_.viewTitle();
    showTitle();
    const bool unreadOnly = store_.showUnreadOnly().value();
    unread_->setTooltipText(unreadOnly ? QStringLiteral("Show all")
                                       : QStringLiteral("Show unread only"));
    unread_->setHighlighted(unreadOnly);
    const bool refreshing = store_.refreshing();
    // The busy state and its tooltip come from the same flag, so the spinner and the "Refreshing"
    // text always agree.
    refresh_->setTooltipText(refreshing ? QStringLiteral("Refreshing") : QStringLiteral("Refresh"));
    refresh_->setBusy(refreshing);
    const bool searching = store_.searchOpen();
    search_->setTooltipText(searching ? QStringLiteral("Close search") : QStringLiteral("Search"));
    search_->setHighlighted(searching);
}

void ListHeader::showTitle() {
    // One line, cut with an ellipsis; the whole title stays the accessible name.
    const QFontMetrics metrics(titleLabel_->font());
    // Elides against the label's current width. For example, a long folder name in a narrow label
    // ends in "…", and after widening, the resize path shows more of it.
    titleLabel_->setText(metrics.elidedText(title_, Qt::ElideRight, titleLabel_->width()));
    titleLabel_->setAccessibleName(title_);
}

void ListHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The base handler runs first, so the label has taken its new width before the title is elided
    // again.
    showTitle();
}

} // namespace wrenlow::app
