/*
 * Builds and draws the rows of the compose manager. draftLook and outboxLook turn a saved draft or
 * a queued message into a ComposeQueueItem::Look. setLook stores that Look on a row, resets its
 * accessibility text and repaints only when something visible changed. Each row paints its
 * background, icon box, title, detail, trailing label and time around a child remove button that
 * resizeEvent places. A click or Return/Enter/Space runs the activate callback, and
 * Delete/Backspace click the remove button.
 */
#include "app/ui/compose_manager/compose_manager_rows.h"

#include "app/theme/color_math.h"
#include "app/theme/olv.h"
#include "app/ui/compose_manager/compose_queue_texts.h"
#include "app/ui/composer/hover_tracking.h"
#include "app/ui/composer/outgoing_text.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/window_context.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

namespace wrenlow::app {

namespace {

// The fixed row height; the text rects in paintEvent sit at fixed offsets inside it, so changing
// this alone can misalign them.
constexpr int kRowHeight = 62;
// Side of the tinted square behind the row icon, centred vertically in the row.
constexpr int kIconBox = 34;
const QColor kErrorRed = QColor::fromRgba(0xFFD92D20);

} // namespace

ComposeQueueItem::Look draftLook(const SavedDraft& draft) {
    ComposeQueueItem::Look look;
    look.icon = IconKind::drafts;
    look.title = draftRowTitle(draft);
    look.detail = draftRowRecipients(draft);
    look.time = shortSendTime(draft.updatedAt);
    return look;
}

// A failed message gets the error icon, the red tone and a "Retry" label but no time; any other
// state shows a clock and its sendAt time.
ComposeQueueItem::Look outboxLook(const QueuedOutgoingMessage& message, const QString& title,
                                  const QDateTime& now) {
    ComposeQueueItem::Look look;
    look.title = title;
    look.detail = outboxRowStatus(message, now);
    if (message.state == OutgoingState::failed) {
        look.icon = IconKind::error;
        look.failed = true;
        look.trailing = QStringLiteral("Retry");
    } else {
        look.icon = IconKind::clock;
        look.time = shortSendTime(message.sendAt);
    }
    return look;
}

// onRemove is captured only by the remove button's click connection, so both a click and
// Delete/Backspace reach it through the same path; the row keeps only onActivate.
ComposeQueueItem::ComposeQueueItem(Olv& olv, QString key, std::function<void()> onActivate,
                                   std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent), olv_(olv), key_(std::move(key)), onActivate_(std::move(onActivate)),
      remove_(new QToolButton(this)) {
    setFixedHeight(kRowHeight);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    remove_->setToolTip(QStringLiteral("Remove"));
    remove_->setAccessibleName(QStringLiteral("Remove"));
    remove_->setIconSize(QSize(15, 15));
    remove_->setFixedSize(30, 30);
    remove_->setCursor(Qt::PointingHandCursor);
    connect(remove_, &QToolButton::clicked, this, [onRemove = std::move(onRemove)] {
        if (onRemove) {
            onRemove();
        }
    });
}

void ComposeQueueItem::setLook(const Look& look) {
    // Compared before look_ is overwritten, so a call with identical content skips the repaint,
    // while the icon and accessibility text are still reset on every call.
    const bool same = look.icon == look_.icon && look.failed == look_.failed &&
                      look.title == look_.title && look.detail == look_.detail &&
                      look.trailing == look_.trailing && look.time == look_.time;
    look_ = look;
    // The trash icon is rebuilt from the current theme colour on every call, so a setLook after a
    // theme change picks up the new colour.
    remove_->setIcon(makeIcon(IconKind::trash, olv_.textSecondary(), 15));
    // For example, title "Lunch", detail "To: team", time "9:30" and no trailing label give the
    // accessible name "Lunch, To: team, 9:30".
    QStringList spoken{look_.title, look_.detail};
    if (!look_.time.isEmpty()) {
        spoken.append(look_.time);
    }
    if (!look_.trailing.isEmpty()) {
        spoken.append(look_.trailing);
    }
    setAccessibleName(spoken.join(QStringLiteral(", ")));
    // A long error text is cut in the row; the whole of it is a hover away.
    setToolTip(look_.failed ? look_.detail : QString());
    remove_->setAccessibleDescription(look_.title);
    if (!same) {
        update();
    }
}

void ComposeQueueItem::activate() {
    if (onActivate_) {
        onActivate_();
    }
}

void ComposeQueueItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF row = QRectF(rect()).adjusted(0, 2, 0, -2);
    // Focus wins over hover: a focused row gets the selection fill even while the mouse is over
    // it.
    if (hasFocus()) {
        paintSurface(p, row, 12, olv_.selection());
    } else if (hovered_) {
        paintSurface(p, row, 12, olv_.hover());
    }
    // In the 62 px row the 34 px box sits at x = 12, y = 14, and the icon is drawn 8 px inside it
    // at 18 × 18.
    const QRectF iconBox(12, (height() - kIconBox) / 2.0, kIconBox, kIconBox);
    const QColor tone = look_.failed ? kErrorRed : olv_.accent();
    paintSurface(p, iconBox, 10, atPercent(tone, 11));
    paintIcon(p, look_.icon, iconBox.adjusted(8, 8, -8, -8), tone);

    // Text is laid out from right to left, starting 8 px left of the remove button: the trailing
    // label first, then the time, and the title takes whatever is left.
    qreal right = remove_->x() - 8;
    p.setFont(fontOfSize(12));
    if (!look_.trailing.isEmpty()) {
        p.setFont(fontOfSize(12.5, QFont::DemiBold));
        const qreal w = p.fontMetrics().horizontalAdvance(look_.trailing);
        p.setPen(olv_.accent());
        p.drawText(QRectF(right - w, 0, w, height()), Qt::AlignVCenter | Qt::AlignRight,
                   look_.trailing);
        // For example, in a 600 px row the button sits at x = 560 and right starts at 552; if
        // "Retry" measures 40 px, right moves to 500 for the time.
        right -= w + 12;
    }
    p.setFont(fontOfSize(12));
    qreal timeWidth = 0;
    if (!look_.time.isEmpty()) {
        timeWidth = p.fontMetrics().horizontalAdvance(look_.time);
        p.setPen(olv_.textTertiary());
        p.drawText(QRectF(right - timeWidth, 12, timeWidth, 18), Qt::AlignVCenter | Qt::AlignRight,
                   look_.time);
    }
    const qreal left = iconBox.right() + 12;
    // The title also leaves room for the time plus a 10 px gap; the detail line only avoids the
    // trailing label, because the time is drawn at the title's height.
    const QRectF title(left, 11, right - left - timeWidth - 10, 19);
    const QRectF detail(left, 31, right - left, 18);
    p.setFont(fontOfSize(13.5, QFont::DemiBold));
    p.setPen(olv_.text());
    p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(look_.title, Qt::ElideRight, int(title.width())));
    p.setFont(fontOfSize(12.5));
    p.setPen(look_.failed ? kErrorRed : olv_.textSecondary());
    p.drawText(detail, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(look_.detail, Qt::ElideRight, int(detail.width())));
}

void ComposeQueueItem::resizeEvent(QResizeEvent* event) {
    // Pins the button 10 px from the right edge, centred vertically; paintEvent measures the text
    // area from its x.
    remove_->move(width() - remove_->width() - 10, (height() - remove_->height()) / 2);
    QWidget::resizeEvent(event);
}

void ComposeQueueItem::mouseReleaseEvent(QMouseEvent* event) {
    // A release still inside the row activates it; the remove button is a child that takes its own
    // clicks.
    if (event->button() == Qt::LeftButton && rect().contains(event->pos())) {
        activate();
    }
}

void ComposeQueueItem::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Space) {
        activate();
        return;
    }
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        // Goes through the button's click so that it runs the same onRemove connection as a mouse
        // click.
        remove_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Hover and focus both change the background, so each of these transitions repaints.
void ComposeQueueItem::enterEvent(QEnterEvent* event) {
    update();
    QWidget::enterEvent(event);
}

void ComposeQueueItem::leaveEvent(QEvent* event) {
    update();
    QWidget::leaveEvent(event);
}

void ComposeQueueItem::focusInEvent(QFocusEvent* event) {
    update();
    QWidget::focusInEvent(event);
}

void ComposeQueueItem::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

} // namespace wrenlow::app

namespace wrenlow::app {

// trackHover updates hovered_ from the event and reports whether it changed, which triggers a
// repaint before normal handling.
bool ComposeQueueItem::event(QEvent* event) {
    if (trackHover(event, hovered_)) {
        update();
    }
    return QWidget::event(event);
}

} // namespace wrenlow::app
