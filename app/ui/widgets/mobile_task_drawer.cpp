/*
 * Shows a bottom sheet over the whole host: a scrim, a rounded sheet with a grip strip, and the
 * caller's child widget laid out under the grip. One animation drives t_ from 0 to 1 on entry and
 * back toward 0 on close. place turns t_ into the sheet's top, and paintEvent turns it into the
 * scrim's opacity. close completes the result once, lets mouse input pass through, and deletes the
 * drawer when the closing animation finishes, or at once without motion. Host resizes re-run
 * place.
 */
#include "app/ui/widgets/mobile_task_drawer.h"

#include "app/theme/olv.h"
#include "app/ui/widgets/accessibility.h"
#include "app/ui/widgets/family_modal.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/window_context.h"

#include <QCoroFuture>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace wrenlow::app {

namespace {

const QColor kScrim = QColor::fromRgba(0x61000000); // black at 38 %

} // namespace

MobileTaskDrawer::MobileTaskDrawer(QWidget* host, QString barrierLabel, QWidget* child,
                                   QColor background, bool expand)
    : ModalLayer(host), host_(host), child_(child), background_(background), expand_(expand) {
    setObjectName(QStringLiteral("mobileTaskDrawer"));
    setAccessibleRole(this, QAccessible::Dialog);
    setAccessibleName(barrierLabel);
    setFocusPolicy(Qt::StrongFocus);

    sheet_ = new QWidget(this);
    sheet_->setObjectName(QStringLiteral("drawerSheet"));
    auto* layout = new QVBoxLayout(sheet_);
    // The top margin leaves the 20 px strip where paintEvent draws the grip.
    layout->setContentsMargins(0, gripStrip, 0, 0);
    layout->setSpacing(0);
    // A null child gives a sheet holding only the grip.
    if (child) {
        layout->addWidget(child);
    }
    host->installEventFilter(this);
    place();

    animation_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        t_ = v.toReal();
        place();
    });
    connect(&animation_, &QVariantAnimation::finished, this, [this] {
        // finished also fires after the entry animation; only a closing drawer deletes itself.
        if (closing_) {
            hide();
            deleteLater();
        }
    });
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
    // Without motion t_ stays 1 and the sheet appears at rest.
    if (motionEnabled()) {
        t_ = 0;
        place();
        animation_.setStartValue(0.0);
        animation_.setEndValue(1.0);
        animation_.setDuration(motionMs(entryMs));
        animation_.start();
    }
}

MobileTaskDrawer::~MobileTaskDrawer() {
    done_.complete(QVariant());
}

int MobileTaskDrawer::expandedChildHeight(int maxHeight) {
    // No on-screen keyboard on the desktop: all of the maximum height is available.
    const int available = std::max(maxHeight, minimumHeight);
    const int wanted = int(available * 0.88) - gripStrip;
    return std::clamp(wanted, std::min(248, available - gripStrip), available - gripStrip);
}

void MobileTaskDrawer::place() {
    if (!host_) {
        return;
    }
    setGeometry(host_->rect());
    // The window less 8 px, but never under 280, so in very short windows the sheet can reach
    // above the top edge.
    const int maxHeight = std::max(height() - topGap, minimumHeight);
    int sheetHeight = 0;
    if (expand_) {
        sheetHeight = expandedChildHeight(maxHeight) + gripStrip;
    } else {
        int natural = gripStrip;
        // Children that support height-for-width, such as wrapping text, are measured at the
        // window's width; the total is capped at the maximum.
        if (child_) {
            natural += child_->hasHeightForWidth() ? child_->heightForWidth(width())
                                                   : child_->sizeHint().height();
        }
        sheetHeight = std::min(natural, maxHeight);
    }
    const int restingTop = height() - sheetHeight;
    // At t_ 0 the sheet sits fully below the window; a 300 px sheet at t_ 0.5 sits 150 px below
    // its resting top.
    const int top = restingTop + int(std::round((1 - t_) * sheetHeight));
    sheet_->setGeometry(0, top, width(), sheetHeight);
    update();
}

QRect MobileTaskDrawer::sheetGeometry() const {
    return sheet_->geometry();
}

void MobileTaskDrawer::close(QVariant value) {
    if (closing_) {
        return;
    }
    closing_ = true;
    // The caller gets its value at once, before the closing animation starts.
    done_.complete(value);
    // Clicks pass through to the window while the sheet slides out.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (!motionEnabled()) {
        hide();
        deleteLater();
        return;
    }
    animation_.stop();
    animation_.setStartValue(t_);
    animation_.setEndValue(0.0);
    // A partly open sheet closes in proportional time: at t_ 0.5 that is 90 of 180 ms; the max
    // with 1 keeps a positive duration at t_ 0.
    animation_.setDuration(std::max(1, int(motionMs(entryMs) * t_)));
    animation_.start();
}

void MobileTaskDrawer::paintEvent(QPaintEvent*) {
    const Olv& olv = olvOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The scrim fades in and out with the sheet's position.
    painter.setOpacity(t_);
    painter.fillRect(rect(), kScrim);
    painter.setOpacity(1);
    const QRectF sheet = QRectF(sheet_->geometry());
    // Rounded at the top only: the bottom runs off the window's edge.
    const QRectF shape = sheet.adjusted(0, 0, 0, radius);
    paintShadows(painter, shape, radius, olv.shadowPopup());
    painter.setPen(Qt::NoPen);
    painter.setBrush(background_);
    painter.drawPath(roundedRectPath(shape, radius));
    paintHairline(painter, shape, radius, olv.modalHairline());
    // Centred in the 20 px strip: 38 × 4 at 8 px below the sheet's top.
    const QRectF grip(sheet.center().x() - gripSize.width() / 2.0,
                      sheet.top() + (gripStrip - gripSize.height()) / 2.0, gripSize.width(),
                      gripSize.height());
    painter.setBrush(olv.textTertiary());
    painter.drawRoundedRect(grip, 2, 2);
}

void MobileTaskDrawer::mousePressEvent(QMouseEvent* event) {
    // A press on the scrim closes with a null value.
    if (!sheet_->geometry().contains(event->position().toPoint())) {
        close();
        return;
    }
    ModalLayer::mousePressEvent(event);
}

bool MobileTaskDrawer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_ && event->type() == QEvent::Resize) {
        place();
    }
    return ModalLayer::eventFilter(watched, event);
}

QCoro::Task<QVariant> showMobileTaskDrawer(QWidget* context, QString barrierLabel, QWidget* child,
                                           QColor background, bool expand) {
    QWidget* host = overlayHost(context);
    if (!host) {
        // With no host nothing takes ownership of the child, so it is deleted here and the caller
        // gets a null value.
        delete child;
        co_return QVariant();
    }
    // The drawer deletes itself after closing; the child sits in its layout and goes with it.
    auto* drawer = new MobileTaskDrawer(host, std::move(barrierLabel), child, background, expand);
    const QFuture<QVariant> result = drawer->result();
    co_return co_await result;
}

} // namespace wrenlow::app
