#include "app/ui/sidebar/workspace_glyph.h"

#include "app/theme/olv.h"
#include "app/ui/shell/shell_style.h"
#include "app/ui/widgets/window_context.h"

#include <QPainter>

namespace wrenlow::app {

void paintWorkspaceGlyph(QPainter& painter, const QRectF& tile, const QString& emoji,
                         const QColor& accent, const Olv& olv) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Olv::workspaceIconBorder(accent), 1));
    painter.setBrush(Olv::workspaceIconFill(accent));
    painter.drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    // The glyph with its soft text shadow.
    const Shadow shadow = olv.shadowWorkspaceGlyph();
    painter.setFont(fontOfSize(tile.height() * 0.55));
    painter.setPen(shadow.color);
    painter.drawText(tile.translated(shadow.offset), Qt::AlignCenter, emoji);
    painter.setPen(olv.ink());
    painter.drawText(tile, Qt::AlignCenter, emoji);
    painter.restore();
}

} // namespace wrenlow::app
