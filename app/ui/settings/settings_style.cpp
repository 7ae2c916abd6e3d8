/*
 * Factory functions for the labels and buttons the settings sheets share. Each label is a
 * ThemedLabel given a lambda that picks its colour from the window's Olv tokens, along with a
 * sized font. The primary and text buttons are plain QPushButtons, while the secondary button is
 * QuietButton. QuietButton builds its own style sheet from the tokens and rebuilds it on palette
 * or parent changes. Every button takes strong focus, shows a pointing cursor and is never
 * auto-default.
 */
#include "app/ui/settings/settings_style.h"

#include "app/theme/color_math.h"
#include "app/theme/olv.h"
#include "app/ui/widgets/window_context.h"

#include <QEvent>

namespace wrenlow::app::settings_style {

namespace {

// A bordered button whose colours follow the window's tokens (a style sheet of its own,
// refreshed when the palette changes with the theme).
class QuietButton : public QPushButton {
public:
    explicit QuietButton(const QString& text) : QPushButton(text) { restyle(); }

protected:
    void changeEvent(QEvent* event) override {
        // A parent change can move the button into another window with other tokens, so it
        // restyles then as well as on a theme's palette change.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) {
            restyle();
        }
        QPushButton::changeEvent(event);
    }

private:
    void restyle() {
        const Olv& olv = olvOf(this);
        const auto css = [](const QColor& c) {
            return c.name(QColor::HexArgb);
        };
        // %1 is reused for the disabled state so a disabled button keeps its normal background. On
        // focus, the border grows from 1 to 2 px and the padding shrinks from 5/12 to 4/11, so the
        // button keeps the same size.
        const QString sheet =
            QStringLiteral(
                "QPushButton { background-color: %1; color: %2; border: 1px solid %3;"
                " border-radius: 7px; padding: 5px 12px; font-size: 12.5px; font-weight: 500; }"
                " QPushButton:hover { background-color: %4; }"
                " QPushButton:pressed { background-color: %5; }"
                " QPushButton:focus { border: 2px solid %6; padding: 4px 11px; }"
                " QPushButton:disabled { color: %7; background-color: %1; }")
                .arg(css(olv.controlSurface()), css(olv.text()), css(olv.modalHairline()),
                     css(over(olv.hover(), olv.controlSurface())),
                     css(over(atPercent(olv.text(), 9), olv.controlSurface())), css(olv.accent()),
                     css(olv.textTertiary()));
        // The sheet is only set when the text differs, since setting one makes Qt restyle the
        // button.
        if (styleSheet() != sheet) {
            setStyleSheet(sheet);
        }
    }
};

} // namespace

ThemedLabel* title(const QString& text, qreal size, QFont::Weight weight) {
    auto* label = new ThemedLabel(text, [](const Olv& olv) { return olv.text(); });
    label->setFont(fontOfSize(size, weight));
    return label;
}

ThemedLabel* secondary(const QString& text, qreal size) {
    auto* label = new ThemedLabel(text, [](const Olv& olv) { return olv.textSecondary(); });
    label->setFont(fontOfSize(size));
    return label;
}

ThemedLabel* tertiary(const QString& text, qreal size) {
    auto* label = new ThemedLabel(text, [](const Olv& olv) { return olv.textTertiary(); });
    label->setFont(fontOfSize(size));
    return label;
}

// Secondary text that wraps and can be selected with the mouse but not edited.
ThemedLabel* paragraph(const QString& text, qreal size) {
    ThemedLabel* label = secondary(text, size);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QPushButton* primaryButton(const QString& text) {
    auto* button = new QPushButton(text);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setCursor(Qt::PointingHandCursor);
    // With auto-default off, these buttons never become a dialog's default button when focused.
    button->setAutoDefault(false);
    return button;
}

QPushButton* secondaryButton(const QString& text) {
    auto* button = new QuietButton(text);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);
    return button;
}

QPushButton* textButton(const QString& text) {
    auto* button = new QPushButton(text);
    button->setFlat(true);
    // Tags the button with a dynamic property; nothing in this file reads it.
    button->setProperty("wrenlowRole", QStringLiteral("textButton"));
    button->setFocusPolicy(Qt::StrongFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);
    return button;
}

QColor accentOf(const QWidget* widget) {
    return olvOf(widget).accent();
}

} // namespace wrenlow::app::settings_style
