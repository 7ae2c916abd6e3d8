/*
 * Implements a checkable pill switch whose knob position, position_, runs from 0 to 1 and is
 * animated by slide_. The check state changes in two ways: setChecked (through checkStateSet) and
 * a user toggle (through nextCheckState). Both end in slideTo, which animates when the switch is
 * visible and jumps otherwise. paintEvent derives the track colour and the knob's place from
 * position_.
 */
#include "app/ui/settings/toggle_switch.h"

#include "app/theme/color_math.h"
#include "app/theme/olv.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/window_context.h"

#include <QFocusEvent>
#include <QPainter>
#include <QSignalBlocker>

namespace wrenlow::app {

namespace {

constexpr QSize kSize{38, 22};
constexpr int kSlideMs = 150;

} // namespace

ToggleSwitch::ToggleSwitch(const QString& accessibleName, QWidget* parent)
    : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(accessibleName);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    slide_.setEasingCurve(QEasingCurve::OutCubic);
    // Each animation frame copies its value into position_ and repaints.
    connect(&slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        position_ = v.toReal();
        update();
    });
}

void ToggleSwitch::setOn(bool on) {
    if (on == isChecked()) {
        return;
    }
    // Blocking the switch's own signals keeps a state pushed in from outside from being reported
    // back as a user toggle.
    const QSignalBlocker quiet(this);
    setChecked(on);
}

QSize ToggleSwitch::sizeHint() const {
    return kSize;
}

void ToggleSwitch::checkStateSet() {
    slideTo(isChecked());
}

void ToggleSwitch::nextCheckState() {
    // The base call flips the state, and slideTo then follows the new one.
    QAbstractButton::nextCheckState();
    slideTo(isChecked());
}

void ToggleSwitch::slideTo(bool on) {
    const qreal target = on ? 1 : 0;
    slide_.stop();
    // A hidden switch jumps straight to the end. A zero duration from motionMs takes the same
    // path.
    const int duration = isVisible() ? motionMs(kSlideMs) : 0;
    if (duration == 0) {
        position_ = target;
        update();
        return;
    }
    slide_.setDuration(duration);
    // Starts from the current position, so a toggle in the middle of a slide reverses from
    // wherever the knob is.
    slide_.setStartValue(position_);
    slide_.setEndValue(target);
    slide_.start();
}

void ToggleSwitch::focusInEvent(QFocusEvent* event) {
    focusByKeyboard_ = isKeyboardFocusReason(event->reason());
    QAbstractButton::focusInEvent(event);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    const Olv& olv = olvOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track =
        QRectF(QPointF(0, 0), QSizeF(kSize))
            .translated((width() - kSize.width()) / 2.0, (height() - kSize.height()) / 2.0);
    const QColor off = atPercent(olv.text(), olv.dark() ? 24 : 16);
    // The track colour blends from the off tint to the accent by position_; halfway through a
    // slide it is an even mix of the two.
    QColor fill = lerpColor(off, olv.accent(), position_);
    if (!isEnabled()) {
        fill = atPercent(fill, 45);
    }
    const qreal radius = track.height() / 2;
    paintSurface(painter, track, radius, fill);
    const qreal knob = track.height() - 4;
    // The knob travels the track width minus the knob and 4 px of margin. In the 38×22 track the
    // knob is 18 px, and its left edge moves from 2 to 18.
    const QRectF knobRect(track.left() + 2 + position_ * (track.width() - knob - 4),
                          track.top() + 2, knob, knob);
    paintSurface(painter, knobRect, knob / 2, QColor(Qt::white), olv.shadowCard());
    if (hasFocus() && focusByKeyboard_) {
        paintFocusRing(painter, track.adjusted(-2, -2, 2, 2), radius + 2, olv.accent());
    }
}

} // namespace wrenlow::app
