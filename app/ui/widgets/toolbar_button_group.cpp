/*
 * Lays out the given buttons in a row with no gaps, turns off each button's own frame, and paints
 * one shared frame with dividers between the buttons. Buttons are held through QPointer, so
 * buttons() and sizeHint skip deleted ones. sizeHint and paintEvent also skip hidden ones.
 */
#include "app/ui/widgets/toolbar_button_group.h"

#include "app/theme/olv.h"
#include "app/ui/widgets/accessibility.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/window_context.h"

#include <QHBoxLayout>
#include <QPainter>

namespace wrenlow::app {

ToolbarButtonGroup::ToolbarButtonGroup(QList<ToolbarButton*> buttons, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (ToolbarButton* button : buttons) {
        // Null entries are skipped and never stored.
        if (!button) {
            continue;
        }
        // The group's frame replaces the buttons' own.
        button->setFramed(false);
        row->addWidget(button);
        buttons_.append(button);
    }
    // The size is fixed, so the group's width follows sizeHint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleRole(this, QAccessible::ToolBar);
}

QList<ToolbarButton*> ToolbarButtonGroup::buttons() const {
    QList<ToolbarButton*> list;
    for (const auto& b : buttons_) {
        if (b) {
            list.append(b);
        }
    }
    return list;
}

QSize ToolbarButtonGroup::sizeHint() const {
    int visible = 0;
    for (const auto& b : buttons_) {
        visible += b && !b->isHidden() ? 1 : 0;
    }
    // Example: three visible buttons give a 90 × 30 hint.
    return QSize(visible * ToolbarButton::side, ToolbarButton::side);
}

void ToolbarButtonGroup::paintEvent(QPaintEvent*) {
    const Olv& olv = olvOf(this);
    QPainter painter(this);
    const QRectF frame = QRectF(rect());
    paintSurface(painter, frame, radius, olv.controlSurface(), {}, olv.modalHairline());
    painter.setPen(Qt::NoPen);
    painter.setBrush(olv.separator());
    bool first = true;
    for (const auto& b : buttons_) {
        if (!b || b->isHidden()) {
            continue;
        }
        if (!first) {
            // Each divider is 1 pixel wide, centred on the left edge of every visible button after
            // the first, and inset 7 pixels from the top and bottom.
            painter.drawRect(QRectF(b->x() - 0.5, 7, 1, height() - 14));
        }
        first = false;
    }
}

} // namespace wrenlow::app
