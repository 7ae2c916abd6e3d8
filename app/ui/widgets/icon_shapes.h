#pragma once

#include "app/ui/widgets/icons.h"

#include <QPainterPath>

namespace wrenlow::app {

// An icon's geometry on a 24 × 24 grid: the lines to stroke (round caps and joins) and the
// areas to fill (dots, filled shapes).
struct IconShape {
    QPainterPath stroke;
    QPainterPath fill;
};

// The shape of `kind` (built once and kept).
const IconShape& iconShape(IconKind kind);

} // namespace wrenlow::app
