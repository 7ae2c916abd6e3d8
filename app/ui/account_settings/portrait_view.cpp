/*
 * Draws the account portrait as a round, focusable button. Until a picture is given, it shows a
 * child SenderAvatar sized to the circle. `showPicture` hides that avatar and paints the decoded
 * PNG clipped to the same circle, and `showAvatar` clears the picture and shows the avatar again.
 * A left-button release inside the widget, Space or Return all call the one onClick callback.
 */
#include "app/ui/account_settings/portrait_view.h"

#include "app/theme/olv.h"
#include "app/ui/settings/sheet_glyphs.h"
#include "app/ui/widgets/accessibility.h"
#include "app/ui/widgets/sender_avatar.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/window_context.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace wrenlow::app {

namespace {

// Side of the camera badge in the bottom-right corner, in pixels.
constexpr int kBadge = 24;

} // namespace

PortraitView::PortraitView(std::function<void()> onClick, QWidget* parent)
    : QWidget(parent), onClick_(std::move(onClick)) {
    // 64 + 6 = 70 px square. The badge starts at 70 − 24 = 46, so it overhangs the 64 px circle by
    // 6 px.
    setFixedSize(side + 6, side + 6);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleRole(this, QAccessible::Button);
    setAccessibleName(QStringLiteral("Portrait"));
    setToolTip(QStringLiteral("Choose Photo"));
    avatar_ = new SenderAvatar(QString(), std::nullopt, side, std::nullopt, std::nullopt, this);
    avatar_->setGeometry(0, 0, side, side);
    // Clicks pass through the avatar, so this widget's mouseReleaseEvent receives them.
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PortraitView::showAvatar(const QString& name, const QString& address, const QColor& color,
                              const std::optional<QString>& artworkUrl) {
    picture_ = QPixmap();
    avatar_->setPerson(name, address, color, artworkUrl);
    avatar_->show();
    update();
}

void PortraitView::showPicture(const QByteArray& png) {
    QPixmap pixmap;
    // Bytes that do not decode leave a null pixmap, so showsPicture() then reports false.
    pixmap.loadFromData(png);
    picture_ = pixmap;
    avatar_->hide();
    update();
}

void PortraitView::paintEvent(QPaintEvent*) {
    const Olv& olv = olvOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF circle(0, 0, side, side);
    // A null picture draws nothing here, and the child avatar paints itself instead.
    if (!picture_.isNull()) {
        QPainterPath clip;
        clip.addEllipse(circle);
        painter.save();
        painter.setClipPath(clip);
        painter.drawPixmap(circle.toRect(), picture_);
        painter.restore();
    }
    const QRectF badge(width() - kBadge, height() - kBadge, kBadge, kBadge);
    paintSurface(painter, badge, kBadge / 2.0, olv.cardHi(), olv.shadowCard(), olv.modalHairline());
    paintSheetGlyph(painter, SheetGlyph::camera, badge.adjusted(5, 5, -5, -5), olv.textSecondary());
    // The ring sits 1 px outside the circle, with a radius of 64 / 2 + 1 = 33.
    if (hasFocus()) {
        paintFocusRing(painter, circle.adjusted(-1, -1, 1, 1), side / 2.0 + 1, olv.accent());
    }
}

void PortraitView::mouseReleaseEvent(QMouseEvent* event) {
    // Acting on release only while the pointer is still inside lets the user cancel a press by
    // dragging off the widget.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        onClick_) {
        onClick_();
    }
}

void PortraitView::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) && onClick_) {
        onClick_();
        return;
    }
    // Other keys go on to QWidget, so keyboard handling such as focus traversal is kept.
    QWidget::keyPressEvent(event);
}

} // namespace wrenlow::app
