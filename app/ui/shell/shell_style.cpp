/*
 * Small helpers that turn the Olv tokens into style-sheet text and palette settings. followLook
 * ties a widget's token-derived setup to the tokens' revision signal, so that setup runs again
 * after every change.
 */
#include "app/ui/shell/shell_style.h"

#include "app/theme/olv.h"

#include <QPalette>
#include <QScrollArea>
#include <QWidget>

namespace wrenlow::app::shell_style {

QString css(const QColor& color) {
    return color.name(QColor::HexArgb);
}

QString focusRules(const Olv& olv) {
    // The ring is white at 55% alpha on dark looks and the ink colour otherwise. Flat and
    // text-role buttons take the accent instead, with 6px 10px padding in place of the 9px 14px of
    // ordinary buttons.
    QColor ring = olv.dark() ? QColor(255, 255, 255) : olv.ink();
    ring.setAlphaF(0.55f);
    return QStringLiteral("QPushButton:focus { border: 2px solid %1; padding: 9px 14px; }"
                          " QPushButton:flat:focus, QPushButton[wrenlowRole=\"textButton\"]:focus"
                          " { border: 2px solid %2; padding: 6px 10px; }")
        .arg(css(ring), css(olv.accent()));
}

void followLook(QWidget* widget, const Olv& olv, std::function<void()> apply) {
    apply();
    // apply runs once now, so the first look does not wait for a revision. The connection has
    // `widget` as its context object, so Qt drops it when the widget is destroyed.
    QObject::connect(&olv, &Olv::revisionChanged, widget, [apply = std::move(apply)] { apply(); });
}

void clearScrollArea(QScrollArea* area) {
    area->setFrameShape(QFrame::NoFrame);
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    area->setStyleSheet(
        QStringLiteral("QScrollArea { background: transparent; }"
                       " QScrollArea > QWidget > QWidget { background: transparent; }"));
    if (QWidget* content = area->widget()) {
        content->setAutoFillBackground(false);
    }
}

void setPaletteColor(QWidget* widget, int role, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::ColorRole(role), color);
    widget->setPalette(palette);
}

} // namespace wrenlow::app::shell_style
