/*
 * Shows a tray icon with a small menu and reflects the unread message count. The icons are
 * envelopes drawn in code at several sizes, one set with a red dot and one without.
 * unreadPresentation turns a count into whether the dot shows and into two texts. StatusItem
 * applies the dot and the tool tip to the QSystemTrayIcon. Menu items and clicks on the icon
 * become request signals, and the tray stays hidden until show is called with tray support.
 */
#include "host/status_item.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace wrenlow::host {

namespace {

const QString kName = QStringLiteral("Wrenlow");

QPixmap envelopePixmap(int size, bool dot) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // The stroke scales with the size but is never thinner than one pixel: 16 gives about 1.14,
    // and 48 gives about 3.43.
    const qreal line = std::max<qreal>(1.0, s / 14.0);
    // The body is inset by half a stroke so the outline stays inside the pixmap. At size 32, with
    // a stroke of 2.29, it starts at x 3.70 and is 24.6 wide and 18.6 high.
    const QRectF body(s * 0.08 + line / 2, s * 0.22, s * 0.84 - line, s * 0.58);

    // A light envelope with a dark outline reads on light and dark panels alike.
    QPainterPath outline;
    outline.addRoundedRect(body, s * 0.07, s * 0.07);
    painter.setPen(
        QPen(QColor(0x3a, 0x3a, 0x46), line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(QColor(0xf4, 0xf4, 0xf8));
    painter.drawPath(outline);
    QPainterPath flap;
    flap.moveTo(body.left() + line, body.top() + line);
    // The flap runs from both top corners down to the middle, at 55% of the body's height.
    flap.lineTo(body.center().x(), body.top() + body.height() * 0.55);
    flap.lineTo(body.right() - line, body.top() + line);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(flap);

    if (dot) {
        // A light ring (the panel's control background at 0.92) keeps the red dot apart from
        // the envelope's outline.
        const qreal diameter = s * 0.44;
        // The ring sits in the top right corner and is 0.44 of the size across.
        const QRectF ring(s - diameter, 0, diameter, diameter);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, int(0.92 * 255)));
        painter.drawEllipse(ring);
        // The red dot is the ring shrunk by 1.25/7 of its diameter on each side. At size 32 the
        // ring is 14.08 across, and the dot about 9.05.
        const qreal inset = diameter * 1.25 / 7.0;
        painter.setBrush(QColor(0xff, 0x3b, 0x30));
        painter.drawEllipse(ring.adjusted(inset, inset, -inset, -inset));
    }
    return pixmap;
}

} // namespace

UnreadPresentation unreadPresentation(int count) {
    // Zero and negative counts show no dot, and both texts are just the name.
    if (count < 1) {
        return {false, kName, kName};
    }
    // For 3, the texts are "Wrenlow — 3 unread messages" (the tool tip) and "Wrenlow, 3 unread
    // messages"; only 1 takes the singular.
    const QString phrase = count == 1 ? QStringLiteral("1 unread message")
                                      : QString::number(count) + QStringLiteral(" unread messages");
    return {true, kName + QString::fromUtf8(" \u2014 ") + phrase,
            kName + QStringLiteral(", ") + phrase};
}

QIcon statusItemIcon(bool dot) {
    QIcon icon;
    // Several sizes let the platform pick the one closest to its panel.
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        icon.addPixmap(envelopePixmap(size, dot));
    }
    return icon;
}

StatusItem::StatusItem(QObject* parent)
    : QObject(parent), plainIcon_(statusItemIcon(false)), dotIcon_(statusItemIcon(true)) {
    tray_ = new QSystemTrayIcon(this);
    // The menu has no parent, so the destructor deletes it.
    menu_ = new QMenu();
    menu_->addAction(QStringLiteral("Open Wrenlow"), this, &StatusItem::openRequested);
    menu_->addAction(QStringLiteral("New Message"), this, &StatusItem::newMessageRequested);
    menu_->addAction(QString::fromUtf8("Check for Updates\u2026"), this,
                     &StatusItem::checkForUpdatesRequested);
    menu_->addSeparator();
    menu_->addAction(QStringLiteral("Quit"), this, &StatusItem::quitRequested);
    tray_->setContextMenu(menu_);
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // The menu has its own button; any other click brings the window.
                if (reason != QSystemTrayIcon::Context) {
                    Q_EMIT openRequested();
                }
            });
    // Sets the plain icon and the name-only tool tip for a count of zero.
    updateStatusItemUnreadPresentation();
}

StatusItem::~StatusItem() {
    delete menu_;
}

bool StatusItem::show(bool trayAvailable) {
    // Without a system tray nothing is shown, and false tells the caller so.
    if (!trayAvailable) {
        return false;
    }
    tray_->show();
    return true;
}

bool StatusItem::isShown() const {
    return tray_->isVisible();
}

void StatusItem::setUnreadCount(int count) {
    // Negative counts are clamped to zero.
    unreadCount_ = std::max(count, 0);
    updateStatusItemUnreadPresentation();
}

void StatusItem::updateStatusItemUnreadPresentation() {
    presentation_ = unreadPresentation(unreadCount_);
    // Both icons are built once in the constructor, so an update only picks one of them.
    tray_->setIcon(presentation_.dotVisible ? dotIcon_ : plainIcon_);
    tray_->setToolTip(presentation_.toolTip);
}

} // namespace wrenlow::host
