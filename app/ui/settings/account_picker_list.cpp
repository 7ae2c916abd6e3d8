/*
 * Builds the picker's dropdown as a ModalLayer covering the host, with a painted Panel placed
 * below or above the picker. The panel holds one AccountCheck for each account the store lists.
 * Each check's click forwards its id to the picker's toggle, so the selection lives in the picker,
 * not the list. The layer filters host resizes to reposition the panel. close tears down exactly
 * once: it removes the filter, hides the layer, returns focus to the picker and deletes the layer
 * later.
 */
#include "app/ui/settings/account_picker_list.h"

#include "app/state/mail_store.h"
#include "app/theme/color_math.h"
#include "app/theme/olv.h"
#include "app/ui/settings/account_picker.h"
#include "app/ui/widgets/icons.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/window_context.h"

#include <QAbstractButton>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace wrenlow::app {

namespace {

constexpr int kRowHeight = 32;
constexpr int kMinWidth = 240;
constexpr qreal kRadius = 12;

// A check box row: box, then the account's name.
class AccountCheck : public QAbstractButton {
public:
    // The check state is taken from the picker's selection when the list opens. After that, the
    // button's own checkable state follows the clicks.
    AccountCheck(const QString& label, bool checked) {
        setText(label);
        setCheckable(true);
        setChecked(checked);
        setAccessibleName(label);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFont(fontOfSize(13));
        setFixedHeight(kRowHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Olv& olv = olvOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF row = QRectF(rect()).adjusted(4, 1, -4, -1);
        // The hover fill also marks keyboard focus. Focus gained by mouse alone shows no
        // highlight.
        if (underMouse() || (hasFocus() && keyboard_)) {
            paintSurface(painter, row, 7, olv.hover());
        }
        // A 16 px box 8 px in from the row and vertically centred; the label starts 34 px in, past
        // the box.
        const QRectF box(row.left() + 8, row.center().y() - 8, 16, 16);
        if (isChecked()) {
            paintSurface(painter, box, 4.5, olv.accent());
            paintIcon(painter, IconKind::check, box.adjusted(2, 2, -2, -2), QColor(Qt::white));
        } else {
            paintSurface(painter, box, 4.5, olv.controlSurface(), {}, atPercent(olv.text(), 30));
        }
        painter.setFont(font());
        painter.setPen(olv.text());
        const QRectF textRect = row.adjusted(34, 0, -8, 0);
        painter.drawText(
            textRect, Qt::AlignVCenter | Qt::AlignLeft,
            QFontMetrics(font()).elidedText(text(), Qt::ElideRight, int(textRect.width())));
    }
    void focusInEvent(QFocusEvent* event) override {
        keyboard_ = isKeyboardFocusReason(event->reason());
        QAbstractButton::focusInEvent(event);
    }

private:
    bool keyboard_ = false;
};

class Panel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        const Olv& olv = olvOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Insets of 6 px at the sides, 2 px above and 10 px below. The constructor's layout
        // margins repeat these values plus padding.
        const QRectF box = QRectF(rect()).adjusted(6, 2, -6, -10);
        paintSurface(painter, box, kRadius, over(olv.popupSurface(), olv.surfaceOpaque()),
                     olv.shadowPopup(), olv.modalHairline());
    }
};

} // namespace

AccountPickerList::AccountPickerList(QWidget* host, AccountPicker* picker)
    : ModalLayer(host), host_(host), picker_(picker) {
    setGeometry(host->rect());
    panel_ = new Panel(this);
    auto* column = new QVBoxLayout(panel_);
    // Each margin is the panel's paint inset (6, 2, 6, 10) plus 4 px, so the rows sit inside the
    // painted box.
    column->setContentsMargins(6 + 4, 2 + 4, 6 + 4, 10 + 4);
    column->setSpacing(0);
    for (const MailStore::AccountPtr& account : picker->store_.accountRecords()) {
        // A blank or whitespace-only display name falls back to the email.
        const QString label =
            account->displayName.trimmed().isEmpty() ? account->email : account->displayName;
        auto* check = new AccountCheck(label, picker->selection().contains(account->id));
        const QString id = account->id;
        // The id is captured by value and picker_ is a QPointer, so a click after the picker is
        // destroyed does nothing.
        connect(check, &QAbstractButton::clicked, this, [this, id] {
            if (picker_) {
                picker_->toggle(id);
            }
        });
        column->addWidget(check);
        boxes_.append({id, check});
    }
    // With no accounts, a blank row keeps the panel from shrinking to just its margins.
    if (boxes_.isEmpty()) {
        auto* none = new QWidget;
        none->setFixedHeight(kRowHeight);
        column->addWidget(none);
    }
    // Watching the host's events lets place() follow its resizes.
    host->installEventFilter(this);
    place();
    show();
    raise();
    if (!boxes_.isEmpty()) {
        // Focus starts on the first check, so the keyboard works in the list right away.
        boxes_.first().second->setFocus(Qt::PopupFocusReason);
    }
}

QAbstractButton* AccountPickerList::checkBoxFor(const QString& accountId) const {
    for (const auto& [id, box] : boxes_) {
        if (id == accountId) {
            return box;
        }
    }
    return nullptr;
}

// closed_ makes repeat calls harmless, whether they come from a click outside, Escape, back or the
// picker's second activation. deleteLater lets a call made inside an event handler return before
// the object goes away.
void AccountPickerList::close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    if (host_) {
        host_->removeEventFilter(this);
    }
    hide();
    if (picker_) {
        picker_->update();
        picker_->setFocus(Qt::OtherFocusReason);
    }
    deleteLater();
}

void AccountPickerList::place() {
    if (!host_) {
        return;
    }
    setGeometry(host_->rect());
    const QSize hint = panel_->sizeHint();
    // The panel is the picker's width plus 12, with a minimum of 240. A 150 px picker gets 240 and
    // a 300 px picker gets 312.
    const int width = std::max(kMinWidth, picker_ ? picker_->width() + 12 : kMinWidth);
    const int height = hint.height();
    QPoint at(8, 8);
    if (picker_) {
        // Starts 6 px left of the picker and 2 px below it, in host coordinates, so the panel's 6
        // px side inset lines up with the picker.
        at = picker_->mapTo(host_, QPoint(-6, picker_->height() + 2));
    }
    // Keeps the panel inside the host horizontally. With a host 500 wide and a panel 312 wide, x
    // is at most 188.
    at.setX(std::clamp(at.x(), 0, std::max(0, host_->width() - width)));
    if (at.y() + height > host_->height() && picker_) {
        // No room below: open above the picker.
        at.setY(std::max(0, picker_->mapTo(host_, QPoint(0, 0)).y() - height));
    }
    panel_->setGeometry(QRect(at, QSize(width, height)));
}

void AccountPickerList::mousePressEvent(QMouseEvent* event) {
    if (!panel_->geometry().contains(event->position().toPoint())) {
        close();
        // A click on the picker itself should not reopen the list at once.
        event->accept();
        return;
    }
    ModalLayer::mousePressEvent(event);
}

bool AccountPickerList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_ && event->type() == QEvent::Resize) {
        place();
    }
    // Always falls through to ModalLayer, so its own filtering still runs.
    return ModalLayer::eventFilter(watched, event);
}

} // namespace wrenlow::app
