/*
 * Paints the account sheets' glyphs with QPainter, placing every point as a fraction of the target
 * rect so each glyph scales to any size. paintSheetGlyph saves the painter, turns on antialiasing,
 * picks one drawing by enum, and restores the painter, so callers' pen and brush are left
 * unchanged. GlyphView wraps one glyph in a fixed square widget that ignores the mouse and
 * repaints when its colour changes.
 */
#include "app/ui/settings/sheet_glyphs.h"

#include "app/ui/widgets/icons.h"

#include <QPainter>
#include <QPainterPath>

namespace wrenlow::app {

namespace {

// The outline runs from the top centre to the right shoulder, then curves down to the bottom point
// and back up to the left shoulder before closing; the tick inside is drawn with the same pen.
void shield(QPainter& painter, const QRectF& r, const QColor& color) {
    QPainterPath path;
    const qreal w = r.width();
    const qreal h = r.height();
    path.moveTo(r.left() + w * 0.5, r.top() + h * 0.06);
    path.lineTo(r.left() + w * 0.86, r.top() + h * 0.2);
    path.cubicTo(r.left() + w * 0.86, r.top() + h * 0.55, r.left() + w * 0.72, r.top() + h * 0.8,
                 r.left() + w * 0.5, r.top() + h * 0.94);
    path.cubicTo(r.left() + w * 0.28, r.top() + h * 0.8, r.left() + w * 0.14, r.top() + h * 0.55,
                 r.left() + w * 0.14, r.top() + h * 0.2);
    path.closeSubpath();
    // The stroke scales with width but never drops below 1.3; a 24-wide glyph gets 24/12 = 2.
    QPen pen(color, std::max(1.3, w / 12));
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    QPainterPath tick;
    tick.moveTo(r.left() + w * 0.34, r.top() + h * 0.5);
    tick.lineTo(r.left() + w * 0.46, r.top() + h * 0.62);
    tick.lineTo(r.left() + w * 0.67, r.top() + h * 0.38);
    // Round caps are set only after the outline is drawn, so they affect just the tick's open
    // ends.
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawPath(tick);
}

// A rounded body 80% wide and 55% tall starts 30% down. Three lines form the raised top piece, and
// a circle of radius 0.15w sits near the body's centre. The pen is w/11 with a minimum of 1.2, so
// a 22-wide glyph gets 2.
void camera(QPainter& painter, const QRectF& r, const QColor& color) {
    const qreal w = r.width();
    const qreal h = r.height();
    QPen pen(color, std::max(1.2, w / 11));
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF body(r.left() + w * 0.1, r.top() + h * 0.3, w * 0.8, h * 0.55);
    painter.drawRoundedRect(body, w * 0.1, w * 0.1);
    painter.drawLine(QPointF(r.left() + w * 0.36, body.top()),
                     QPointF(r.left() + w * 0.42, r.top() + h * 0.18));
    painter.drawLine(QPointF(r.left() + w * 0.42, r.top() + h * 0.18),
                     QPointF(r.left() + w * 0.58, r.top() + h * 0.18));
    painter.drawLine(QPointF(r.left() + w * 0.58, r.top() + h * 0.18),
                     QPointF(r.left() + w * 0.64, body.top()));
    painter.drawEllipse(QPointF(body.center().x(), body.center().y() + h * 0.01), w * 0.15,
                        w * 0.15);
}

// Draws a 2×2 grid of filled squares in fixed colours, ignoring the colour argument. With width
// 20, the gap is 1.2 and the side is (20 − 1.2) / 2 = 9.4. i % 2 picks the column and i / 2 the
// row.
void squares(QPainter& painter, const QRectF& r) {
    const qreal gap = r.width() * 0.06;
    const qreal side = (r.width() - gap) / 2;
    painter.setPen(Qt::NoPen);
    const QColor colours[4] = {QColor::fromRgba(0xFFF25022), QColor::fromRgba(0xFF7FBA00),
                               QColor::fromRgba(0xFF00A4EF), QColor::fromRgba(0xFFFFB900)};
    for (int i = 0; i < 4; ++i) {
        painter.setBrush(colours[i]);
        painter.drawRect(QRectF(r.left() + (i % 2) * (side + gap), r.top() + (i / 2) * (side + gap),
                                side, side));
    }
}

} // namespace

void paintSheetGlyph(QPainter& painter, SheetGlyph glyph, const QRectF& rect, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    switch (glyph) {
    case SheetGlyph::shield:
        shield(painter, rect, color);
        break;
    case SheetGlyph::camera:
        camera(painter, rect, color);
        break;
    case SheetGlyph::microsoftSquares:
        // A 20% inset on each side keeps the grid within the middle 60% of the rect.
        squares(painter, rect.adjusted(rect.width() * 0.2, rect.height() * 0.2, -rect.width() * 0.2,
                                       -rect.height() * 0.2));
        break;
    case SheetGlyph::mailTile:
        // The inset here is a fixed 4 px, whatever the rect size.
        paintIcon(painter, IconKind::mail, rect.adjusted(4, 4, -4, -4), color);
        break;
    case SheetGlyph::serverTile:
        paintIcon(painter, IconKind::inbox, rect.adjusted(4, 4, -4, -4), color);
        break;
    case SheetGlyph::checkBadge:
        painter.setPen(Qt::NoPen);
        // The badge disc uses the given colour at alpha 38 of 255, with the check inset 26% on
        // each side over it.
        painter.setBrush(QColor(color.red(), color.green(), color.blue(), 38));
        painter.drawEllipse(rect);
        paintIcon(painter, IconKind::check,
                  rect.adjusted(rect.width() * 0.26, rect.height() * 0.26, -rect.width() * 0.26,
                                -rect.height() * 0.26),
                  color);
        break;
    }
    painter.restore();
}

GlyphView::GlyphView(SheetGlyph glyph, QColor color, int side, QWidget* parent)
    : QWidget(parent), glyph_(glyph), color_(std::move(color)) {
    // Fixed at side by side, so the glyph's rect is always square.
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GlyphView::setColor(const QColor& color) {
    color_ = color;
    update();
}

void GlyphView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintSheetGlyph(painter, glyph_, QRectF(rect()), color_);
}

} // namespace wrenlow::app
