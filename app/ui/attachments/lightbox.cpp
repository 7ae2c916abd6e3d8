/*
 * Shows one attachment image over the whole window, with zoom, pan, saving and closing. Lightbox
 * decodes the bytes once. fitRect fits the image into the area under the top bar, imageRect
 * applies zoom_ and pan_ to that, and the input handlers change zoom_ or pan_ through setZoom or
 * clampPan and repaint. Closing never hides the widget itself: close runs the onClose callback
 * once. showImage either hands the image to the mail store on wide windows or pushes the lightbox
 * onto a full-screen page, which that callback closes.
 */
#include "app/ui/attachments/lightbox.h"

#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/attachments/attachment_files.h"
#include "app/ui/message_view/full_screen_page.h"
#include "app/ui/shell/screen_slots.h"
#include "app/ui/widgets/toast.h"
#include "platform/error.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QWheelEvent>
#include <cmath>

namespace wrenlow::app {

namespace {

// Height of the button bar, which is also where the image area starts; a click in this band never
// closes.
constexpr int kBarHeight = 56;
// Space kept free on the left, right and bottom of the image.
constexpr int kMargin = 28;

QPushButton* barButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    // Strong focus lets Tab reach the buttons; the :focus style shows which one has it.
    button->setFocusPolicy(Qt::StrongFocus);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background: rgba(255,255,255,0.12); border: none;"
        " border-radius: 15px; padding: 6px 14px; font-weight: 600; }"
        " QPushButton:hover { background: rgba(255,255,255,0.22); }"
        " QPushButton:focus { background: rgba(255,255,255,0.28); }"));
    return button;
}

} // namespace

Lightbox::Lightbox(Olv& olv, QString fileName, QByteArray bytes, std::function<void()> onClose,
                   QWidget* parent)
    : QWidget(parent), olv_(olv), fileName_(attachmentFileName(fileName)), bytes_(std::move(bytes)),
      image_(QImage::fromData(bytes_)), onClose_(std::move(onClose)) {
    setObjectName(QStringLiteral("lightbox"));
    setAccessibleName(fileName_);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);

    bar_ = new QWidget(this);
    auto* row = new QHBoxLayout(bar_);
    row->setContentsMargins(20, 0, 16, 0);
    row->setSpacing(8);
    auto* title = new QLabel(fileName_, bar_);
    // Plain text keeps a name containing markup from being rendered as rich text; the ignored
    // horizontal policy lets a long name shrink instead of widening the bar.
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("color: white; font-weight: 600;"));
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(title, 1);
    auto* save = barButton(QStringLiteral("Save to Downloads"), bar_);
    connect(save, &QPushButton::clicked, this, [this] {
        try {
            // The toast shows the name actually written, which may carry a number, such as "photo
            // 2.png".
            showToast(this, QStringLiteral("Saved ") + saveBytesToDownloads(fileName_, bytes_));
        } catch (...) {
            ToastOptions error;
            error.error = true;
            showToast(this, QStringLiteral("Save failed: ") + errorText(std::current_exception()),
                      error);
        }
    });
    auto* closeButton = barButton(QStringLiteral("Close"), bar_);
    connect(closeButton, &QPushButton::clicked, this, &Lightbox::close);
    row->addWidget(save);
    row->addWidget(closeButton);
}

QRectF Lightbox::fitRect() const {
    const QRectF area = QRectF(rect()).adjusted(kMargin, kBarHeight, -kMargin, -kMargin);
    if (image_.isNull() || area.width() <= 0 || area.height() <= 0) {
        return {};
    }
    // Fitted inside, never enlarged past its own size.
    const qreal scale =
        std::min({area.width() / image_.width(), area.height() / image_.height(), 1.0});
    // Example: a 4000×3000 image in a 1000×600 area gives min(0.25, 0.2, 1) = 0.2, an 800×600
    // rectangle centred in the area; a 200×100 image keeps its size.
    const QSizeF size(image_.width() * scale, image_.height() * scale);
    return QRectF(area.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

QRectF Lightbox::imageRect() const {
    const QRectF fit = fitRect();
    if (fit.isEmpty()) {
        return fit;
    }
    // The zoomed rectangle stays centred on the fitted one, shifted by pan_; an empty fit (no
    // image or no room) stays empty.
    const QSizeF size = fit.size() * zoom_;
    return QRectF(fit.center() + pan_ - QPointF(size.width() / 2, size.height() / 2), size);
}

void Lightbox::setZoom(qreal zoom, QPointF around) {
    // Zoom never goes below the fitted size or above kMaxZoom, and a request that changes nothing
    // returns without a repaint.
    const qreal next = std::clamp(zoom, 1.0, kMaxZoom);
    if (next == zoom_) {
        return;
    }
    // Keep the point under `around` where it is.
    const QRectF before = imageRect();
    // The anchor is held as a fraction of the image. Example: with an 800-wide image at zoom 1 and
    // the cursor 200 px from its left edge, the fraction is 0.25. At zoom 2 the 1600-wide image's
    // left edge moves 400 px left, which puts that fraction at the old left edge, so pan_ grows by
    // 200 to bring it back under the cursor.
    const QPointF relative = before.isEmpty()
                                 ? QPointF()
                                 : QPointF((around.x() - before.left()) / before.width(),
                                           (around.y() - before.top()) / before.height());
    zoom_ = next;
    const QRectF after = imageRect();
    if (!after.isEmpty()) {
        const QPointF now(after.left() + relative.x() * after.width(),
                          after.top() + relative.y() * after.height());
        pan_ += around - now;
    }
    // The bounds can still pull back the anchored pan.
    clampPan();
    update();
}

void Lightbox::clampPan() {
    // At the fitted size there is nothing to pan, so any offset is dropped.
    if (zoom_ <= 1.0) {
        pan_ = QPointF();
        return;
    }
    const QRectF fit = fitRect();
    const QRectF area = QRectF(rect()).adjusted(kMargin, kBarHeight, -kMargin, -kMargin);
    const QSizeF size = fit.size() * zoom_;
    // Pan reaches half the overflow plus 40 px of slack: a 1600-wide image in a 1000-wide area may
    // move 340 px either way, and a zoomed image still smaller than the area gets only the 40 px.
    const qreal maxX = std::max<qreal>(0, (size.width() - area.width()) / 2 + 40);
    const qreal maxY = std::max<qreal>(0, (size.height() - area.height()) / 2 + 40);
    pan_.setX(std::clamp(pan_.x(), -maxX, maxX));
    pan_.setY(std::clamp(pan_.y(), -maxY, maxY));
}

void Lightbox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(rect(), QColor(0, 0, 0, 224)); // black at 88 %
    const QRectF target = imageRect();
    // If there is no decodable image or no room, a message is shown instead.
    if (target.isEmpty()) {
        p.setPen(QColor(255, 255, 255, 200));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("This image cannot be shown."));
        return;
    }
    p.save();
    // Clipping to the area under the bar keeps a zoomed image from painting behind the buttons;
    // the rounded path is intersected with that clip.
    p.setClipRect(QRectF(rect()).adjusted(0, kBarHeight, 0, 0));
    QPainterPath rounded;
    rounded.addRoundedRect(target, 12, 12);
    p.setClipPath(rounded, Qt::IntersectClip);
    p.drawImage(target, image_);
    p.restore();
}

void Lightbox::wheelEvent(QWheelEvent* event) {
    // One wheel notch is 120 units and scales by 1.2. pow handles the fractional deltas of smooth
    // scrolling, negative deltas zoom out, and two notches up give 1.44.
    const qreal steps = event->angleDelta().y() / 120.0;
    if (steps != 0) {
        setZoom(zoom_ * std::pow(1.2, steps), event->position());
    }
    event->accept();
}

void Lightbox::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::BackButton) {
        close();
        return;
    }
    // Remembered for the release, which closes only after a press that began beside the image.
    pressedOnImage_ = imageRect().contains(event->position());
    // Dragging starts only when zoomed; the press point and the pan are kept so each move applies
    // the whole offset since the press.
    if (pressedOnImage_ && zoom_ > 1.0) {
        dragging_ = true;
        dragFrom_ = event->position();
        panFrom_ = pan_;
        setCursor(Qt::ClosedHandCursor);
    }
    event->accept();
}

void Lightbox::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        pan_ = panFrom_ + (event->position() - dragFrom_);
        clampPan();
        update();
    }
    event->accept();
}

void Lightbox::mouseReleaseEvent(QMouseEvent* event) {
    if (dragging_) {
        dragging_ = false;
        unsetCursor();
    } else if (event->button() == Qt::LeftButton && !pressedOnImage_ &&
               event->position().y() > kBarHeight) {
        close(); // a click beside the picture
    }
    event->accept();
}

void Lightbox::mouseDoubleClickEvent(QMouseEvent* event) {
    if (imageRect().contains(event->position())) {
        // Double-click toggles between the fitted size and 2× about the clicked point.
        setZoom(zoom_ > 1.0 ? 1.0 : 2.0, event->position());
    }
    event->accept();
}

void Lightbox::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Back:
        close();
        return;
    // Keyboard zoom steps by 1.25 about the image centre; 0 returns to the fitted size.
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        setZoom(zoom_ * 1.25, imageRect().center());
        return;
    case Qt::Key_Minus:
        setZoom(zoom_ / 1.25, imageRect().center());
        return;
    case Qt::Key_0:
        setZoom(1.0, imageRect().center());
        return;
    default:
        // Other keys go to QWidget so they can reach the parent.
        QWidget::keyPressEvent(event);
    }
}

void Lightbox::resizeEvent(QResizeEvent*) {
    // The bar is placed by hand across the top. A new size changes the image area, so the pan is
    // clamped again.
    bar_->setGeometry(0, 0, width(), kBarHeight);
    clampPan();
}

void Lightbox::close() {
    // The guard makes onClose_ run at most once, even if Escape, the Back button and Close all
    // arrive.
    if (closed_) {
        return;
    }
    closed_ = true;
    if (onClose_) {
        onClose_();
    }
}

void showImage(QWidget* context, MailStore& store, Olv& olv, const QString& fileName,
               const QByteArray& bytes) {
    QWidget* window = context ? context->window() : nullptr;
    // Windows at least 720 wide hand the image to the store; narrower ones push a full-screen
    // page.
    if (window && window->width() >= 720) {
        store.showLightbox(fileName, bytes);
        return;
    }
    // The lightbox closes the page it sits on.
    auto page = std::make_shared<QPointer<FullScreenPage>>();
    auto* box = new Lightbox(olv, fileName, bytes, [page] {
        if (*page) {
            (*page)->close();
        }
    });
    *page = FullScreenPage::push(context, box, Qt::black);
    // Focus goes to the lightbox so Escape and the zoom keys work at once.
    box->setFocus(Qt::OtherFocusReason);
}

} // namespace wrenlow::app
