/*
 * Keeps a label's text colour in step with the design tokens of whatever window it sits in. follow
 * finds the Olv through olvOf and connects to its revisionChanged signal, and applyColor sets both
 * the WindowText and Text palette roles from the colour function. Moving the label can change
 * which Olv applies, so parent changes and show events run follow again.
 */
#include "app/ui/widgets/themed_label.h"

#include "app/theme/olv.h"
#include "app/ui/widgets/window_context.h"

#include <QEvent>

namespace wrenlow::app {

ThemedLabel::ThemedLabel(const QString& text, ColorOf color, QWidget* parent)
    : QLabel(text, parent), color_(std::move(color)) {
    follow();
}

void ThemedLabel::setColorOf(ColorOf color) {
    color_ = std::move(color);
    applyColor();
}

bool ThemedLabel::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        follow();
    }
    return QLabel::event(event);
}

void ThemedLabel::follow() {
    Olv* olv = &olvOf(this);
    if (olv != olv_) {
        if (olv_) {
            // Drops the old Olv's connection, so a revision of the previous window no longer
            // recolours this label.
            disconnect(olv_, nullptr, this, nullptr);
        }
        olv_ = olv;
        connect(olv, &Olv::revisionChanged, this, &ThemedLabel::applyColor);
    }
    applyColor();
}

void ThemedLabel::applyColor() {
    if (!olv_ || !color_) {
        return;
    }
    const QColor color = color_(*olv_);
    // Returns early when the colour is unchanged, so a revision that leaves it the same causes no
    // palette update.
    if (palette().color(QPalette::WindowText) == color) {
        return;
    }
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    setPalette(p);
}

} // namespace wrenlow::app
