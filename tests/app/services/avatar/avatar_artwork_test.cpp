/*
 * Tests the picture functions on fixture images and on images painted here: softening of logos on
 * a white or transparent canvas, rejection of blank, broken or too-thin pictures, the size
 * pictures are scaled to, the meaningful-artwork test and the square crop of profile pictures.
 * Results are decoded from the returned bytes and chosen pixels are compared with expected
 * colours, each channel within a tolerance.
 */
#include "app/services/avatar/avatar_artwork.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <gtest/gtest.h>

namespace wrenlow::app {
namespace {

QByteArray fixture(const char* name) {
    QFile file(QStringLiteral(WRENLOW_SOURCE_DIR "/tests/fixtures/images/") +
               QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Encodes an image to PNG in memory so the functions get bytes as they would from a file.
QByteArray png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Converts to ARGB32 so pixel() returns a QRgb with alpha; a missing result gives a null image,
// whose size then fails the checks.
QImage decode(const std::optional<QByteArray>& bytes) {
    return bytes ? QImage::fromData(*bytes).convertToFormat(QImage::Format_ARGB32) : QImage();
}

// The tolerance covers red, green and blue only; alpha must match exactly.
void expectColour(QRgb actual, QRgb expected, int tolerance) {
    EXPECT_LE(std::abs(qRed(actual) - qRed(expected)), tolerance) << std::hex << actual;
    EXPECT_LE(std::abs(qGreen(actual) - qGreen(expected)), tolerance) << std::hex << actual;
    EXPECT_LE(std::abs(qBlue(actual) - qBlue(expected)), tolerance) << std::hex << actual;
    EXPECT_EQ(qAlpha(actual), qAlpha(expected)) << std::hex << actual;
}

TEST(AvatarArtworkTest, LogoOnWhiteGetsATintedBackdrop) {
    const QImage result = decode(softenAvatarArtwork(fixture("logo_on_white.png")));
    ASSERT_EQ(result.size(), QSize(128, 128)); // 200 × 200 scaled down
    // The canvas becomes 0.62·blurred + 0.18·tint + 51, both near the disc's red
    // (217, 48, 37; tint 221, 51, 34): about (228, 92, 78).
    for (const QPoint corner : {QPoint(0, 0), QPoint(127, 0), QPoint(0, 127), QPoint(127, 127)}) {
        // The trace encodes the corner as x·1000 + y, so (127, 0) shows as 127000 and (0, 127) as
        // 127.
        SCOPED_TRACE(corner.x() * 1000 + corner.y());
        expectColour(result.pixel(corner), qRgba(228, 92, 78, 255), 6);
    }
    // The logo itself keeps its colours.
    expectColour(result.pixel(64, 40), qRgba(217, 48, 37, 255), 3);
    expectColour(result.pixel(64, 64), qRgba(40, 40, 40, 255), 3);
}

TEST(AvatarArtworkTest, LogoOnTransparentCanvasBecomesOpaque) {
    const QImage result = decode(softenAvatarArtwork(fixture("logo_on_transparent.png")));
    ASSERT_EQ(result.size(), QSize(96, 96));
    // Blurred logo (30, 142, 62) and the tint (17, 136, 51).
    expectColour(result.pixel(0, 0), qRgba(73, 164, 99, 255), 2);
    // Zero tolerance: the centre of the logo must come out with exactly its own colour.
    expectColour(result.pixel(48, 48), qRgba(30, 142, 62, 255), 0);
}

TEST(AvatarArtworkTest, PhotoBlankAndBrokenPictures) {
    const QByteArray photo = fixture("photo.png");
    EXPECT_EQ(softenAvatarArtwork(photo), photo); // no canvas: returned as it came
    EXPECT_EQ(softenAvatarArtwork(fixture("blank_white.png")), std::nullopt);
    EXPECT_EQ(softenAvatarArtwork(QByteArray("not a picture")), std::nullopt);
    EXPECT_EQ(softenAvatarArtwork(QByteArray()), std::nullopt);
    // A solid red fill would count as meaningful artwork, yet at 1 × 40 it still gives no picture.
    QImage tiny(1, 40, QImage::Format_RGB32);
    tiny.fill(Qt::red);
    EXPECT_EQ(softenAvatarArtwork(png(tiny)), std::nullopt);
}

TEST(AvatarArtworkTest, WidePictureIsProcessedAt128By64) {
    QImage wide(1024, 512, QImage::Format_RGB32);
    wide.fill(Qt::white);
    QPainter painter(&wide);
    painter.fillRect(300, 100, 400, 300, QColor(20, 60, 200));
    painter.end();
    const QImage result = decode(softenAvatarArtwork(png(wide)));
    // A 2:1 picture keeps its shape: 1024 × 512 comes out at 128 × 64.
    EXPECT_EQ(result.size(), QSize(128, 64));
}

TEST(AvatarArtworkTest, MeaningfulArtwork) {
    struct Case {
        const char* name;
        QRgb fill;
        int opaquePercent; // of the pixels, the rest transparent
        bool meaningful;
    };
    const Case cases[] = {
        {"transparent", qRgba(0, 0, 0, 0), 0, false},
        {"white", qRgba(255, 255, 255, 255), 100, false},
        {"near-white grey", qRgba(230, 230, 230, 255), 100, false},
        {"pale blue-less", qRgba(240, 240, 220, 255), 100, true},
        {"pale red-less", qRgba(225, 250, 250, 255), 100, true},
        {"white on half the canvas", qRgba(255, 255, 255, 255), 50, true},
        {"a speck", qRgba(200, 0, 0, 255), 0, false}, // under 1 % opaque
        {"dark", qRgba(10, 10, 10, 255), 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(100, 100, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // The top opaquePercent rows of a 100 × 100 image are filled, so 50 rows make 50 % of the
        // pixels; the speck fills no rows and then one pixel, 1 in 10 000.
        const int rows = c.opaquePercent;
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < 100; ++x) {
                image.setPixel(x, y, c.fill);
            }
        }
        if (QLatin1String(c.name) == QLatin1String("a speck")) {
            image.setPixel(5, 5, c.fill);
        }
        // The near-white grey at 230 in every channel counts as blank, while 225, 250, 250 is
        // meaningful though its lowest channel is under 230, so darkness alone does not decide
        // these cases.
        EXPECT_EQ(hasMeaningfulArtwork(image), c.meaningful);
    }
}

TEST(AvatarArtworkTest, ProfileArtworkIsTheCentredSquare) {
    // Blue bands left and right of a 200-pixel green square.
    QImage source(300, 200, QImage::Format_RGB32);
    source.fill(QColor(0, 0, 255));
    QPainter painter(&source);
    painter.fillRect(50, 0, 200, 200, QColor(0, 160, 0));
    painter.end();
    // A 200-wide square centred in 300 × 200 starts at x = (300 − 200) / 2 = 50, exactly the green
    // block, so green corners show that no blue band entered the crop.
    const QImage result = decode(normalizeProfileArtwork(png(source)));
    ASSERT_EQ(result.size(), QSize(256, 256));
    for (const QPoint p : {QPoint(0, 0), QPoint(255, 0), QPoint(128, 128), QPoint(255, 255)}) {
        expectColour(result.pixel(p), qRgba(0, 160, 0, 255), 1);
    }
    // A large photo is averaged down first and still comes out at 256 × 256.
    QImage large(3000, 2000, QImage::Format_RGB32);
    large.fill(QColor(90, 90, 90));
    EXPECT_EQ(decode(normalizeProfileArtwork(png(large))).size(), QSize(256, 256));

    EXPECT_EQ(normalizeProfileArtwork(QByteArray("garbage")), std::nullopt);
    QImage line(1, 1, QImage::Format_RGB32);
    line.fill(Qt::red);
    // A 1 × 1 picture gives no result.
    EXPECT_EQ(normalizeProfileArtwork(png(line)), std::nullopt);
}

} // namespace
} // namespace wrenlow::app
