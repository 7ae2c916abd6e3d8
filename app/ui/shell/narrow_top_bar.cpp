/*
 * Lays out the narrow top bar by hand. The navigation button sits at a fixed left offset; the
 * filter and search buttons are packed in from the right edge, with an optional spinner beside
 * them; the title gets whatever width remains. sync copies the store's title, search state, unread
 * filter and refresh state into the widgets, then re-places them, because the spinner's visibility
 * changes the title's width. Only the unread flag triggers a sync by itself.
 */
#include "app/ui/shell/narrow_top_bar.h"

#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/shell/shell_style.h"
#include "app/ui/shell/spinner.h"
#include "app/ui/widgets/toolbar_button.h"
#include "app/ui/widgets/window_context.h"

#include <QLabel>

namespace wrenlow::app {

namespace {

constexpr int kButton = 30;
constexpr int kSpacing = 6;
constexpr int kRight = 12;

QString filterTooltip(bool unreadOnly) {
    return unreadOnly ? QStringLiteral("Show all") : QStringLiteral("Show unread only");
}

} // namespace

NarrowTopBar::NarrowTopBar(MailStore& store, const Olv& olv, std::function<void()> openNavigation,
                           QWidget* parent)
    : QWidget(parent), store_(store), olv_(olv),
      navigation_(new ToolbarButton(IconKind::menu, QStringLiteral("Open navigation"),
                                    std::move(openNavigation), this)),
      title_(new QLabel(this)),
      search_(new ToolbarButton(
          IconKind::search, QStringLiteral("Search"), [this] { store_.toggleSearch(); }, this)),
      filter_(new ToolbarButton(
          IconKind::filterUnread, filterTooltip(store.showUnreadOnly().value()),
          [this] { store_.toggleUnreadFilter(); }, this)),
      progress_(new Spinner(olv, 16, this)) {
    setObjectName(QStringLiteral("narrowTopBar"));
    setFixedHeight(height);
    navigation_->setAccessibleName(QStringLiteral("Open navigation"));
    search_->setAccessibleName(QStringLiteral("Search"));
    title_->setFont(fontOfSize(17, QFont::Bold));
    shell_style::followLook(title_, olv, [title = title_, &olv] {
        shell_style::setPaletteColor(title, QPalette::WindowText, olv.ink());
    });
    progress_->hide();
    connect(&store.showUnreadOnly(), &ObservableFlag::changed, this, [this] { sync(); });
    sync();
}

void NarrowTopBar::sync() {
    const QString title = store_.viewTitle();
    if (title_->text() != title) {
        title_->setText(title);
        title_->setAccessibleName(title);
    }
    search_->setHighlighted(store_.searchOpen());
    const QString tip = filterTooltip(store_.showUnreadOnly().value());
    filter_->setTooltipText(tip);
    filter_->setHighlighted(store_.showUnreadOnly().value());
    progress_->setVisible(store_.refreshing());
    place();
}

void NarrowTopBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void NarrowTopBar::place() {
    // Centres the 30-pixel buttons in the 52-pixel bar, so y is 11.
    const int y = (height - kButton) / 2;
    navigation_->setGeometry(navigationLeft, y, kButton, kButton);
    // Worked example for a 400-pixel width: right starts at 388, the filter spans 358 to 388, and
    // the search button spans 322 to 352, which leaves right at 316 before the spinner.
    int right = width() - kRight;
    filter_->setGeometry(right - kButton, y, kButton, kButton);
    right -= kButton + kSpacing;
    search_->setGeometry(right - kButton, y, kButton, kButton);
    right -= kButton + kSpacing;
    if (progress_->isVisible()) {
        // The spinner sits 4 pixels left of right and takes its own width plus 8 and the spacing
        // away from the title's room.
        progress_->move(right - progress_->width() - 4, (height - progress_->height()) / 2);
        right -= progress_->width() + 8 + kSpacing;
    }
    // The title starts 10 pixels after the navigation button, at 112. The max keeps its width from
    // going negative on very narrow bars.
    const int left = navigationLeft + kButton + 10;
    title_->setGeometry(left, 0, std::max(0, right - left), height);
}

} // namespace wrenlow::app
