/*
 * Lays out a fixed-height sheet header: an optional back button at the left, a close button at the
 * right, and a bold title painted in the space between them, elided to fit. resizeEvent positions
 * the buttons, and titleRect reads their geometry, so painting relies on that layout having run.
 */
#include "app/ui/widgets/sheet_header.h"

#include "app/theme/olv.h"
#include "app/ui/widgets/accessibility.h"
#include "app/ui/widgets/icon_button.h"
#include "app/ui/widgets/modal_layer.h"
#include "app/ui/widgets/window_context.h"

#include <QPainter>
#include <QPointer>

namespace wrenlow::app {

namespace {

constexpr int kSideMargin = 22;
constexpr int kGap = 10;

IconButton::Look headerButtonLook() {
    IconButton::Look look;
    look.side = SheetHeader::buttonSide;
    look.iconSize = 16;
    look.round = true;
    return look;
}

QFont titleFont() {
    return fontOfSize(25, QFont::Bold);
}

} // namespace

SheetHeader::SheetHeader(QString title, std::function<void()> onBack, std::function<void()> onClose,
                         QWidget* parent)
    : QWidget(parent), title_(std::move(title)) {
    setFixedHeight(headerHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (onBack) {
        back_ = new IconButton(IconKind::back, QStringLiteral("Back"), std::move(onBack),
                               headerButtonLook(), this);
    }
    std::function<void()> close = std::move(onClose);
    if (!close) {
        // Without an action of its own it closes the sheet it sits in.
        QPointer<SheetHeader> self(this);
        // The QPointer guards against the header being destroyed before the button fires; the
        // enclosing layer is closed with an empty QVariant.
        close = [self] {
            if (self) {
                if (ModalLayer* layer = ModalLayer::enclosing(self)) {
                    layer->closeLayer(QVariant());
                }
            }
        };
    }
    close_ = new IconButton(IconKind::close, QStringLiteral("Close"), std::move(close),
                            headerButtonLook(), this);
    setAccessibleRole(this, QAccessible::TitleBar);
    setAccessibleName(title_);
}

void SheetHeader::setTitle(const QString& title) {
    title_ = title;
    setAccessibleName(title);
    update();
}

void SheetHeader::resizeEvent(QResizeEvent*) {
    // Centres the 30 px buttons vertically, (75 − 30) / 2 = 22, and places each 6 px further out
    // than the 22 px side margin.
    const int y = (headerHeight - buttonSide) / 2;
    if (back_) {
        back_->move(kSideMargin - 6, y);
    }
    close_->move(width() - kSideMargin + 6 - buttonSide, y);
}

QRectF SheetHeader::titleRect() const {
    // Without a back button the title starts at the side margin; the width is clamped to 0 when
    // the buttons crowd a narrow header.
    const qreal left = back_ ? back_->geometry().right() + 1 + kGap : kSideMargin;
    const qreal right = close_->geometry().left() - kGap;
    return QRectF(left, 0, std::max<qreal>(0, right - left), headerHeight);
}

void SheetHeader::paintEvent(QPaintEvent*) {
    const Olv& olv = olvOf(this);
    QPainter painter(this);
    const QFont font = titleFont();
    painter.setFont(font);
    painter.setPen(olv.text());
    const QRectF box = titleRect();
    painter.drawText(box, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetricsF(font).elidedText(title_, Qt::ElideRight, box.width()));
}

} // namespace wrenlow::app
