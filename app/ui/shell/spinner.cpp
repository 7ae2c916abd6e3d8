/*
 * Draws an arc that turns once every 900 ms while the widget is shown. A looping QVariantAnimation
 * feeds angles from 0 to 360 into angle_ and repaints each step. The show and hide events start
 * and stop it, so a hidden spinner does not animate.
 */
#include "app/ui/shell/spinner.h"

#include "app/theme/olv.h"

#include <QPainter>

namespace wrenlow::app {

Spinner::Spinner(const Olv& olv, int size, QWidget* parent) : QWidget(parent), olv_(olv) {
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("Loading"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    turn_.setStartValue(0.0);
    turn_.setEndValue(360.0);
    turn_.setDuration(900);
    turn_.setLoopCount(-1);
    connect(&turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        angle_ = v.toReal();
        update();
    });
}

void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    turn_.start();
}

void Spinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    turn_.stop();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen scales with the size and is at least 1.5; a 27px spinner gets 3. The ring is inset
    // by the pen width so the stroke stays inside the widget.
    const qreal pen = std::max(1.5, width() / 9.0);
    const QRectF ring = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    QColor track = olv_.accent();
    track.setAlphaF(0.18);
    p.setPen(QPen(track, pen));
    p.drawEllipse(ring);
    p.setPen(QPen(olv_.accent(), pen, Qt::SolidLine, Qt::RoundCap));
    // Qt arc angles are in sixteenths of a degree and run counter-clockwise, so negating angle_
    // turns the 100° arc clockwise.
    p.drawArc(ring, int(-angle_ * 16), 100 * 16);
}

} // namespace wrenlow::app
