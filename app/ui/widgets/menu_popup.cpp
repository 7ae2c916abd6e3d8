/*
 * Builds the in-app context menu: MenuPopup covers the whole host as a click barrier and owns a
 * MenuPanel that paints the frosted rounded surface. Inside the panel sits a scroll area holding
 * one MenuRow per entry or separator. Rows keep no state of their own: they read their entry, the
 * highlighted index and the fade opacity back from the popup, and only report hover and clicks to
 * it. Arrow keys move the highlight. Row clicks, Enter and presses outside the panel end in choose
 * or dismiss, which complete the result future and delete the popup. Host resizes re-run place, so
 * the panel stays clamped inside the window.
 */
#include "app/ui/widgets/menu_popup.h"

#include "app/theme/color_math.h"
#include "app/theme/olv.h"
#include "app/ui/widgets/accessibility.h"
#include "app/ui/widgets/drop_shadow_widget.h"
#include "app/ui/widgets/menu_rows.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/window_context.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace wrenlow::app {

namespace {

constexpr int kIconSize = 15;
constexpr int kRowInset = 6;      // highlight inset from the panel's sides
constexpr int kContentInset = 10; // icon and label from the highlight's edge
// Blur strength handed to blurredBackdrop for the frosted image behind the panel.
constexpr qreal kBackdropSigma = 20;

// True when any real entry has an icon; rows use it so that every label starts at the same x,
// including labels on rows without an icon of their own.
bool anyIcon(const MenuEntries& entries) {
    return std::any_of(entries.begin(), entries.end(),
                       [](const auto& e) { return e && e->icon != IconKind::none; });
}

} // namespace

// ---- MenuPanel

MenuPanel::MenuPanel(MenuPopup* popup) : QWidget(popup), popup_(popup) {
    // Rows and panel never take focus, so keyboard input stays with the popup's keyPressEvent.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleRole(this, QAccessible::PopupMenu);
}

void MenuPanel::paintEvent(QPaintEvent*) {
    const Olv& olv = olvOf(this);
    QPainter painter(this);
    // Follows the fade animation, so the surface fades in together with the rows and the shadow.
    painter.setOpacity(popup_->opacity());
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect());
    const QPainterPath path = roundedRectPath(shape, MenuPopup::radius);
    // The window behind, frosted, under the tokens' popup surface at 96 %.
    if (!popup_->backdrop().isNull()) {
        // Save and restore drop the clip again before the surface and hairline are drawn.
        painter.save();
        painter.setClipPath(path);
        painter.drawImage(shape, popup_->backdrop());
        painter.restore();
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(atPercent(olv.popupSurface(), 96));
    painter.drawPath(path);
    paintHairline(painter, shape, MenuPopup::radius, olv.modalHairline());
}

// ---- MenuRow

MenuRow::MenuRow(MenuPopup* popup, int index, QWidget* parent)
    : QWidget(parent), popup_(popup), index_(index) {
    // A nullopt entry is a separator and gets the 9 px height instead of 32.
    const auto& entry = popup->entries().at(index);
    setFixedHeight(entry ? MenuPopup::rowHeight : MenuPopup::separatorHeight);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    if (entry) {
        setAccessibleRole(this, QAccessible::MenuItem);
        setAccessibleName(entry->label);
        setCursor(Qt::PointingHandCursor);
    } else {
        setAccessibleRole(this, QAccessible::Separator);
    }
}

bool MenuRow::isSeparator() const {
    return !popup_->entries().at(index_).has_value();
}

// Separators ignore activation; choose repeats the check for other callers.
void MenuRow::activate() {
    if (!isSeparator()) {
        popup_->choose(index_);
    }
}

// Only real entries take the highlight, so hovering a separator leaves the keyboard position where
// it was.
void MenuRow::enterEvent(QEnterEvent* event) {
    if (!isSeparator()) {
        popup_->setCurrent(index_);
    }
    QWidget::enterEvent(event);
}

void MenuRow::mouseMoveEvent(QMouseEvent* event) {
    // Moving within the same row sends no new enter event, so this re-takes the highlight after
    // the keyboard has moved it elsewhere.
    if (!isSeparator() && popup_->current() != index_) {
        popup_->setCurrent(index_);
    }
    QWidget::mouseMoveEvent(event);
}

void MenuRow::mouseReleaseEvent(QMouseEvent* event) {
    // Counts only a left release still inside the row, so dragging off a row before releasing
    // chooses nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        activate();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void MenuRow::paintEvent(QPaintEvent*) {
    const Olv& olv = olvOf(this);
    QPainter painter(this);
    painter.setOpacity(popup_->opacity());
    const auto& entry = popup_->entries().at(index_);
    if (!entry) {
        // A 1 px line inset 14 px from each side and centred; in a 9 px separator it spans y 4 to
        // 5.
        painter.fillRect(
            QRectF(kRowInset + 8, height() / 2.0 - 0.5, width() - 2 * (kRowInset + 8), 1),
            olv.separator());
        return;
    }
    const QRectF row = QRectF(rect()).adjusted(kRowInset, 0, -kRowInset, 0);
    if (popup_->current() == index_) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(olv.hover());
        // Highlight is the inset row shrunk by 1 px at top and bottom, with 8 px corners.
        painter.drawRoundedRect(row.adjusted(0, 1, 0, -1), 8, 8);
    }
    // In a 214 wide row: the row spans 6 to 208, so x starts at 16; with icons in the menu the
    // label starts at 40 (16 + 15 + 9) and the text is 158 wide (208 - 10 - 40); without icons it
    // starts at 18.
    qreal x = row.left() + kContentInset;
    if (entry->icon != IconKind::none) {
        paintIcon(painter, entry->icon,
                  QRectF(x, (height() - kIconSize) / 2.0, kIconSize, kIconSize),
                  entry->color.value_or(olv.textSecondary()));
    }
    if (anyIcon(popup_->entries())) {
        x += kIconSize + 9;
    } else {
        x += 2;
    }
    const QFont font = fontOfSize(13);
    painter.setFont(font);
    painter.setPen(entry->color.value_or(olv.text()));
    const QRectF textRect(x, 0, row.right() - kContentInset - x, height());
    // Long labels are cut with an ellipsis to fit the text rect.
    painter.drawText(
        textRect, Qt::AlignVCenter | Qt::AlignLeft,
        QFontMetricsF(font).elidedText(entry->label, Qt::ElideRight, textRect.width()));
}

// ---- MenuPopup

MenuPopup::MenuPopup(QWidget* host, QPoint position, MenuEntries entries)
    : ModalLayer(host), entries_(std::move(entries)), requested_(position) {
    setObjectName(QStringLiteral("contextMenuBarrier"));
    // The full-window barrier is exposed as a button that closes the menu, matching the activate
    // slot.
    setAccessibleRole(this, QAccessible::Button);
    setAccessibleName(QStringLiteral("Close context menu"));
    // Strong focus together with the setFocus call below sends keys to keyPressEvent; Escape
    // reaches ModalLayer::event first.
    setFocusPolicy(Qt::StrongFocus);
    // Covering the whole host lets presses outside the panel reach mousePressEvent.
    setGeometry(host->rect());

    panel_ = new MenuPanel(this);
    panel_->setObjectName(QStringLiteral("contextMenu"));
    scroll_ = new QScrollArea(panel_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A vertical bar appears only when place caps the panel below its natural height.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setWidgetResizable(true);
    scroll_->setFocusPolicy(Qt::NoFocus);
    // Viewport and scroll area stay transparent so the panel's frosted surface shows through.
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(list);
    // The panel's padding lies outside the scrolled area, so the scroll bar stays clear of the
    // rounded corners.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // One row per entry, separators included, so rows_ indices match entries_ indices; setCurrent
    // and step rely on this.
    for (int i = 0; i < entries_.size(); ++i) {
        auto* row = new MenuRow(this, i, list);
        layout->addWidget(row);
        rows_.append(row);
    }
    // With the list resized to the viewport, the stretch soaks up spare height and keeps rows at
    // their fixed heights at the top.
    layout->addStretch();
    scroll_->setWidget(list);
    list->setAutoFillBackground(false); // setWidget turns it on

    // The shadow reads its theme token through the callback each time it needs it.
    shadow_ = new DropShadowWidget(panel_, radius, [this] { return olvOf(this).shadowPopup(); });
    // Host resizes arrive in eventFilter, which re-places the panel.
    host->installEventFilter(this);
    // Must run before the backdrop is taken, since the blur reads the panel's geometry.
    place();

    // Frost what the window shows behind the panel before the panel covers it.
    backdrop_ = blurredBackdrop(host, panel_->geometry(), kBackdropSigma);

    fade_.setDuration(motionMs(fadeMs));
    fade_.setStartValue(0.0);
    fade_.setEndValue(1.0);
    // Every step repaints barrier, panel and each row, because each of them paints with opacity_.
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        opacity_ = v.toReal();
        shadow_->setOpacity(opacity_);
        update();
        panel_->update();
        for (QWidget* row : rows_) {
            row->update();
        }
    });
    // Without motion opacity_ stays at 1 and the fade never runs.
    if (motionEnabled()) {
        opacity_ = 0;
        shadow_->setOpacity(0);
        fade_.start();
    }
    show();
    raise();
    setFocus(Qt::PopupFocusReason);
}

MenuPopup::~MenuPopup() {
    // Completes with none, so an awaiting caller resumes even when the popup is destroyed with its
    // window rather than through choose or dismiss.
    done_.complete(std::optional<QString>());
}

int MenuPopup::naturalHeight(const MenuEntries& entries) {
    // Example: three entries and one separator give 12 + 3 × 32 + 9 = 117.
    int height = 2 * verticalPadding;
    for (const auto& entry : entries) {
        height += entry ? rowHeight : separatorHeight;
    }
    return height;
}

QWidget* MenuPopup::panel() const {
    return panel_;
}

void MenuPopup::place() {
    QWidget* host = parentWidget();
    // The barrier follows the host's new size before the panel is placed in it.
    setGeometry(host->rect());
    const QSize window = host->size();
    // Taller than the window allows: capped, kept 8 px from the top, and scrolled.
    const int height =
        std::max(1, std::min(naturalHeight(entries_), window.height() - 2 * windowMargin));
    const QSize size(panelWidth, height);
    panel_->setGeometry(QRect(clampMenuPosition(requested_, size, window), size));
    // A scroll bar keeps 3 px from the panel's edge.
    const int barGap = height < naturalHeight(entries_) ? 3 : 0;
    // The scroll area sits inside the 6 px top and bottom padding, so rows never reach the rounded
    // corners.
    scroll_->setGeometry(panel_->rect().adjusted(0, verticalPadding, -barGap, -verticalPadding));
}

// Only the old and the new row are repainted; scrollTo is requested by keyboard steps and not by
// hover.
void MenuPopup::setCurrent(int index, bool scrollTo) {
    if (index == current_) {
        return;
    }
    const int old = current_;
    current_ = index;
    if (old >= 0 && old < rows_.size()) {
        rows_[old]->update();
    }
    if (index >= 0 && index < rows_.size()) {
        rows_[index]->update();
        if (scrollTo) {
            scroll_->ensureWidgetVisible(rows_[index], 0, 0);
        }
    }
}

void MenuPopup::step(int direction) {
    if (entries_.isEmpty()) {
        return;
    }
    const int count = int(entries_.size());
    // Starts from the current index, or from the first or last entry when nothing is highlighted
    // (-1).
    int index = current_;
    // Wraps around and skips separators, for at most count tries, so a list of separators only
    // leaves the highlight unchanged. Example: count 4, current 2, direction 1 gives (2 + 1 + 4) %
    // 4 = 3; if entry 3 is a separator the next try gives 0.
    for (int tries = 0; tries < count; ++tries) {
        if (index < 0) {
            index = direction > 0 ? 0 : count - 1;
        } else {
            index = (index + direction + count) % count;
        }
        if (entries_[index]) {
            setCurrent(index, true);
            return;
        }
    }
}

void MenuPopup::choose(int index) {
    // Ignores a second choice once done_ is completed, Enter with nothing highlighted (-1), and
    // separators.
    if (!isOpen() || index < 0 || index >= entries_.size() || !entries_[index]) {
        return;
    }
    done_.complete(std::optional<QString>(entries_[index]->value));
    // Hide at once but delete later, because this usually runs inside the popup's or a row's own
    // event handler.
    hide();
    deleteLater();
}

void MenuPopup::dismiss() {
    if (!isOpen()) {
        return;
    }
    // Answers none for the barrier, outside presses, Escape and back.
    done_.complete(std::optional<QString>());
    hide();
    deleteLater();
}

void MenuPopup::mousePressEvent(QMouseEvent* event) {
    // A press anywhere outside the panel closes the menu.
    if (!panel_->geometry().contains(event->position().toPoint())) {
        dismiss();
        return;
    }
    ModalLayer::mousePressEvent(event);
}

void MenuPopup::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Down:
        step(1);
        return;
    case Qt::Key_Up:
        step(-1);
        return;
    case Qt::Key_Home:
        // Home and End clear the highlight first, so step starts from the first or last real
        // entry.
        setCurrent(-1);
        step(1);
        return;
    case Qt::Key_End:
        setCurrent(-1);
        step(-1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        choose(current_);
        return;
    default:
        ModalLayer::keyPressEvent(event);
    }
}

bool MenuPopup::eventFilter(QObject* watched, QEvent* event) {
    // The host's resizes re-clamp and re-cap the panel; the event still goes on to the base
    // filter.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        place();
    }
    return ModalLayer::eventFilter(watched, event);
}

} // namespace wrenlow::app
