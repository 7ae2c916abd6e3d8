/*
 * Blurs and resizes images in a float working copy: each pixel becomes four premultiplied
 * channels, the operation runs on that buffer, and the result is rounded back into an ARGB32
 * image. The blur applies one normalised 1-D Gaussian kernel horizontally into a scratch buffer
 * and then vertically back. The resize samples a 4×4 neighbourhood weighted by the Catmull-Rom
 * cubic. Both clamp coordinates to the image, so edge pixels are repeated outward.
 */
#include "app/services/avatar/gaussian_blur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace wrenlow::app {

namespace {

using Pixel = std::array<float, 4>; // premultiplied a, r, g, b

std::vector<Pixel> toPixels(const QImage& image) {
    // Converting to premultiplied first makes every weighted sum mix colour in proportion to
    // alpha, so a fully transparent pixel adds nothing however dark its colour bits are.
    const QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    std::vector<Pixel> pixels(static_cast<std::size_t>(source.width()) * source.height());
    for (int y = 0; y < source.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            const QRgb p = line[x];
            pixels[static_cast<std::size_t>(y) * source.width() + x] = {
                float(qAlpha(p)), float(qRed(p)), float(qGreen(p)), float(qBlue(p))};
        }
    }
    return pixels;
}

QImage fromPixels(const std::vector<Pixel>& pixels, int width, int height) {
    QImage result(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const Pixel& p = pixels[static_cast<std::size_t>(y) * width + x];
            const auto channel = [](float v) {
                return static_cast<int>(std::lround(std::clamp(v, 0.0f, 255.0f)));
            };
            const int a = channel(p[0]);
            // Negative cubic lobes can push a colour above its alpha. Capping each channel at
            // alpha keeps the premultiplied pixel valid before the final conversion
            // unpremultiplies it.
            line[x] = qRgba(std::min(channel(p[1]), a), std::min(channel(p[2]), a),
                            std::min(channel(p[3]), a), a);
        }
    }
    return result.convertToFormat(QImage::Format_ARGB32);
}

float cubicWeight(float t) {
    // Catmull-Rom (a = -0.5).
    t = std::fabs(t);
    if (t < 1.0f) {
        return 1.5f * t * t * t - 2.5f * t * t + 1.0f;
    }
    if (t < 2.0f) {
        return -0.5f * t * t * t + 2.5f * t * t - 4.0f * t + 2.0f;
    }
    return 0.0f;
}

} // namespace

QImage gaussianBlur(const QImage& image, int radius) {
    if (radius <= 0 || image.isNull()) {
        return image.convertToFormat(QImage::Format_ARGB32);
    }
    const int width = image.width();
    const int height = image.height();
    // Example with radius 3: σ = 2, seven taps with raw weights exp(-i²/8) of 1, 0.8825, 0.6065
    // and 0.3247 for |i| = 0…3, summing to 4.6274, so the centre tap becomes about 0.216 after
    // normalising.
    const float sigma = 2.0f * radius / 3.0f;
    std::vector<float> kernel(2 * radius + 1);
    float sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        kernel[i + radius] = std::exp(-float(i * i) / (2 * sigma * sigma));
        sum += kernel[i + radius];
    }
    // Normalising to a sum of 1 keeps a flat area at its original value.
    for (float& k : kernel) {
        k /= sum;
    }
    std::vector<Pixel> pixels = toPixels(image);
    std::vector<Pixel> pass(pixels.size());
    const auto at = [width](int x, int y) {
        return static_cast<std::size_t>(y) * width + x;
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Pixel acc{};
            for (int i = -radius; i <= radius; ++i) {
                const Pixel& p = pixels[at(std::clamp(x + i, 0, width - 1), y)];
                for (int c = 0; c < 4; ++c) {
                    acc[c] += p[c] * kernel[i + radius];
                }
            }
            pass[at(x, y)] = acc;
        }
    }
    // The vertical pass reads the horizontal result and overwrites the original buffer, which is
    // no longer needed.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Pixel acc{};
            for (int i = -radius; i <= radius; ++i) {
                const Pixel& p = pass[at(x, std::clamp(y + i, 0, height - 1))];
                for (int c = 0; c < 4; ++c) {
                    acc[c] += p[c] * kernel[i + radius];
                }
            }
            pixels[at(x, y)] = acc;
        }
    }
    return fromPixels(pixels, width, height);
}

QImage resizeBicubic(const QImage& image, int width, int height) {
    if (image.isNull() || width <= 0 || height <= 0) {
        return {};
    }
    const int sw = image.width();
    const int sh = image.height();
    const std::vector<Pixel> source = toPixels(image);
    std::vector<Pixel> out(static_cast<std::size_t>(width) * height);
    const float sx = float(sw) / width;
    const float sy = float(sh) / height;
    for (int y = 0; y < height; ++y) {
        // Maps the destination pixel centre to source coordinates. Halving 4 pixels to 2: sx = 2,
        // so x = 0 gives fx = 0.5 and x0 = 0. Taps at −1…2 then get weights −0.0625, 0.5625,
        // 0.5625, −0.0625, summing to 1.
        const float fy = (y + 0.5f) * sy - 0.5f;
        const int y0 = static_cast<int>(std::floor(fy));
        for (int x = 0; x < width; ++x) {
            const float fx = (x + 0.5f) * sx - 0.5f;
            const int x0 = static_cast<int>(std::floor(fx));
            Pixel acc{};
            for (int j = -1; j <= 2; ++j) {
                const float wy = cubicWeight(fy - float(y0 + j));
                const int yy = std::clamp(y0 + j, 0, sh - 1);
                for (int i = -1; i <= 2; ++i) {
                    const float w = wy * cubicWeight(fx - float(x0 + i));
                    const Pixel& p =
                        source[static_cast<std::size_t>(yy) * sw + std::clamp(x0 + i, 0, sw - 1)];
                    for (int c = 0; c < 4; ++c) {
                        acc[c] += p[c] * w;
                    }
                }
            }
            out[static_cast<std::size_t>(y) * width + x] = acc;
        }
    }
    return fromPixels(out, width, height);
}

} // namespace wrenlow::app
