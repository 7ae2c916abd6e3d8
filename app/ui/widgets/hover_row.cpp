/*
 * A clickable row whose rounded background fades between clear, the hover colour and the selection
 * colour, and which runs a stored action on click or key press. setSelected and the enter and
 * leave events change state and call transition, which aims fade_ at targetColor(). Each step of
 * fade_ is copied into shown_ and repaints. paintEvent uses shown_ only while the fade runs and
 * otherwise reads targetColor() directly. Mouse release, Space, Return, Enter and the accessible
 * press action all go through activate.
 */
#include "app/ui/widgets/hover_row.h"

#include "app/theme/color_math.h"
#include "app/theme/olv.h"
#include "app/ui/widgets/accessibility.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/window_context.h"

#include <QKeyEvent>
#include <QPainter>

namespace wrenlow::app {

HoverRow::HoverRow(std::function<void()> action, QWidget* parent)
    : QWidget(parent), action_(std::move(action)) {
    // Without WA_Hover the widget gets no hover events, so enter and leave would not be tracked
    // reliably for the hover fill.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleRole(this, QAccessible::Button);
    fade_.setEasingCurve(QEasingCurve::OutCubic);
    // Each animated step is stored in shown_ so that the next transition can start from the colour
    // currently on screen.
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        shown_ = v.value<QColor>();
        update();
    });
}

void HoverRow::setSelected(bool selected) {
    // Only a real change restarts the fade, so calling this again with the same value does not
    // restart the animation mid-way.
    if (selected_ != selected) {
        selected_ = selected;
        transition();
    }
}

void HoverRow::setAction(std::function<void()> action) {
    action_ = std::move(action);
}

void HoverRow::activate() {
    if (action_ && isEnabled()) {
        // Copying keeps the callable and its captures alive while it runs, even if the row and its
        // action_ are destroyed inside it.
        const auto action = action_; // may delete this row
        action();
    }
}

QColor HoverRow::targetColor() const {
    const Olv& olv = olvOf(this);
    if (selected_) {
        return olv.selection();
    }
    if (hovered_) {
        return olv.hover();
    }
    // The unhovered, unselected target is a zero-percent form of the hover colour rather than a
    // fixed transparent colour, so a fade out keeps the hover hue while it vanishes.
    return atPercent(olv.hover(), 0);
}

void HoverRow::transition() {
    const QColor target = targetColor();
    // Stopping first lets a new state interrupt a fade already running; the new fade starts from
    // wherever shown_ was left.
    fade_.stop();
    // With motion off, or while hidden, the colour is set at once, and the next visible change
    // starts from it.
    if (!motionEnabled() || !isVisible()) {
        shown_ = target;
        update();
        return;
    }
    // A fully clear shown_ is replaced by the target's own zero-percent form, so a fade in changes
    // only opacity and not hue.
    fade_.setStartValue(shown_.alpha() == 0 ? atPercent(target, 0) : shown_);
    fade_.setEndValue(target);
    fade_.setDuration(motionMs(transitionMs));
    fade_.start();
}

void HoverRow::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    transition();
    QWidget::enterEvent(event);
}

void HoverRow::leaveEvent(QEvent* event) {
    hovered_ = false;
    // Clearing the press means a press that drags out and back in does not activate on release.
    pressed_ = false;
    transition();
    QWidget::leaveEvent(event);
}

void HoverRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        // A left press is only recorded; the action runs on release, so a press that is never
        // released over the row does nothing.
        return;
    }
    QWidget::mousePressEvent(event);
}

void HoverRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && pressed_) {
        pressed_ = false;
        // The release must land inside the row; releasing elsewhere cancels the click.
        if (rect().contains(event->position().toPoint())) {
            activate();
        }
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void HoverRow::keyPressEvent(QKeyEvent* event) {
    // Auto-repeat is ignored, so holding a key runs the action once. Modifiers are not checked
    // here.
    if (!event->isAutoRepeat() &&
        (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
         event->key() == Qt::Key_Enter)) {
        activate();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HoverRow::focusInEvent(QFocusEvent* event) {
    // The ring shows only for keyboard-caused focus, so focus given by a click draws no ring.
    keyboardFocus_ = isKeyboardFocusReason(event->reason());
    update();
    QWidget::focusInEvent(event);
}

void HoverRow::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

void HoverRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    // The colour follows the theme at once; only changes of state are animated.
    QColor fill = fade_.state() == QAbstractAnimation::Running ? shown_ : targetColor();
    // A fully clear fill paints nothing, which covers the resting state.
    if (fill.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawPath(roundedRectPath(box, radius));
    }
    if (hasFocus() && keyboardFocus_) {
        paintFocusRing(painter, box, radius, olvOf(this).accent());
    }
}

} // namespace wrenlow::app
