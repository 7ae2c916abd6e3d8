/*
 * A placeholder screen that paints the theme's chrome gradient with one centred heading in the ink
 * colour.
 */
#include "app/main/placeholder_screen.h"

#include "app/theme/olv.h"

#include <QPainter>

namespace wrenlow::app {

PlaceholderScreen::PlaceholderScreen(const Olv& olv, QString heading, QWidget* parent)
    : QWidget(parent), olv_(olv), heading_(std::move(heading)) {
    setMinimumSize(320, 240);
}

void PlaceholderScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Tokens are read on every paint, so after a theme change an update() is enough to show the
    // new colours.
    painter.fillRect(rect(), olv_.chromeGradient(QRectF(rect())));
    painter.setPen(olv_.ink());
    QFont font = painter.font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.drawText(rect(), Qt::AlignCenter, heading_);
}

} // namespace wrenlow::app
