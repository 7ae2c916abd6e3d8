/*
 * Decodes avatar pictures and rewrites them as PNG. softenAvatarArtwork shrinks a logo to at most
 * 128 pixels and rejects blank ones through hasMeaningfulArtwork. It flood-fills the white or
 * transparent canvas around the logo with isCanvasPixel and repaints that canvas from a blurred,
 * tinted copy of the logo's bounding box. normalizeProfileArtwork crops a centred square and
 * resamples it to 256 pixels. Both decode through decodeFirstFrame, which checks the header size
 * before pixels are allocated, and both write through encodePng.
 */
#include "app/services/avatar/avatar_artwork.h"

#include "app/services/avatar/gaussian_blur.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <cmath>
#include <vector>

namespace wrenlow::app {

namespace {

constexpr int kArtworkSide = 128;
constexpr int kPortraitSide = 256;

QImage decodeFirstFrame(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Refuse decompression bombs before allocating: a picture this large is no avatar.
    const QSize size = reader.size();
    // 8192 × 8192 is exactly the limit and still decodes; one more row is refused.
    if (size.isValid() && qint64(size.width()) * size.height() > 64LL * 1024 * 1024) {
        return {};
    }
    return reader.read();
}

int spread(QRgb p) {
    const int hi = std::max({qRed(p), qGreen(p), qBlue(p)});
    const int lo = std::min({qRed(p), qGreen(p), qBlue(p)});
    return hi - lo;
}

} // namespace

bool isCanvasPixel(QRgb p) {
    if (qAlpha(p) < 40) {
        return true;
    }
    // Weighted luma on a 0..1000 scale. Opaque (240, 240, 240) has luma 240 and spread 0, so it is
    // canvas; pale yellow (250, 250, 200) has spread 50, so it is not.
    const int luma = (299 * qRed(p) + 587 * qGreen(p) + 114 * qBlue(p)) / 1000;
    return qAlpha(p) > 230 && luma > 226 && spread(p) < 30;
}

bool hasMeaningfulArtwork(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const qint64 total = qint64(image.width()) * image.height();
    if (total == 0) {
        return false;
    }
    qint64 opaque = 0;
    int minR = 255, minG = 255, minB = 255, maxR = 0, maxG = 0, maxB = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            if (qAlpha(p) < 64) {
                continue;
            }
            ++opaque;
            minR = std::min(minR, qRed(p));
            minG = std::min(minG, qGreen(p));
            minB = std::min(minB, qBlue(p));
            maxR = std::max(maxR, qRed(p));
            maxG = std::max(maxG, qGreen(p));
            maxB = std::max(maxB, qBlue(p));
        }
    }
    // Under 1% of pixels with alpha of at least 64 means the picture is effectively empty.
    if (opaque * 100 < total) {
        return false;
    }
    // Any sign of content counts: partial transparency, a channel range over 17, or a red or green
    // minimum below 226. A fully opaque picture in near-white greys falls through to the check on
    // blue.
    if (opaque * 100 < total * 94 || maxR - minR > 17 || maxG - minG > 17 || maxB - minB > 17 ||
        minR < 226 || minG < 226) {
        return true;
    }
    return minB < 226;
}

QByteArray encodePng(const QImage& image, int compressionLevel) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // Qt's PNG writer takes the zlib level through its quality: level = (100 - q) * 9 / 91.
    writer.setQuality(100 - (compressionLevel * 91 + 8) / 9);
    writer.write(image);
    return bytes;
}

std::optional<QByteArray> softenAvatarArtwork(const QByteArray& bytes) {
    QImage decoded = decodeFirstFrame(bytes);
    if (decoded.isNull() || decoded.width() <= 1 || decoded.height() <= 1) {
        return std::nullopt;
    }
    decoded = decoded.convertToFormat(QImage::Format_ARGB32);
    const int longer = std::max(decoded.width(), decoded.height());
    QImage image = decoded;
    if (longer > kArtworkSide) {
        const auto side = [longer](int length) {
            // Keeps the aspect ratio while fitting the longer side to 128, so 300 × 150 becomes
            // 128 × 64. The clamp keeps a very thin picture at least 2 pixels across.
            return std::clamp(int(std::lround(double(length) * kArtworkSide / longer)), 2,
                              kArtworkSide);
        };
        image = decoded
                    .scaled(side(decoded.width()), side(decoded.height()), Qt::IgnoreAspectRatio,
                            Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_ARGB32);
    }
    if (!hasMeaningfulArtwork(image)) {
        return std::nullopt;
    }
    const int w = image.width();
    const int h = image.height();
    const auto pixel = [&image](int x, int y) {
        return reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
    };

    // The canvas: everything canvas-like reachable from a corner through 4-neighbours.
    std::vector<char> canvas(std::size_t(w) * h, 0);
    std::vector<std::pair<int, int>> stack;
    qint64 canvasCount = 0;
    // Filling starts at all four corners, so canvas that touches only one corner is still found;
    // white areas enclosed by the logo are not reached.
    for (const auto& [cx, cy] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}}) {
        stack.emplace_back(cx, cy);
        while (!stack.empty()) {
            const auto [x, y] = stack.back();
            stack.pop_back();
            if (x < 0 || y < 0 || x >= w || y >= h) {
                continue;
            }
            char& mark = canvas[std::size_t(y) * w + x];
            if (mark || !isCanvasPixel(pixel(x, y))) {
                continue;
            }
            mark = 1;
            ++canvasCount;
            stack.insert(stack.end(), {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}});
        }
    }
    // Less than 4% canvas means the logo already fills its frame, and the original bytes come back
    // without resizing.
    if (canvasCount * 100 < qint64(w) * h * 4) {
        return bytes;
    }

    // The logo's bounding box and its most frequent vivid colour (4 bits per channel).
    int left = w, top = h, right = -1, bottom = -1;
    std::vector<int> counts(4096, 0);
    std::vector<int> firstSeen(4096, -1);
    int order = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const QRgb p = pixel(x, y);
            if (canvas[std::size_t(y) * w + x] || qAlpha(p) < 64) {
                continue;
            }
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            const int hi = std::max({qRed(p), qGreen(p), qBlue(p)});
            const int lo = std::min({qRed(p), qGreen(p), qBlue(p)});
            // Only clearly coloured pixels vote; greys, near-black and near-white are left out.
            // Keeping the top four bits of each channel gives 4096 buckets.
            if (hi - lo > 23 && hi > 41 && lo < 233) {
                const int key = ((qRed(p) >> 4) << 8) | ((qGreen(p) >> 4) << 4) | (qBlue(p) >> 4);
                if (counts[key]++ == 0) {
                    firstSeen[key] = order++;
                }
            }
        }
    }
    if (right < 0) {
        return bytes;
    }
    int tintKey = 0xEEE;
    int best = 0;
    for (int key = 0; key < 4096; ++key) {
        // Ties go to the colour seen first in row order. With no vivid pixel, tintKey stays 0xEEE,
        // and multiplying each nibble by 17 makes it the grey 238, 238, 238.
        if (counts[key] > best ||
            (counts[key] == best && best > 0 && firstSeen[key] < firstSeen[tintKey])) {
            best = counts[key];
            tintKey = key;
        }
    }
    const int tintR = ((tintKey >> 8) & 0xF) * 17;
    const int tintG = ((tintKey >> 4) & 0xF) * 17;
    const int tintB = (tintKey & 0xF) * 17;

    QImage crop = image.copy(left, top, right - left + 1, bottom - top + 1);
    for (int y = 0; y < crop.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(crop.scanLine(y));
        for (int x = 0; x < crop.width(); ++x) {
            // Canvas-like pixels inside the logo's box, enclosed ones included, are painted in the
            // tint so the blur pulls no white or transparency into the backdrop.
            if (isCanvasPixel(line[x])) {
                line[x] = qRgba(tintR, tintG, tintB, 255);
            }
        }
    }
    // The cropped logo is stretched over the whole picture and blurred with min(w, h) / 10 as the
    // second argument, which is 12 for a 128-pixel side.
    const QImage backdrop = gaussianBlur(
        crop.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), std::min(w, h) / 10);

    QImage result = image.copy();
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        const auto* blurred = reinterpret_cast<const QRgb*>(backdrop.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            if (!canvas[std::size_t(y) * w + x]) {
                continue;
            }
            const auto mix = [](int b, int t) {
                // Lightens toward white: a black blur with a black tint gives 51, and 255 for both
                // gives 158.1 + 45.9 + 51 = 255 exactly.
                return std::min(255, int(std::lround(0.62 * b + 0.18 * t + 51)));
            };
            line[x] = qRgba(mix(qRed(blurred[x]), tintR), mix(qGreen(blurred[x]), tintG),
                            mix(qBlue(blurred[x]), tintB), 255);
        }
    }
    return encodePng(result, 4);
}

std::optional<QByteArray> normalizeProfileArtwork(const QByteArray& bytes) {
    const QImage decoded = decodeFirstFrame(bytes);
    if (decoded.isNull() || decoded.width() <= 1 || decoded.height() <= 1) {
        return std::nullopt;
    }
    const int side = std::min(decoded.width(), decoded.height());
    // The offsets centre the square: 400 × 300 keeps columns 50 to 349.
    QImage square =
        decoded.copy((decoded.width() - side) / 2, (decoded.height() - side) / 2, side, side);
    // Bicubic sampling of a huge photo would alias; average it down to twice the target
    // first, which also keeps the working copy small.
    if (side > 2 * kPortraitSide) {
        square = square.scaled(2 * kPortraitSide, 2 * kPortraitSide, Qt::IgnoreAspectRatio,
                               Qt::SmoothTransformation);
    }
    return encodePng(resizeBicubic(square, kPortraitSide, kPortraitSide), 5);
}

} // namespace wrenlow::app
