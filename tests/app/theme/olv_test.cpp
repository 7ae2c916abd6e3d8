/*
 * Tests Olv, which holds a workspace theme and shell geometry and derives every colour, shadow and
 * toolkit theme from them. Each call to setTheme or setShellGeometry raises revision and emits
 * revisionChanged with the new value, even when nothing visible changes. Colour tokens are checked
 * as packed ARGB words against Aurora, the default, and Midnight, a dark theme. The free helpers
 * over, lerpColor and atPercent do the compositing behind several tokens. The avatar and subject
 * pickers hash text into fixed palettes.
 */
#include "app/theme/color_math.h"
#include "app/theme/olv.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace wrenlow::app;

namespace {

// Returns the theme registered under that key; "Midnight" and "graphite" are used below.
const WorkspaceTheme& theme(const char* key) {
    return WorkspaceTheme::byKey(QLatin1String(key));
}

} // namespace

// A new Olv starts at revision 0 with a sidebar row height of 34.
TEST(Olv, StartsWithAuroraAndDefaultGeometry) {
    Olv olv;
    EXPECT_EQ(olv.t().name, QStringLiteral("Aurora"));
    EXPECT_EQ(olv.revision(), 0);
    EXPECT_EQ(olv.sidebarRowHeight(), 34);
}

// Row height is clamped between 30 and 42 (50 gives 42, 20 gives 30), fractions are kept, and
// nullopt or NaN leave it unchanged, while the side flag is set on its own.
TEST(Olv, ShellGeometry) {
    Olv olv;
    QSignalSpy spy(&olv, &Olv::revisionChanged);

    olv.setShellGeometry(std::nullopt, 50);
    EXPECT_EQ(olv.sidebarRowHeight(), 42);
    olv.setShellGeometry(std::nullopt, 20);
    EXPECT_EQ(olv.sidebarRowHeight(), 30);
    olv.setShellGeometry(std::nullopt, 36.5);
    EXPECT_EQ(olv.sidebarRowHeight(), 36.5);
    olv.setShellGeometry(true, std::nullopt);
    EXPECT_TRUE(olv.sidebarRight());
    EXPECT_EQ(olv.sidebarRowHeight(), 36.5);
    olv.setShellGeometry(std::nullopt, std::nullopt);
    EXPECT_TRUE(olv.sidebarRight());
    EXPECT_EQ(olv.sidebarRowHeight(), 36.5);
    olv.setShellGeometry(false, std::numeric_limits<qreal>::quiet_NaN());
    EXPECT_FALSE(olv.sidebarRight());
    EXPECT_EQ(olv.sidebarRowHeight(), 36.5);

    // Six calls give revision 6, including the call that changed nothing and the NaN call, so the
    // counter follows calls and not changes.
    EXPECT_EQ(olv.revision(), 6);
    ASSERT_EQ(spy.size(), 6);
    EXPECT_EQ(spy.last().at(0).toInt(), 6);
}

TEST(Olv, SwitchingToADarkThemeSwitchesTheNeutrals) {
    Olv olv;
    QSignalSpy spy(&olv, &Olv::revisionChanged);
    // surface is surfaceOpaque with its alpha set to 0xF5.
    EXPECT_EQ(argb(olv.text()), 0xFF23213Au);
    EXPECT_EQ(argb(olv.surfaceOpaque()), 0xFFFAFAFDu);
    EXPECT_EQ(argb(olv.surface()), 0xF5FAFAFDu);

    // One setTheme call gives one revision and one signal.
    olv.setTheme(theme("Midnight"));
    EXPECT_EQ(olv.revision(), 1);
    EXPECT_EQ(spy.size(), 1);
    EXPECT_TRUE(olv.dark());
    EXPECT_EQ(argb(olv.text()), 0xFFE8ECF1u);
    EXPECT_EQ(argb(olv.surfaceOpaque()), 0xFF18191Fu);
    EXPECT_EQ(argb(olv.surface()), 0xF518191Fu);
    EXPECT_EQ(argb(olv.accent()), 0xFF8B8BF5u);
    EXPECT_EQ(argb(olv.ink()), 0xFFE6E6FAu);
}

// Alpha-only tokens keep the theme's text or ink RGB and change only the top byte; the rest are
// separate colours, and error is the same in both themes.
TEST(Olv, DerivedColourTokens) {
    // "X at p %" replaces the alpha with round(p / 100 × 255).
    struct Case {
        const char* name;
        QColor (Olv::*token)() const;
        quint32 light; // Aurora
        quint32 dark;  // Midnight
    };
    const Case cases[] = {
        {"textSecondary", &Olv::textSecondary, 0x9E23213A, 0x9EE8ECF1},
        {"textTertiary", &Olv::textTertiary, 0x7323213A, 0x73E8ECF1},
        {"textRead", &Olv::textRead, 0xC223213A, 0xC2E8ECF1},
        {"separator", &Olv::separator, 0x1223213A, 0x12E8ECF1},
        {"hairline", &Olv::hairline, 0x1723213A, 0x17E8ECF1},
        {"hover", &Olv::hover, 0x0D23213A, 0x0DE8ECF1},
        {"composerHairline", &Olv::composerHairline, 0x1323213A, 0x13E8ECF1},
        {"selection", &Olv::selection, 0x215B5BD6, 0x218B8BF5},
        {"inkSecondary", &Olv::inkSecondary, 0x9E2A2550, 0x9EE6E6FA},
        {"cardHi", &Olv::cardHi, 0xFFFFFFFF, 0xFF262830},
        {"card", &Olv::card, 0x0D23213A, 0x0FFFFFFF},
        {"controlSurface", &Olv::controlSurface, 0xFFFFFFFF, 0x13FFFFFF},
        {"modalHairline", &Olv::modalHairline, 0x24241C46, 0x1CFFFFFF},
        {"modalSurface", &Olv::modalSurface, 0xFFF6F4FB, 0xFF202128},
        {"settingsSurface", &Olv::settingsSurface, 0xFFF4F2FB, 0xFF202128},
        {"composerCanvas", &Olv::composerCanvas, 0xFFFEFEFF, 0xFF303139},
        {"tint", &Olv::tint, 0x47FFFFFF, 0x1FFFFFFF},
        {"tintStrong", &Olv::tintStrong, 0x8CFFFFFF, 0x38FFFFFF},
        {"error", &Olv::error, 0xFFD92D20, 0xFFD92D20},
    };
    // A default instance gives the Aurora values and a second one switched to Midnight gives the
    // dark values; each token is called through its member pointer.
    Olv light;
    Olv dark;
    dark.setTheme(theme("Midnight"));
    for (const Case& c : cases) {
        // The name is streamed so a failing row says which token it was.
        EXPECT_EQ(argb((light.*c.token)()), c.light) << c.name;
        EXPECT_EQ(argb((dark.*c.token)()), c.dark) << c.name;
    }
}

TEST(Olv, CompositedTokens) {
    Olv olv;
    // gradientMiddle of Aurora at 24 % (61) over 0xF5FAFAFD: the backdrop keeps
    // 245 × 194 / 255 = 186 of its alpha, 247 in all.
    const QColor popup = olv.popupSurface();
    // 61 from the tint plus the 186 kept from the backdrop give 247.
    EXPECT_EQ(popup.alpha(), 247);
    // Each channel is the alpha-weighted average of the two colours; the integer division
    // truncates.
    EXPECT_EQ(popup.red(), (0xDC * 61 + 0xFA * 186) / 247);
    EXPECT_EQ(popup.green(), (0xC7 * 61 + 0xFA * 186) / 247);
    EXPECT_EQ(popup.blue(), (0xF5 * 61 + 0xFD * 186) / 247);

    // accent at 23 % over white at 55 %.
    EXPECT_EQ(argb(olv.workspaceFill(true)),
              argb(over(atPercent(olv.accent(), 23), atPercent(QColor(Qt::white), 55))));
    // The flag changes the fill, so the two states differ.
    EXPECT_NE(argb(olv.workspaceFill(true)), argb(olv.workspaceFill(false)));
}

// Hand-worked checks for the compositing and interpolation helpers, including both endpoints and
// full transparency.
TEST(Olv, ColourMath) {
    // Opaque backdrop: plain weighted mix.
    EXPECT_EQ(argb(over(QColor::fromRgba(0x80FF0000), QColor::fromRgba(0xFF0000FF))), 0xFF80007Fu);
    // Transparent top leaves the backdrop.
    EXPECT_EQ(argb(over(QColor::fromRgba(0x00FF0000), QColor::fromRgba(0x120000FF))), 0x120000FFu);
    // Opaque top hides it.
    EXPECT_EQ(argb(over(QColor::fromRgba(0xFF102030), QColor::fromRgba(0x80FFFFFF))), 0xFF102030u);
    // Interpolation includes alpha.
    EXPECT_EQ(argb(lerpColor(QColor::fromRgba(0x00000000), QColor::fromRgba(0xFFFFFFFF), 0.5)),
              0x7F7F7F7Fu);
    // Factors 0 and 1 return the endpoints exactly, alpha included.
    EXPECT_EQ(argb(lerpColor(QColor::fromRgba(0x10203040), QColor::fromRgba(0x50607080), 0)),
              0x10203040u);
    EXPECT_EQ(argb(lerpColor(QColor::fromRgba(0x10203040), QColor::fromRgba(0x50607080), 1)),
              0x50607080u);
    // White at 45 % (115) towards Aurora's accent 0xFF5B5BD6 by 0.11: alpha 130.4, red and
    // green 236.96, blue 250.49, each truncated.
    EXPECT_EQ(argb(Olv::workspaceIconBorder(QColor::fromRgba(0xFF5B5BD6))), 0x82ECECFAu);
    // Fill alpha moves from 122 by 0.24 of the way to 255: 122 + 31.92 gives 153 after int
    // truncation.
    EXPECT_EQ(Olv::workspaceIconFill(QColor::fromRgba(0xFF5B5BD6)).alpha(),
              122 + int((255 - 122) * 0.24));
}

// Each code unit updates the hash as h × 31 + code, kept to 31 bits, and the hash modulo 9 picks
// the colour; empty text gives the first palette entry.
TEST(Olv, AvatarAndSubjectColours) {
    EXPECT_EQ(argb(Olv::avatarColor(QString())), 0xFF5B5BD6u);
    // "A" = 65, 65 mod 9 = 2; "AB" = 65 × 31 + 66 = 2081, mod 9 = 2.
    EXPECT_EQ(argb(Olv::avatarColor(QStringLiteral("A"))), 0xFF0F7B5Fu);
    EXPECT_EQ(argb(Olv::avatarColor(QStringLiteral("AB"))), 0xFF0F7B5Fu);
    // "b" = 98, mod 9 = 8.
    EXPECT_EQ(argb(Olv::avatarColor(QStringLiteral("b"))), 0xFF12A150u);
    // A long text exercises the 31-bit wrap: reference computed in 64 bits.
    const QString longText = QString(200, QChar(0xFFFF)) + QStringLiteral("tail@example.org");
    // The reference masks after every step in 64 bits, so the 200 0xFFFF units force many wraps.
    quint64 h = 0;
    for (QChar ch : longText) {
        h = (ch.unicode() + h * 31) & 0x7FFFFFFF;
    }
    const quint32 palette[] = {0xFF5B5BD6, 0xFF0B6BCB, 0xFF0F7B5F, 0xFFC2410C, 0xFFBE185D,
                               0xFF6D28D9, 0xFF92600A, 0xFF334E68, 0xFF12A150};
    EXPECT_EQ(argb(Olv::avatarColor(longText)), palette[h % 9]);
    // A separate copy of the text gives the same colour, so the pick depends only on content.
    EXPECT_EQ(argb(Olv::avatarColor(longText)), argb(Olv::avatarColor(QString(longText))));

    // Subject: seed 17, lower-cased. "" → 17 mod 6 = 5; "a" → 17 × 31 + 97 = 624, mod 6 = 0.
    EXPECT_EQ(argb(Olv::subjectColor(QString())), 0xFF6D28D9u);
    EXPECT_EQ(argb(Olv::subjectColor(QStringLiteral("a"))), 0xFF5B5BD6u);
    EXPECT_EQ(argb(Olv::subjectColor(QStringLiteral("Weekly Report"))),
              argb(Olv::subjectColor(QStringLiteral("WEEKLY report"))));
    EXPECT_EQ(argb(Olv::subjectColor(QStringLiteral("A"))),
              argb(Olv::subjectColor(QStringLiteral("a"))));
}

// The card shadow has two layers; switching to graphite changes the composer and glyph shadows.
TEST(Olv, Shadows) {
    Olv olv;
    const ShadowList card = olv.shadowCard();
    ASSERT_EQ(card.size(), 2);
    EXPECT_EQ(argb(card[0].color), 0x0D000000u);
    EXPECT_EQ(card[0].offset, QPointF(0, 1));
    EXPECT_EQ(card[0].blurRadius, 3);
    EXPECT_EQ(argb(card[1].color), 0x0A000000u);
    EXPECT_EQ(card[1].spreadRadius, 0.5);
    EXPECT_EQ(argb(olv.shadowModal()[0].color), 0x52120D28u);
    EXPECT_EQ(olv.shadowModal()[0].offset, QPointF(0, 20));
    EXPECT_EQ(olv.shadowModal()[0].blurRadius, 56);
    EXPECT_EQ(argb(olv.shadowComposer()[0].color), 0x09000000u);
    EXPECT_EQ(argb(olv.shadowWorkspaceGlyph().color), 0x38191230u);
    olv.setTheme(theme("graphite"));
    EXPECT_EQ(argb(olv.shadowComposer()[0].color), 0x1C000000u);
    EXPECT_EQ(argb(olv.shadowWorkspaceGlyph().color), 0x52191230u);
    // The glyph shadow's vertical offset is fractional, 0.9.
    EXPECT_EQ(olv.shadowWorkspaceGlyph().offset, QPointF(0, 0.9));
}

// Changes to one instance reach no other: second keeps revision 0, Aurora and the default
// geometry, and its spy stays empty.
TEST(Olv, InstancesAreIndependent) {
    Olv first;
    Olv second;
    QSignalSpy secondSpy(&second, &Olv::revisionChanged);
    first.setTheme(theme("Midnight"));
    first.setShellGeometry(true, 40);
    // Two calls on first give revision 2.
    EXPECT_EQ(first.revision(), 2);
    EXPECT_EQ(second.revision(), 0);
    EXPECT_EQ(secondSpy.size(), 0);
    EXPECT_EQ(second.t().name, QStringLiteral("Aurora"));
    EXPECT_FALSE(second.sidebarRight());
    EXPECT_EQ(second.sidebarRowHeight(), 34);
    EXPECT_EQ(argb(second.text()), 0xFF23213Au);
}

// theme() builds the toolkit palette and style sheet from the current tokens, so it has to be
// called again after a change of theme.
TEST(Olv, ToolkitThemeFollowsTheCurrentTheme) {
    Olv olv;
    const ToolkitTheme light = olv.theme();
    EXPECT_FALSE(light.dark);
    EXPECT_EQ(light.palette.color(QPalette::Active, QPalette::WindowText).rgba(), 0xFF23213Au);
    EXPECT_EQ(light.palette.color(QPalette::Active, QPalette::Window).rgba(), 0xFFFAFAFDu);
    // Placeholder text uses the textTertiary token.
    EXPECT_EQ(light.palette.color(QPalette::Active, QPalette::PlaceholderText).rgba(),
              argb(olv.textTertiary()));
    // Style-sheet colours are #AARRGGBB.
    EXPECT_TRUE(light.styleSheet.contains(QStringLiteral("#ff5b5bd6"))); // accent
    EXPECT_TRUE(light.styleSheet.contains(QStringLiteral("#ff2e2b45"))); // tooltip
    // 22 % of 255 is 56.1, which rounds to 56, or 0x38.
    EXPECT_TRUE(light.styleSheet.contains(QStringLiteral("#3823213a"))); // thumb: T at 22 %
    for (const char* selector : {"QLineEdit", "QPushButton", "QMenu", "QToolTip", "QScrollBar",
                                 "QDialog", "QProgressBar::chunk", "wrenlowRole=\"toast\""}) {
        EXPECT_TRUE(light.styleSheet.contains(QLatin1String(selector))) << selector;
    }
    // Every rule is closed.
    EXPECT_EQ(light.styleSheet.count(QLatin1Char('{')), light.styleSheet.count(QLatin1Char('}')));

    olv.setTheme(theme("Midnight"));
    const ToolkitTheme dark = olv.theme();
    EXPECT_TRUE(dark.dark);
    EXPECT_EQ(dark.palette.color(QPalette::Active, QPalette::Text).rgba(), 0xFFE8ECF1u);
    EXPECT_EQ(dark.palette.color(QPalette::Active, QPalette::Window).rgba(), 0xFF18191Fu);
    // The dark style sheet carries Midnight's accent.
    EXPECT_TRUE(dark.styleSheet.contains(QStringLiteral("#ff8b8bf5")));
    EXPECT_TRUE(dark.styleSheet.contains(QStringLiteral("#ff33363e")));
}
