/*
 * Implements the sidebar row that sums the store's drafts and outbox entries, hides itself at
 * zero, and opens the compose manager on a click or on Return/Enter/Space. The constructor ties
 * theme revisions to a relayout and repaint, attaches a StoreUpdates helper that calls refresh,
 * and refreshes once so the first state is set before any store change. refresh maintains count_
 * and outbox_, which paintEvent and section() read.
 */
#include "app/ui/compose_manager/compose_queue_row.h"

#include "app/theme/color_math.h"
#include "app/theme/olv.h"
#include "app/ui/composer/hover_tracking.h"
#include "app/ui/shell/screen_slots.h"
#include "app/ui/widgets/icons.h"
#include "app/ui/widgets/store_updates.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/window_context.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace wrenlow::app {

ComposeQueueRow::ComposeQueueRow(MailStore& store, Olv& olv, QWidget* parent)
    : QWidget(parent), store_(&store), olv_(olv) {
    setObjectName(QStringLiteral("composeQueueRow"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // Theme revisions can change sidebarRowHeight, which sizeHint returns, so geometry is
    // re-requested as well as repainted.
    connect(&olv_, &Olv::revisionChanged, this, [this] {
        updateGeometry();
        update();
    });
    // Each update that StoreUpdates delivers from the store re-runs refresh.
    new StoreUpdates(
        &store, [this] { refresh(); }, this);
    refresh();
}

void ComposeQueueRow::refresh() {
    // store_ is a QPointer, so refresh does nothing once the store is gone and the row keeps its
    // last count.
    if (!store_) {
        return;
    }
    const int drafts = int(store_->drafts().size());
    const int outbox = int(store_->outbox().size());
    // Repaints only when the total or the icon choice changed; for example, 2 drafts becoming 1
    // draft plus 1 outbox message keeps the count at 2 but flips outbox_, so it still repaints.
    const bool changed = count_ != drafts + outbox || outbox_ != (outbox > 0);
    count_ = drafts + outbox;
    outbox_ = outbox > 0;
    setAccessibleName(QStringLiteral("Drafts & Outbox"));
    setAccessibleDescription(QString::number(count_));
    // Hidden at zero; visibility is reset on every refresh, so the row reappears as soon as the
    // count turns positive.
    setVisible(count_ > 0);
    if (changed) {
        update();
    }
}

QString ComposeQueueRow::section() const {
    // The outbox takes precedence: any queued message opens the outbox even when drafts also
    // exist.
    return outbox_ ? QStringLiteral("outbox") : QStringLiteral("drafts");
}

QSize ComposeQueueRow::sizeHint() const {
    return {240, int(olv_.sidebarRowHeight())};
}

void ComposeQueueRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF row = QRectF(rect()).adjusted(0, 1, 0, -1);
    // Only keyboard focus gets the selection fill; a row focused by a click shows just the hover
    // fill.
    if (hasFocus() && keyboardFocus_) {
        paintSurface(p, row, 8, olv_.selection());
    } else if (hovered_) {
        paintSurface(p, row, 8, olv_.hover());
    }
    const qreal iconSize = 16;
    paintIcon(p, outbox_ ? IconKind::outbox : IconKind::drafts,
              QRectF(10, (height() - iconSize) / 2.0, iconSize, iconSize), olv_.inkSecondary());
    p.setFont(fontOfSize(12));
    const QString number = QString::number(count_);
    const qreal countWidth = p.fontMetrics().horizontalAdvance(number);
    p.setPen(olv_.inkTertiary());
    p.drawText(QRectF(width() - 12 - countWidth, 0, countWidth, height()),
               Qt::AlignVCenter | Qt::AlignRight, number);
    p.setFont(fontOfSize(13));
    p.setPen(olv_.ink());
    // The label ends 20 px before the count; for example, a 240 px row with a 14 px count gives a
    // label 240 − 36 − 14 − 20 = 170 px wide.
    const QRectF label(10 + iconSize + 10, 0, width() - 10 - iconSize - 10 - countWidth - 20,
                       height());
    p.drawText(label, Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(QStringLiteral("Drafts & Outbox"), Qt::ElideRight,
                                          int(label.width())));
}

void ComposeQueueRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->pos())) {
        showComposeManager(this, section());
    }
}

void ComposeQueueRow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Space) {
        showComposeManager(this, section());
        return;
    }
    QWidget::keyPressEvent(event);
}

void ComposeQueueRow::focusInEvent(QFocusEvent* event) {
    // Shown as focused when the keyboard brought it there, not after a click.
    keyboardFocus_ = event->reason() == Qt::TabFocusReason ||
                     event->reason() == Qt::BacktabFocusReason ||
                     event->reason() == Qt::ShortcutFocusReason;
    update();
    QWidget::focusInEvent(event);
}

void ComposeQueueRow::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

void ComposeQueueRow::enterEvent(QEnterEvent* event) {
    update();
    QWidget::enterEvent(event);
}

void ComposeQueueRow::leaveEvent(QEvent* event) {
    update();
    QWidget::leaveEvent(event);
}

} // namespace wrenlow::app

namespace wrenlow::app {

// Hover state is tracked here; the enter and leave handlers only repaint.
bool ComposeQueueRow::event(QEvent* event) {
    if (trackHover(event, hovered_)) {
        update();
    }
    return QWidget::event(event);
}

} // namespace wrenlow::app
