/*
 * Draws a text-only button in the theme's accent colour. The size hint pads the text's metrics.
 * Painting underlines the text while the pointer is over it, darkens it while the button is
 * pressed, and adds a focus ring. The enter and leave handlers keep the hover flag that painting
 * reads and request a repaint.
 */
#include "app/ui/shell/link_button.h"

#include "app/theme/olv.h"
#include "app/ui/shell/shell_style.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/window_context.h"

#include <QPainter>

namespace wrenlow::app {

LinkButton::LinkButton(const QString& text, const Olv& olv, qreal pixelSize, QWidget* parent)
    : QAbstractButton(parent), olv_(olv) {
    setText(text);
    setAccessibleName(text);
    setFont(fontOfSize(pixelSize, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize LinkButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // Pads the text by 8 pixels across and 6 down: text 40 pixels wide and 15 high gives a hint of
    // 48 by 21.
    return {metrics.horizontalAdvance(text()) + 8, metrics.height() + 6};
}

void LinkButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = font();
    f.setUnderline(hovered_);
    p.setFont(f);
    QColor colour = olv_.accent();
    if (isDown()) {
        colour = colour.darker(120);
    }
    p.setPen(colour);
    p.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus()) {
        paintFocusRing(p, rect(), 5, olv_.accent());
    }
}

void LinkButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void LinkButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace wrenlow::app
