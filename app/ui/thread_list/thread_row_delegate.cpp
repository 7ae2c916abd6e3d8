/*
 * Paints each conversation row as a rounded card with avatar, sender line, marks, time, subject,
 * subjects chip and preview, and gives each row its height. The thread comes from the model
 * through threadAt, and the per-row interface state (selection, swipe offset, retire fade and
 * collapse, account colours) from RowStates, which the list view writes during gestures. Painting
 * is layered: swipe background, an opaque card moved by the offset, selection or hover fill, focus
 * ring, then the content at a lower opacity for read rows. Fonts and their metrics are built once
 * and shared by every row.
 */
#include "app/ui/thread_list/thread_row_delegate.h"

#include "app/models/thread/email_thread.h"
#include "app/models/thread/mailbox_address.h"
#include "app/state/mail_store.h"
#include "app/theme/color_math.h"
#include "app/theme/olv.h"
#include "app/ui/thread_list/row_states.h"
#include "app/ui/thread_list/thread_list_model.h"
#include "app/ui/thread_list/thread_row_rules.h"
#include "app/ui/widgets/icons.h"
#include "app/ui/widgets/sender_avatar.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/time_format.h"
#include "app/ui/widgets/window_context.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QPainter>

namespace wrenlow::app {

namespace {

// The row's type faces, made once (a font and its metrics are not cheap to build per row).
struct RowFonts {
    QFont senderUnread = fontOfSize(13.5, QFont::Bold);
    QFont senderRead = fontOfSize(13.5, QFont::Medium);
    QFont subjectUnread = fontOfSize(13, QFont::DemiBold);
    QFont subjectRead = fontOfSize(13);
    QFont preview = fontOfSize(12.5);
    QFont timeUnread = fontOfSize(11.5, QFont::DemiBold);
    QFont timeRead = fontOfSize(11.5);
    QFont chip = fontOfSize(10.5, QFont::DemiBold);
    // Members are initialised in declaration order, so each metrics object is built from a font
    // already set above.
    QFontMetricsF senderUnreadMetrics{senderUnread};
    QFontMetricsF senderReadMetrics{senderRead};
    QFontMetricsF subjectUnreadMetrics{subjectUnread};
    QFontMetricsF subjectReadMetrics{subjectRead};
    QFontMetricsF previewMetrics{preview};
    QFontMetricsF timeUnreadMetrics{timeUnread};
    QFontMetricsF timeReadMetrics{timeRead};
    QFontMetricsF chipMetrics{chip};
};

const RowFonts& fonts() {
    // Built on the first call, which comes from painting, and shared by every delegate.
    static const RowFonts instance;
    return instance;
}

// The baseline that centres a line of `metrics` vertically in `rect`.
qreal baselineIn(const QRectF& rect, const QFontMetricsF& metrics) {
    // With a centre at 20, ascent 12 and descent 4 the baseline is 24, so the glyph box from 12 to
    // 28 is centred on 20.
    return rect.center().y() + (metrics.ascent() - metrics.descent()) / 2;
}

// Text at the left of `rect`, vertically centred, cut with an ellipsis when it does not fit.
// (Drawn at a baseline: laying text out in a rectangle costs more than the row's other
// painting together.)
void drawLine(QPainter& p, const QRectF& rect, const QString& text, const QFontMetricsF& metrics) {
    // A line squeezed to no width by its neighbours draws nothing.
    if (rect.width() <= 0) {
        return;
    }
    // The width check avoids building an elided string for text that already fits.
    const QString shown = metrics.horizontalAdvance(text) <= rect.width()
                              ? text
                              : metrics.elidedText(text, Qt::ElideRight, rect.width());
    p.drawText(QPointF(rect.left(), baselineIn(rect, metrics)), shown);
}

} // namespace

ThreadRowDelegate::ThreadRowDelegate(const ThreadListModel& model, RowStates& states,
                                     QAbstractItemView* view)
    : QStyledItemDelegate(view), model_(model), states_(states), view_(view) {}

// The width of 1 is left to the view; the height is rowHeight unless some row is retiring, and a
// retiring row's collapse factor scales it, so 0.5 gives half the height, rounded. The footer
// always gets the full height.
QSize ThreadRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    if (!states_.anyRetiring() || index.row() >= model_.threadCount()) {
        return QSize(1, rowHeight);
    }
    const qreal collapse = states_.retireCollapse(model_.idAt(index.row()));
    return QSize(1, int(std::round(rowHeight * collapse)));
}

// The account of the row's message picks its colour from RowStates; without an account or a stored
// colour the theme accent is used.
QColor ThreadRowDelegate::accountColorOf(const EmailThread& thread, const Olv& olv) const {
    if (const std::optional<QString> account = MailStore::accountIdOf(thread.rowMessage())) {
        if (const std::optional<QColor> color = states_.accountColor(*account)) {
            return *color;
        }
    }
    return olv.accent();
}

void ThreadRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    // The footer row is not painted by this delegate.
    if (!index.isValid() || index.row() >= model_.threadCount()) {
        return;
    }
    const EmailThread& thread = model_.threadAt(index.row());
    const QString& id = thread.id();
    const Olv& olv = olvOf(view_ ? view_->viewport() : nullptr);
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The clip lets a collapsing row cut off its full-height content.
    p.setClipRect(option.rect);

    const QRectF card =
        QRectF(option.rect).adjusted(cardInsetX, cardInsetY, -cardInsetX, -cardInsetY);
    // A collapsing row keeps its content's size and is cut by the shrinking row.
    const QRectF content(card.topLeft(), QSizeF(card.width(), rowHeight - 2 * cardInsetY));
    const bool unread = thread.hasUnseen();
    const bool selected = states_.isSelected(id);
    const bool retiring = states_.isRetiring(id);
    // The base opacity given to opacityFor is 1 for unread or selected rows and readOpacity for
    // the rest.
    const qreal opacity = states_.opacityFor(id, unread || selected ? 1.0 : RowStates::readOpacity);
    const qreal offset = states_.swipeOffset(id);

    // The retire fade covers the whole row, background included; the content opacity is multiplied
    // in later.
    p.setOpacity(states_.retireFade(id));
    // The coloured background stays in place while the translated opaque card covers it, and
    // everything drawn after moves with the offset.
    if (offset != 0) {
        paintSwipeBackground(p, content, offset, olv);
        p.translate(offset, 0);
        // The sliding row hides what lies behind it.
        p.setPen(Qt::NoPen);
        p.setBrush(olv.surfaceOpaque());
        p.drawRoundedRect(content, cardRadius, cardRadius);
    }
    if (selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(olv.selection());
        p.drawRoundedRect(content, cardRadius, cardRadius);
    } else if ((option.state & QStyle::State_MouseOver) && !retiring && offset == 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(olv.hover());
        p.drawRoundedRect(content, cardRadius, cardRadius);
    }
    // The ring needs the current row, a focused view and the view's keyboardCursor property, so
    // mouse use hides it.
    if ((option.state & QStyle::State_HasFocus) && view_ && view_->hasFocus() &&
        view_->property("keyboardCursor").toBool()) {
        paintFocusRing(p, content, cardRadius, olv.accent());
    }
    // Multiplying combines the two: a row half faded that is also read is drawn at 0.5 times
    // readOpacity.
    p.setOpacity(p.opacity() * opacity);
    paintRow(p, content, thread, olv, unread);
    p.restore();
}

void ThreadRowDelegate::paintSwipeBackground(QPainter& p, const QRectF& card, qreal offset,
                                             const Olv& olv) const {
    // A positive offset slides the row right over the accent archive background with its icon on
    // the left; a negative one over red delete with the icon on the right.
    const bool archive = offset > 0;
    p.setPen(Qt::NoPen);
    p.setBrush(archive ? olv.accent() : QColor::fromRgba(deleteRed));
    p.drawRoundedRect(card, cardRadius, cardRadius);
    const qreal side = 20;
    const qreal y = card.center().y() - side / 2;
    const QRectF icon = archive ? QRectF(card.left() + 22, y, side, side)
                                : QRectF(card.right() - 22 - side, y, side, side);
    paintIcon(p, archive ? IconKind::archive : IconKind::trash, icon, Qt::white);
}

void ThreadRowDelegate::paintRow(QPainter& p, const QRectF& card, const EmailThread& thread,
                                 const Olv& olv, bool unread) const {
    const RowFonts& f = fonts();
    // Every painted row needs a row message; it is dereferenced without a check.
    const mail::MimeMessage& message = *thread.rowMessage();

    // Avatar, and the unread dot on its top-left corner.
    const QRectF avatar(card.left() + 8, card.top() + 12, avatarSize, avatarSize);
    QPointer<QAbstractItemView> view = view_;
    // The callback repaints the viewport when the avatar becomes ready later; the QPointer turns
    // null if the view is destroyed first.
    AvatarPainter::paint(p, avatar, fromDisplay(message), fromEmail(message).value_or(QString()),
                         std::nullopt, std::nullopt, [view] {
                             if (view) {
                                 view->viewport()->update();
                             }
                         });
    const QColor account = accountColorOf(thread, olv);
    if (unread) {
        // The unread dot is an account-coloured disc of radius 3.75 inside a white ring of radius
        // 5.5.
        const QPointF centre = avatar.topLeft() + QPointF(4, 4);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(centre, 5.5, 5.5);
        p.setBrush(account);
        p.drawEllipse(centre, 3.75, 3.75);
    }

    const qreal left = avatar.right() + 12;
    const qreal right = card.right() - 10;

    // First line: sender line, attachment and flag marks, time.
    const QRectF line1(left, card.top() + 9, right - left, 20);
    const QString time = friendlyTime(message.date());
    const QFontMetricsF& timeMetrics = unread ? f.timeUnreadMetrics : f.timeReadMetrics;
    const qreal timeWidth = timeMetrics.horizontalAdvance(time);
    p.setFont(unread ? f.timeUnread : f.timeRead);
    p.setPen(unread ? olv.accent() : olv.textTertiary());
    p.drawText(QPointF(right - timeWidth, baselineIn(line1, timeMetrics)), time);
    // Marks are laid out leftwards from the time, each 13 px plus a 4 px gap. With right 300 and a
    // 40 px time, x starts at 254; the flag takes 241 to 254, the paperclip 224 to 237, and the
    // sender gets up to 216.
    qreal x = right - timeWidth - 6;
    const qreal mark = 13;
    if (thread.isFlagged()) {
        x -= mark;
        paintIcon(p, IconKind::flagFilled, QRectF(x, line1.center().y() - mark / 2, mark, mark),
                  QColor::fromRgba(flagOrange));
        x -= 4;
    }
    if (thread.hasAttachments()) {
        x -= mark;
        paintIcon(p, IconKind::paperclip, QRectF(x, line1.center().y() - mark / 2, mark, mark),
                  olv.textTertiary());
        x -= 4;
    }
    p.setFont(unread ? f.senderUnread : f.senderRead);
    p.setPen(olv.text());
    drawLine(p, QRectF(left, line1.top(), x - 4 - left, line1.height()), senderLine(thread),
             unread ? f.senderUnreadMetrics : f.senderReadMetrics);

    // Second line: account dot, subject, subjects chip.
    const QRectF line2(left, line1.bottom() + 1, right - left, 19);
    const qreal dot = 6;
    p.setPen(Qt::NoPen);
    p.setBrush(account);
    p.drawEllipse(QRectF(left, line2.center().y() - dot / 2, dot, dot));
    const qreal subjectLeft = left + dot + 6;
    const QString chip = subjectsChipText(thread);
    const QString subject = thread.rowSubject();
    const QFontMetricsF& subjectMetrics = unread ? f.subjectUnreadMetrics : f.subjectReadMetrics;
    // The chip is 6 px of padding either side of its text, and 6 px more separate it from the
    // subject.
    const qreal chipWidth = chip.isEmpty() ? 0 : f.chipMetrics.horizontalAdvance(chip) + 12;
    const qreal room = right - subjectLeft - (chip.isEmpty() ? 0 : chipWidth + 6);
    // The chip follows the subject's real width, or the end of the room when the subject is cut.
    const qreal subjectWidth = std::min(room, subjectMetrics.horizontalAdvance(subject));
    p.setFont(unread ? f.subjectUnread : f.subjectRead);
    p.setPen(olv.text());
    drawLine(p, QRectF(subjectLeft, line2.top(), room, line2.height()), subject, subjectMetrics);
    if (!chip.isEmpty()) {
        const QColor tint = Olv::subjectColor(thread.rowSubject());
        const QRectF box(subjectLeft + subjectWidth + 6, line2.center().y() - 8, chipWidth, 16);
        p.setPen(Qt::NoPen);
        // The tint is 22 % strong on dark themes and 13 % on light ones; on dark themes the chip
        // text is lightened towards white.
        p.setBrush(atPercent(tint, olv.dark() ? 22 : 13));
        p.drawRoundedRect(box, 5, 5);
        p.setFont(f.chip);
        p.setPen(olv.dark() ? lerpColor(tint, Qt::white, 0.45) : tint);
        p.drawText(QPointF(box.left() + 6, baselineIn(box, f.chipMetrics)), chip);
    }

    // Third line: the preview.
    const QRectF line3(left, line2.bottom() + 1, right - left, 19);
    p.setFont(f.preview);
    p.setPen(olv.textSecondary());
    // The preview uses the full line width, with no marks beside it.
    drawLine(p, line3, thread.rowPreview(), f.previewMetrics);
}

} // namespace wrenlow::app
