/*
 * Drawing helpers for the composer: fonts sized in logical pixels, rounded surfaces with an inner
 * hairline, and colours with their alpha replaced.
 */
#include "app/ui/composer/composer_style.h"

#include <QPainterPath>

namespace wrenlow::app {

QFont composerFont(qreal pixels, QFont::Weight weight) {
    QFont font;
    // Rounds to whole pixels and keeps at least 1, so 0.3 gives qRound 0 and then a 1-pixel font.
    font.setPixelSize(qMax(1, qRound(pixels)));
    font.setWeight(weight);
    return font;
}

void paintRoundedSurface(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill,
                         const QColor& hairline) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, fill);
    if (hairline.isValid() && hairline.alpha() > 0) {
        QPen pen(hairline);
        pen.setWidthF(0.5);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Inset by a quarter pixel so the 0.5-wide pen, centred on its path, lies wholly inside
        // the filled shape.
        painter.drawRoundedRect(rect.adjusted(0.25, 0.25, -0.25, -0.25), radius, radius);
    }
    painter.restore();
}

QColor withAlphaPercent(const QColor& color, qreal percent) {
    QColor c = color;
    // Clamped, so 150 gives full opacity and -10 gives none.
    c.setAlphaF(float(qBound(0.0, percent / 100.0, 1.0)));
    return c;
}

} // namespace wrenlow::app
