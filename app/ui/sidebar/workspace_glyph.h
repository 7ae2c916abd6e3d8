#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace wrenlow::app {

class Olv;

// A workspace's emoji in its rounded tile, tinted with the workspace theme's accent.
void paintWorkspaceGlyph(QPainter& painter, const QRectF& tile, const QString& emoji,
                         const QColor& accent, const Olv& olv);

} // namespace wrenlow::app
