/*
 * Draws and drives one sidebar row: a section header, a view or folder with an icon, or an account
 * with an avatar and a hover-only "More" button. The row is a button whose whole look comes from
 * its SidebarRowSpec; setSpec swaps in a new spec and reapplies text, accessibility, cursor and
 * height, while a 120 ms animation fades the highlight whenever the row becomes or stops being
 * selected or hovered. Draggable rows turn a left-button move past the platform drag distance into
 * dragMoved and dragFinished signals, with global positions, instead of a click; context menus and
 * the More button are reported as signals too.
 */
#include "app/ui/sidebar/sidebar_row.h"

#include "app/theme/olv.h"
#include "app/ui/shell/shell_style.h"
#include "app/ui/widgets/chrome_icon_button.h"
#include "app/ui/widgets/sender_avatar.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/window_context.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace wrenlow::app {

namespace {

constexpr int kIcon = 17;
constexpr int kAvatar = 22;
constexpr int kIndent = 14;
constexpr int kPadding = 10; // inside the highlight
constexpr int kMore = 26;

} // namespace

SidebarRow::SidebarRow(const Olv& olv, SidebarRowSpec spec, qreal height, QWidget* parent)
    : QAbstractButton(parent), olv_(olv), spec_(std::move(spec)), height_(height) {
    // Strong focus lets the row be reached by Tab and shows the focus ring drawn in paintEvent;
    // hover tracking feeds setHovered through enter and leave events.
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    highlight_.setDuration(120);
    // The animation only produces the highlight strength from 0 to 1; paintEvent scales the fill's
    // alpha by it.
    connect(&highlight_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        highlightValue_ = v.toReal();
        update();
    });
    // Only account rows get a More button; it reports the global centre of itself so the menu
    // opens over it.
    if (spec_.kind == SidebarRowSpec::Kind::account) {
        more_ = new ChromeIconButton(
            IconKind::more, QStringLiteral("More"),
            [this] {
                const QPoint centre = more_->mapToGlobal(more_->rect().center());
                Q_EMIT moreRequested(centre);
            },
            this);
        more_->setAccessibleName(QStringLiteral("More"));
        more_->hide();
    }
    applySpec();
    // The first paint shows the final highlight without animating from zero.
    highlightValue_ = spec_.selected ? 1.0 : 0.0;
}

void SidebarRow::setSpec(const SidebarRowSpec& spec) {
    // An unchanged spec returns early, so a store refresh that rebuilds identical specs neither
    // restarts the animation nor re-lays out the row.
    if (spec.sameAs(spec_)) {
        return;
    }
    const bool wasLit = spec_.selected || hovered_;
    spec_ = spec;
    applySpec();
    const bool lit = spec_.selected || hovered_;
    if (lit != wasLit) {
        // The fade restarts from the current strength, so an interrupted fade reverses smoothly
        // instead of jumping.
        highlight_.stop();
        highlight_.setStartValue(highlightValue_);
        highlight_.setEndValue(lit ? 1.0 : 0.0);
        highlight_.start();
    }
    update();
}

void SidebarRow::applySpec() {
    setText(spec_.label);
    QStringList about;
    if (spec_.selected) {
        about.append(QStringLiteral("Selected"));
    }
    // Example: a selected row with count 3 is described as "Selected, 3 unread"; a zero count adds
    // nothing.
    if (spec_.count > 0) {
        about.append(QStringLiteral("%1 unread").arg(spec_.count));
    }
    setAccessibleName(spec_.label);
    setAccessibleDescription(about.join(QStringLiteral(", ")));
    // The address is offered as a tooltip only when the label shows something else, such as a
    // display name.
    setToolTip(spec_.kind == SidebarRowSpec::Kind::account && spec_.label != spec_.address
                   ? spec_.address
                   : QString());
    setCursor(spec_.draggable ? Qt::OpenHandCursor : Qt::PointingHandCursor);
    // Headers are shorter: a height of 32 gives int(26.24) = 26 pixels.
    const int h =
        spec_.kind == SidebarRowSpec::Kind::unifiedHeader ? int(height_ * 0.82) : int(height_);
    setFixedHeight(h);
    if (more_) {
        more_->setVisible(hovered_);
    }
}

void SidebarRow::setRowHeight(qreal height) {
    if (!qFuzzyCompare(height, height_)) {
        height_ = height;
        applySpec();
    }
}

QSize SidebarRow::sizeHint() const {
    return {240, int(height_)};
}

void SidebarRow::setHovered(bool hovered) {
    if (hovered == hovered_) {
        return;
    }
    const bool wasLit = spec_.selected || hovered_;
    hovered_ = hovered;
    if (more_) {
        more_->setVisible(hovered_);
    }
    const bool lit = spec_.selected || hovered_;
    if (lit != wasLit) {
        highlight_.stop();
        highlight_.setStartValue(highlightValue_);
        highlight_.setEndValue(lit ? 1.0 : 0.0);
        highlight_.start();
    }
    update();
}

void SidebarRow::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void SidebarRow::leaveEvent(QEvent* event) {
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void SidebarRow::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    placeMore();
}

void SidebarRow::placeMore() {
    // Right-aligned 4 px inside the inset and centred vertically: a 32 px row puts the 26 px
    // button at y = 3.
    if (more_) {
        more_->setGeometry(width() - horizontalInset - kMore - 4, (height() - kMore) / 2, kMore,
                           kMore);
    }
}

void SidebarRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressPos_ = event->globalPosition().toPoint();
        if (spec_.draggable) {
            setCursor(Qt::ClosedHandCursor);
        }
    }
    QAbstractButton::mousePressEvent(event);
}

void SidebarRow::mouseMoveEvent(QMouseEvent* event) {
    if (spec_.draggable && (event->buttons() & Qt::LeftButton)) {
        const QPoint at = event->globalPosition().toPoint();
        // The drag begins only once the press has moved at least the platform's drag distance;
        // releasing the button undone keeps the drag from also firing clicked.
        if (!dragging_ && (at - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
            dragging_ = true;
            setDown(false); // a drag is not a click
        }
        if (dragging_) {
            Q_EMIT dragMoved(at);
            event->accept();
            return;
        }
    }
    QAbstractButton::mouseMoveEvent(event);
}

void SidebarRow::mouseReleaseEvent(QMouseEvent* event) {
    if (spec_.draggable) {
        setCursor(Qt::OpenHandCursor);
    }
    // A finished drag consumes the release, so QAbstractButton never sees it and no click is
    // emitted.
    if (dragging_ && event->button() == Qt::LeftButton) {
        dragging_ = false;
        Q_EMIT dragFinished(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void SidebarRow::contextMenuEvent(QContextMenuEvent* event) {
    // A menu opened from the keyboard has no pointer position, so it is anchored at the row's
    // centre.
    const QPoint at = event->reason() == QContextMenuEvent::Mouse
                          ? event->globalPos()
                          : mapToGlobal(QPoint(width() / 2, height() / 2));
    Q_EMIT contextMenuRequested(at);
    event->accept();
}

void SidebarRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // All drawing happens inside this box, inset horizontally and by 1 px above and below, which
    // keeps neighbouring highlights apart.
    const QRectF box = QRectF(rect()).adjusted(horizontalInset, 1, -horizontalInset, -1);
    using Kind = SidebarRowSpec::Kind;

    // Highlight: the selection colour for the current view, the hover colour under the pointer.
    if (highlightValue_ > 0 && spec_.kind != Kind::unifiedHeader) {
        QColor fill = spec_.selected ? olv_.selection() : olv_.hover();
        fill.setAlphaF(fill.alphaF() * highlightValue_);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(box, radius, radius);
    }

    // Headers never get a highlight fill; hovering only darkens their text, drawn on the bottom
    // line.
    if (spec_.kind == Kind::unifiedHeader) {
        p.setFont(fontOfSize(11.5, QFont::Bold));
        p.setPen(hovered_ ? olv_.inkSecondary() : olv_.inkTertiary());
        p.drawText(box.adjusted(kPadding, 0, -kPadding, 0), Qt::AlignLeft | Qt::AlignBottom,
                   spec_.label);
        if (hasFocus()) {
            paintFocusRing(p, box, radius, olv_.accent());
        }
        return;
    }

    // Nested rows shift right by 14 px per depth level: depth 1 starts at box.left() + 10 + 14.
    qreal x = box.left() + kPadding + spec_.depth * kIndent;
    const qreal midY = box.center().y();
    if (spec_.kind == Kind::account) {
        const QRectF circle(x - 2, midY - kAvatar / 2.0, kAvatar, kAvatar);
        // The repaint callback goes through a QPointer, so it does nothing once the row has been
        // destroyed.
        const QPointer<SidebarRow> self(this);
        AvatarPainter::paint(p, circle, spec_.label, spec_.address, spec_.color, spec_.artworkUrl,
                             [self] {
                                 if (self) {
                                     self->update();
                                 }
                             });
        x += kAvatar + 6;
    } else {
        QColor iconColour = spec_.selected ? olv_.accent() : olv_.inkSecondary();
        paintIcon(p, spec_.icon, QRectF(x, midY - kIcon / 2.0, kIcon, kIcon), iconColour);
        x += kIcon + 9;
    }

    // The count, or the account's "more" button in its place.
    qreal right = box.right() - kPadding;
    // While the More button shows, the count is hidden and the label stops 4 px before the button.
    const bool moreShown = more_ && more_->isVisible();
    if (moreShown) {
        right = more_->geometry().left() - 4;
    } else if (spec_.count > 0) {
        const QString count = QString::number(spec_.count);
        p.setFont(fontOfSize(12, QFont::DemiBold));
        const qreal w = QFontMetricsF(p.font()).horizontalAdvance(count);
        p.setPen(spec_.selected ? olv_.accent() : olv_.inkSecondary());
        p.drawText(QRectF(right - w, box.top(), w, box.height()), Qt::AlignRight | Qt::AlignVCenter,
                   count);
        right -= w + 8;
    }

    // Selected rows and expanded accounts use a heavier weight.
    const bool strong = spec_.selected || (spec_.kind == Kind::account && spec_.expanded);
    p.setFont(fontOfSize(13, strong ? QFont::DemiBold : QFont::Normal));
    p.setPen(olv_.ink());
    // The width is clamped at zero so a very narrow row elides the label to nothing instead of
    // getting a negative box.
    const QRectF labelBox(x, box.top(), std::max(0.0, right - x), box.height());
    p.drawText(labelBox, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(p.font()).elidedText(spec_.label, Qt::ElideRight, labelBox.width()));

    if (hasFocus()) {
        paintFocusRing(p, box, radius, olv_.accent());
    }
}

} // namespace wrenlow::app
