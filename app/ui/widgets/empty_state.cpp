/*
 * Shows a centred placeholder: an icon, a title and an optional detail line stacked in an inner
 * column that the widget positions by hand, not through a layout of its own. The column's height
 * comes from the heightForWidth of its wrapped labels. So EmptyState reports height-for-width and
 * recomputes the column's geometry in place() on every resize, layout request and text change. The
 * labels and the icon look their colours up in the window's theme tokens rather than holding fixed
 * colours.
 */
#include "app/ui/widgets/empty_state.h"

#include "app/theme/olv.h"
#include "app/ui/widgets/accessibility.h"
#include "app/ui/widgets/themed_label.h"
#include "app/ui/widgets/window_context.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace wrenlow::app {

namespace {

// A fixed square that paints the given icon in the tertiary text colour, looked up again on every
// paint so the current theme applies at each repaint.
class EmptyStateIcon : public QWidget {
public:
    EmptyStateIcon(IconKind icon, QWidget* parent) : QWidget(parent), icon_(icon) {
        setFixedSize(EmptyState::iconSize, EmptyState::iconSize);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintIcon(painter, icon_, QRectF(rect()), olvOf(this).textTertiary());
    }

private:
    IconKind icon_;
};

} // namespace

// The column has no margins or spacing of its own; the only gaps are the 12 px after the icon and
// the detail's 5 px top margin, so hiding the detail removes its gap as well.
EmptyState::EmptyState(IconKind icon, QString title, QString detail, QWidget* parent)
    : QWidget(parent) {
    column_ = new QWidget(this);
    auto* inner = new QVBoxLayout(column_);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    inner->addWidget(new EmptyStateIcon(icon, column_), 0, Qt::AlignHCenter);
    inner->addSpacing(12);
    title_ = new ThemedLabel(
        title, [](const Olv& olv) { return olv.textSecondary(); }, column_);
    title_->setFont(fontOfSize(13.5, QFont::DemiBold));
    title_->setAlignment(Qt::AlignHCenter);
    title_->setWordWrap(true);
    inner->addWidget(title_);
    detail_ = new ThemedLabel(
        detail, [](const Olv& olv) { return olv.textTertiary(); }, column_);
    detail_->setFont(fontOfSize(12));
    detail_->setAlignment(Qt::AlignHCenter);
    detail_->setWordWrap(true);
    detail_->setContentsMargins(0, 5, 0, 0);
    detail_->setVisible(!detail.isEmpty());
    inner->addWidget(detail_);

    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height-for-width lets a parent layout give the state exactly the height its wrapped text
    // needs at the width it hands out.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Exposed to assistive tools as static text named by the title and described by the detail;
    // setTitle and setDetail keep both in step with the labels.
    setAccessibleRole(this, QAccessible::StaticText);
    setAccessibleName(title);
    setAccessibleDescription(detail);
}

// The width less 24 on each side, capped at 420 and never below 1: width 300 gives 252, width 1000
// gives 420, width 40 gives 1.
int EmptyState::columnWidth(int width) const {
    return std::max(1, std::min(maxWidth, width - 2 * margin));
}

bool EmptyState::hasHeightForWidth() const {
    return true;
}

int EmptyState::heightForWidth(int width) const {
    // Adds the top and bottom margins back, so the height is the column's wrapped height plus 48.
    return column_->heightForWidth(columnWidth(width)) + 2 * margin;
}

QSize EmptyState::sizeHint() const {
    // Prefers the width at which the column just reaches its cap: 420 + 48 = 468.
    const int width = maxWidth + 2 * margin;
    return QSize(width, heightForWidth(width));
}

QSize EmptyState::minimumSizeHint() const {
    // Before the widget has been given a width (width 0), the height is estimated at the preferred
    // width 468.
    return QSize(120, heightForWidth(width() > 0 ? width() : maxWidth + 2 * margin));
}

void EmptyState::resizeEvent(QResizeEvent*) {
    place();
}

bool EmptyState::event(QEvent* event) {
    // A layout request from the column, as when a label's text or visibility changes, must
    // re-place it because no layout of this widget manages the column.
    if (event->type() == QEvent::LayoutRequest) {
        place();
    }
    return QWidget::event(event);
}

void EmptyState::place() {
    // Centred both ways, at most 420 wide, as tall as its wrapped text needs.
    const int w = columnWidth(width());
    const int h = column_->heightForWidth(w);
    // The vertical offset is clamped at 0 so text taller than the widget starts at the top.
    // Example: 500 × 300 with a 100-high column gives w 420 at (40, 100).
    column_->setGeometry((width() - w) / 2, std::max(0, (height() - h) / 2), w, h);
}

void EmptyState::setTitle(const QString& title) {
    title_->setText(title);
    setAccessibleName(title);
    // updateGeometry tells the parent layout that heightForWidth changed; place() then re-centres
    // at once rather than waiting for a resize.
    updateGeometry();
    place();
}

void EmptyState::setDetail(const QString& detail) {
    detail_->setText(detail);
    detail_->setVisible(!detail.isEmpty());
    setAccessibleDescription(detail);
    updateGeometry();
    place();
}

QString EmptyState::title() const {
    return title_->text();
}

QString EmptyState::detail() const {
    return detail_->text();
}

} // namespace wrenlow::app
