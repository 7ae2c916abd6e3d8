/*
 * Paints the picker as a rounded button showing how many selected accounts still exist, and opens
 * or closes an AccountPickerList in the widget from overlayHost. The list is a friend and calls
 * toggle for each check box click. toggle flips membership and emits selectionChanged with the
 * whole new set, while setSelection replaces the set without emitting. list_ is a QPointer, so
 * once the list deletes itself the picker reads as closed again.
 */
#include "app/ui/settings/account_picker.h"

#include "app/state/mail_store.h"
#include "app/theme/color_math.h"
#include "app/theme/olv.h"
#include "app/ui/settings/account_picker_list.h"
#include "app/ui/settings/settings_texts.h"
#include "app/ui/widgets/accessibility.h"
#include "app/ui/widgets/icons.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/window_context.h"

#include <QKeyEvent>
#include <QPainter>

namespace wrenlow::app {

namespace {

constexpr int kHeight = 28;
constexpr qreal kRadius = 7;

} // namespace

AccountPicker::AccountPicker(MailStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFont(fontOfSize(12.5, QFont::Medium));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleRole(this, QAccessible::ButtonDropDown);
    setAccessibleName(QStringLiteral("Accounts"));
    setAccessibleDescription(text());
}

bool AccountPicker::isOpen() const {
    return list_ != nullptr;
}

AccountPickerList* AccountPicker::list() const {
    return list_;
}

void AccountPicker::setSelection(const QStringList& accountIds) {
    selection_ = accountIds;
    setAccessibleDescription(text());
    updateGeometry();
    update();
}

// Counts only ids the store still resolves to an account. Three ids, one of them for a removed
// account, read as two.
int AccountPicker::count() const {
    int n = 0;
    for (const QString& id : selection_) {
        n += store_.accountById(id) ? 1 : 0;
    }
    return n;
}

QString AccountPicker::text() const {
    return settings_texts::accountCountText(count());
}

QSize AccountPicker::sizeHint() const {
    const QFontMetrics metrics(font());
    // Width is fixed to the label "88 accounts" plus 42 px of padding and chevron room, so the
    // button keeps its width as the count changes.
    return QSize(12 + metrics.horizontalAdvance(QStringLiteral("88 accounts")) + 8 + 12 + 10,
                 kHeight);
}

// A second activation closes the open list instead of opening another. With no overlay host
// nothing opens, but the picker still repaints.
void AccountPicker::activate() {
    if (list_) {
        list_->close();
        return;
    }
    if (QWidget* host = overlayHost(this)) {
        list_ = new AccountPickerList(host, this);
    }
    update();
}

void AccountPicker::toggle(const QString& accountId) {
    // removeAll drops every copy of the id, so toggling off leaves none behind.
    if (selection_.contains(accountId)) {
        selection_.removeAll(accountId);
    } else {
        selection_.append(accountId);
    }
    setAccessibleDescription(text());
    update();
    Q_EMIT selectionChanged(selection_);
}

void AccountPicker::paintEvent(QPaintEvent*) {
    const Olv& olv = olvOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // While the list is open, the surface gets the hover colour composited over it and the chevron
    // points up.
    paintSurface(painter, box, kRadius,
                 list_ ? over(olv.hover(), olv.controlSurface()) : olv.controlSurface(),
                 olv.shadowCard(), olv.modalHairline());
    painter.setFont(font());
    painter.setPen(olv.text());
    painter.drawText(box.adjusted(12, 0, -26, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
    paintIcon(painter, list_ ? IconKind::chevronUp : IconKind::chevronDown,
              QRectF(box.right() - 21, box.center().y() - 6, 12, 12), olv.textSecondary());
    // The ring is drawn only for keyboard focus, so a mouse click does not leave one.
    if (hasFocus() && focusByKeyboard_) {
        paintFocusRing(painter, box, kRadius, olv.accent());
    }
}

void AccountPicker::mouseReleaseEvent(QMouseEvent* event) {
    // The release has to land inside the picker, so dragging off before releasing cancels the
    // click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        activate();
    }
}

void AccountPicker::keyPressEvent(QKeyEvent* event) {
    // Down opens the list as well, matching the usual dropdown keys.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter || event->key() == Qt::Key_Down) {
        activate();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AccountPicker::focusInEvent(QFocusEvent* event) {
    // The focus reason is recorded before repainting, so paintEvent knows whether to draw the
    // ring.
    focusByKeyboard_ = isKeyboardFocusReason(event->reason());
    QWidget::focusInEvent(event);
    update();
}

} // namespace wrenlow::app
