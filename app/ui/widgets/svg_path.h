#pragma once

#include <QPainterPath>
#include <QStringView>

namespace wrenlow::app {

// Builds a path from SVG path data ("M3 7a2 2 0 0 1 2-2h14..."): the commands M, L, H, V, C,
// S, Q, T, A and Z, absolute and relative. Arcs become cubic curves. Parsing stops at the first
// malformed token; what was read so far is kept.
QPainterPath pathFromSvgData(QStringView data);

} // namespace wrenlow::app
