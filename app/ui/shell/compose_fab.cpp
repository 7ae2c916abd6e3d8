#include "app/ui/shell/compose_fab.h"

#include "app/theme/olv.h"
#include "app/ui/shell/shell_style.h"
#include "app/ui/widgets/icons.h"
#include "app/ui/widgets/surface_painting.h"

#include <QPainter>

namespace wrenlow::app {

ComposeFab::ComposeFab(const Olv& olv, QWidget* parent) : QAbstractButton(parent), olv_(olv) {
    setObjectName(QStringLiteral("composeFab"));
    setText(QStringLiteral("+"));
    setToolTip(QStringLiteral("New Email"));
    setAccessibleName(QStringLiteral("New Email"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(sizeHint()); // room for the shadow around the circle
}

void ComposeFab::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle((width() - size) / 2.0, (height() - size) / 2.0 - 2, size, size);
    QColor fill = olv_.accent();
    if (isDown()) {
        fill = fill.darker(112);
    } else if (underMouse()) {
        fill = fill.lighter(108);
    }
    paintSurface(p, circle, size / 2.0, fill, olv_.shadowRow());
    paintIcon(p, IconKind::plus, circle.adjusted(15, 15, -15, -15), Qt::white);
    if (hasFocus()) {
        paintFocusRing(p, circle.adjusted(-3, -3, 3, 3), size / 2.0 + 3, olv_.accent());
    }
}

} // namespace wrenlow::app
