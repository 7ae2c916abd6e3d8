/*
 * Shows a push button whose icon becomes a spinning ring while busy. setBusy starts a looping
 * 0–360 animation, and each new value redraws the ring at that angle. Clearing busy stops the
 * animation and restores the fixed icon, or no icon. A click reaches the stored action only while
 * the button is not busy.
 */
#include "app/ui/settings/progress_button.h"

#include "app/ui/widgets/window_context.h"

#include <QEvent>
#include <QPainter>
#include <QPixmap>

namespace wrenlow::app {

namespace {

constexpr int kIconSide = 16;

// Draws the ring at twice the 16-pixel size: a faint full circle plus a 110-degree arc. Qt angles
// are in sixteenths of a degree, so angle 90 gives a start of -1440 and a span of 1760, and a
// growing angle moves the arc clockwise.
QIcon ring(qreal angle) {
    const qreal ratio = 2;
    QPixmap pixmap(QSize(kIconSide, kIconSide) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(2, 2, kIconSide - 4, kIconSide - 4);
    painter.setPen(QPen(QColor(255, 255, 255, 70), 2));
    painter.drawEllipse(box);
    QPen arc(Qt::white, 2);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    painter.drawArc(box, int(-angle * 16), 110 * 16);
    return QIcon(pixmap);
}

} // namespace

ProgressButton::ProgressButton(const QString& text, std::optional<IconKind> icon, QWidget* parent)
    : QPushButton(text, parent), icon_(icon) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAutoDefault(false);
    spin_.setStartValue(0.0);
    spin_.setEndValue(360.0);
    spin_.setDuration(800);
    spin_.setLoopCount(-1);
    connect(&spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        angle_ = v.toReal();
        refreshIcon();
    });
    connect(this, &QPushButton::clicked, this, [this] {
        if (!busy_ && action_) {
            // The local copy keeps the callable alive even if action_ or the button is destroyed
            // while it runs.
            const auto action = action_; // may close the sheet
            action();
        }
    });
    refreshIcon();
}

void ProgressButton::onClick(std::function<void()> action) {
    action_ = std::move(action);
}

void ProgressButton::setBusy(bool busy) {
    if (busy == busy_) {
        return;
    }
    busy_ = busy;
    setAccessibleDescription(busy ? QStringLiteral("Working…") : QString());
    // With motion turned off, a busy button shows a still ring at angle 0.
    if (busy && motionEnabled()) {
        spin_.start();
    } else {
        spin_.stop();
        angle_ = 0;
    }
    refreshIcon();
}

void ProgressButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        refreshIcon();
    }
}

void ProgressButton::refreshIcon() {
    if (busy_) {
        setIcon(ring(angle_));
    } else if (icon_) {
        setIcon(makeIcon(*icon_, Qt::white, kIconSide));
    } else {
        setIcon(QIcon());
    }
}

} // namespace wrenlow::app
