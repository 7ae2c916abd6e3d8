/*
 * Lays rows out in a column and paints the rounded card and the rules behind them. rows_ follows
 * the layout's order through guarded pointers, so a row deleted elsewhere turns null. insertRow
 * and placeRow purge those nulls first, so list indexes match layout positions, and rowCount
 * counts only live rows.
 */
#include "app/ui/settings/settings_card.h"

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

SettingsCard::SettingsCard(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(kShadowRoom);
    layout_->setSpacing(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

void SettingsCard::addRow(QWidget* row) {
    insertRow(rowCount(), row);
}

void SettingsCard::insertRow(int index, QWidget* row) {
    if (!row) {
        return;
    }
    rows_.removeAll(nullptr);
    // Out-of-range indexes are clamped to the ends, so addRow's index of rowCount appends the row.
    index = std::clamp(index, 0, int(rows_.size()));
    layout_->insertWidget(index, row);
    rows_.insert(index, row);
    update();
}

void SettingsCard::placeRow(int index, QWidget* row) {
    rows_.removeAll(nullptr);
    const qsizetype at = rows_.indexOf(row);
    if (at < 0 || at == index) {
        return;
    }
    // The row is removed before clamping, so index counts positions without it: rows a, b, c with
    // placeRow(2, a) give b, c, a.
    rows_.removeAt(at);
    layout_->removeWidget(row);
    index = std::clamp(index, 0, int(rows_.size()));
    rows_.insert(index, row);
    layout_->insertWidget(index, row);
    update();
}

void SettingsCard::removeRow(QWidget* row) {
    // Only rows of this card are deleted. Hiding first takes the row out of view before the
    // deferred delete runs.
    if (rows_.removeAll(row) > 0) {
        layout_->removeWidget(row);
        row->hide();
        row->deleteLater();
        update();
    }
}

int SettingsCard::rowCount() const {
    int count = 0;
    for (const QPointer<QWidget>& row : rows_) {
        count += row ? 1 : 0;
    }
    return count;
}

void SettingsCard::paintEvent(QPaintEvent*) {
    const Olv& olv = olvOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect().marginsRemoved(kShadowRoom));
    paintSurface(painter, card, radius, olv.controlSurface(), olv.shadowCard());
    painter.setPen(Qt::NoPen);
    painter.setBrush(olv.separator());
    QWidget* previous = nullptr;
    // Draws a 1-pixel rule centred on the top edge of each visible row after the first, starting
    // 16 in from the card's left. Hidden rows are skipped, so no doubled rule appears.
    for (const QPointer<QWidget>& row : rows_) {
        if (!row || !row->isVisibleTo(this)) {
            continue;
        }
        if (previous) {
            const qreal y = row->geometry().top();
            painter.drawRect(QRectF(card.left() + 16, y - 0.5, card.width() - 16, 1));
        }
        previous = row;
    }
}

} // namespace wrenlow::app
