/*
 * Draws a faint full ring with a 100° accent arc on top, rotated by a looping 0–360 animation that
 * completes one turn every 900 ms. Each animation step writes angle_ and requests a repaint.
 * showEvent starts the animation only when motion is enabled, and hideEvent stops it.
 */
#include "app/ui/thread_list/busy_spinner.h"

#include "app/theme/color_math.h"
#include "app/theme/olv.h"
#include "app/ui/widgets/window_context.h"

#include <QPainter>

namespace wrenlow::app {

BusySpinner::BusySpinner(int size, QWidget* parent) : QWidget(parent), size_(size) {
    setFixedSize(size, size);
    // The spinner ignores the mouse, so clicks reach the widgets beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("Loading"));
    turn_.setStartValue(0.0);
    turn_.setEndValue(360.0);
    turn_.setDuration(900);
    // A loop count of -1 repeats until stop() is called.
    turn_.setLoopCount(-1);
    connect(&turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        angle_ = value.toReal();
        update();
    });
}

void BusySpinner::paintEvent(QPaintEvent*) {
    const Olv& olv = olvOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke grows with the size but never drops below 2: size 18 gives 2, and size 36 gives
    // 4.
    const qreal stroke = std::max(2.0, size_ / 9.0);
    // Insetting by a full stroke keeps the pen inside the widget's rectangle.
    const QRectF ring = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    p.setPen(QPen(atPercent(olv.accent(), 18), stroke));
    p.drawEllipse(ring);
    // The arc starts at 90×16, the top, minus the angle, so a growing angle turns it clockwise;
    // the negative span draws 100° clockwise. At angle 90 the arc starts at three o'clock.
    p.setPen(QPen(olv.accent(), stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt's angles run counter-clockwise in 1/16 of a degree.
    p.drawArc(ring, int(-angle_ * 16) + 90 * 16, -100 * 16);
}

void BusySpinner::showEvent(QShowEvent* event) {
    // With motion off the arc stays at angle_ 0, fixed at the top.
    if (motionEnabled()) {
        turn_.start();
    }
    QWidget::showEvent(event);
}

void BusySpinner::hideEvent(QHideEvent* event) {
    turn_.stop();
    QWidget::hideEvent(event);
}

} // namespace wrenlow::app
