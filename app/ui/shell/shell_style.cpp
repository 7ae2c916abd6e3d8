#include "app/ui/shell/shell_style.h"

#include "app/theme/olv.h"

namespace wrenlow::app::shell_style {

QString css(const QColor& color) {
    return color.name(QColor::HexArgb);
}

QString focusRules(const Olv& olv) {
    QColor ring = olv.dark() ? QColor(255, 255, 255) : olv.ink();
    ring.setAlphaF(0.55f);
    return QStringLiteral("QPushButton:focus { border: 2px solid %1; padding: 9px 14px; }"
                          " QPushButton:flat:focus, QPushButton[wrenlowRole=\"textButton\"]:focus"
                          " { border: 2px solid %2; padding: 6px 10px; }")
        .arg(css(ring), css(olv.accent()));
}

} // namespace wrenlow::app::shell_style
