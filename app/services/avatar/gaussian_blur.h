#pragma once

#include <QImage>

namespace wrenlow::app {

// A separable Gaussian blur with a (2·radius + 1)-tap kernel, σ = 2·radius / 3, edges
// extended. Works on premultiplied ARGB so transparent pixels do not darken their
// neighbours; returns an image in ARGB32. Radius 0 or less returns the image unchanged.
QImage gaussianBlur(const QImage& image, int radius);

// Resamples with Catmull-Rom bicubic interpolation (pixel centres aligned).
QImage resizeBicubic(const QImage& image, int width, int height);

} // namespace wrenlow::app
