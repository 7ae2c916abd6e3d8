/*
 * Drives one open/close animation from 0 to 1 and paints the scrim, the scaled surface and a
 * content snapshot from that value; the real content widget shows only at rest (value 1, not
 * closing). showEvent defers start to the event loop so the source rectangle can be mapped into
 * the frame. requestClose grabs the content into a pixmap, hides it and runs the same animation
 * backwards, and its finished signal then calls finishClose. A separate height animation moves
 * shownHeight_ and re-places the content. A back registration closes the frame and is deleted on
 * finish.
 */
#include "app/ui/back_navigation/right_pane_modal_frame.h"

#include "app/theme/olv.h"
#include "app/ui/back_navigation/app_back_registration.h"
#include "app/ui/widgets/surface_painting.h"

#include <QEasingCurve>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <algorithm>

namespace wrenlow::app {

RightPaneModalFrame::RightPaneModalFrame(const Olv& olv, Builder build,
                                         std::function<void()> onClose,
                                         std::optional<QRectF> sourceRect, qreal preferredHeight,
                                         QWidget* parent)
    : QWidget(parent), olv_(olv), onClose_(std::move(onClose)), sourceRect_(sourceRect),
      preferredHeight_(preferredHeight), shownHeight_(preferredHeight) {
    setObjectName(QStringLiteral("rightPaneModalFrame"));
    setAccessibleName(QStringLiteral("Right pane modal"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_NoSystemBackground);
    if (build) {
        // The close action holds a QPointer, so content that calls it after the frame is gone does
        // nothing.
        content_ = build([self = QPointer<RightPaneModalFrame>(this)] {
            if (self) {
                self->requestClose();
            }
        });
    }
    if (content_) {
        content_->setParent(this);
        // Hidden until the opening animation reaches 1; setValue then shows and focuses it.
        content_->hide();
    }
    animation_.setDuration(animationMs);
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    connect(&animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setValue(v.toReal()); });
    // finished fires at either end: after a backward run (closing) it completes the close, after a
    // forward run it pins the value at exactly 1.
    connect(&animation_, &QVariantAnimation::finished, this, [this] {
        if (closing_) {
            finishClose();
            return;
        }
        setValue(1.0);
    });
    heightAnimation_.setDuration(animationMs);
    heightAnimation_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&heightAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        shownHeight_ = v.toReal();
        placeContent();
        update();
    });
    // Back closes the frame and always reports the press as handled.
    registration_ = new AppBackRegistration(this, AppBackDispatcher::immediate([this] {
                                                requestClose();
                                                return true;
                                            }));
}

RightPaneModalFrame::~RightPaneModalFrame() = default;

QRectF RightPaneModalFrame::surfaceRect() const {
    const QRectF available = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    if (available.width() <= 0 || available.height() <= 0) {
        return {};
    }
    // The height is raised to at least 320, then capped by the room available, so a small frame
    // wins over minHeight: a 400 high frame leaves 332, so a preferred 500 becomes 332, centred
    // vertically.
    const qreal height = std::min(std::max(shownHeight_, qreal(minHeight)), available.height());
    return {available.left(), available.top() + (available.height() - height) / 2,
            available.width(), height};
}

void RightPaneModalFrame::setPreferredHeight(qreal height) {
    // An unchanged height starts nothing; otherwise the animation restarts from the height shown
    // now, so a change in the middle of an animation carries on from there.
    if (qFuzzyCompare(height, preferredHeight_)) {
        return;
    }
    preferredHeight_ = height;
    heightAnimation_.stop();
    heightAnimation_.setStartValue(shownHeight_);
    heightAnimation_.setEndValue(height);
    heightAnimation_.start();
}

void RightPaneModalFrame::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!started_) {
        started_ = true;
        // After the first frame, once the frame knows where it sits in the window.
        QTimer::singleShot(0, this, &RightPaneModalFrame::start);
    }
}

void RightPaneModalFrame::start() {
    if (closing_) {
        return;
    }
    // Maps the source centre into frame coordinates and rescales it to -1 ... 1: in a 600 wide
    // frame a centre at x 450 gives 450 / 600 * 2 - 1 = 0.5. Without a usable rectangle the
    // alignment stays at the centre (0, 0).
    if (sourceRect_ && !sourceRect_->isEmpty() && width() > 0 && height() > 0) {
        const QPointF centre = mapFrom(window(), sourceRect_->center());
        alignment_ = QPointF(std::clamp(centre.x() / width() * 2 - 1, -1.0, 1.0),
                             std::clamp(centre.y() / height() * 2 - 1, -1.0, 1.0));
    }
    setFocus(Qt::OtherFocusReason);
    animation_.setDirection(QAbstractAnimation::Forward);
    animation_.start();
}

void RightPaneModalFrame::requestClose() {
    if (closing_) {
        return;
    }
    closing_ = true;
    if (content_ && content_->isVisible()) {
        // Grabbed before hiding, so the shrinking surface still shows the content.
        snapshot_ = content_->grab();
        content_->hide();
    }
    animation_.setDirection(QAbstractAnimation::Backward);
    // A running opening reverses from its current value; finished then fires at 0 with closing_
    // set.
    if (animation_.state() == QAbstractAnimation::Running) {
        return; // the opening turns round where it is
    }
    // Value 0 with nothing running means it never opened; finishClose runs on the next event-loop
    // turn rather than inside the caller.
    if (value_ <= 0) {
        // Closed before it ever opened.
        QTimer::singleShot(0, this, &RightPaneModalFrame::finishClose);
        return;
    }
    animation_.start(); // backwards from the end
}

void RightPaneModalFrame::finishClose() {
    // Closed: back goes past it from now on, even before it is taken away.
    delete registration_;
    registration_ = nullptr;
    if (onClose_) {
        onClose_();
    }
}

void RightPaneModalFrame::setValue(qreal value) {
    value_ = value;
    if (content_) {
        // The content appears once, when the opening reaches 1; during closing it is never shown
        // again.
        const bool rest = !closing_ && value_ >= 1.0;
        if (rest && !content_->isVisible()) {
            placeContent();
            content_->show();
            content_->setFocus(Qt::OtherFocusReason);
        }
    }
    update();
}

void RightPaneModalFrame::placeContent() {
    if (!content_) {
        return;
    }
    const QRect area = surfaceRect().toRect();
    content_->setGeometry(area);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(QPointF(0, 0), area.size()), radius, radius);
    // The mask rounds the child's corners to match the painted surface, since the parent's rounded
    // painting does not clip a child widget.
    content_->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
}

void RightPaneModalFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeContent();
}

void RightPaneModalFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The scrim's alpha follows the animation up to 38 % black: at value 0.5 it is round(255 *
    // 0.38 * 0.5) = 48.
    painter.fillRect(rect(), QColor(0, 0, 0, int(std::round(255 * 0.38 * value_))));

    const QRectF surface = surfaceRect();
    if (surface.isEmpty()) {
        return;
    }
    const qreal fade = QEasingCurve(QEasingCurve::OutQuad).valueForProgress(value_);
    const qreal grow = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(value_);
    // The surface grows from 92 % to 100 % about the pivot, which is alignment_ mapped back to
    // frame pixels; (0, 0) gives the frame's centre.
    const qreal scale = 0.92 + 0.08 * grow;
    const QPointF pivot(width() / 2.0 * (1 + alignment_.x()),
                        height() / 2.0 * (1 + alignment_.y()));
    painter.save();
    painter.setOpacity(fade);
    painter.translate(pivot);
    painter.scale(scale, scale);
    painter.translate(-pivot);
    paintSurface(painter, surface, radius, olv_.modalSurface(), olv_.shadowModal(),
                 olv_.modalHairline());
    // While closing or not yet at rest, a snapshot (when there is one) stands in for the hidden
    // content, clipped to the rounded surface.
    if (!snapshot_.isNull() && (closing_ || value_ < 1.0)) {
        QPainterPath clip;
        clip.addRoundedRect(surface, radius, radius);
        painter.setClipPath(clip);
        painter.drawPixmap(surface.topLeft(), snapshot_);
    }
    painter.restore();
}

void RightPaneModalFrame::mousePressEvent(QMouseEvent* event) {
    // Only a left press outside the surface closes; any other press goes on to the base class.
    if (event->button() == Qt::LeftButton && !surfaceRect().contains(event->position())) {
        requestClose();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void RightPaneModalFrame::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        requestClose();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace wrenlow::app
