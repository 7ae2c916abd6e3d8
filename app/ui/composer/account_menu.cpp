/*
 * Shows the From picker as a transparent overlay covering the host, holding a painted panel with
 * one row per account. open builds the overlay, panel and rows. It sizes the panel to the widest
 * name or detail line within the host's width, clamps it near the anchor, and focuses the current
 * row or else the first. Each row's choose callback holds a QPointer to the menu, so a call after
 * the menu is gone does nothing. choose dismisses first and then calls the stored callback.
 * dismiss hides the menu, emits closed and schedules deletion, and runs at most once because it
 * checks visibility.
 */
#include "app/ui/composer/account_menu.h"

#include "app/services/avatar/avatar_identity.h"
#include "app/theme/color_math.h"
#include "app/theme/olv.h"
#include "app/ui/composer/compose_account.h"
#include "app/ui/composer/hover_tracking.h"
#include "app/ui/widgets/icons.h"
#include "app/ui/widgets/sender_avatar.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/window_context.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace wrenlow::app {

namespace {

// Panel and row metrics in pixels; open derives the panel's height and width from these.
constexpr int kMinPanelWidth = 300;
constexpr int kRowHeight = 48;
constexpr int kPanelPadding = 6;
constexpr int kAvatar = 28;

// One account of the menu: painted in one piece; a click, Return or Space chooses it.
class AccountMenuRow : public QWidget {
public:
    // The accessible name joins the label and the detail line, so a screen reader also hears " ·
    // Reconnect" for a disconnected account.
    AccountMenuRow(Olv& olv, AccountConfig account, bool connected, bool current,
                   std::function<void()> onChoose, QWidget* parent)
        : QWidget(parent), olv_(olv), account_(std::move(account)), connected_(connected),
          current_(current), onChoose_(std::move(onChoose)) {
        setFixedHeight(kRowHeight);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(accountLabel(account_) + QStringLiteral(", ") +
                          accountMenuDetail(account_, connected_));
        setAccessibleDescription(current_ ? QStringLiteral("Current sending account") : QString());
    }

protected:
    // Repaints when trackHover returns true for this event; hovered_ is handed to it and read by
    // paintEvent.
    bool event(QEvent* event) override {
        if (trackHover(event, hovered_)) {
            update();
        }
        // Escape closes the menu, not the composer around it.
        if (event->type() == QEvent::ShortcutOverride &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            // Accepting the override keeps Escape from firing a shortcut. The key press then
            // reaches this row, and QWidget::keyPressEvent ignores it, so it travels up to
            // AccountMenu::keyPressEvent, which dismisses the menu.
            event->accept();
            return true;
        }
        return QWidget::event(event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The one-pixel inset at the top and bottom leaves a gap between highlights of adjacent
        // rows.
        const QRectF row = QRectF(rect()).adjusted(0, 1, 0, -1);
        if (hovered_ || hasFocus()) {
            // Focus takes precedence over hover for the highlight colour.
            paintSurface(p, row, 9, hasFocus() ? olv_.selection() : olv_.hover());
        }
        const QRectF avatar(10, (height() - kAvatar) / 2.0, kAvatar, kAvatar);
        // The repaint callback holds a QPointer, so a call that arrives after the row is deleted
        // does nothing.
        AvatarPainter::paint(p, avatar, accountLabel(account_), account_.email,
                             accountColor(account_), account_.avatarUrl,
                             [self = QPointer<QWidget>(this)] {
                                 if (self) {
                                     self->update();
                                 }
                             });
        const qreal textLeft = avatar.right() + 10;
        // The 30 px reserved on the right keep text clear of the check mark drawn at width - 26.
        const qreal trailing = 30;
        const QRectF top(textLeft, 7, width() - textLeft - trailing, 18);
        const QRectF bottom(textLeft, 25, width() - textLeft - trailing, 16);
        p.setFont(fontOfSize(13, QFont::DemiBold));
        p.setPen(olv_.text());
        p.drawText(
            top, Qt::AlignLeft | Qt::AlignVCenter,
            p.fontMetrics().elidedText(accountLabel(account_), Qt::ElideRight, int(top.width())));
        p.setFont(fontOfSize(12));
        qreal detailRight = bottom.left();
        // A disconnected account gets a 13 px warning icon before its detail, and the detail text
        // starts 4 px after it.
        if (!connected_) {
            const QRectF warn(bottom.left(), bottom.top() + 1, 13, 13);
            paintIcon(p, IconKind::warning, warn, QColor::fromRgba(0xFFC2410C));
            detailRight = warn.right() + 4;
        }
        p.setPen(olv_.textSecondary());
        const QRectF detail(detailRight, bottom.top(), bottom.right() - detailRight,
                            bottom.height());
        p.drawText(detail, Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(accountMenuDetail(account_, connected_),
                                              Qt::ElideRight, int(detail.width())));
        if (current_) {
            paintIcon(p, IconKind::check, QRectF(width() - 26, (height() - 16) / 2.0, 16, 16),
                      olv_.accent());
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Only a release inside the row chooses it, so pressing and then dragging off the row
        // cancels the choice.
        if (event->button() == Qt::LeftButton && rect().contains(event->pos())) {
            onChoose_();
        }
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
            event->key() == Qt::Key_Space) {
            onChoose_();
            return;
        }
        if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) {
            // Up and Down walk the focus chain, which runs through the rows in layout order; true
            // moves to the next row.
            focusNextPrevChild(event->key() == Qt::Key_Down);
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent* event) override {
        update();
        QWidget::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override {
        update();
        QWidget::focusOutEvent(event);
    }

private:
    // A reference, so the Olv passed in must outlive the row.
    Olv& olv_;
    AccountConfig account_;
    bool connected_;
    bool current_;
    bool hovered_ = false;
    std::function<void()> onChoose_;
};

// The panel behind the rows: the popup surface with its hairline.
class AccountMenuPanel : public QWidget {
public:
    AccountMenuPanel(Olv& olv, QWidget* parent) : QWidget(parent), olv_(olv) {
        setAccessibleName(QStringLiteral("Sending account"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRectF area = QRectF(rect()).adjusted(4, 2, -4, -6);
        paintSurface(p, area, 14, olv_.surfaceOpaque(), olv_.shadowCard());
        paintSurface(p, area, 14, olv_.popupSurface(), {}, olv_.modalHairline());
    }

private:
    Olv& olv_;
};

} // namespace

// A display name made only of whitespace counts as empty, and the address is used instead.
QString accountLabel(const AccountConfig& account) {
    const QString name = account.displayName.trimmed();
    return name.isEmpty() ? account.email : name;
}

QString accountMenuDetail(const AccountConfig& account, bool connected) {
    // U+00B7 is the middle dot that separates the address from the hint.
    return connected ? account.email : account.email + QStringLiteral(" \u00B7 Reconnect");
}

AccountMenu::AccountMenu(Olv& olv, QWidget* host) : QWidget(host), olv_(olv) {
    setObjectName(QStringLiteral("composerAccountMenu"));
    // Covering the whole host lets mousePressEvent see clicks outside the panel. The geometry is
    // taken once, at construction.
    setGeometry(host->rect());
    setFocusPolicy(Qt::StrongFocus);
}

AccountMenu* AccountMenu::open(MailStore& store, Olv& olv, QWidget* host, QPoint anchor,
                               const QString& currentId,
                               std::function<void(QString accountId)> onChoose) {
    // The menu is parented to host, so the host deletes it if it was never dismissed.
    auto* menu = new AccountMenu(olv, host);
    menu->onChoose_ = std::move(onChoose);
    auto* panel = new AccountMenuPanel(olv, menu);
    menu->panel_ = panel;
    auto* layout = new QVBoxLayout(panel);
    // The fixed parts 4, 2, 4 and 6 match the inset the panel paints its surface with. The rows
    // therefore sit inside the surface plus kPanelPadding.
    layout->setContentsMargins(4 + kPanelPadding, 2 + kPanelPadding, 4 + kPanelPadding,
                               6 + kPanelPadding);
    layout->setSpacing(0);
    // The QPointer lets a row's callback tell whether the menu still exists.
    QPointer<AccountMenu> guard(menu);
    AccountMenuRow* first = nullptr;
    AccountMenuRow* current = nullptr;
    for (const MailStore::AccountPtr& account : store.accountRecords()) {
        const QString id = account->id;
        auto* row = new AccountMenuRow(
            olv, *account, accountConnected(store, id), id == currentId,
            [guard, id] {
                if (guard) {
                    guard->choose(id);
                }
            },
            panel);
        // rowNames_ follows the store's account order.
        menu->rowNames_.append(row->accessibleName());
        layout->addWidget(row);
        // first keeps the first row built; current is set when the id matches currentId.
        first = first ? first : row;
        if (id == currentId) {
            current = row;
        }
    }
    // Height is 48 px per account, plus 12 px padding, plus the 8 px of vertical inset. Three
    // accounts give 144 + 12 + 8 = 164.
    const int height = int(store.accountRecords().size()) * kRowHeight + 2 * kPanelPadding + 8;
    // Wide enough for the longest name or address line, within the host.
    const QFontMetrics names(fontOfSize(13, QFont::DemiBold));
    const QFontMetrics details(fontOfSize(12));
    int text = 0;
    for (const MailStore::AccountPtr& account : store.accountRecords()) {
        text = qMax(text, names.horizontalAdvance(accountLabel(*account)));
        // The extra 17 px are the 13 px warning icon and its 4 px gap. They are added to every
        // detail line, connected or not.
        text = qMax(text, details.horizontalAdvance(
                              accountMenuDetail(*account, accountConnected(store, account->id))) +
                              17);
    }
    // For widest text 200: 12 + 10 + 28 + 10 + 200 + 34 = 294, which is raised to the 300 minimum.
    // The cap is the host width less 24, but never below 300.
    const int kPanelWidth =
        qBound(kMinPanelWidth, 2 * kPanelPadding + 10 + kAvatar + 10 + text + 34,
               qMax(kMinPanelWidth, host->width() - 24));
    // Keeps the panel at least 8 px from the host's edges. When the host is too narrow, the upper
    // bound falls back to 8, so x becomes 8.
    const int x = qBound(8, anchor.x(), qMax(8, host->width() - kPanelWidth - 8));
    const int y = qBound(8, anchor.y(), qMax(8, host->height() - height - 8));
    // The extra 8 px cover the 4 px inset on each side that the panel paints within.
    panel->setGeometry(x, y, kPanelWidth + 8, height);
    menu->show();
    menu->raise();
    // With no accounts there is no row, and no focus is set.
    if (AccountMenuRow* focus = current ? current : first) {
        focus->setFocus(Qt::PopupFocusReason);
    }
    return menu;
}

QStringList AccountMenu::rowNames() const {
    return rowNames_;
}

void AccountMenu::choose(const QString& accountId) {
    // The callback is copied to a local before dismiss, and the copy is what gets called.
    auto onChoose = onChoose_;
    dismiss();
    // No callback is called when open was given an empty function.
    if (onChoose) {
        onChoose(accountId);
    }
}

void AccountMenu::dismiss() {
    // The visibility check turns a second dismiss into a no-op, so closed is emitted and deletion
    // scheduled only once.
    if (!isVisible()) {
        return;
    }
    hide();
    Q_EMIT closed();
    deleteLater();
}

void AccountMenu::mousePressEvent(QMouseEvent* event) {
    // panel_'s geometry and the event position are both in the menu's coordinates, since the panel
    // is its child.
    if (!panel_->geometry().contains(event->pos())) {
        dismiss();
        return;
    }
    QWidget::mousePressEvent(event);
}

void AccountMenu::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The overlay paints nothing itself; only the panel is visible.
void AccountMenu::paintEvent(QPaintEvent*) {}

} // namespace wrenlow::app
