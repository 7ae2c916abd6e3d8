/*
 * Paints each icon kind onto a transparent image and checks that it covers some pixels but not too
 * many, stays inside its square, and differs from every other kind. It also checks that
 * pathFromSvgData reads SVG path commands into the right end point and bounds, and that it stops
 * at malformed data while keeping what it read before. paintedPixels is the shared helper: it
 * centres the icon square on a larger canvas and reports the count and bounding box of the pixels
 * it paints.
 */
#include "app/ui/widgets/icon_shapes.h"
#include "app/ui/widgets/icons.h"
#include "app/ui/widgets/svg_path.h"
#include "widget_test_support.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace wrenlow::app;

namespace {

struct Coverage {
    int painted = 0;
    QRect bounds;
};

// The canvas is larger than the icon so that any spill shows up. For side 15 and canvas 35 the
// offset is 10, so the icon square covers pixels 10 to 24. Pixels count as painted only above
// alpha 24, so faint antialiasing is ignored.
Coverage paintedPixels(IconKind kind, int side, int canvas) {
    QImage image(canvas, canvas, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter lives in its own scope so that it ends, and painting is finished, before the
        // pixels are read.
        QPainter painter(&image);
        const int offset = (canvas - side) / 2;
        paintIcon(painter, kind, QRectF(offset, offset, side, side), Qt::black);
    }
    Coverage c;
    for (int y = 0; y < canvas; ++y) {
        for (int x = 0; x < canvas; ++x) {
            if (qAlpha(image.pixel(x, y)) > 24) {
                ++c.painted;
                // The bounds start as a null rect, so the first union gives that pixel's own rect.
                c.bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return c;
}

} // namespace

TEST(Icons, EveryKindDrawsInsideItsSquare) {
    // This loop relies on the kinds from inbox to star being consecutive values.
    for (int k = int(IconKind::inbox); k <= int(IconKind::star); ++k) {
        const auto kind = IconKind(k);
        for (const int side : {15, 17, 30}) {
            // A canvas of side + 20 leaves a 10 px margin on each side of the icon square.
            const Coverage c = paintedPixels(kind, side, side + 20);
            // Something recognisable, not a dot and not a filled square.
            EXPECT_GT(c.painted, side) << "kind " << k << " at " << side;
            // The cap is 60% of the square's area. For side 17 that means fewer than 173.4 painted
            // pixels.
            EXPECT_LT(c.painted, side * side * 0.6) << "kind " << k << " at " << side;
            // Nothing spills out of the icon's square (10 px margin on the canvas).
            EXPECT_TRUE(QRect(9, 9, side + 2, side + 2).contains(c.bounds))
                << "kind " << k << " at " << side << " spans " << c.bounds.x() << ","
                << c.bounds.y() << " " << c.bounds.width() << "x" << c.bounds.height();
        }
    }
    // The none kind must paint nothing at all.
    EXPECT_EQ(paintedPixels(IconKind::none, 17, 37).painted, 0);
}

TEST(Icons, DistinctKindsLookDistinct) {
    // Kinds that share a shape on purpose.
    const QSet<int> aliases{int(IconKind::flagged)};
    // The key is the raw pixel buffer, so two kinds collide only if they match in every byte.
    QHash<QByteArray, int> seen;
    for (int k = int(IconKind::inbox); k <= int(IconKind::star); ++k) {
        if (aliases.contains(k)) {
            continue;
        }
        QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintIcon(painter, IconKind(k), QRectF(0, 0, 24, 24), Qt::black);
        // The painter must end before constBits is read, so that all drawing is in the buffer.
        painter.end();
        const QByteArray bytes(reinterpret_cast<const char*>(image.constBits()),
                               image.sizeInBytes());
        EXPECT_FALSE(seen.contains(bytes)) << "kind " << k << " looks like " << seen.value(bytes);
        seen.insert(bytes, k);
    }
}

TEST(SvgPath, ReadsCommandsAndArcs) {
    struct Case {
        const char* data;
        QPointF end;
        QRectF bounds;
    };
    const QList<Case> cases{
        {"M3 7H21V17H3Z", QPointF(3, 7), QRectF(3, 7, 18, 10)},
        {"M3 7h18v10h-18z", QPointF(3, 7), QRectF(3, 7, 18, 10)},
        {"M1 1 5 5 9 1", QPointF(9, 1), QRectF(1, 1, 8, 4)}, // pairs after M are lines
        {"M10 2a8 8 0 0 1 0 16", QPointF(10, 18), QRectF(10, 2, 8, 16)},
        {"M10 2A8 8 0 1 0 10 18", QPointF(10, 18), QRectF(2, 2, 8, 16)},
        {"M0 0l.5.5.5-.5", QPointF(1, 0), QRectF(0, 0, 1, 0.5)},  // packed numbers
        {"M2 2a1 1 0 01 2 0", QPointF(4, 2), QRectF(2, 1, 2, 1)}, // packed arc flags
        {"M2 10C2 4 8 4 8 10S14 16 14 10", QPointF(14, 10), QRectF(2, 5.5, 12, 9)},
    };
    for (const Case& c : cases) {
        const QPainterPath path = pathFromSvgData(QString::fromLatin1(c.data));
        const QPointF end = path.currentPosition();
        EXPECT_NEAR(end.x(), c.end.x(), 1e-6) << c.data;
        EXPECT_NEAR(end.y(), c.end.y(), 1e-6) << c.data;
        const QRectF b = path.boundingRect();
        // Curved segments are checked only to 0.05, while end points are held to 1e-6.
        EXPECT_NEAR(b.left(), c.bounds.left(), 0.05) << c.data;
        EXPECT_NEAR(b.top(), c.bounds.top(), 0.05) << c.data;
        EXPECT_NEAR(b.width(), c.bounds.width(), 0.05) << c.data;
        EXPECT_NEAR(b.height(), c.bounds.height(), 0.05) << c.data;
    }
}

TEST(SvgPath, StopsAtMalformedData) {
    const QList<const char*> broken{"M3 7 L x 9",          "M3 7 L 4",   "M3 7 Q1 2",
                                    "M3 7 A1 1 0 2 0 5 5", "M3 7 Z 4 4", "M3 7 K 1 1"};
    for (const char* data : broken) {
        const QPainterPath path = pathFromSvgData(QString::fromLatin1(data));
        // Each string fails after "M3 7", through a bad number, an odd coordinate count, too few
        // arguments, an arc flag of 2, numbers after Z, or an unknown command. The position must
        // stay where the valid move left it.
        EXPECT_EQ(path.currentPosition(), QPointF(3, 7)) << data;
    }
    EXPECT_TRUE(pathFromSvgData(u"").isEmpty());
    // Data that doesn't start with a command gives an empty path.
    EXPECT_TRUE(pathFromSvgData(u"12 4").isEmpty());
}
