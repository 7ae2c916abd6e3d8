/*
 * Draws avatar circles: initials on a gradient disc, or a picture fitted into the circle and
 * clipped to it. Pictures are decoded and scaled to the device-pixel size, then kept in one
 * process-wide cache keyed by the bytes' buffer address, size and side, so repeated paints skip
 * decoding. avatarPerson assembles the initials, colour and candidate URLs. avatarPictureSettled
 * asks the shared artwork cache whether every needed lookup has answered.
 */
#include "app/ui/widgets/avatar_drawing.h"

#include "app/services/avatar/avatar_artwork_cache.h"
#include "app/services/avatar/avatar_identity.h"
#include "app/services/avatar/avatar_sources.h"
#include "app/theme/color_math.h"
#include "app/theme/olv.h"
#include "app/ui/widgets/window_context.h"

#include <QCache>
#include <QPaintDevice>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace wrenlow::app {

namespace {

// A decoded picture scaled for one size on screen. The entry holds the bytes it was made from,
// so the address that keys it cannot be reused by other bytes while it lives.
struct ScaledPicture {
    QByteArray bytes;
    QPixmap pixmap;
};

struct PictureKey {
    // The key uses the buffer's address, not its content, so equal bytes held in different buffers
    // get separate entries.
    const char* data;
    qsizetype size;
    int side; // device pixels

    friend bool operator==(const PictureKey&, const PictureKey&) = default;
};

size_t qHash(const PictureKey& key, size_t seed = 0) {
    return qHashMulti(seed, quintptr(key.data), key.size, key.side);
}

QCache<PictureKey, ScaledPicture>& pictureCache() {
    // Cost in device pixels: a few hundred avatars of list size.
    static QCache<PictureKey, ScaledPicture> cache(400 * 64 * 64);
    return cache;
}

const QPixmap* scaledPicture(const QByteArray& bytes, int side) {
    const PictureKey key{bytes.constData(), bytes.size(), side};
    auto& cache = pictureCache();
    if (ScaledPicture* hit = cache.object(key)) {
        return &hit->pixmap;
    }
    QImage image;
    // Undecodable bytes are not cached, so each paint tries the decode again and then draws
    // initials.
    if (!image.loadFromData(bytes) || image.isNull()) {
        return nullptr;
    }
    // Contained: the whole picture inside the square, centred.
    const QImage scaled = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap canvas(side, side);
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        p.drawImage(QPointF((side - scaled.width()) / 2.0, (side - scaled.height()) / 2.0), scaled);
    }
    auto* entry = new ScaledPicture{bytes, canvas};
    // QCache deletes the entry and refuses it when its cost exceeds the whole capacity (a side
    // above 1279), and the caller then falls back to initials.
    if (!cache.insert(key, entry, side * side)) {
        return nullptr;
    }
    // The pixmap belongs to the cache. A later insert may evict it, so it must be drawn before
    // another picture is requested.
    return &cache.object(key)->pixmap;
}

QPainterPath circlePath(const QRectF& circle) {
    QPainterPath path;
    path.addEllipse(circle);
    return path;
}

void paintDisc(QPainter& painter, const QRectF& circle, const QColor& color) {
    QLinearGradient gradient(circle.topLeft(), circle.bottomLeft());
    gradient.setColorAt(0, atPercent(color, 95));
    gradient.setColorAt(1, atPercent(color, 72));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(circle);
}

} // namespace

AvatarPerson avatarPerson(const QString& name, const QString& address,
                          const std::optional<QColor>& color,
                          const std::optional<QString>& artworkUrl) {
    AvatarPerson person;
    person.initials = avatarInitials(name, address);
    // A colour passed in wins. Otherwise Olv::avatarColor picks one from the seed of the name and
    // address.
    person.color = color.value_or(Olv::avatarColor(avatarIdentitySeed(name, address)));
    person.candidates = avatarCandidateUrls(address.trimmed().toLower(), artworkUrl);
    return person;
}

void paintAvatarInitials(QPainter& painter, const QRectF& circle, const AvatarPerson& person) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintDisc(painter, circle, person.color);
    // A 32-pixel circle gets a font of 12.16 pixels.
    QFont font = fontOfSize(circle.height() * 0.38, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    const QFontMetricsF metrics(font);
    // The spacing after the last letter is not part of the visible text.
    const qreal width = metrics.horizontalAdvance(person.initials) - 0.5;
    // Half the cap height below the centre places the capitals' middle on the circle's centre.
    const QPointF baseline(circle.center().x() - width / 2,
                           circle.center().y() + metrics.capHeight() / 2);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(baseline, person.initials);
    painter.restore();
}

void paintAvatarPicture(QPainter& painter, const QRectF& circle, const AvatarPerson& person,
                        const QByteArray& picture) {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The side is counted in device pixels. A 32-pixel circle gives 64 at a ratio of 2 and 40 at
    // 1.25. The max keeps the side at 1 or more for empty circles.
    const int side = std::max(1, int(std::ceil(circle.width() * ratio)));
    const QPixmap* pixmap = scaledPicture(picture, side);
    if (!pixmap) {
        paintAvatarInitials(painter, circle, person);
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The disc goes down first, so the transparent margins of a contained picture show the
    // person's colour.
    paintDisc(painter, circle, person.color);
    painter.setClipPath(circlePath(circle), Qt::IntersectClip);
    painter.drawPixmap(circle, *pixmap, QRectF(pixmap->rect()));
    painter.restore();
}

bool avatarPictureSettled(const QStringList& candidates) {
    const AvatarArtworkCache& cache = AvatarArtworkCache::shared();
    // Candidates are checked in order. An unanswered one before any hit means not settled. The
    // first one holding a picture settles the answer. An empty list, or one where every candidate
    // answered without a picture, counts as settled.
    for (const QString& url : candidates) {
        if (!cache.isResolved(url)) {
            return false;
        }
        if (cache.peek(url)) {
            return true;
        }
    }
    return true;
}

} // namespace wrenlow::app
