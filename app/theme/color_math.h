#pragma once

#include <QColor>

namespace wrenlow::app {

// `color` with its alpha replaced by round(percent / 100 × 255).
QColor atPercent(const QColor& color, double percent);

// Source-over compositing of `top` onto `bottom`, in 8-bit integer channels.
QColor over(const QColor& top, const QColor& bottom);

// Per-channel linear interpolation (alpha included) from `a` towards `b` by `t`; channels
// are truncated to integers and clamped into 0 ... 255.
QColor lerpColor(const QColor& a, const QColor& b, double t);

// 0xAARRGGBB of a colour.
inline quint32 argb(const QColor& color) {
    return color.rgba();
}

} // namespace wrenlow::app
