/*
 * Turns an Olv's tokens into the toolkit look: a palette and one style sheet, built afresh from
 * the current theme on each call. Palette colours are mostly composited onto the opaque canvas so
 * that widgets filling by palette never show through. The style sheet is assembled as a list of
 * rules, each filled in with arg, then joined with newlines. buildToolkitTheme pairs both with the
 * theme's dark flag.
 */
#include "app/theme/toolkit_theme.h"

#include "app/theme/color_math.h"
#include "app/theme/olv.h"

#include <QStringList>

namespace wrenlow::app {

namespace {

// Local opaque white and black for veils and for text on dark fills.
const QColor kWhite = QColor::fromRgba(0xFFFFFFFF);
const QColor kBlack = QColor::fromRgba(0xFF000000);

// "#AARRGGBB", which the style-sheet parser reads with its alpha.
QString css(const QColor& color) {
    // Alpha comes first in this form, so a translucent token keeps its transparency in the sheet.
    return color.name(QColor::HexArgb);
}

QPalette buildPalette(const Olv& olv) {
    const QColor text = olv.text();
    const QColor canvas = olv.surfaceOpaque();
    // Over an opaque canvas, over() yields alpha 255, so field and the other composited roles are
    // opaque; in light themes the white control surface stays white.
    const QColor field = over(olv.controlSurface(), canvas);
    const QColor disabledText = atPercent(text, 38);

    QPalette p;
    // Writes a role for all colour groups at once; the Disabled overrides below must come after
    // these calls or they would be overwritten.
    const auto setAll = [&p](QPalette::ColorRole role, const QColor& color) {
        p.setColor(QPalette::All, role, color);
    };
    // The window's gradient is painted by the shell itself; everything that fills a
    // background by palette gets the opaque canvas colour.
    setAll(QPalette::Window, canvas);
    setAll(QPalette::WindowText, text);
    setAll(QPalette::Base, field);
    setAll(QPalette::AlternateBase, over(olv.card(), canvas));
    setAll(QPalette::Text, text);
    setAll(QPalette::Button, field);
    setAll(QPalette::ButtonText, text);
    setAll(QPalette::BrightText, kWhite);
    setAll(QPalette::ToolTipBase, olv.tooltipSurface());
    setAll(QPalette::ToolTipText, kWhite);
    setAll(QPalette::PlaceholderText, olv.textTertiary());
    // The 13 percent accent selection is flattened onto the canvas so highlighted rows are opaque.
    setAll(QPalette::Highlight, over(olv.selection(), canvas));
    setAll(QPalette::HighlightedText, text);
    setAll(QPalette::Link, olv.accent());
    setAll(QPalette::LinkVisited, olv.accent());
    // Bevel shades of the base style, kept close to the hairlines.
    setAll(QPalette::Light, olv.dark() ? over(atPercent(kWhite, 12), canvas) : kWhite);
    setAll(QPalette::Midlight, over(olv.hairline(), canvas));
    setAll(QPalette::Mid, over(atPercent(text, 18), canvas));
    setAll(QPalette::Dark, over(atPercent(text, 30), canvas));
    // The one translucent bevel role: black at 60 percent on dark themes, 30 percent on light.
    setAll(QPalette::Shadow, atPercent(kBlack, olv.dark() ? 60 : 30));

    // Disabled text is the text colour at 38 percent alpha, that is alpha 97 of 255.
    for (QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText}) {
        p.setColor(QPalette::Disabled, role, disabledText);
    }
    // Disabled placeholders fade further, to 28 percent.
    p.setColor(QPalette::Disabled, QPalette::PlaceholderText, atPercent(text, 28));
    return p;
}

QString buildStyleSheet(const Olv& olv) {
    const QString text = css(olv.text());
    const QString accent = css(olv.accent());
    const QString hover = css(olv.hover());
    // Pressed backdrops are a 4 percent veil of the text colour, next to the 5 percent hover.
    const QString pressed = css(atPercent(olv.text(), 4));
    const QString canvas = css(olv.surfaceOpaque());
    const QString white = css(kWhite);

    // Rules keep this order; when two rules tie on specificity, the later one wins.
    QStringList rules;

    // Text fields: filled, rounded, hairline border that turns into the accent on focus.
    // Style-sheet borders are whole pixels: the 0.5 px hairline is drawn as 1 px and the
    // 1.5 px focus ring as 2 px, with the padding shrunk so the text does not move.
    rules << QStringLiteral("QLineEdit, QTextEdit, QPlainTextEdit {"
                            " background-color: %1; color: %2; border: 1px solid %3;"
                            " border-radius: 12px; padding: 10px 12px;"
                            " selection-background-color: %4; selection-color: %2; }")
                 .arg(css(olv.controlSurface()), text, css(olv.modalHairline()),
                      css(over(olv.selection(), olv.surfaceOpaque())));
    // Padding drops one pixel per side as the border grows by one, keeping the content box in
    // place: 1 + 10 = 2 + 9.
    rules << QStringLiteral("QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus {"
                            " border: 2px solid %1; padding: 9px 11px; }")
                 .arg(accent);
    // Editors inside compound controls and editors that draw their own chrome stay bare.
    rules << QStringLiteral(
        "QAbstractSpinBox QLineEdit, QComboBox QLineEdit,"
        " QLineEdit[wrenlowRole=\"bare\"], QTextEdit[wrenlowRole=\"bare\"],"
        " QPlainTextEdit[wrenlowRole=\"bare\"],"
        " QLineEdit[wrenlowRole=\"bare\"]:focus, QTextEdit[wrenlowRole=\"bare\"]:focus,"
        " QPlainTextEdit[wrenlowRole=\"bare\"]:focus {"
        " background-color: transparent; border: none; border-radius: 0px; padding: 0px; }");

    // Filled buttons in the accent colour; flat ("text") buttons carry the accent as text.
    rules << QStringLiteral("QPushButton { background-color: %1; color: %2; border: none;"
                            " border-radius: 8px; padding: 11px 16px; font-size: 13px;"
                            " font-weight: 600; qproperty-iconSize: 17px 17px; }")
                 .arg(accent, white);
    // Hover lightens the accent with a 10 percent white veil: an accent channel of 91 becomes (26
    // × 255 + 229 × 91) / 255 = 107.
    rules << QStringLiteral("QPushButton:hover { background-color: %1; }")
                 .arg(css(over(atPercent(kWhite, 10), olv.accent())));
    // Pressed darkens it with the same 10 percent veil of black.
    rules << QStringLiteral("QPushButton:pressed { background-color: %1; }")
                 .arg(css(over(atPercent(kBlack, 10), olv.accent())));
    // Disabled filled buttons keep the accent hue at 38 percent alpha, with 80 percent white text.
    rules << QStringLiteral("QPushButton:disabled { background-color: %1; color: %2; }")
                 .arg(css(atPercent(olv.accent(), 38)), css(atPercent(kWhite, 80)));
    // Flat and textButton buttons drop the fill and show the accent as text, with smaller padding.
    rules << QStringLiteral("QPushButton:flat, QPushButton[wrenlowRole=\"textButton\"] {"
                            " background-color: transparent; color: %1; padding: 8px 12px; }")
                 .arg(accent);
    rules << QStringLiteral("QPushButton:flat:hover, QPushButton[wrenlowRole=\"textButton\"]:hover"
                            " { background-color: %1; }")
                 .arg(hover);
    rules << QStringLiteral(
                 "QPushButton:flat:pressed, QPushButton[wrenlowRole=\"textButton\"]:pressed"
                 " { background-color: %1; }")
                 .arg(pressed);
    // Disabled text buttons fade the accent text to 45 percent.
    rules << QStringLiteral("QPushButton:flat:disabled,"
                            " QPushButton[wrenlowRole=\"textButton\"]:disabled"
                            " { background-color: transparent; color: %1; }")
                 .arg(css(atPercent(olv.accent(), 45)));
    // Tool buttons are transparent in the secondary text colour, shaded on hover and press like
    // text buttons.
    rules << QStringLiteral("QToolButton { qproperty-iconSize: 17px 17px; color: %1;"
                            " background-color: transparent; border: none; border-radius: 6px;"
                            " padding: 4px; }")
                 .arg(css(olv.textSecondary()));
    rules << QStringLiteral("QToolButton:hover { background-color: %1; }").arg(hover);
    rules << QStringLiteral("QToolButton:pressed { background-color: %1; }").arg(pressed);

    // The progress track is the hairline colour and the filled chunk the accent.
    rules << QStringLiteral("QProgressBar { background-color: %1; border: none;"
                            " border-radius: 2px; color: %2; text-align: center; }")
                 .arg(css(olv.hairline()), text);
    rules << QStringLiteral("QProgressBar::chunk { background-color: %1; border-radius: 2px; }")
                 .arg(accent);

    // Dividers: 1 px lines in the separator colour.
    rules << QStringLiteral("QFrame[frameShape=\"4\"], QFrame[frameShape=\"HLine\"],"
                            " QFrame[wrenlowRole=\"divider\"] { background-color: %1; border: none;"
                            " min-height: 1px; max-height: 1px; }")
                 .arg(css(olv.separator()));
    // frameShape 4 and 5 are QFrame::HLine and QFrame::VLine; the selectors list both the number
    // and the name.
    rules << QStringLiteral("QFrame[frameShape=\"5\"], QFrame[frameShape=\"VLine\"] {"
                            " background-color: %1; border: none; min-width: 1px;"
                            " max-width: 1px; }")
                 .arg(css(olv.separator()));
    // Splitter handles become 1 px separator lines, as thick as the frame dividers.
    rules
        << QStringLiteral("QSplitter::handle { background-color: %1; }").arg(css(olv.separator()));
    rules << QStringLiteral("QSplitter::handle:horizontal { width: 1px; }"
                            " QSplitter::handle:vertical { height: 1px; }");

    // Toasts: floating cards.
    rules << QStringLiteral("*[wrenlowRole=\"toast\"] { background-color: %1; color: %2;"
                            " border-radius: 12px; padding: 10px 14px; }")
                 .arg(css(olv.cardHi()), text);

    // Dialogs: opaque canvas, no tint; in-window dialog cards get the large corners.
    rules << QStringLiteral("QDialog, QMessageBox { background-color: %1; color: %2; }")
                 .arg(canvas, text);
    // Widgets with the dialog role get the canvas fill and 18 px corners; plain QDialog and
    // QMessageBox only get the colours.
    rules << QStringLiteral("*[wrenlowRole=\"dialog\"] { background-color: %1;"
                            " border-radius: 18px; }")
                 .arg(canvas);

    // Popup menus: tinted translucent surface (the menu needs a translucent window for the
    // rounded corners to show), 13 px text.
    rules << QStringLiteral("QMenu { background-color: %1; color: %2; font-size: 13px;"
                            " border: none; border-radius: 14px; padding: 6px; }")
                 .arg(css(olv.popupSurface()), text);
    // Items are transparent until selected, when they take the hover shade inside 8 px corners.
    rules << QStringLiteral("QMenu::item { background-color: transparent; padding: 6px 14px;"
                            " border-radius: 8px; }");
    rules << QStringLiteral("QMenu::item:selected { background-color: %1; }").arg(hover);
    // Disabled items use the tertiary text colour.
    rules << QStringLiteral("QMenu::item:disabled { color: %1; }").arg(css(olv.textTertiary()));
    rules << QStringLiteral("QMenu::separator { height: 1px; background-color: %1;"
                            " margin: 4px 8px; }")
                 .arg(css(olv.separator()));
    // A combo box's drop-down list gets the popup colour flattened onto the opaque surface, so the
    // list itself is opaque.
    rules << QStringLiteral("QComboBox QAbstractItemView { background-color: %1; color: %2;"
                            " border: 1px solid %3; selection-background-color: %4;"
                            " selection-color: %2; }")
                 .arg(css(over(olv.popupSurface(), olv.surfaceOpaque())), text,
                      css(olv.modalHairline()), css(over(olv.hover(), olv.surfaceOpaque())));

    // Tooltips pair the dark tooltip surface with white text in every theme.
    rules << QStringLiteral("QToolTip { background-color: %1; color: %2; border: none;"
                            " border-radius: 6px; padding: 4px 8px; font-size: 12px; }")
                 .arg(css(olv.tooltipSurface()), white);

    // Scroll bars: 5 px, no arrows, a rounded thumb. The 4 px corner radius is capped at half
    // the thickness so the thumb stays a pill.
    const QString thumb = css(atPercent(olv.text(), 22));
    // Both orientations keep a transparent 5 px track with no margin.
    rules << QStringLiteral("QScrollBar:vertical { width: 5px; background: transparent;"
                            " border: none; margin: 0px; }");
    rules << QStringLiteral("QScrollBar:horizontal { height: 5px; background: transparent;"
                            " border: none; margin: 0px; }");
    // Thumbs never shrink below 24 px along the bar.
    rules << QStringLiteral("QScrollBar::handle:vertical { background-color: %1;"
                            " border-radius: 2px; min-height: 24px; }")
                 .arg(thumb);
    rules << QStringLiteral("QScrollBar::handle:horizontal { background-color: %1;"
                            " border-radius: 2px; min-width: 24px; }")
                 .arg(thumb);
    // Zero-size add and sub lines remove the arrow buttons.
    rules << QStringLiteral(
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none;"
        " background: none; }");
    // Page areas get no background, so the bar's transparent track shows through.
    rules << QStringLiteral("QScrollBar::add-page, QScrollBar::sub-page { background: none; }");

    // One sheet, one rule per line.
    return rules.join(QLatin1Char('\n'));
}

} // namespace

// The third value is the theme's dark flag, read at build time.
ToolkitTheme buildToolkitTheme(const Olv& olv) {
    return ToolkitTheme{buildPalette(olv), buildStyleSheet(olv), olv.dark()};
}

} // namespace wrenlow::app
