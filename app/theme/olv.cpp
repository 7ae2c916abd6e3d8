/*
 * Holds one window's theme and sidebar geometry and computes its colour and shadow tokens from
 * them on each call, so each getter reflects the current theme. Most text-family tokens are the
 * base text colour at reduced alpha, and several surfaces are composited with over() onto a
 * backdrop. setTheme and setShellGeometry both go through bump, which raises the revision and
 * emits revisionChanged; buildToolkitTheme reads the tokens back through theme().
 */
#include "app/theme/olv.h"

#include "app/theme/color_math.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace wrenlow::app {

namespace {

const QColor kWhite = QColor::fromRgba(0xFFFFFFFF);
const QColor kBlack = QColor::fromRgba(0xFF000000);

// Base text colours of light and dark themes; text() picks one by dark().
constexpr quint32 kTextLight = 0xFF23213A;
constexpr quint32 kTextDark = 0xFFE8ECF1;

constexpr std::array<quint32, 9> kAvatarColors{0xFF5B5BD6, 0xFF0B6BCB, 0xFF0F7B5F,
                                               0xFFC2410C, 0xFFBE185D, 0xFF6D28D9,
                                               0xFF92600A, 0xFF334E68, 0xFF12A150};
constexpr std::array<quint32, 6> kSubjectColors{0xFF5B5BD6, 0xFF0B6BCB, 0xFF0F7B5F,
                                                0xFFBE185D, 0xFFC2410C, 0xFF6D28D9};

// h ← (c + h × 31) keeping the lowest 31 bits, over the UTF-16 code units.
quint32 textHash(const QString& text, quint32 seed) {
    // Kept below 2^31, h × 31 plus a code unit fits easily in 64 bits before the mask.
    quint64 h = seed;
    for (QChar c : text) {
        h = (c.unicode() + h * 31) & 0x7FFFFFFFu;
    }
    return static_cast<quint32>(h);
}

QColor c(quint32 argbValue) {
    return QColor::fromRgba(argbValue);
}

} // namespace

// Starts on the first theme of WorkspaceTheme::all(), which must therefore not be empty.
Olv::Olv(QObject* parent) : QObject(parent), theme_(WorkspaceTheme::all().first()) {}

void Olv::bump() {
    ++revision_;
    Q_EMIT revisionChanged(revision_);
}

// Bumps even when the new theme equals the old one.
void Olv::setTheme(const WorkspaceTheme& theme) {
    theme_ = theme;
    bump();
}

void Olv::setShellGeometry(std::optional<bool> right, std::optional<qreal> rowHeight) {
    if (right) {
        sidebarRight_ = *right;
    }
    // NaN is tested first because std::clamp would pass it through unchanged.
    if (rowHeight && !std::isnan(*rowHeight)) {
        sidebarRowHeight_ = std::clamp(*rowHeight, minRowHeight, maxRowHeight);
    }
    bump();
}

ToolkitTheme Olv::theme() const {
    return buildToolkitTheme(*this);
}

QColor Olv::text() const {
    return c(dark() ? kTextDark : kTextLight);
}
// Text shades are T at lower alpha: 62 percent gives alpha 158, 45 percent gives 115.
QColor Olv::textSecondary() const {
    return atPercent(text(), 62);
}
QColor Olv::textTertiary() const {
    return atPercent(text(), 45);
}
QColor Olv::textRead() const {
    return atPercent(text(), 76);
}
QColor Olv::separator() const {
    return atPercent(text(), 7);
}
QColor Olv::hairline() const {
    return atPercent(text(), 9);
}
QColor Olv::hover() const {
    return atPercent(text(), 5);
}
QColor Olv::composerHairline() const {
    return atPercent(text(), 7.5);
}
QColor Olv::selection() const {
    return atPercent(accent(), 13);
}
QColor Olv::inkSecondary() const {
    return atPercent(ink(), 62);
}
QColor Olv::inkTertiary() const {
    return atPercent(ink(), 45);
}
// Slightly translucent (alpha 0xF5); surfaceOpaque is the same colour at full alpha.
QColor Olv::surface() const {
    return c(dark() ? 0xF518191F : 0xF5FAFAFD);
}
QColor Olv::surfaceOpaque() const {
    return c(dark() ? 0xFF18191F : 0xFFFAFAFD);
}

// Composited over the translucent surface, so the result stays translucent: in light themes the
// top has alpha 61 and the result alpha 61 + 245 × 194 / 255 = 247.
QColor Olv::popupSurface() const {
    return over(atPercent(theme_.gradientMiddle, dark() ? 16 : 24), surface());
}

QColor Olv::cardHi() const {
    return dark() ? c(0xFF262830) : kWhite;
}
QColor Olv::card() const {
    return dark() ? atPercent(kWhite, 6) : atPercent(c(kTextLight), 5);
}
QColor Olv::controlSurface() const {
    return dark() ? atPercent(kWhite, 7.5) : kWhite;
}

QColor Olv::modalHairline() const {
    return dark() ? atPercent(kWhite, 11) : atPercent(c(0xFF241C46), 14);
}

QColor Olv::modalSurface() const {
    return c(dark() ? 0xFF202128 : 0xFFF6F4FB);
}
QColor Olv::settingsSurface() const {
    return dark() ? modalSurface() : c(0xFFF4F2FB);
}
QColor Olv::composerCanvas() const {
    return c(dark() ? 0xFF303139 : 0xFFFEFEFF);
}

QColor Olv::composerModalSurface() const {
    return dark() ? over(atPercent(accent(), 3.5), c(0xEA24252B))
                  : over(atPercent(accent(), 1.8), c(0xEEF6F6F8));
}

QColor Olv::tint() const {
    return atPercent(kWhite, dark() ? 12 : 28);
}
QColor Olv::tintStrong() const {
    return atPercent(kWhite, dark() ? 22 : 55);
}
QColor Olv::error() const {
    return c(0xFFD92D20);
}
QColor Olv::tooltipSurface() const {
    return c(dark() ? 0xFF33363E : 0xFF2E2B45);
}

// An accent veil over the strong white tint; selection raises the accent from 15 to 23 percent.
QColor Olv::workspaceFill(bool selected) const {
    return over(atPercent(accent(), selected ? 23 : 15), tintStrong());
}

// Moves 11 percent of the way from translucent white towards the colour, alpha included.
QColor Olv::workspaceIconBorder(const QColor& color) {
    return lerpColor(atPercent(kWhite, 45), color, 0.11);
}

QColor Olv::workspaceIconFill(const QColor& color) {
    return lerpColor(atPercent(kWhite, 48), color, 0.24);
}

// For example "A" hashes to 65 and 65 % 9 = 2, the third colour; the same text always gets the
// same colour.
QColor Olv::avatarColor(const QString& text) {
    return c(kAvatarColors[textHash(text, 0) % kAvatarColors.size()]);
}

// Lower-casing makes the choice case-blind: "a" or "A" hashes to 97 + 17 × 31 = 624, and 624 % 6 =
// 0, the first colour.
QColor Olv::subjectColor(const QString& text) {
    return c(kSubjectColors[textHash(text.toLower(), 17) % kSubjectColors.size()]);
}

// A soft 3 px blur one pixel down, with a half-pixel spread ring painted above it to outline the
// card.
ShadowList Olv::shadowCard() const {
    return {Shadow{atPercent(kBlack, 5), QPointF(0, 1), 3, 0},
            Shadow{atPercent(kBlack, 4), QPointF(0, 0), 0, 0.5}};
}

ShadowList Olv::shadowWorkspace() const {
    return {Shadow{atPercent(kBlack, 7), QPointF(0, 1), 3, 0}};
}

ShadowList Olv::shadowRow() const {
    return {Shadow{atPercent(kBlack, 7), QPointF(0, 1), 5, 0}};
}

ShadowList Olv::shadowModal() const {
    return {Shadow{atPercent(c(0xFF120D28), 32), QPointF(0, 20), 56, 0}};
}

ShadowList Olv::shadowPopup() const {
    return {Shadow{atPercent(c(0xFF19142D), 22), QPointF(0, 14), 34, 0}};
}

ShadowList Olv::shadowComposer() const {
    return {Shadow{atPercent(kBlack, dark() ? 11 : 3.5), QPointF(0, 1), 2, 0}};
}

Shadow Olv::shadowWorkspaceGlyph() const {
    return Shadow{atPercent(c(0xFF191230), dark() ? 32 : 22), QPointF(0, 0.9), 1.6, 0};
}

} // namespace wrenlow::app
