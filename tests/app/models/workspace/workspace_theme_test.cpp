/*
 * Checks WorkspaceTheme's built-in theme table, its lookup by key and its gradient geometry. all()
 * is read as an ordered list, and each position's name, emoji, colours and dark flag are pinned
 * row by row. byKey() is probed with case variants and with keys it does not know. gradient() is
 * checked first by its end points and stops, then by painting it into an image.
 */
#include "app/models/workspace/workspace_theme.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace wrenlow::app;

TEST(WorkspaceTheme, BuiltInThemes) {
    // One expected theme: colours are ARGB values compared with QColor::rgba(), and emoji are
    // UTF-32 literals converted with QString::fromUcs4, so emoji made of two code points are
    // compared whole.
    struct Row {
        const char* name;
        const char32_t* emoji;
        quint32 start, middle, end, accent, ink;
        bool dark;
    };
    // Rows follow the order of all(), and only Midnight and Graphite are dark.
    const Row rows[] = {
        {"Aurora", U"\U0001F7E3", 0xFFB8C6F8, 0xFFDCC7F5, 0xFFF6D4E3, 0xFF5B5BD6, 0xFF2A2550,
         false},
        {"Sky", U"\U0001F535", 0xFFA8D8F0, 0xFFC7E6F7, 0xFFE8F4FB, 0xFF0B6BCB, 0xFF173A56, false},
        {"Mint", U"\U0001F7E2", 0xFFB2E5CF, 0xFFD3F0E0, 0xFFEEF9F0, 0xFF0F7B5F, 0xFF1D4636, false},
        {"Peach", U"\U0001F7E0", 0xFFF8C8A8, 0xFFFADCC3, 0xFFFDEEDE, 0xFFC2410C, 0xFF5C2E14, false},
        {"Rose", U"\U0001F338", 0xFFF5B8C8, 0xFFF9D2DC, 0xFFFDECEF, 0xFFBE185D, 0xFF581C33, false},
        {"Lavender", U"\U0001F49C", 0xFFC9B8F5, 0xFFDDD0F8, 0xFFF0EAFC, 0xFF6D28D9, 0xFF372163,
         false},
        {"Sand", U"\U0001F7E4", 0xFFE8D5B0, 0xFFF0E2C8, 0xFFF9F2E2, 0xFF92600A, 0xFF4A3512, false},
        {"Slate", U"\u26AA\uFE0F", 0xFFB6C2D1, 0xFFCDD6E0, 0xFFE6EBF1, 0xFF334E68, 0xFF1F2D3D,
         false},
        {"Midnight", U"\u26AB\uFE0F", 0xFF1E2340, 0xFF2A2F55, 0xFF3B3566, 0xFF8B8BF5, 0xFFE6E6FA,
         true},
        {"Graphite", U"\U0001F311", 0xFF23272E, 0xFF2D323B, 0xFF3A4048, 0xFF9AA7B5, 0xFFE8ECF1,
         true},
    };
    const QList<WorkspaceTheme>& all = WorkspaceTheme::all();
    // This is an ASSERT rather than an EXPECT because the loop indexes all[i] up to 9, so a
    // shorter list has to stop the test first.
    ASSERT_EQ(all.size(), 10);
    for (int i = 0; i < 10; ++i) {
        const Row& r = rows[i];
        const WorkspaceTheme& t = all[i];
        EXPECT_EQ(t.name, QLatin1String(r.name));
        EXPECT_EQ(t.emoji, QString::fromUcs4(r.emoji)) << r.name;
        EXPECT_EQ(t.gradientStart.rgba(), r.start) << r.name;
        EXPECT_EQ(t.gradientMiddle.rgba(), r.middle) << r.name;
        EXPECT_EQ(t.gradientEnd.rgba(), r.end) << r.name;
        EXPECT_EQ(t.accent.rgba(), r.accent) << r.name;
        EXPECT_EQ(t.ink.rgba(), r.ink) << r.name;
        EXPECT_EQ(t.dark, r.dark) << r.name;
        // key() is the lower-cased name: "Midnight" gives "midnight".
        EXPECT_EQ(t.key(), QString::fromLatin1(r.name).toLower());
    }
}

TEST(WorkspaceTheme, ByKey) {
    struct Case {
        const char* key;
        const char* expected;
    };
    // Lookup ignores case only. The empty key, an unknown name and " sky" with a leading space all
    // fall back to Aurora, the first theme, so keys are not trimmed.
    const Case cases[] = {
        {"aurora", "Aurora"},     {"Aurora", "Aurora"},     {"AURORA", "Aurora"},
        {"midnight", "Midnight"}, {"GrApHiTe", "Graphite"}, {"lavender", "Lavender"},
        {"", "Aurora"},           {"ocean", "Aurora"},      {" sky", "Aurora"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WorkspaceTheme::byKey(QString::fromUtf8(c.key)).name, QLatin1String(c.expected))
            << c.key;
    }
}

TEST(WorkspaceTheme, GradientMapsAlignmentOntoTheRectangle) {
    const WorkspaceTheme& sky = WorkspaceTheme::byKey(QStringLiteral("Sky"));
    const QRectF rect(10, 20, 200, 100);
    // The expected end points lie 34 by 47 before and after the centre, which is 0.34 of the half
    // width and 0.94 of the half height.
    const QLinearGradient g = sky.gradient(rect);
    // centre (110, 70); half size (100, 50)
    EXPECT_NEAR(g.start().x(), 110 - 34, 1e-9);
    EXPECT_NEAR(g.start().y(), 70 - 47, 1e-9);
    EXPECT_NEAR(g.finalStop().x(), 110 + 34, 1e-9);
    EXPECT_NEAR(g.finalStop().y(), 70 + 47, 1e-9);
    const QGradientStops stops = g.stops();
    // There are three stops, with the middle colour at 0.55.
    ASSERT_EQ(stops.size(), 3);
    EXPECT_DOUBLE_EQ(stops[0].first, 0.0);
    EXPECT_DOUBLE_EQ(stops[1].first, 0.55);
    EXPECT_DOUBLE_EQ(stops[2].first, 1.0);
    EXPECT_EQ(stops[0].second, sky.gradientStart);
    EXPECT_EQ(stops[1].second, sky.gradientMiddle);
    EXPECT_EQ(stops[2].second, sky.gradientEnd);

    // Painted: the top-left corner lies before the start point and shows the start colour,
    // the bottom-right corner the end colour.
    QImage image(200, 100, QImage::Format_ARGB32);
    QPainter painter(&image);
    // For a 200 by 100 rectangle the same fractions put the start at (66, 3) and the end at (134,
    // 97). Both corners fall outside that span, so with Qt's default pad spread they take the
    // outer colours exactly.
    painter.fillRect(QRectF(0, 0, 200, 100), sky.gradient(QRectF(0, 0, 200, 100)));
    // Painting must be finished before the image's pixels are read back.
    painter.end();
    EXPECT_EQ(image.pixel(0, 0), sky.gradientStart.rgba());
    EXPECT_EQ(image.pixel(199, 99), sky.gradientEnd.rgba());
}
