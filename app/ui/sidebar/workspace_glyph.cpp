/*
 * Paints a workspace's emoji on a rounded tile tinted from an accent colour, and swaps in a bold
 * initial when the fonts cannot render the emoji. fontsCanShow answers that by laying the text out
 * once per font and text pair. It caches each answer, so repeated paints of the same workspace
 * cost one hash lookup. paintWorkspaceGlyph calls it on every paint.
 */
#include "app/ui/sidebar/workspace_glyph.h"

#include "app/theme/olv.h"
#include "app/ui/shell/shell_style.h"
#include "app/ui/widgets/window_context.h"

#include <QGlyphRun>
#include <QHash>
#include <QPainter>
#include <QTextLayout>

namespace wrenlow::app {

bool fontsCanShow(const QString& text, const QFont& font) {
    // The cache is function-local and never cleared; it gains one entry for each distinct font and
    // text pair.
    static QHash<QString, bool> known;
    // The NUL character separates the font key from the text within the joined cache key.
    const QString key = font.key() + QChar(0) + text;
    const auto found = known.constFind(key);
    if (found != known.constEnd()) {
        return *found;
    }
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    // The text counts as shown only if no glyph index in any run is 0. Empty text produces no runs
    // and counts as shown.
    bool shown = true;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        for (quint32 glyph : run.glyphIndexes()) {
            shown = shown && glyph != 0; // 0 is the "missing glyph" box
        }
    }
    known.insert(key, shown);
    return shown;
}

void paintWorkspaceGlyph(QPainter& painter, const QRectF& tile, const QString& emoji,
                         const QColor& accent, const Olv& olv, const QString& fallback) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Olv::workspaceIconBorder(accent), 1));
    painter.setBrush(Olv::workspaceIconFill(accent));
    // The half-pixel inset puts the 1px border on pixel centres inside the tile, so its outer half
    // is not cut off at the tile's edges.
    painter.drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    // The glyph with its soft text shadow.
    const Shadow shadow = olv.shadowWorkspaceGlyph();
    // The emoji is sized at 55% of the tile height; the letter fallback below uses 50% in bold.
    QFont font = fontOfSize(tile.height() * 0.55);
    QString glyph = emoji;
    if (!fontsCanShow(emoji, font)) {
        // For example, a fallback of "  inbox" gives "I". An empty fallback leaves the tile
        // without a glyph.
        glyph = fallback.trimmed().left(1).toUpper();
        font = fontOfSize(tile.height() * 0.5, QFont::Bold);
    }
    painter.setFont(font);
    // The shadow copy is drawn first at the shadow offset, so the ink-coloured glyph lands on top
    // of it.
    painter.setPen(shadow.color);
    painter.drawText(tile.translated(shadow.offset), Qt::AlignCenter, glyph);
    painter.setPen(olv.ink());
    painter.drawText(tile, Qt::AlignCenter, glyph);
    painter.restore();
}

} // namespace wrenlow::app
