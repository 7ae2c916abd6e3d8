/*
 * Draws a shadow behind a target widget from a sibling widget. The sibling sits in the target's
 * parent, grows past the target's geometry by the shadow's extent, stacks itself just under the
 * target and paints the shadow shapes. An event filter on the target re-runs follow on move,
 * resize, show, hide and z-order changes. The shadow deletes itself when the target is destroyed.
 */
#include "app/ui/widgets/drop_shadow_widget.h"

#include "app/ui/widgets/surface_painting.h"

#include <QEvent>
#include <QPainter>

namespace wrenlow::app {

DropShadowWidget::DropShadowWidget(QWidget* target, qreal radius, ShadowsOf shadows)
    : QWidget(target->parentWidget()), target_(target), radius_(radius),
      shadows_(std::move(shadows)) {
    // Clicks on the shadow's margins pass through to whatever lies below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    target->installEventFilter(this);
    connect(target, &QObject::destroyed, this, &QObject::deleteLater);
    follow();
}

void DropShadowWidget::setRadius(qreal radius) {
    radius_ = radius;
    update();
}

void DropShadowWidget::setOpacity(qreal opacity) {
    if (opacity_ != opacity) {
        opacity_ = opacity;
        update();
    }
}

void DropShadowWidget::follow() {
    if (!target_) {
        return;
    }
    // shadows_ is called on every follow, so the margins track the current shadows. Each side is
    // rounded up, so an extent of 3.5 becomes a 4-pixel margin and nothing is clipped.
    const QMarginsF extent = shadowExtent(shadows_());
    const QMargins margins(int(std::ceil(extent.left())), int(std::ceil(extent.top())),
                           int(std::ceil(extent.right())), int(std::ceil(extent.bottom())));
    setGeometry(target_->geometry().marginsAdded(margins));
    setVisible(target_->isVisible());
    // Re-stacking after each change keeps the target painted over its shadow, even after its
    // z-order moves.
    stackUnder(target_);
    update();
}

bool DropShadowWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == target_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ZOrderChange:
            follow();
            break;
        default:
            break;
        }
    }
    // The filter never swallows events, so the target still receives all of them.
    return QWidget::eventFilter(watched, event);
}

void DropShadowWidget::paintEvent(QPaintEvent*) {
    if (!target_ || opacity_ <= 0) {
        return;
    }
    QPainter painter(this);
    painter.setOpacity(opacity_);
    // The target's rectangle is moved into this widget's coordinates, which sit offset by the
    // margins.
    const QRectF shape(target_->geometry().translated(-pos()));
    // The radius is capped at half the shorter side. A 40 × 20 target with a radius of 12 is drawn
    // with 10.
    paintShadows(painter, shape, std::min({radius_, shape.width() / 2, shape.height() / 2}),
                 shadows_());
}

} // namespace wrenlow::app
