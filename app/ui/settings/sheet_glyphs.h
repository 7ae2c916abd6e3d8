#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace wrenlow::app {

// Drawings the account sheets need beyond the shared icon set.
enum class SheetGlyph {
    shield,           // security notes
    camera,           // the portrait's badge
    microsoftSquares, // the Microsoft tile (four squares)
    mailTile,         // the Gmail tile (an envelope)
    serverTile,       // the manual setup tile
    checkBadge,       // the success panel
};

void paintSheetGlyph(QPainter& painter, SheetGlyph glyph, const QRectF& rect, const QColor& color);

// A glyph as a fixed-size widget.
class GlyphView : public QWidget {
    Q_OBJECT

public:
    GlyphView(SheetGlyph glyph, QColor color, int side, QWidget* parent = nullptr);
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SheetGlyph glyph_;
    QColor color_;
};

} // namespace wrenlow::app
