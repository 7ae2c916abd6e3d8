/*
 * Paints rounded surfaces, their drop shadows, hairlines, focus rings and blurred backdrops with
 * QPainter. A blurred shadow is rendered once per radius, sigma, colour and device pixel ratio
 * into a small nine-slice pixmap, kept in a process-wide hash, and then stretched around each
 * rectangle. Spread-only shadows are drawn directly as a ring. paintSurface composes shadows, fill
 * and hairline in that order, and the painting helpers save and restore the painter around their
 * changes.
 */
#include "app/ui/widgets/surface_painting.h"

#include "app/ui/widgets/box_blur.h"

#include <QHash>
#include <QPaintDevice>
#include <QPixmap>
#include <QWidget>
#include <cmath>

namespace wrenlow::app {

namespace {

// Geometry is quantised to quarter pixels, so nearly equal values share one image; for example,
// radius 8.1 and radius 8.12 both become 32.
struct ShadowKey {
    int radius; // corner radius incl. spread, in 1/4 px
    int sigma;  // in 1/4 px
    QRgb color;
    int ratio; // device pixel ratio in 1/4

    friend bool operator==(const ShadowKey&, const ShadowKey&) = default;
};

size_t qHash(const ShadowKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.radius, key.sigma, key.color, key.ratio);
}

// A nine-slice shadow: the blurred image of a rounded square whose middle row and column are
// one device pixel, with `corner` device pixels on each side of them.
struct NineSlice {
    QPixmap pixmap;
    int corner = 0; // device pixels
};

constexpr int kMaxCachedShadows = 96;

QHash<ShadowKey, NineSlice>& shadowCache() {
    static QHash<ShadowKey, NineSlice> cache;
    return cache;
}

const NineSlice& nineSlice(qreal radius, qreal sigma, const QColor& color, qreal ratio) {
    const ShadowKey key{int(std::lround(radius * 4)), int(std::lround(sigma * 4)), color.rgba(),
                        int(std::lround(ratio * 4))};
    auto& cache = shadowCache();
    auto it = cache.find(key);
    if (it != cache.end()) {
        return *it;
    }
    // A full cache is cleared as a whole rather than evicting single entries, so references
    // returned by earlier calls do not survive this point.
    if (cache.size() >= kMaxCachedShadows) {
        cache.clear();
    }
    // Example: sigma 4, radius 8, ratio 2 give deviceSigma 8, margin 24, round 16, corner 40, and
    // an 81 × 81 px image holding a 33 px shape at offset 24.
    const qreal deviceSigma = sigma * ratio;
    // Three sigma of transparent margin lets the blur fade out fully inside the image.
    const int margin = int(std::ceil(deviceSigma * 3));
    const int round = int(std::ceil(radius * ratio));
    const int corner = margin + round;
    const int side = 2 * corner + 1;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // The shape is 2·round + 1 px wide, so its middle row and column form the one-pixel strip
        // that the nine-slice stretches.
        const QRectF shape(margin, margin, 2 * round + 1, 2 * round + 1);
        p.drawRoundedRect(shape, radius * ratio, radius * ratio);
    }
    image = blurImage(image, deviceSigma);
    NineSlice slice{QPixmap::fromImage(image), corner};
    return *cache.insert(key, slice);
}

// Maps the pixmap's three source bands (corner, 1 px, corner) onto the three bands of outer,
// stretching the middle one. Rows reuse sx and sws because the image is square.
void paintNineSlice(QPainter& painter, const NineSlice& slice, const QRectF& outer, qreal ratio) {
    const qreal c = slice.corner / ratio; // logical corner size
    const int cs = slice.corner;
    const qreal midW = std::max<qreal>(0, outer.width() - 2 * c);
    const qreal midH = std::max<qreal>(0, outer.height() - 2 * c);
    const qreal xs[] = {outer.left(), outer.left() + c, outer.left() + c + midW};
    const qreal ys[] = {outer.top(), outer.top() + c, outer.top() + c + midH};
    const qreal ws[] = {c, midW, c};
    const qreal hs[] = {c, midH, c};
    const int sx[] = {0, cs, cs + 1};
    const int sws[] = {cs, 1, cs};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            // An outer rectangle no larger than two corners leaves the middle bands at zero size,
            // and they are skipped.
            if (ws[col] <= 0 || hs[row] <= 0) {
                continue;
            }
            painter.drawPixmap(QRectF(xs[col], ys[row], ws[col], hs[row]), slice.pixmap,
                               QRectF(sx[col], sx[row], sws[col], sws[row]));
        }
    }
}

} // namespace

qreal shadowSigma(qreal blurRadius) {
    // 0.57735 is 1/√3, so blur radius 12 gives sigma 7.43; a zero or negative blur gives 0, which
    // paintShadows draws as a hard ring.
    return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0;
}

QMarginsF shadowExtent(const ShadowList& shadows) {
    QMarginsF extent;
    for (const Shadow& s : shadows) {
        // The reach is three sigma rounded up, plus the spread, and the offset shifts it between
        // opposite sides. Example: blur 12 (23 px), spread 0, offset y 4 give top 19, bottom 27,
        // left and right 23.
        const qreal reach = std::ceil(shadowSigma(s.blurRadius) * 3) + s.spreadRadius;
        extent.setLeft(std::max(extent.left(), reach - s.offset.x()));
        extent.setRight(std::max(extent.right(), reach + s.offset.x()));
        extent.setTop(std::max(extent.top(), reach - s.offset.y()));
        extent.setBottom(std::max(extent.bottom(), reach + s.offset.y()));
    }
    return extent;
}

QPainterPath roundedRectPath(const QRectF& rect, qreal radius) {
    QPainterPath path;
    // The radius is clamped to half the shorter side and to at least 0, so addRoundedRect never
    // gets an oversized or negative radius.
    const qreal r = std::min({radius, rect.width() / 2, rect.height() / 2});
    path.addRoundedRect(rect, std::max<qreal>(0, r), std::max<qreal>(0, r));
    return path;
}

void paintShadows(QPainter& painter, const QRectF& rect, qreal radius, const ShadowList& shadows) {
    // Without a paint device the ratio falls back to 1.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    for (const Shadow& s : shadows) {
        if (s.color.alpha() == 0) {
            continue;
        }
        // Shifts by the offset first, then grows by the spread on every side.
        const QRectF shape = rect.translated(s.offset).adjusted(-s.spreadRadius, -s.spreadRadius,
                                                                s.spreadRadius, s.spreadRadius);
        const qreal r = std::max<qreal>(
            0, std::min({radius + s.spreadRadius, shape.width() / 2, shape.height() / 2}));
        const qreal sigma = shadowSigma(s.blurRadius);
        if (sigma <= 0) {
            // A hard outline (spread only): paint the ring outside the shape.
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(s.color);
            QPainterPath ring = roundedRectPath(shape, r);
            // Subtracting the unshifted rectangle leaves only the part outside the surface, even
            // when the shadow is offset.
            ring = ring.subtracted(roundedRectPath(rect, radius));
            painter.drawPath(ring);
            painter.restore();
            continue;
        }
        const NineSlice& slice = nineSlice(r, sigma, s.color, ratio);
        // Repeats nineSlice's rounding in device pixels and converts it back to logical units, so
        // outer lines up with the image's layout.
        const qreal margin = std::ceil(sigma * ratio * 3) / ratio;
        const qreal round = std::ceil(r * ratio) / ratio;
        // The slice's shape is (2·round + 1 px) wide; centre the real shape on it.
        const QRectF outer = shape.adjusted(-margin - (round - r), -margin - (round - r),
                                            margin + (round - r), margin + (round - r));
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Only what lies outside the shape shows: surfaces above may be translucent.
        QPainterPath clip;
        clip.addRect(outer.adjusted(-1, -1, 1, 1));
        clip = clip.subtracted(roundedRectPath(rect, radius));
        // IntersectClip keeps any clip the caller had already set.
        painter.setClipPath(clip, Qt::IntersectClip);
        paintNineSlice(painter, slice, outer, ratio);
        painter.restore();
    }
}

void paintHairline(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color,
                   qreal width) {
    if (color.alpha() == 0 || width <= 0) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, width));
    // The stroke runs along a path inset by half the width, so the whole line falls inside rect;
    // the radius shrinks by the same amount.
    const qreal inset = width / 2;
    painter.drawPath(roundedRectPath(rect.adjusted(inset, inset, -inset, -inset),
                                     std::max<qreal>(0, radius - inset)));
    painter.restore();
}

void paintSurface(QPainter& painter, const QRectF& rect, qreal radius, const QBrush& fill,
                  const ShadowList& shadows, std::optional<QColor> hairline) {
    paintShadows(painter, rect, radius, shadows);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(roundedRectPath(rect, radius));
    painter.restore();
    if (hairline) {
        paintHairline(painter, rect, radius, *hairline);
    }
}

QLinearGradient verticalGradient(const QRectF& rect, const QColor& top, const QColor& bottom) {
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    return gradient;
}

bool isKeyboardFocusReason(Qt::FocusReason reason) {
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
           reason == Qt::ShortcutFocusReason;
}

void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius, const QColor& accent) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    QColor ring = accent;
    ring.setAlphaF(0.85f);
    painter.setPen(QPen(ring, 2));
    // The 2 px pen on a path inset by 1 px puts the ring's outer edge on rect.
    painter.drawPath(roundedRectPath(rect.adjusted(1, 1, -1, -1), std::max<qreal>(0, radius - 1)));
    painter.restore();
}

QImage blurredBackdrop(QWidget* source, const QRect& area, qreal sigma) {
    if (!source || area.isEmpty()) {
        return {};
    }
    // Blur a quarter-size copy: a wide blur hides the lost detail and costs a sixteenth.
    const int pad = int(std::ceil(sigma * 2));
    const QRect grabbed = area.adjusted(-pad, -pad, pad, pad).intersected(source->rect());
    if (grabbed.isEmpty()) {
        return {};
    }
    QImage image = source->grab(grabbed).toImage();
    // The ratio is reset to 1 so that width and height read as raw pixels in the arithmetic below.
    image.setDevicePixelRatio(1);
    // Shrink factor: sigma 6 gives 2, sigma 30 gives 4 (the cap), and sigma below 3 gives 1 (no
    // shrinking); the blur sigma is divided by the same factor.
    const qreal factor = std::clamp(sigma / 3, 1.0, 4.0);
    const QSize small(std::max(1, int(image.width() / factor)),
                      std::max(1, int(image.height() / factor)));
    image = image.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Blurring a padded copy keeps the edges from fading to transparent.
    image = blurImage(image, sigma / factor);
    // Scale from the grabbed rectangle to the shrunken image, used to locate area inside it; the
    // crop keeps at least 1 px per side.
    const qreal scaleX = qreal(image.width()) / grabbed.width();
    const qreal scaleY = qreal(image.height()) / grabbed.height();
    const QRect inner(
        int((area.left() - grabbed.left()) * scaleX), int((area.top() - grabbed.top()) * scaleY),
        std::max(1, int(area.width() * scaleX)), std::max(1, int(area.height() * scaleY)));
    // The crop is scaled back up to area's size.
    return image.copy(inner).scaled(area.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

int cachedShadowCount() {
    return int(shadowCache().size());
}

} // namespace wrenlow::app
