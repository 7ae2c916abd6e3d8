/*
 * Draws and drives one attachment chip. Hover or focus reveals two toolbar buttons at its right
 * end. A click, Return, Enter or Space calls openAttachment, while a long press or context menu
 * opens the shared attachment menu through chipMenu. Every path that opens the attachment first
 * checks busy(), which reads attachmentBusy. While it is busy, refreshActions hides the buttons
 * and runs a 16 ms ticker that repaints the spinner and polls for the end.
 */
#include "app/ui/attachments/attachment_chip.h"

#include "app/theme/olv.h"
#include "app/ui/attachments/attachment_actions.h"
#include "app/ui/attachments/attachment_painting.h"
#include "app/ui/widgets/olvane_menu.h"
#include "app/ui/widgets/toolbar_button.h"
#include "platform/async/spawn.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <cmath>

namespace wrenlow::app {

namespace {

// The chip is held by a QPointer because the menu awaits the user; if the chip is gone or no
// choice was made, nothing runs. Store and olv are raw pointers dereferenced after the await.
QCoro::Task<> chipMenu(QPointer<AttachmentChip> chip, MailStore* store, Olv* olv,
                       mail::MessagePtr message, AttachmentInfo info, QPoint windowPos) {
    QCoro::Task<std::optional<QString>> menu =
        showOlvaneMenu(chip, windowPos, attachmentMenuEntries());
    const std::optional<QString> choice = co_await std::move(menu);
    if (!chip || !choice) {
        co_return;
    }
    runAttachmentMenuChoice(chip, *store, *olv, message, info, *choice);
}

} // namespace

AttachmentChip::AttachmentChip(MailStore& store, Olv& olv, mail::MessagePtr message,
                               AttachmentInfo info, bool expanded, QWidget* parent)
    : QWidget(parent), store_(store), olv_(olv), message_(std::move(message)),
      info_(std::move(info)), expanded_(expanded) {
    const QString name = attachmentFileName(info_.fileName);
    setObjectName(QStringLiteral("attachmentChip"));
    setAccessibleName(name);
    setAccessibleDescription(formatBytes(info_.size));
    setToolTip(name);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kHeight);
    if (!expanded_) {
        setMaximumWidth(kCompactMax);
    }
    preview_ = new ToolbarButton(
        IconKind::eye, QStringLiteral("Preview attachment"),
        [this] {
            if (!busy()) {
                openAttachment(this, store_, olv_, message_, info_);
                // Refreshing straight away hides the buttons and starts the ticker whenever the
                // action already shows as busy.
                refreshActions();
            }
        },
        this);
    save_ = new ToolbarButton(
        IconKind::download, QStringLiteral("Save to Downloads"),
        [this] {
            if (!busy()) {
                downloadAttachment(this, store_, message_, info_);
                refreshActions();
            }
        },
        this);
    preview_->hide();
    save_->hide();
    longPress_.setSingleShot(true);
    // Holding for 550 ms opens the menu at the chip's centre. longPressed_ makes the following
    // release skip opening.
    longPress_.setInterval(550);
    connect(&longPress_, &QTimer::timeout, this, [this] {
        longPressed_ = true;
        showMenu(mapTo(window(), rect().center()));
    });
    // A 16 ms interval gives about 60 repaints a second for the spinner while busy.
    busyTicker_.setInterval(16);
    connect(&busyTicker_, &QTimer::timeout, this, [this] {
        update();
        refreshActions();
    });
    clock_.start();
}

bool AttachmentChip::busy() const {
    return attachmentBusy(message_, info_);
}

QSize AttachmentChip::sizeHint() const {
    const QFontMetrics metrics(font());
    // The width is 10 margin, 30 tile and 10 gap, plus the name's width and 76 for the actions.
    // For example, a 100-pixel name gives 226: expanded chips use at least 200, and compact chips
    // are capped at 260.
    const int natural =
        10 + 30 + 10 + metrics.horizontalAdvance(attachmentFileName(info_.fileName)) + 76;
    return QSize(expanded_ ? std::max(200, natural) : std::min(kCompactMax, natural), kHeight);
}

void AttachmentChip::refreshActions() {
    // The actions (or the spinner in their place) only while hovered.
    const bool running = busy();
    const bool showActions = (hovered_ || hasFocus()) && !running;
    const int y = (height() - 30) / 2;
    // The save button sits 8 from the right edge and the preview button 2 to its left. At a width
    // of 260 they land at x 222 and 190.
    save_->move(width() - 8 - 30, y);
    preview_->move(width() - 8 - 30 - 2 - 30, y);
    preview_->setVisible(showActions);
    save_->setVisible(showActions);
    if (running && !busyTicker_.isActive()) {
        busyTicker_.start();
    } else if (!running && busyTicker_.isActive()) {
        busyTicker_.stop();
        update();
    }
}

void AttachmentChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(hasFocus() ? olv_.accent() : olv_.hairline(), hasFocus() ? 1.5 : 0.75));
    p.setBrush(hovered_ ? olv_.selection() : olv_.controlSurface());
    p.drawRoundedRect(card, 12, 12);
    const QRectF tile(10, (height() - 30) / 2.0, 30, 30);
    paintAttachmentTile(p, tile, info_.fileName, olv_.dark());
    const bool actions = hovered_ || hasFocus();
    // When the buttons show, 66 pixels are reserved so the name elides before reaching them. The
    // text width never drops below 10.
    const qreal right = width() - 12 - (actions ? 66 : 0);
    const qreal left = tile.right() + 10;
    const qreal textWidth = std::max<qreal>(10, right - left);
    QFont nameFont = font();
    nameFont.setPixelSize(13);
    nameFont.setWeight(QFont::DemiBold);
    QFont sizeFont = font();
    sizeFont.setPixelSize(11);
    const QString size = formatBytes(info_.size);
    p.setFont(nameFont);
    p.setPen(olv_.text());
    // Without a size, the name is centred over the full height. Otherwise the name occupies y 5 to
    // 25 and the size y 25 to 40.
    p.drawText(QRectF(left, size.isEmpty() ? 0 : 5, textWidth, size.isEmpty() ? height() : 20),
               Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(nameFont).elidedText(attachmentFileName(info_.fileName),
                                                  Qt::ElideMiddle, textWidth));
    if (!size.isEmpty()) {
        p.setFont(sizeFont);
        p.setPen(olv_.textSecondary());
        p.drawText(QRectF(left, 25, textWidth, 15), Qt::AlignLeft | Qt::AlignVCenter, size);
    }
    // The spinner is drawn only while hovered, so a busy chip that has focus but no hover shows
    // neither buttons nor spinner.
    if (busy() && hovered_) {
        const QRectF spin(width() - 8 - 30 + 7, (height() - 16) / 2.0, 16, 16);
        QPen track(olv_.textTertiary(), 2);
        p.setPen(track);
        p.setBrush(Qt::NoBrush);
        // 0.36 degrees per millisecond is one turn per second. drawArc takes sixteenths of a
        // degree, and the negated start angle turns the 100-degree arc clockwise.
        const qreal angle = std::fmod(clock_.elapsed() * 0.36, 360.0);
        QPen arc(olv_.accent(), 2);
        arc.setCapStyle(Qt::RoundCap);
        p.setPen(arc);
        p.drawArc(spin, int(-angle * 16), 100 * 16);
    }
}

void AttachmentChip::setHovered(bool hovered) {
    if (hovered_ != hovered) {
        hovered_ = hovered;
        refreshActions();
        update();
    }
}

void AttachmentChip::enterEvent(QEnterEvent*) {
    setHovered(true);
}

void AttachmentChip::leaveEvent(QEvent*) {
    setHovered(false);
}

void AttachmentChip::focusInEvent(QFocusEvent*) {
    refreshActions();
    update();
}

void AttachmentChip::focusOutEvent(QFocusEvent*) {
    refreshActions();
    update();
}

void AttachmentChip::mousePressEvent(QMouseEvent* event) {
    longPressed_ = false;
    if (event->button() == Qt::LeftButton) {
        longPress_.start();
    }
    event->accept();
}

void AttachmentChip::mouseReleaseEvent(QMouseEvent* event) {
    // The release counts as long if the timer fired or is no longer running, for example after a
    // non-left press, which never starts it.
    const bool wasLong = longPressed_ || !longPress_.isActive();
    longPress_.stop();
    if (event->button() == Qt::LeftButton && !wasLong &&
        rect().contains(event->position().toPoint()) && !busy()) {
        openAttachment(this, store_, olv_, message_, info_);
        refreshActions();
    }
    event->accept();
}

void AttachmentChip::contextMenuEvent(QContextMenuEvent* event) {
    // Keyboard-triggered menus open at the chip's centre, mouse ones at the cursor. Both are
    // mapped into window coordinates for the menu.
    showMenu(mapTo(window(), event->reason() == QContextMenuEvent::Keyboard ? rect().center()
                                                                            : event->pos()));
    event->accept();
}

void AttachmentChip::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
         event->key() == Qt::Key_Space) &&
        !busy()) {
        openAttachment(this, store_, olv_, message_, info_);
        refreshActions();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AttachmentChip::showMenu(QPoint windowPos) {
    platform::spawn(chipMenu(QPointer(this), &store_, &olv_, message_, info_, windowPos),
                    QStringLiteral("attachment menu"));
}

} // namespace wrenlow::app
