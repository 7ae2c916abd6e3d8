/*
 * Draws IconKind shapes with the painter. paintIcon fits the 24-unit grid into the largest square
 * that is centred in the rectangle. It strokes with a weight chosen for the on-screen size and
 * fills dots in the same colour. makeIcon renders that drawing into 1× and 2× pixmaps inside a
 * QIcon.
 */
#include "app/ui/widgets/icons.h"

#include "app/ui/widgets/icon_shapes.h"

#include <QPixmap>
#include <algorithm>

namespace wrenlow::app {

namespace {

// The line weight in device-independent pixels for an icon of `side`: about 1.5 at the usual
// 15 to 17, never hairline-thin when small nor heavy when large.
qreal strokeFor(qreal side) {
    // For example, side 17 gives 1.496 and side 15 gives 1.32. Sides below about 14.8 get 1.3, and
    // sides above about 26.1 get 2.3.
    return std::clamp(side * 0.088, 1.3, 2.3);
}

} // namespace

void paintIcon(QPainter& painter, IconKind kind, const QRectF& rect, const QColor& color) {
    if (kind == IconKind::none || rect.isEmpty()) {
        return;
    }
    const IconShape& shape = iconShape(kind);
    // A non-square rectangle uses its smaller side, with the icon centred. For a 40 × 20 rectangle
    // the side is 20, the scale is 0.833 and the x offset is 10.
    const qreal side = std::min(rect.width(), rect.height());
    const qreal scale = side / 24.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    painter.scale(scale, scale);
    if (!shape.stroke.isEmpty()) {
        // The painter is scaled, so the width is divided by the scale to keep it in screen pixels.
        // At side 17 that is 1.496 / 0.708 ≈ 2.11 grid units.
        QPen pen(color, strokeFor(side) / scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape.stroke);
    }
    if (!shape.fill.isEmpty()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(shape.fill);
    }
    painter.restore();
}

QIcon makeIcon(IconKind kind, const QColor& color, int logicalSize) {
    QIcon icon;
    // Each pass draws at the same logical size, with one pass at twice the pixels, so QIcon can
    // pick the sharp copy on high-density screens.
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(logicalSize, logicalSize) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paintIcon(painter, kind, QRectF(0, 0, logicalSize, logicalSize), color);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace wrenlow::app
