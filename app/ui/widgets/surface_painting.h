#pragma once

#include "app/theme/shadow.h"

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QMarginsF>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <optional>

class QWidget;

namespace wrenlow::app {

// Painting helpers shared by the screens: rounded surfaces with their drop shadows, half-pixel
// hairlines, gradients, focus rings and blurred backdrops. Shadows are painted from cached,
// pre-blurred nine-slice images (never QGraphicsEffect), so many cards cost little.

// The Gaussian σ of a shadow's blur radius (the usual radius·(1/√3) + ½).
qreal shadowSigma(qreal blurRadius);

// How far the shadows reach beyond the shape on each side (for widget margins and update
// regions).
QMarginsF shadowExtent(const ShadowList& shadows);

QPainterPath roundedRectPath(const QRectF& rect, qreal radius);

// The shadows of a rounded rectangle, the first one lowest.
void paintShadows(QPainter& painter, const QRectF& rect, qreal radius, const ShadowList& shadows);

// A border of `width` logical pixels (0.5 for the half-pixel hairline) drawn inside the
// rounded rectangle's edge.
void paintHairline(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color,
                   qreal width = 0.5);

// Shadows, then the fill, then the hairline (when given).
void paintSurface(QPainter& painter, const QRectF& rect, qreal radius, const QBrush& fill,
                  const ShadowList& shadows = {}, std::optional<QColor> hairline = std::nullopt);

// A vertical gradient over `rect` from `top` to `bottom`.
QLinearGradient verticalGradient(const QRectF& rect, const QColor& top, const QColor& bottom);

// Whether focus that arrived for `reason` came from the keyboard, so its ring should show
// (a click or a program moving focus shows none).
bool isKeyboardFocusReason(Qt::FocusReason reason);

// The keyboard-focus ring around a control: 2 px in the accent colour, just inside `rect`.
void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius, const QColor& accent);

// A blurred copy of what `source` shows in `area` (its coordinates), for translucent surfaces
// that frost the window behind them. Grab it before the surface itself is shown.
QImage blurredBackdrop(QWidget* source, const QRect& area, qreal sigma);

// Number of nine-slice shadow images currently cached (tests, benchmarks).
int cachedShadowCount();

} // namespace wrenlow::app
