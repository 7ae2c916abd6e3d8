#include "app/ui/widgets/group_card.h"

#include "app/theme/olv.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/window_context.h"

#include <QPainter>
#include <QVBoxLayout>

namespace wrenlow::app {

namespace {

// Room around the card for the soft part of its shadow.
const QMargins kShadowRoom(2, 1, 2, 3);

} // namespace

GroupCard::GroupCard(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(kShadowRoom);
    layout_->setSpacing(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

void GroupCard::addRow(QWidget* row) {
    if (!row) {
        return;
    }
    // Rows sit on the card; the rule between two rows is painted by the card.
    layout_->addWidget(row);
    rows_.append(row);
    update();
}

QRectF GroupCard::cardRect() const {
    return QRectF(rect().marginsRemoved(kShadowRoom));
}

void GroupCard::paintEvent(QPaintEvent*) {
    const Olv& olv = olvOf(this);
    QPainter painter(this);
    const QRectF card = cardRect();
    paintSurface(painter, card, radius, olv.controlSurface(), olv.shadowCard());
    painter.setPen(Qt::NoPen);
    painter.setBrush(olv.separator());
    QWidget* previous = nullptr;
    for (const QPointer<QWidget>& row : rows_) {
        if (!row || !row->isVisibleTo(this)) {
            continue;
        }
        if (previous) {
            // A 1-pixel rule on the boundary, inset on the left like a list's separators.
            const qreal y = row->geometry().top();
            painter.drawRect(QRectF(card.left() + 14, y - 0.5, card.width() - 14, 1));
        }
        previous = row;
    }
}

} // namespace wrenlow::app
