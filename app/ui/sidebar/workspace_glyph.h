#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace wrenlow::app {

class Olv;

// A workspace's emoji in its rounded tile, tinted with the workspace theme's accent. Where no
// installed font has the emoji, the tile shows `fallback`'s first letter instead of a box.
void paintWorkspaceGlyph(QPainter& painter, const QRectF& tile, const QString& emoji,
                         const QColor& accent, const Olv& olv, const QString& fallback);

// Whether every character of `text` has a glyph in `font` or its fallbacks.
bool fontsCanShow(const QString& text, const QFont& font);

} // namespace wrenlow::app
