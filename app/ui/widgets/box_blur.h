#pragma once

#include <QImage>

namespace wrenlow::app {

// A fast Gaussian-like blur (three box passes per axis) of a premultiplied ARGB image; the
// edges fade to transparent. σ ≤ 0 returns the image unchanged (converted).
QImage blurImage(const QImage& image, qreal sigma);

} // namespace wrenlow::app
