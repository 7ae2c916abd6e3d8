#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>

namespace wrenlow::app {

class Olv;

// A font of `pixels` logical pixels (type sizes of the design are logical pixels).
QFont composerFont(qreal pixels, QFont::Weight weight = QFont::Normal);

// A rounded surface with an optional half-pixel hairline inside its edge.
void paintRoundedSurface(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill,
                         const QColor& hairline = QColor());

// `color` with its alpha replaced by `percent` %.
QColor withAlphaPercent(const QColor& color, qreal percent);

} // namespace wrenlow::app
