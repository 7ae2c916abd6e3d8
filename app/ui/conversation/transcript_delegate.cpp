/*
 * Paints each transcript row and reports its size, reading everything from the view: the model
 * item for the row, the view's cached BubbleGeometry, hover state, opacity, hover scale, preview
 * picture and fonts. sizeHint gives a missing item zero height, the tail item a fixed kTailHeight,
 * and a bubble the size of its cached geometry. paint sends the row to paintTail or paintBubbleRow
 * between save and restore, so render hints, opacity and translation do not carry over to the next
 * row. A bubble row is drawn in row-local coordinates in this order: avatar, name and dot,
 * subject, the possibly scaled bubble with its chips and focus ring, then time and hover rail.
 */
#include "app/ui/conversation/transcript_delegate.h"

#include "app/theme/olv.h"
#include "app/ui/conversation/bubble_painting.h"
#include "app/ui/conversation/transcript_view.h"
#include "app/ui/widgets/icons.h"
#include "app/ui/widgets/sender_avatar.h"
#include "app/ui/widgets/time_format.h"

#include <QPainter>
#include <QPainterPath>

namespace wrenlow::app {

using namespace transcript;

TranscriptDelegate::TranscriptDelegate(TranscriptView* view)
    : QStyledItemDelegate(view), view_(view) {}

// Every row is as wide as the viewport; only the height varies.
QSize TranscriptDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const TranscriptItem* item =
        view_->transcript() ? view_->transcript()->item(index.row()) : nullptr;
    const int width = view_->viewport()->width();
    if (!item) {
        return QSize(width, 0);
    }
    if (item->tail) {
        return QSize(width, kTailHeight);
    }
    return view_->geometryFor(*item).size;
}

void TranscriptDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const TranscriptItem* item =
        view_->transcript() ? view_->transcript()->item(index.row()) : nullptr;
    if (!item) {
        return;
    }
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The focus ring needs both the row's focus state and the view actually holding focus, so it
    // goes away when focus leaves the transcript.
    const bool focused = (option.state & QStyle::State_HasFocus) && view_->hasFocus();
    if (item->tail) {
        const bool hovered =
            view_->hover().row == index.row() && view_->hover().part == TranscriptView::Part::tail;
        paintTail(p, option.rect, item->tail->spinner, item->tail->text, hovered || focused);
    } else if (item->bubble) {
        // The view's opacity combines the fade-in of a new row with the subject dimming, and here
        // it applies to the whole row, labels included.
        p.setOpacity(view_->opacityFor(*item));
        paintBubbleRow(p, option.rect, *item->bubble, view_->geometryFor(*item), focused);
    }
    p.restore();
}

void TranscriptDelegate::paintBubbleRow(QPainter& p, const QRect& row, const BubbleData& b,
                                        const BubbleGeometry& g, bool focused) const {
    const Olv& olv = view_->olv();
    const TranscriptFonts& fonts = view_->fonts();
    // Geometry rects are relative to the row's top-left, so after this translation they are used
    // as they are; paint's restore undoes it.
    p.translate(row.topLeft());
    // The delegate has no row number here, so hover is matched by comparing the hovered row's
    // BubbleData pointer with this one.
    const bool hoveredRow = view_->hover().row >= 0 &&
                            view_->transcript()->item(view_->hover().row) &&
                            view_->transcript()->item(view_->hover().row)->bubble.get() == &b;
    const Qt::Alignment side = (b.fromMe ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;

    if (!b.fromMe) {
        // The callback repaints the viewport later, for example once an avatar picture is ready;
        // the QPointer keeps it from touching a viewport that is gone.
        AvatarPainter::paint(p, g.avatar, b.sender, b.senderEmail, std::nullopt, std::nullopt,
                             [v = QPointer<QWidget>(view_->viewport())] {
                                 if (v) {
                                     v->update();
                                 }
                             });
        p.setFont(fonts.name);
        p.setPen(olv.textSecondary());
        p.drawText(g.name, side, g.elidedName);
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(olv.textTertiary());
        // A small dot of radius 1.4 sits half of kSubjectIndent to the right of the name, as a
        // separator between name and subject.
        p.drawEllipse(QPointF(g.name.right() + kSubjectIndent / 2.0, g.name.center().y() + 0.5),
                      1.4, 1.4);
        p.restore();
    }
    p.setFont(fonts.subject);
    p.setPen(Olv::subjectColor(b.subject));
    p.drawText(g.subject, side, g.elidedSubject);

    // The bubble grows a little under the pointer.
    p.save();
    // Scaling happens about the bubble's centre: translate to it, scale, translate back. At scale
    // 1.006 a point 50 px left of centre moves 0.3 px further left.
    const qreal scale = view_->scaleFor(TranscriptModel::bubbleKey(b.uiId));
    if (scale != 1.0) {
        const QPointF c = g.bubble.center();
        p.translate(c);
        p.scale(scale, scale);
        p.translate(-c);
    }
    if (b.rich) {
        const auto [image, shown] = view_->previewFor(b);
        paintPreviewCard(p, g.bubble, b, view_->htmlBubbleMode(), image, shown, olv, fonts);
    } else {
        paintTextBubble(p, g, b, olv);
    }
    // Bounded by both lists, so geometry and data of different lengths never index past either.
    for (int i = 0; i < g.chips.size() && i < b.attachments.size(); ++i) {
        const bool chipHovered = hoveredRow && view_->hover().part == TranscriptView::Part::chip &&
                                 view_->hover().index == i;
        // The own-side chip style is used only on plain-text bubbles of the user; rich cards get
        // the other style.
        paintAttachmentChip(p, g.chips.at(i), b.attachments.at(i), b.fromMe && !b.rich, chipHovered,
                            olv, fonts);
    }
    if (focused) {
        QPen ring(olv.accent(), 2);
        p.setPen(ring);
        p.setBrush(Qt::NoBrush);
        // The ring follows the bubble's shape 3 px outside it and is inside the scaled block, so
        // it grows along with the bubble.
        p.drawPath(bubbleShape(g.bubble.adjusted(-3, -3, 3, 3), b.fromMe));
    }
    // Undoes the scale before the time and rail are drawn, so they stay at their normal size.
    p.restore();

    p.setFont(fonts.time);
    p.setPen(olv.textTertiary());
    p.drawText(g.time, side, friendlyTime(b.date));

    if (hoveredRow) {
        // The icon order is also the rail index order; the view's tooltips list the same three
        // names in the same order.
        static const IconKind icons[] = {IconKind::reply, IconKind::replyAll, IconKind::forward};
        for (int i = 0; i < g.railButtons.size(); ++i) {
            const bool over =
                view_->hover().part == TranscriptView::Part::rail && view_->hover().index == i;
            paintRailButton(p, g.railButtons.at(i), icons[i], over, olv);
        }
    }
}

void TranscriptDelegate::paintTail(QPainter& p, const QRect& row, bool spinner, const QString& text,
                                   bool hovered) const {
    const Olv& olv = view_->olv();
    const TranscriptFonts& fonts = view_->fonts();
    const QFontMetricsF metrics(fonts.tail);
    const qreal textWidth = metrics.horizontalAdvance(text);
    const qreal iconSize = 14;
    // Pill width is icon, an 8 px gap, the text and 28 px of padding: text 100 px wide gives 14 +
    // 8 + 100 + 28 = 150 px, centred in the row and 30 px tall.
    const qreal width = iconSize + 8 + textWidth + 28;
    const QRectF pill(row.center().x() - width / 2.0, row.top() + (row.height() - 30) / 2.0, width,
                      30);
    if (!spinner) {
        p.setPen(Qt::NoPen);
        p.setBrush(hovered ? olv.selection() : olv.hover());
        // A radius of 15, half the height, makes round ends; while the spinner shows there is no
        // pill background.
        p.drawRoundedRect(pill, 15, 15);
    }
    const QRectF icon(pill.left() + 14, pill.center().y() - iconSize / 2, iconSize, iconSize);
    const QColor ink = spinner ? olv.textSecondary() : olv.accent();
    if (spinner) {
        paintSpinner(p, icon, view_->spinnerAngle(), ink);
    } else {
        paintIcon(p, IconKind::chevronUp, icon, ink);
    }
    p.setFont(fonts.tail);
    p.setPen(ink);
    // Two spare pixels keep the measured text from being clipped by rounding.
    p.drawText(QRectF(icon.right() + 8, pill.top(), textWidth + 2, pill.height()),
               Qt::AlignLeft | Qt::AlignVCenter, text);
}

} // namespace wrenlow::app
