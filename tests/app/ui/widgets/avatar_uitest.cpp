/*
 * Checks how SenderAvatar widgets and AvatarPainter draw a person: initials on a seeded or given
 * colour, then a picture once the shared AvatarArtworkCache has loaded it in the background. The
 * fixture empties that cache before and after each test, so every size count starts from zero, and
 * each test writes its pictures into its own temporary directory. render paints a widget onto a
 * transparent image so alpha and colours can be sampled, and waitUntil plus processEvents let the
 * asynchronous loads finish before the checks.
 */
#include "app/services/avatar/avatar_artwork_cache.h"
#include "app/services/avatar/avatar_identity.h"
#include "app/theme/olv.h"
#include "app/ui/widgets/sender_avatar.h"
#include "support/async_test.h"
#include "widget_test_support.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace wrenlow::app;
using wrenlow::test::waitUntil;

namespace {

// A colourful, fully opaque picture: kept as it is by the artwork softening.
QString writePicture(const QTemporaryDir& dir, const QString& name, QColor left, QColor right) {
    // Fills a horizontal gradient with t = x / 63, so column 0 is exactly the left colour and
    // column 63 exactly the right; the file format follows the name's extension.
    QImage image(64, 64, QImage::Format_ARGB32);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const qreal t = x / 63.0;
            image.setPixelColor(x, y,
                                QColor::fromRgbF(left.redF() * (1 - t) + right.redF() * t,
                                                 left.greenF() * (1 - t) + right.greenF() * t,
                                                 left.blueF() * (1 - t) + right.blueF() * t));
        }
    }
    const QString path = dir.filePath(name);
    image.save(path);
    return path;
}

// Starts transparent and skips the window background, so pixels outside the avatar's circle read
// alpha 0.
QImage render(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

class Avatars : public ::testing::Test {
protected:
    void SetUp() override { AvatarArtworkCache::shared().clear(); }
    void TearDown() override { AvatarArtworkCache::shared().clear(); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(Avatars, InitialsOnTheirColour) {
    struct Case {
        const char* name;
        const char* address;
        const char* initials;
    };
    const QList<Case> cases{
        {"Whatever Name", "john.doe@example.demo", "JD"},
        {"Ana Lima", "", "AL"},
        {"", "no-reply@github.demo", "GI"},
        {"Ana Maria de Souza", "", "AS"},
        {"!!!", "", "?"},
    };
    for (const Case& c : cases) {
        SenderAvatar avatar(QString::fromUtf8(c.name), QString::fromUtf8(c.address), 32);
        EXPECT_EQ(avatar.initials(), QString::fromUtf8(c.initials)) << c.name;
        EXPECT_EQ(avatar.color(), Olv::avatarColor(avatarIdentitySeed(
                                      QString::fromUtf8(c.name), QString::fromUtf8(c.address))))
            << c.name;
        EXPECT_EQ(avatar.size(), QSize(32, 32));
    }
    // A colour passed in replaces the seeded one.
    SenderAvatar account(QStringLiteral("Work"), QStringLiteral("me@work.demo"), 42,
                         QColor(0xFF12A150));
    EXPECT_EQ(account.color(), QColor(0xFF12A150));
    EXPECT_EQ(account.accessibleName(), QStringLiteral("Work"));
}

TEST_F(Avatars, DrawsAGradientCircleWithWhiteInitials) {
    const QColor colour(0xFF0B6BCB);
    SenderAvatar avatar(QStringLiteral("Mia Park"), QStringLiteral("mia@park.demo"), 42, colour);
    const QImage image = render(avatar);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "round, not square";
    // Top is more opaque than the bottom (95 % to 72 %).
    const int top = qAlpha(image.pixel(21, 3));
    const int bottom = qAlpha(image.pixel(21, 38));
    // Worked check: a linear fade from 0.95 to 0.72 over the 42 px height gives about 0.95 − 0.23
    // × 3/42 ≈ 0.93 at y = 3 and ≈ 0.74 at y = 38; the tolerance of 8 out of 255 absorbs rounding.
    EXPECT_NEAR(top, 0.93 * 255, 8);
    EXPECT_NEAR(bottom, 0.74 * 255, 8);
    EXPECT_GT(top, bottom);
    // White letters in the middle band.
    int white = 0;
    // Counts near-white pixels in rows 14 to 27 and columns 8 to 33, the band where the letters
    // sit.
    for (int y = 14; y < 28; ++y) {
        for (int x = 8; x < 34; ++x) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            white += c.red() > 240 && c.green() > 240 && c.blue() > 240 ? 1 : 0;
        }
    }
    EXPECT_GT(white, 20);
}

TEST_F(Avatars, DemoAddressesNeverLookForPictures) {
    SenderAvatar avatar(QStringLiteral("Ana"), QStringLiteral("ana@olvane.demo"), 32);
    QImage row(32, 32, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&row);
        AvatarPainter::paint(painter, QRectF(0, 0, 32, 32), QStringLiteral("Ben"),
                             QStringLiteral("ben@olvane.demo"));
    }
    // Gives any queued look-up from the widget or the painter its chance to run before the cache
    // size is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(AvatarArtworkCache::shared().size(), 0);
    EXPECT_FALSE(avatar.showsPicture());
    // Nor do addresses without a dotted domain, nor none at all.
    SenderAvatar local(QStringLiteral("Root"), QStringLiteral("root@localhost"), 32);
    SenderAvatar none(QStringLiteral("Nobody"), std::nullopt, 32);
    EXPECT_EQ(AvatarArtworkCache::shared().size(), 0);
}

TEST_F(Avatars, PictureReplacesTheInitialsWithoutFlicker) {
    const QString path = writePicture(dir, QStringLiteral("portrait.png"), Qt::red, Qt::blue);
    SenderAvatar avatar(QStringLiteral("Ana"), QStringLiteral("ana@example.com"), 42, std::nullopt,
                        path);
    EXPECT_FALSE(avatar.showsPicture()) << "initials while loading";
    // The load is asynchronous even for a local file, so the picture only shows after the event
    // loop has run.
    ASSERT_TRUE(waitUntil([&] { return avatar.showsPicture(); }));
    // Only the portrait was fetched: the first candidate with a picture ends the search.
    EXPECT_EQ(AvatarArtworkCache::shared().size(), 1);
    const QImage image = render(avatar);
    const QColor left = QColor::fromRgba(image.pixel(6, 21));
    const QColor right = QColor::fromRgba(image.pixel(36, 21));
    EXPECT_GT(left.red(), left.blue());
    EXPECT_GT(right.blue(), right.red());

    // Known pictures show at once: a new avatar and a reused one.
    SenderAvatar again(QStringLiteral("Ana"), QStringLiteral("ana@example.com"), 30, std::nullopt,
                       path);
    EXPECT_TRUE(again.showsPicture());
    SenderAvatar reused(QStringLiteral("Ben"), QStringLiteral("ben@other.demo"), 30);
    reused.setPerson(QStringLiteral("Ana"), QStringLiteral("ana@example.com"), std::nullopt, path);
    EXPECT_TRUE(reused.showsPicture());
    // Ben has a .demo address, so no picture is sought; the single-word name gives BE.
    reused.setPerson(QStringLiteral("Ben"), QStringLiteral("ben@other.demo"));
    EXPECT_FALSE(reused.showsPicture());
    EXPECT_EQ(reused.initials(), QStringLiteral("BE"));
}

// Ana's picture still lands in the cache after the switch to Ben; processEvents delivers that
// result, which the avatar must ignore since it no longer shows Ana.
TEST_F(Avatars, AnAnswerForAnEarlierPersonIsDropped) {
    const QString path = writePicture(dir, QStringLiteral("late.png"), Qt::green, Qt::blue);
    SenderAvatar avatar(QStringLiteral("Ana"), QStringLiteral("ana@example.com"), 32, std::nullopt,
                        path);
    avatar.setPerson(QStringLiteral("Ben"), QStringLiteral("ben@other.demo"));
    ASSERT_TRUE(waitUntil([&] { return AvatarArtworkCache::shared().isResolved(path); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(avatar.showsPicture());
    EXPECT_EQ(avatar.initials(), QStringLiteral("BE"));
}

// The callback given to AvatarPainter::paint is how a list delegate hears that a picture arrived;
// the picture is solid red, so the pixel at (16, 4) must turn red once it loads.
TEST_F(Avatars, DelegatesAreAskedToRepaintOnceThePictureArrives) {
    const QString path = writePicture(dir, QStringLiteral("row.png"), Qt::red, Qt::red);
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    int repaints = 0;
    const auto paint = [&] {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        AvatarPainter::paint(painter, QRectF(0, 0, 32, 32), QStringLiteral("Ana"),
                             QStringLiteral("ana@example.com"), std::nullopt, path,
                             [&] { ++repaints; });
    };
    paint();
    paint(); // a second paint while loading starts no second look-up
    const QColor initialsColour = QColor::fromRgba(image.pixel(16, 4));
    ASSERT_TRUE(waitUntil([&] { return repaints > 0; }));
    QCoreApplication::processEvents();
    // processEvents flushes any further callback, so exactly one repaint shows the two paints
    // during loading shared one request.
    EXPECT_EQ(repaints, 1);
    paint();
    const QColor pictureColour = QColor::fromRgba(image.pixel(16, 4));
    EXPECT_NE(pictureColour, initialsColour);
    EXPECT_GT(pictureColour.red(), 200);
    EXPECT_LT(pictureColour.blue(), 60);
    EXPECT_EQ(repaints, 1) << "nothing more to wait for";
}
