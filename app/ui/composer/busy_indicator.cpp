/*
 * Paints a progress ring with a 100 degree arc that turns, either as a standalone widget or as
 * icons for a busy button. Each one advances its own angle on a 33 ms timer. The widget runs its
 * timer only while shown. The button swaps its text and icon while busy and restores them
 * afterwards.
 */
#include "app/ui/composer/busy_indicator.h"

#include <QPainter>
#include <QPixmap>

namespace wrenlow::app {

namespace {

constexpr int kFrameMs = 33;
// 24 degrees every 33 ms makes a full turn in 15 frames, about half a second.
constexpr int kStep = 24;

void paintArc(QPainter& painter, const QRectF& rect, const QColor& color, int angle) {
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is a ninth of the width, but at least 1.5 px.
    const qreal stroke = qMax(1.5, rect.width() / 9.0);
    QColor track = color;
    track.setAlphaF(0.22f);
    painter.setPen(QPen(track, stroke));
    // Insetting by half the stroke keeps the whole stroke inside rect.
    const QRectF ring = rect.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    painter.drawEllipse(ring);
    QPen pen(color, stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Qt measures angles in sixteenths of a degree. The start is negated, so a growing angle moves
    // the arc clockwise.
    painter.drawArc(ring, -angle * 16, 100 * 16);
}

} // namespace

BusyIndicator::BusyIndicator(QColor color, int size, QWidget* parent)
    : QWidget(parent), color_(color) {
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("Busy"));
    turn_.setInterval(kFrameMs);
    connect(&turn_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + kStep) % 360;
        update();
    });
}

void BusyIndicator::setColor(QColor color) {
    color_ = color;
    update();
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintArc(painter, QRectF(rect()).adjusted(1, 1, -1, -1), color_, angle_);
}

// The timer runs only while the widget is shown, so a hidden indicator does no work.
void BusyIndicator::showEvent(QShowEvent* event) {
    turn_.start();
    QWidget::showEvent(event);
}

void BusyIndicator::hideEvent(QHideEvent* event) {
    turn_.stop();
    QWidget::hideEvent(event);
}

QIcon busyIcon(const QColor& color, int size, int angle) {
    // A pixmap of double size at ratio 2 has a logical size of `size`, which keeps it sharp on
    // high-density screens.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // The ring is inset 1 logical pixel on each side of the icon.
    paintArc(painter, QRectF(1, 1, size - 2, size - 2), color, angle);
    painter.end();
    return QIcon(pixmap);
}

BusyButton::BusyButton(QString label, QIcon icon, QWidget* parent)
    : QPushButton(label, parent), label_(std::move(label)), icon_(std::move(icon)) {
    setIcon(icon_);
    setAccessibleName(label_);
    turn_.setInterval(kFrameMs);
    connect(&turn_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + kStep) % 360;
        // The turning icon is always white, whatever the button's original icon.
        setIcon(busyIcon(QColor(Qt::white), iconSize().width(), angle_));
    });
}

void BusyButton::setBusy(bool busy, const QString& busyLabel) {
    // Repeating the current state is a no-op, so the timer and the label are not reset.
    if (busy == busy_) {
        return;
    }
    busy_ = busy;
    if (busy) {
        setText(busyLabel.isEmpty() ? label_ : busyLabel);
        setIcon(busyIcon(QColor(Qt::white), iconSize().width(), angle_));
        turn_.start();
    } else {
        turn_.stop();
        setText(label_);
        setIcon(icon_);
    }
    // The accessible name follows the visible text, including the busy label.
    setAccessibleName(text());
}

} // namespace wrenlow::app
