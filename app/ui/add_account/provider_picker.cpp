/*
 * Lays out the first add-account step as three tiles followed by a tip paragraph. Each tile's
 * action emits picked with "gmail", "microsoft" or "manual". TileBadge paints the rounded square
 * and glyph at a tile's start. makeTile assembles a HoverRow from that badge, a title and wrapping
 * subtitle, and a chevron. TileCard paints the surface each row sits on. tile() maps a mode string
 * back to its row.
 */
#include "app/ui/add_account/provider_picker.h"

#include "app/theme/olv.h"
#include "app/ui/settings/settings_style.h"
#include "app/ui/settings/sheet_glyphs.h"
#include "app/ui/widgets/hover_row.h"
#include "app/ui/widgets/icons.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/window_context.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace wrenlow::app {

namespace {

// The rounded square behind a tile's glyph.
class TileBadge : public QWidget {
public:
    // The badge is fixed at 40 by 40 and is transparent to mouse events, so presses over it reach
    // the HoverRow underneath and still trigger the tile.
    TileBadge(SheetGlyph glyph, QColor color) : glyph_(glyph), color_(std::move(color)) {
        setFixedSize(40, 40);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Olv& olv = olvOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the hairline on pixel centres. The glyph is drawn 6 pixels in
        // from each edge, so in the 40 by 40 badge it fills a 28 by 28 square.
        paintSurface(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, olv.cardHi(),
                     olv.shadowCard(), olv.modalHairline());
        paintSheetGlyph(painter, glyph_, QRectF(rect()).adjusted(6, 6, -6, -6), color_);
    }

private:
    SheetGlyph glyph_;
    QColor color_;
};

// A tile: a card around a hover row with the badge, title, subtitle and a chevron.
HoverRow* makeTile(SheetGlyph glyph, QColor color, const QString& title, const QString& subtitle,
                   std::function<void()> action) {
    // The HoverRow owns and runs the action. The title and subtitle double as the accessible name
    // and description.
    auto* tile = new HoverRow(std::move(action));
    tile->setAccessibleName(title);
    tile->setAccessibleDescription(subtitle);
    tile->setMinimumHeight(64);
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(14);
    row->addWidget(new TileBadge(glyph, std::move(color)));
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(settings_style::title(title, 14, QFont::DemiBold));
    auto* sub = settings_style::secondary(subtitle, 12);
    sub->setWordWrap(true);
    text->addWidget(sub);
    // Stretch factor 1 gives the text column all spare width, which keeps the chevron at the right
    // edge and lets the subtitle wrap instead of widening the tile.
    row->addLayout(text, 1);
    auto* chevron = new QLabel;
    chevron->setPixmap(
        makeIcon(IconKind::chevronRight, QColor::fromRgba(0xFF8A8797), 14).pixmap(14, 14));
    row->addWidget(chevron);
    return tile;
}

// The card the tiles sit on.
class TileCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        const Olv& olv = olvOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The surface is inset 2 on the sides, 1 on top and 3 at the bottom, leaving more room
        // under it than above within the widget's rectangle.
        paintSurface(painter, QRectF(rect()).adjusted(2, 1, -2, -3), 14, olv.controlSurface(),
                     olv.shadowCard());
    }
};

} // namespace

ProviderPicker::ProviderPicker(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    gmail_ = makeTile(SheetGlyph::mailTile, QColor::fromRgba(0xFFD93025), QStringLiteral("Gmail"),
                      QStringLiteral("Sign in with Google (OAuth). Full IMAP access."),
                      [this] { Q_EMIT picked(QStringLiteral("gmail")); });
    // This tile passes a default-constructed QColor rather than a brand colour like the other two.
    microsoft_ =
        makeTile(SheetGlyph::microsoftSquares, QColor(), QStringLiteral("Outlook or Microsoft 365"),
                 QStringLiteral("Modern Microsoft sign-in (OAuth)."),
                 [this] { Q_EMIT picked(QStringLiteral("microsoft")); });
    manual_ = makeTile(SheetGlyph::serverTile, QColor::fromRgba(0xFF5B5BD6),
                       QStringLiteral("IMAP or POP3"),
                       QStringLiteral("Any provider — enter server settings manually."),
                       [this] { Q_EMIT picked(QStringLiteral("manual")); });
    // Each row gets its own TileCard. The inner margins (4, 3, 4, 5) minus the card's painted
    // inset (2, 1, 2, 3) place the row exactly 2 pixels inside the surface on every side.
    for (HoverRow* tile : {gmail_, microsoft_, manual_}) {
        auto* card = new TileCard;
        auto* inner = new QVBoxLayout(card);
        inner->setContentsMargins(4, 3, 4, 5);
        inner->addWidget(tile);
        column->addWidget(card);
    }
    column->addSpacing(6);
    column->addWidget(settings_style::paragraph(
        QStringLiteral("Tip: Gmail also works through Manual Setup with an app password and "
                       "Google's IMAP server (imap.gmail.com), if you prefer to skip OAuth."),
        12));
    column->addStretch(1);
}

// These are the same strings the tiles emit. Anything else, including an empty string, falls
// through to the manual tile.
HoverRow* ProviderPicker::tile(const QString& mode) const {
    if (mode == QLatin1String("gmail")) {
        return gmail_;
    }
    if (mode == QLatin1String("microsoft")) {
        return microsoft_;
    }
    return manual_;
}

} // namespace wrenlow::app
