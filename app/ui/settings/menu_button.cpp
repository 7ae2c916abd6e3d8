/*
 * Implements a painted drop-down button holding (value, label) choices and a current value. A
 * mouse release inside it, or Space, Return, Enter or Down, calls activate(), which spawns
 * openMenu(). The coroutine marks the button open, shows the menu below it with a check on the
 * current value, and on a new pick sets the value and emits chosen. setCurrentValue() changes the
 * value without emitting, and text() finds the current label, falling back to a caller-supplied
 * label or the raw value. Painting reflects the open, hover, enabled and keyboard-focus state.
 */
#include "app/ui/settings/menu_button.h"

#include "app/theme/color_math.h"
#include "app/theme/olv.h"
#include "app/ui/widgets/accessibility.h"
#include "app/ui/widgets/icons.h"
#include "app/ui/widgets/olvane_menu.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/window_context.h"
#include "platform/async/spawn.h"

#include <QKeyEvent>
#include <QPainter>

namespace wrenlow::app {

namespace {

constexpr int kHeight = 28;
constexpr qreal kRadius = 7;
constexpr int kChevron = 12;

} // namespace

MenuButton::MenuButton(Choices choices, const QString& accessibleName, QWidget* parent)
    : QWidget(parent), choices_(std::move(choices)) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFont(fontOfSize(12.5, QFont::Medium));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleRole(this, QAccessible::ButtonMenu);
    setAccessibleName(accessibleName);
    // An empty choice list leaves current_ empty.
    if (!choices_.isEmpty()) {
        current_ = choices_.first().first;
    }
    setAccessibleDescription(text());
}

QString MenuButton::text() const {
    // Linear search by value; if values repeat, the first matching pair wins.
    for (const auto& [value, label] : choices_) {
        if (value == current_) {
            return label;
        }
    }
    // For example, with choices 5, 15 and 30 and a stored value of 45, the button shows
    // fallbackLabel_("45"), or "45" itself when no fallback is set.
    return fallbackLabel_ ? fallbackLabel_(current_) : current_;
}

void MenuButton::setFallbackLabel(std::function<QString(const QString& value)> label) {
    fallbackLabel_ = std::move(label);
    setAccessibleDescription(text());
    update();
}

void MenuButton::setCurrentValue(const QString& value) {
    // Setting the same value is a no-op, so refresh() passing the stored value triggers no
    // repaint.
    if (value == current_) {
        return;
    }
    current_ = value;
    setAccessibleDescription(text());
    // sizeHint() includes the width of text(), so a new label needs a geometry update as well as a
    // repaint.
    updateGeometry();
    update();
}

QSize MenuButton::sizeHint() const {
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const auto& choice : choices_) {
        widest = std::max(widest, metrics.horizontalAdvance(choice.second));
    }
    widest = std::max(widest, metrics.horizontalAdvance(text()));
    // Width is the widest label plus padding: 12 on the left, an 8 gap, the 12 chevron and 10 on
    // the right. A widest label of 60 gives a hint of 102 by 28.
    return QSize(12 + widest + 8 + kChevron + 10, kHeight);
}

void MenuButton::activate() {
    // open_ stops a second menu from opening while one is already showing.
    if (!open_ && isEnabled()) {
        platform::spawn(openMenu(this), QStringLiteral("choice menu"));
    }
}

QCoro::Task<> MenuButton::openMenu(QPointer<MenuButton> self) {
    self->open_ = true;
    self->update();
    MenuEntries entries;
    for (const auto& [value, label] : self->choices_) {
        entries.append(MenuEntry{
            value, label, value == self->current_ ? IconKind::check : IconKind::none, {}});
    }
    // The menu's anchor is in window coordinates, 4 pixels below the button's bottom edge.
    const QPoint below = self->mapTo(self->window(), QPoint(0, self->height() + 4));
    QCoro::Task<std::optional<QString>> showing = showOlvaneMenu(self, below, entries);
    const std::optional<QString> picked = co_await std::move(showing);
    // The button may have been destroyed while the menu was open; the QPointer is then null and
    // nothing more is touched.
    if (!self) {
        co_return;
    }
    self->open_ = false;
    self->update();
    // Dismissing the menu, or picking the current value again, emits nothing.
    if (picked && *picked != self->current_) {
        self->setCurrentValue(*picked);
        Q_EMIT self->chosen(*picked);
    }
}

void MenuButton::paintEvent(QPaintEvent*) {
    const Olv& olv = olvOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = olv.controlSurface();
    if (open_ || hovered_) {
        // In the dark theme the hover colour is laid over the fill already composed onto the modal
        // surface; otherwise it is laid over the plain fill.
        fill = over(olv.hover(), olv.dark() ? over(fill, olv.modalSurface()) : fill);
    }
    paintSurface(painter, box, kRadius, fill, olv.shadowCard(), olv.modalHairline());
    painter.setFont(font());
    painter.setPen(isEnabled() ? olv.text() : olv.textTertiary());
    // The text stops short of the chevron area and is elided on the right when it does not fit.
    const QRectF textRect = box.adjusted(12, 0, -(kChevron + 14), 0);
    painter.drawText(
        textRect, Qt::AlignVCenter | Qt::AlignLeft,
        QFontMetrics(font()).elidedText(text(), Qt::ElideRight, int(textRect.width())));
    paintIcon(
        painter, IconKind::chevronDown,
        QRectF(box.right() - kChevron - 9, box.center().y() - kChevron / 2.0, kChevron, kChevron),
        olv.textSecondary());
    // The focus ring shows only when focus arrived by keyboard, as recorded in focusInEvent.
    if (hasFocus() && focusByKeyboard_) {
        paintFocusRing(painter, box, kRadius, olv.accent());
    }
}

void MenuButton::mouseReleaseEvent(QMouseEvent* event) {
    // Activation happens on release, and only if the pointer is still inside the button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        activate();
    }
}

void MenuButton::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Down:
        activate();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void MenuButton::focusInEvent(QFocusEvent* event) {
    focusByKeyboard_ = isKeyboardFocusReason(event->reason());
    QWidget::focusInEvent(event);
    update();
}

void MenuButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void MenuButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

} // namespace wrenlow::app
