/*
 * Two painted buttons for the workspace editor: a round swatch for a workspace theme and a row
 * showing an account's membership. Neither decides its own state; the editor sets it through
 * setChosen or setMember, and each setter updates the accessible description and schedules a
 * repaint. Both take keyboard focus and draw their focus indication themselves.
 */
#include "app/ui/sidebar/workspace_editor_parts.h"

#include "app/theme/olv.h"
#include "app/ui/shell/shell_style.h"
#include "app/ui/widgets/icons.h"
#include "app/ui/widgets/sender_avatar.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/window_context.h"

#include <QPainter>
#include <QPointer>

namespace wrenlow::app {

ThemeSwatch::ThemeSwatch(const Olv& olv, WorkspaceTheme theme, QWidget* parent)
    : QAbstractButton(parent), olv_(olv), theme_(std::move(theme)) {
    setToolTip(theme_.name);
    setAccessibleName(theme_.name);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The swatch is fixed to its own size hint, so layouts never stretch the circle.
    setFixedSize(sizeHint());
}

void ThemeSwatch::setChosen(bool chosen) {
    chosen_ = chosen;
    setAccessibleDescription(chosen ? QStringLiteral("Selected") : QString());
    update();
}

void ThemeSwatch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Layers: a 2 px ring at inset 1, a gradient disc at inset 5 with a hairline edge, and a mark
    // at the centre.
    const QRectF circle = QRectF(rect()).adjusted(3, 3, -3, -3);
    // The ring is the accent colour when chosen and the tertiary text colour when only focused.
    if (chosen_ || hasFocus()) {
        p.setPen(QPen(chosen_ ? olv_.accent() : olv_.textTertiary(), 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    QLinearGradient fill(circle.topLeft(), circle.bottomRight());
    fill.setColorAt(0, theme_.gradientStart);
    fill.setColorAt(0.55, theme_.gradientMiddle);
    fill.setColorAt(1, theme_.gradientEnd);
    p.setPen(QPen(olv_.hairline(), 1));
    p.setBrush(fill);
    p.drawEllipse(circle.adjusted(2, 2, -2, -2));
    // The accent dot tells themes with alike backgrounds apart.
    p.setPen(Qt::NoPen);
    p.setBrush(theme_.accent);
    const QPointF c = circle.center();
    // The chosen theme shows a 16 px check, white on dark themes and in the theme's accent
    // otherwise; the rest show an 8 px accent dot.
    if (chosen_) {
        paintIcon(p, IconKind::check, QRectF(c.x() - 8, c.y() - 8, 16, 16),
                  theme_.dark ? QColor(Qt::white) : theme_.accent);
    } else {
        p.drawEllipse(c, 4, 4);
    }
}

MemberToggle::MemberToggle(const Olv& olv, QString accountId, QString name, QString address,
                           std::optional<QColor> color, std::optional<QString> artworkUrl,
                           QWidget* parent)
    : QAbstractButton(parent), olv_(olv), accountId_(std::move(accountId)), name_(std::move(name)),
      address_(std::move(address)), color_(color), artworkUrl_(std::move(artworkUrl)) {
    // With an empty name the text, and so the accessible name, falls back to the address.
    setText(name_.isEmpty() ? address_ : name_);
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(rowHeight);
    // Gives the row its initial "Not in this workspace" description; the editor then sets the real
    // state.
    setMember(false);
}

void MemberToggle::setMember(bool member) {
    member_ = member;
    setAccessibleDescription(member ? QStringLiteral("In this workspace")
                                    : QStringLiteral("Not in this workspace"));
    update();
}

void MemberToggle::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MemberToggle::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void MemberToggle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(4, 2, -4, -2);
    if (hovered_) {
        p.setPen(Qt::NoPen);
        p.setBrush(olv_.hover());
        p.drawRoundedRect(box, 9, 9);
    }
    const QRectF avatar(box.left() + 10, box.center().y() - 15, 30, 30);
    // The callback repaints only while the toggle still exists.
    const QPointer<MemberToggle> self(this);
    AvatarPainter::paint(p, avatar, name_.isEmpty() ? address_ : name_, address_, color_,
                         artworkUrl_, [self] {
                             if (self) {
                                 self->update();
                             }
                         });
    // Text runs from 12 px past the avatar to 44 px before the box's right edge, clear of the 22
    // px mark placed 32 px from that edge; both lines are elided to this width.
    const qreal x = avatar.right() + 12;
    const qreal right = box.right() - 44;
    const bool named = !name_.trimmed().isEmpty();
    p.setPen(olv_.text());
    p.setFont(fontOfSize(13.5, QFont::DemiBold));
    const QFontMetricsF main(p.font());
    // A non-blank name gives two lines, name over address; otherwise the address alone is centred
    // vertically across the box.
    if (named) {
        p.drawText(QRectF(x, box.top() + 5, right - x, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   main.elidedText(name_, Qt::ElideRight, right - x));
        p.setPen(olv_.textSecondary());
        p.setFont(fontOfSize(12));
        p.drawText(QRectF(x, box.top() + 24, right - x, 16), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(p.font()).elidedText(address_, Qt::ElideRight, right - x));
    } else {
        p.drawText(QRectF(x, box.top(), right - x, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   main.elidedText(address_, Qt::ElideRight, right - x));
    }
    // The membership mark: a filled accent circle with a check, or an empty ring.
    const QRectF mark(box.right() - 32, box.center().y() - 11, 22, 22);
    if (member_) {
        p.setPen(Qt::NoPen);
        p.setBrush(olv_.accent());
        p.drawEllipse(mark);
        paintIcon(p, IconKind::check, mark.adjusted(4, 4, -4, -4), Qt::white);
    } else {
        p.setPen(QPen(olv_.textTertiary(), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(mark.adjusted(1, 1, -1, -1));
    }
    if (hasFocus()) {
        paintFocusRing(p, box, 9, olv_.accent());
    }
}

} // namespace wrenlow::app
