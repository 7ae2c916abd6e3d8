/*
 * Decides and shows what the last row of the thread list holds. contentFor is a pure mapping from
 * search and loading state to a Content, which is a kind plus a text. setContent applies that
 * Content by showing only the spinner, label or button the kind needs, and does nothing when the
 * content is unchanged. The button only forwards clicks to the loadMore callback given at
 * construction.
 */
#include "app/ui/thread_list/load_more_footer.h"

#include "app/theme/olv.h"
#include "app/ui/thread_list/busy_spinner.h"
#include "app/ui/widgets/themed_label.h"
#include "app/ui/widgets/window_context.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace wrenlow::app {

// Search takes precedence: any non-blank query decides the content alone. For example, query "ab"
// gives the three-character note whatever is loading, while "abc" during a server search gives a
// spinner with the progress text.
LoadMoreFooter::Content LoadMoreFooter::contentFor(const Inputs& in) {
    const QString query = in.searchQuery.trimmed();
    if (!query.isEmpty()) {
        // Length is counted after trimming, so "  ab " counts as two characters and still gets the
        // note.
        if (query.size() < 3) {
            return {Kind::note, QStringLiteral("Type three characters to search the server.")};
        }
        if (in.serverSearching || in.loadingMore) {
            return {Kind::spinnerWithText, in.serverSearching
                                               ? in.progress
                                               : QStringLiteral("Loading more server results…")};
        }
        if (in.hasMoreSearchResults) {
            return {Kind::button, QStringLiteral("Load more server results")};
        }
        return {Kind::note, in.progress};
    }
    // The plain loading spinner shows only outside search and with the unread filter off.
    if (in.loadingMore && !in.unreadOnly) {
        return {Kind::spinner, {}};
    }
    return {Kind::empty, {}};
}

LoadMoreFooter::LoadMoreFooter(std::function<void()> loadMore, QWidget* parent)
    : QWidget(parent), loadMore_(std::move(loadMore)), spinner_(new BusySpinner(16, this)),
      label_(new ThemedLabel(
          {}, [](const Olv& olv) { return olv.textSecondary(); }, this)),
      button_(new QPushButton(this)) {
    setObjectName(QStringLiteral("loadMoreFooter"));
    setAutoFillBackground(false);
    label_->setFont(fontOfSize(12));
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    button_->setProperty("wrenlowRole", QStringLiteral("textButton"));
    button_->setCursor(Qt::PointingHandCursor);
    connect(button_, &QPushButton::clicked, this, [this] {
        // An empty callback is allowed; clicking the button then does nothing.
        if (loadMore_) {
            loadMore_();
        }
    });
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 4, 16, 4);
    layout->setSpacing(8);
    layout->addStretch(1);
    layout->addWidget(spinner_);
    layout->addWidget(label_, 0);
    layout->addWidget(button_);
    layout->addStretch(1);
    // content_ starts as a note with "-", which is unequal to a default Content. This first call
    // therefore passes the equality check and hides every part for the empty state.
    setContent({});
}

bool LoadMoreFooter::setContent(const Content& content) {
    // Equal content returns false without touching any widget, so repeated updates with the same
    // state cost nothing.
    if (content == content_) {
        return false;
    }
    content_ = content;
    spinner_->setVisible(content.kind == Kind::spinner || content.kind == Kind::spinnerWithText);
    label_->setVisible(content.kind == Kind::note || content.kind == Kind::spinnerWithText);
    // The label and the button both receive the text; only the part made visible above shows it.
    label_->setText(content.text);
    label_->setAccessibleName(content.text);
    button_->setVisible(content.kind == Kind::button);
    button_->setText(content.text);
    button_->setAccessibleName(content.text);
    return true;
}

} // namespace wrenlow::app
