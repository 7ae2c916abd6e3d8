/*
 * Approximates a Gaussian blur with three box filters per axis. blurImage converts to
 * premultiplied ARGB and, for each box width, runs a row pass into a scratch image and a column
 * pass back, so every pair of passes ends in the result's own buffer. boxWidths derives the three
 * widths from sigma.
 */
#include "app/ui/widgets/box_blur.h"

#include <array>
#include <cmath>
#include <vector>

namespace wrenlow::app {

namespace {

// Widths of three box filters whose succession approximates a Gaussian of `sigma`
// (W. Jarosz, "Fast image convolutions").
std::array<int, 3> boxWidths(qreal sigma) {
    // With σ = 2, the ideal width is √17 ≈ 4.12, so lower is 3 and upper is 5. Then m = (48 − 27 −
    // 36 − 9) / −16 = 1.5, which rounds to 2, giving widths 3, 3, 5.
    const qreal ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int lower = int(std::floor(ideal));
    // The width is kept odd so each box is centred on its sample.
    if (lower % 2 == 0) {
        --lower;
    }
    const int upper = lower + 2;
    const qreal m =
        (12 * sigma * sigma - 3 * lower * lower - 4 * 3 * lower - 3 * 3) / (-4 * lower - 4);
    const int count = int(std::round(m));
    std::array<int, 3> widths{};
    for (int i = 0; i < 3; ++i) {
        // A tiny σ such as 0.1 gives widths 1, 1, 1. Each of these has radius 0 and is skipped,
        // leaving the image unchanged.
        widths[i] = std::max(1, i < count ? lower : upper);
    }
    return widths;
}

// One box pass along lines of `length` samples, `stride` apart, over all four channels; samples
// beyond the ends count as transparent.
void boxPass(const quint32* in, quint32* out, int lines, int length, int lineStride, int stride,
             int radius) {
    const int width = 2 * radius + 1;
    for (int line = 0; line < lines; ++line) {
        const quint32* src = in + qsizetype(line) * lineStride;
        quint32* dst = out + qsizetype(line) * lineStride;
        // The running sum covers samples from i − radius to i + radius. Each step adds the sample
        // entering on the right, writes the average, then removes the one leaving on the left.
        int acc[4] = {0, 0, 0, 0};
        const auto add = [&](int index, int sign) {
            if (index < 0 || index >= length) {
                return;
            }
            const quint32 p = src[qsizetype(index) * stride];
            acc[0] += sign * int((p >> 24) & 0xFF);
            acc[1] += sign * int((p >> 16) & 0xFF);
            acc[2] += sign * int((p >> 8) & 0xFF);
            acc[3] += sign * int(p & 0xFF);
        };
        // Primes the window for position 0. Indices below 0 are ignored, so edge sums hold fewer
        // samples yet are still divided by the full width.
        for (int i = -radius; i < radius; ++i) {
            add(i, 1);
        }
        for (int i = 0; i < length; ++i) {
            add(i + radius, 1);
            const auto channel = [&](int c) {
                // The division rounds to nearest: with a width of 3, a sum of 10 gives (10 + 1) /
                // 3 = 3.
                return quint32((acc[c] + width / 2) / width) & 0xFF;
            };
            dst[qsizetype(i) * stride] =
                (channel(0) << 24) | (channel(1) << 16) | (channel(2) << 8) | channel(3);
            add(i - radius, -1);
        }
    }
}

} // namespace

QImage blurImage(const QImage& image, qreal sigma) {
    // The conversion always happens, so even an unblurred result comes back premultiplied.
    // Averaging premultiplied channels keeps colours from bleeding out of transparent pixels.
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (sigma <= 0 || result.isNull()) {
        return result;
    }
    const int w = result.width();
    const int h = result.height();
    // The stride is counted in pixels, so line padding is skipped when indexing.
    const int stride = int(result.bytesPerLine() / 4);
    QImage scratch(w, h, QImage::Format_ARGB32_Premultiplied);
    auto* a = reinterpret_cast<quint32*>(result.bits());
    auto* b = reinterpret_cast<quint32*>(scratch.bits());
    const int scratchStride = int(scratch.bytesPerLine() / 4);
    // boxPass uses one line stride for both buffers, so the two images must match.
    Q_ASSERT(stride == scratchStride);
    for (const int boxWidth : boxWidths(sigma)) {
        const int radius = (boxWidth - 1) / 2;
        if (radius <= 0) {
            continue;
        }
        // Row pass: h lines of w samples, one pixel apart. Column pass: w lines of h samples, one
        // line stride apart.
        boxPass(a, b, h, w, stride, 1, radius); // rows
        boxPass(b, a, w, h, 1, stride, radius); // columns
    }
    return result;
}

} // namespace wrenlow::app
