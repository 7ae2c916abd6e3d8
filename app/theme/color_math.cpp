/*
 * Small 8-bit colour helpers for alpha, compositing and blending.
 */
#include "app/theme/color_math.h"

#include <algorithm>
#include <cmath>

namespace wrenlow::app {

QColor atPercent(const QColor& color, double percent) {
    QColor out = color;
    // For example 62 percent gives lround(158.1) = 158; percentages outside 0 ... 100 are clamped
    // to 0 or 255.
    const int alpha = static_cast<int>(std::lround(percent / 100.0 * 255.0));
    out.setAlpha(std::clamp(alpha, 0, 255));
    return out;
}

QColor over(const QColor& top, const QColor& bottom) {
    const int alpha = top.alpha();
    // A fully transparent top leaves the backdrop unchanged.
    if (alpha == 0) {
        return bottom;
    }
    const int inverse = 255 - alpha;
    // Over an opaque backdrop the result stays opaque: white at alpha 128 over black gives
    // channels (128 × 255) / 255 = 128.
    if (bottom.alpha() == 255) {
        return QColor((alpha * top.red() + inverse * bottom.red()) / 255,
                      (alpha * top.green() + inverse * bottom.green()) / 255,
                      (alpha * top.blue() + inverse * bottom.blue()) / 255, 255);
    }
    // Translucent backdrop: its share is what the top layer lets through.
    const int backAlpha = (bottom.alpha() * inverse) / 255;
    // outAlpha is at least the top's alpha, which is non-zero here, so the divisions below cannot
    // be by zero.
    const int outAlpha = alpha + backAlpha;
    return QColor((top.red() * alpha + bottom.red() * backAlpha) / outAlpha,
                  (top.green() * alpha + bottom.green() * backAlpha) / outAlpha,
                  (top.blue() * alpha + bottom.blue() * backAlpha) / outAlpha, outAlpha);
}

QColor lerpColor(const QColor& a, const QColor& b, double t) {
    const auto channel = [t](int from, int to) {
        // A t outside 0 ... 1 extrapolates before the clamp.
        return std::clamp(static_cast<int>(from + (to - from) * t), 0, 255);
    };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()),
                  channel(a.blue(), b.blue()), channel(a.alpha(), b.alpha()));
}

} // namespace wrenlow::app
