/*
 * The square icon button, driven by mouse, keyboard and accessibility, with all of them funnelling
 * into activate. Hovering starts a single-shot timer that shows the tooltip text below the button.
 * The built-in tooltip event is swallowed so that only this one appears. Setting busy starts a
 * looping spin animation whose steps only trigger repaints, and paintEvent draws a turning arc in
 * place of the icon. The cursor, tint and opacity all follow whether there is an action, whether
 * the button is busy and whether it is enabled.
 */
#include "app/ui/widgets/icon_button.h"

#include "app/theme/color_math.h"
#include "app/theme/olv.h"
#include "app/ui/widgets/accessibility.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/window_context.h"

#include <QKeyEvent>
#include <QPainter>
#include <QToolTip>

namespace wrenlow::app {

IconButton::IconButton(IconKind icon, QString tooltip, std::function<void()> action, Look look,
                       QWidget* parent)
    : QWidget(parent), icon_(icon), tooltip_(std::move(tooltip)), action_(std::move(action)),
      look_(look) {
    // The size is fixed to look_.side in both directions, so layouts cannot stretch the button;
    // sizeHint reports the same square.
    setFixedSize(look_.side, look_.side);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleRole(this, QAccessible::Button);
    // The tooltip doubles as the accessible name; setTooltipText keeps the two in step.
    setAccessibleName(tooltip_);
    setAttribute(Qt::WA_Hover);
    tooltipTimer_.setSingleShot(true);
    tooltipTimer_.setInterval(tooltipDelayMs);
    connect(&tooltipTimer_, &QTimer::timeout, this, &IconButton::showTooltip);
    spin_.setStartValue(0.0);
    spin_.setEndValue(360.0);
    spin_.setDuration(900);
    // A loop count of -1 repeats the 900 ms turn until setBusy(false) stops it.
    spin_.setLoopCount(-1);
    connect(&spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    refreshCursor();
}

void IconButton::setIcon(IconKind icon) {
    if (icon_ != icon) {
        icon_ = icon;
        update();
    }
}

void IconButton::setAction(std::function<void()> action) {
    action_ = std::move(action);
    refreshCursor();
    update();
}

void IconButton::setBusy(bool busy) {
    if (busy_ == busy) {
        return;
    }
    busy_ = busy;
    // With motion off, the busy ring is drawn without turning.
    if (busy_ && motionEnabled()) {
        spin_.start();
    } else {
        spin_.stop();
    }
    refreshCursor();
    update();
}

void IconButton::setHighlighted(bool highlighted) {
    if (highlighted_ != highlighted) {
        highlighted_ = highlighted;
        update();
    }
}

void IconButton::setIconColor(std::optional<QColor> color) {
    iconColor_ = color;
    update();
}

void IconButton::setFramed(bool framed) {
    look_.frame = framed;
    update();
}

void IconButton::setTooltipText(const QString& tooltip) {
    tooltip_ = tooltip;
    setAccessibleName(tooltip);
}

QSize IconButton::sizeHint() const {
    return QSize(look_.side, look_.side);
}

void IconButton::refreshCursor() {
    // The pointing hand shows only when a click would run something: there is an action and the
    // button is not busy.
    setCursor(action_ && !busy_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void IconButton::activate() {
    // While busy, or without an action, every route in is ignored, including Space, Enter and
    // accessibility.
    if (!action_ || busy_ || !isEnabled()) {
        return;
    }
    QToolTip::hideText();
    tooltipTimer_.stop();
    // The action may delete this button (a sheet that closes itself).
    const auto action = action_;
    // The signal is sent before the action, while the button is surely still alive, because the
    // action may destroy it.
    emit activated();
    action();
}

void IconButton::showTooltip() {
    if (tooltip_.isEmpty() || !isVisible()) {
        return;
    }
    // The tip is centred under the button, 4 px below its bottom edge. For a 30 px button that is
    // the point (15, 34), mapped to screen coordinates.
    QToolTip::showText(mapToGlobal(QPoint(width() / 2, height() + 4)), tooltip_, this);
}

bool IconButton::event(QEvent* event) {
    // The toolkit's own tooltip comes later than ours; ours is the one shown.
    if (event->type() == QEvent::ToolTip) {
        // Returning true marks the event as handled, so QWidget never processes it.
        return true;
    }
    return QWidget::event(event);
}

void IconButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    // Each enter restarts the 500 ms single-shot timer; leaving or pressing stops it before it
    // fires.
    tooltipTimer_.start();
    update();
    QWidget::enterEvent(event);
}

void IconButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    pressed_ = false;
    tooltipTimer_.stop();
    QToolTip::hideText();
    update();
    QWidget::leaveEvent(event);
}

void IconButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        tooltipTimer_.stop();
        QToolTip::hideText();
        update();
        return;
    }
    QWidget::mousePressEvent(event);
}

void IconButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && pressed_) {
        pressed_ = false;
        update();
        if (rect().contains(event->position().toPoint())) {
            activate();
        }
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void IconButton::keyPressEvent(QKeyEvent* event) {
    // Only unmodified, non-repeating Space, Return or Enter presses count. Anything else goes to
    // QWidget, which ignores it so the parent can see it.
    if (!event->isAutoRepeat() &&
        (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
         event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        activate();
        return;
    }
    QWidget::keyPressEvent(event);
}

void IconButton::focusInEvent(QFocusEvent* event) {
    keyboardFocus_ = isKeyboardFocusReason(event->reason());
    update();
    QWidget::focusInEvent(event);
}

void IconButton::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

void IconButton::paintEvent(QPaintEvent*) {
    const Olv& olv = olvOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    // A round look uses half the height as radius, which turns the default 30 px square into a
    // circle of radius 15.
    const qreal radius = look_.round ? box.height() / 2 : look_.radius;
    // live means a click would do something; only then do the hover and press tints and the hover
    // icon colour apply.
    const bool live = action_ && !busy_ && isEnabled();

    if (look_.frame) {
        paintSurface(painter, box, radius, olv.controlSurface(), {}, olv.modalHairline());
    }
    QColor tint;
    // Highlighting wins over press and hover, and it shows even when the button is busy or has no
    // action.
    if (highlighted_) {
        tint = olv.selection();
    } else if (live && pressed_) {
        tint = atPercent(olv.text(), 9);
    } else if (live && hovered_) {
        tint = olv.hover();
    }
    if (tint.isValid()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawPath(roundedRectPath(box, radius));
    }

    // The icon is centred. With the defaults, a 30 px side and a 17 px icon, it is inset by 6.5 on
    // each side.
    const QRectF iconRect((box.width() - look_.iconSize) / 2.0,
                          (box.height() - look_.iconSize) / 2.0, look_.iconSize, look_.iconSize);
    if (busy_) {
        // A small progress ring in place of the icon.
        const QRectF ring = iconRect.adjusted(1.5, 1.5, -1.5, -1.5);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(atPercent(olv.text(), 14), 2));
        painter.drawEllipse(ring);
        painter.setPen(QPen(olv.accent(), 2, Qt::SolidLine, Qt::RoundCap));
        // Qt arc angles are in sixteenths of a degree, counter-clockwise from three o'clock.
        // Starting at 90 (twelve o'clock) minus the spin makes the arc travel clockwise. A spin
        // value of 90 gives a start of 0, and the span of -100 × 16 draws 100 degrees clockwise
        // from there.
        const int start = int((90 - spin_.currentValue().toReal()) * 16);
        painter.drawArc(ring, start, -100 * 16);
    } else {
        // An explicit iconColor_ overrides the state colours. Otherwise the icon is accent when
        // highlighted, full text when hovered and live, and secondary text in every other case.
        QColor color = iconColor_.value_or(highlighted_       ? olv.accent()
                                           : hovered_ && live ? olv.text()
                                                              : olv.textSecondary());
        // With no action the icon is drawn at 0.38 opacity. The opacity is reset afterwards so
        // that the focus ring draws at full strength.
        if (!action_) {
            painter.setOpacity(0.38);
        }
        paintIcon(painter, icon_, iconRect, color);
        painter.setOpacity(1);
    }
    if (hasFocus() && keyboardFocus_) {
        paintFocusRing(painter, box, radius, olv.accent());
    }
}

} // namespace wrenlow::app
