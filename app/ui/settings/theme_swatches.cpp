/*
 * Implements the theme picker: one checkable Swatch button per entry of WorkspaceTheme::all(),
 * each painting its theme's gradient. A checked swatch adds a ring and a check mark, and the focus
 * ring appears only after keyboard focus. ThemeSwatches keeps the chosen key in chosen_ and
 * rechecks every swatch in setChosen(). A click first marks the clicked theme and then emits
 * picked with the theme's name.
 */
#include "app/ui/settings/theme_swatches.h"

#include "app/models/workspace/workspace_theme.h"
#include "app/theme/color_math.h"
#include "app/theme/olv.h"
#include "app/ui/widgets/icons.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/window_context.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace wrenlow::app {

namespace {

constexpr qreal kRadius = 7;

class Swatch : public QAbstractButton {
public:
    Swatch(WorkspaceTheme theme, QWidget* parent) : QAbstractButton(parent), theme_(theme) {
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(theme_.name);
        setToolTip(theme_.name);
        // The widget is 4 px larger than the square, so the selection ring, drawn 0.8 px from the
        // widget edge, fits outside the square.
        setFixedSize(ThemeSwatches::side + 4, ThemeSwatches::side + 4);
    }
    const WorkspaceTheme& theme() const { return theme_; }

protected:
    void paintEvent(QPaintEvent*) override {
        const Olv& olv = olvOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 2 px inset on each side leaves a square of exactly ThemeSwatches::side, 24 px.
        const QRectF square = QRectF(rect()).adjusted(2, 2, -2, -2);
        paintSurface(painter, square, kRadius, QBrush(theme_.gradient(square)), olv.shadowCard(),
                     atPercent(QColor(Qt::black), 10));
        if (isChecked()) {
            QPen ring(olv.text(), 1.6);
            painter.setPen(ring);
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.8, 0.8, -0.8, -0.8), kRadius + 2,
                                    kRadius + 2);
            // The check mark sits 5 px inside the square, drawn in the theme's ink colour.
            paintIcon(painter, IconKind::check, square.adjusted(5, 5, -5, -5), theme_.ink);
        }
        if (hasFocus() && focusByKeyboard_) {
            paintFocusRing(painter, QRectF(rect()), kRadius + 2, olv.accent());
        }
    }
    void focusInEvent(QFocusEvent* event) override {
        // Records whether focus came from the keyboard, so a mouse click doesn't draw the focus
        // ring.
        focusByKeyboard_ = isKeyboardFocusReason(event->reason());
        QAbstractButton::focusInEvent(event);
    }

private:
    WorkspaceTheme theme_;
    bool focusByKeyboard_ = false;
};

} // namespace

ThemeSwatches::ThemeSwatches(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (const WorkspaceTheme& theme : WorkspaceTheme::all()) {
        auto* swatch = new Swatch(theme, this);
        swatches_.append(swatch);
        row->addWidget(swatch);
        // Workspaces store a theme by its name (matched without regard to case).
        const QString name = theme.name;
        // The lambda captures the name by value, one copy per swatch.
        connect(swatch, &QAbstractButton::clicked, this, [this, name] {
            // setChosen runs before the emit, so handlers that read chosen() already see the new
            // key.
            setChosen(name);
            Q_EMIT picked(name);
        });
    }
    row->addStretch();
    // The first theme is marked until a caller sets another.
    setChosen(WorkspaceTheme::all().first().key());
}

void ThemeSwatches::setChosen(const QString& key) {
    const WorkspaceTheme& theme = WorkspaceTheme::byKey(key);
    // chosen_ holds the key of whichever theme byKey returns, not the string that was passed in.
    chosen_ = theme.key();
    for (QAbstractButton* swatch : std::as_const(swatches_)) {
        // The static_cast holds because swatches_ only ever receives the Swatch objects created in
        // the constructor.
        swatch->setChecked(static_cast<Swatch*>(swatch)->theme().key() == chosen_);
    }
}

QAbstractButton* ThemeSwatches::swatch(const QString& themeName) const {
    for (QAbstractButton* swatch : swatches_) {
        // Matches on the accessible name, which the Swatch constructor set to the theme's name;
        // this match is exact, and null comes back when nothing matches.
        if (swatch->accessibleName() == themeName) {
            return swatch;
        }
    }
    return nullptr;
}

} // namespace wrenlow::app
