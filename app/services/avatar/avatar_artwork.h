#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>

namespace wrenlow::app {

// Pure image functions for avatars; callers run them on the background worker.

// Makes a downloaded picture sit well inside a circle: a logo on a white or transparent
// canvas gets that canvas replaced by a blurred, tinted backdrop made from the logo itself.
// At most 128 pixels on the longer side. None for undecodable, tiny or blank pictures (the
// initials are shown instead); pictures without such a canvas come back unchanged.
std::optional<QByteArray> softenAvatarArtwork(const QByteArray& bytes);

// An account portrait: the centred square, 256 × 256, as PNG. None when undecodable or tiny.
std::optional<QByteArray> normalizeProfileArtwork(const QByteArray& bytes);

// Whether a picture shows anything: enough opaque pixels, and not uniformly near-white.
bool hasMeaningfulArtwork(const QImage& image);

// A pixel of a logo's canvas: transparent, or opaque near-white grey.
bool isCanvasPixel(QRgb pixel);

// PNG bytes at a zlib compression level 0..9.
QByteArray encodePng(const QImage& image, int compressionLevel);

} // namespace wrenlow::app
