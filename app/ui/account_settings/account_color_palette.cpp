/*
 * Builds a row of round checkable swatches: one for each fixed palette colour, then an "Automatic"
 * swatch that stands for no stored colour. A click on a swatch passes its value to setChosen and
 * then emits picked with the same value. An outside call to setChosen only moves the rings and
 * emits nothing. setChosen checks the swatch whose value matches and unchecks the rest, so a
 * stored colour outside the palette leaves every swatch unchecked. Each swatch paints itself from
 * its window's theme tokens and draws a focus ring only when focus came from the keyboard.
 */
#include "app/ui/account_settings/account_color_palette.h"

#include "app/theme/olv.h"
#include "app/ui/widgets/icons.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/window_context.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace wrenlow::app {

namespace {

// Circle diameter in pixels. The widget is kSide + 6 = 32 square, which leaves the 3-pixel margin
// that paintEvent removes with adjusted(3, 3, -3, -3).
constexpr int kSide = 26;

class ColorSwatch : public QAbstractButton {
public:
    // automatic_ is true exactly when no ARGB value is given; that swatch fills with
    // automaticColor_ instead of a stored colour.
    ColorSwatch(const QString& name, std::optional<quint32> argb) : argb_(argb), automatic_(!argb) {
        setAccessibleName(name);
        setToolTip(name);
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(kSide + 6, kSide + 6);
    }
    std::optional<quint32> argb() const { return argb_; }
    void setAutomaticColor(const QColor& color) {
        automaticColor_ = color;
        update();
    }

protected:
    // Painting order: the fill, the diagonal for Automatic, the outer ring when checked, the check
    // mark for fixed colours, and the focus ring last so it sits on top.
    void paintEvent(QPaintEvent*) override {
        const Olv& olv = olvOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle = QRectF(rect()).adjusted(3, 3, -3, -3);
        const QColor fill = automatic_ ? automaticColor_ : QColor::fromRgba(*argb_);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(circle);
        if (automatic_) {
            // A light diagonal marks the derived colour.
            painter.setPen(QPen(QColor(255, 255, 255, 200), 1.6, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(circle.topRight() + QPointF(-5, 5),
                             circle.bottomLeft() + QPointF(5, -5));
        }
        if (isChecked()) {
            painter.setPen(QPen(olv.text(), 1.6));
            painter.setBrush(Qt::NoBrush);
            // Inset by half the 1.6-pixel pen width, so the ring's stroke stays inside the
            // 32-pixel widget.
            painter.drawEllipse(QRectF(rect()).adjusted(0.8, 0.8, -0.8, -0.8));
            if (!automatic_) {
                // The check mark is drawn in the circle shrunk by 6 on each side, a 14 × 14 square
                // for the 26-pixel circle.
                paintIcon(painter, IconKind::check, circle.adjusted(6, 6, -6, -6), Qt::white);
            }
        }
        if (hasFocus() && keyboard_) {
            // A radius of half the width (16 for a 32-pixel swatch) makes the focus ring a circle
            // around the whole widget.
            paintFocusRing(painter, QRectF(rect()), rect().width() / 2.0, olv.accent());
        }
    }
    void focusInEvent(QFocusEvent* event) override {
        // Recorded on every focus-in, so a swatch focused by a mouse click shows no focus ring.
        keyboard_ = isKeyboardFocusReason(event->reason());
        QAbstractButton::focusInEvent(event);
    }

private:
    std::optional<quint32> argb_;
    bool automatic_;
    // Matches the Indigo palette entry until setAutomaticColor supplies the derived colour.
    QColor automaticColor_ = QColor::fromRgba(0xFF5B5BD6);
    bool keyboard_ = false;
};

} // namespace

const QList<std::pair<QString, quint32>>& AccountColorPalette::colors() {
    // Built on the first call and shared afterwards; this order is the left-to-right order of the
    // swatches.
    static const QList<std::pair<QString, quint32>> palette{
        {QStringLiteral("Indigo"), 0xFF5B5BD6}, {QStringLiteral("Blue"), 0xFF0B6BCB},
        {QStringLiteral("Violet"), 0xFF6D28D9}, {QStringLiteral("Berry"), 0xFFBE185D},
        {QStringLiteral("Orange"), 0xFFC2410C}, {QStringLiteral("Ochre"), 0xFF92600A},
        {QStringLiteral("Teal"), 0xFF0F7B5F},   {QStringLiteral("Green"), 0xFF12A150},
        {QStringLiteral("Slate"), 0xFF334E68},
    };
    return palette;
}

AccountColorPalette::AccountColorPalette(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (const auto& [name, argb] : colors()) {
        auto* swatch = new ColorSwatch(name, argb);
        swatches_.append(swatch);
        row->addWidget(swatch);
        // Widened to qint64, the type of picked and chosen_. Every quint32 fits, so 0xFF5B5BD6
        // stays the positive 4284177366.
        const qint64 value = argb;
        connect(swatch, &QAbstractButton::clicked, this, [this, value] {
            setChosen(value);
            Q_EMIT picked(value);
        });
    }
    // Appended last on purpose: setAutomaticColor finds this swatch as swatches_.last().
    auto* automatic = new ColorSwatch(QStringLiteral("Automatic"), std::nullopt);
    swatches_.append(automatic);
    row->addSpacing(6);
    row->addWidget(automatic);
    connect(automatic, &QAbstractButton::clicked, this, [this] {
        setChosen(std::nullopt);
        Q_EMIT picked(std::nullopt);
    });
    row->addStretch(1);
    // A new palette starts with Automatic checked, until the owner calls setChosen with a stored
    // colour.
    setChosen(std::nullopt);
}

void AccountColorPalette::setAutomaticColor(const QColor& color) {
    // The cast is valid because swatches_ holds only ColorSwatch objects and the constructor
    // appends Automatic last.
    static_cast<ColorSwatch*>(swatches_.last())->setAutomaticColor(color);
}

void AccountColorPalette::setChosen(std::optional<qint64> argb) {
    chosen_ = argb;
    for (QAbstractButton* button : std::as_const(swatches_)) {
        const std::optional<quint32> own = static_cast<ColorSwatch*>(button)->argb();
        // A fixed swatch matches when argb has a value whose low 32 bits equal its own. Automatic
        // matches only an empty argb. For example, 0xFF0B6BCB checks Blue alone.
        const bool match = own ? (argb && quint32(*argb) == *own) : !argb.has_value();
        button->setChecked(match);
    }
}

// Looks swatches up by accessible name, the colour name or "Automatic". Returns null when no name
// matches.
QAbstractButton* AccountColorPalette::swatch(const QString& name) const {
    for (QAbstractButton* button : swatches_) {
        if (button->accessibleName() == name) {
            return button;
        }
    }
    return nullptr;
}

} // namespace wrenlow::app
