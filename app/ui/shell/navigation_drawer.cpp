/*
 * Animates a side panel with a single value that runs from 0, hidden off the left edge, to 1,
 * fully in. Each animation step moves the panel and its content and repaints the scrim, whose
 * alpha grows with the same value. open shows and focuses the widget and registers a back handler.
 * close deletes that registration and then either jumps to 0 at once or animates down, hiding the
 * widget and emitting closed when it gets there. Clicks outside the panel and Escape both go to
 * close.
 */
#include "app/ui/shell/navigation_drawer.h"

#include "app/theme/olv.h"
#include "app/ui/back_navigation/app_back_registration.h"
#include "app/ui/widgets/surface_painting.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace wrenlow::app {

NavigationDrawer::NavigationDrawer(const Olv& olv, QWidget* parent) : QWidget(parent), olv_(olv) {
    setObjectName(QStringLiteral("navigationDrawer"));
    setAccessibleName(QStringLiteral("Navigation"));
    setFocusPolicy(Qt::StrongFocus);
    slide_.setDuration(animationMs);
    slide_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        value_ = v.toReal();
        placeContent();
        update();
    });
    connect(&slide_, &QVariantAnimation::finished, this, [this] {
        // finished also fires at the end of an opening slide, so hiding and emitting closed happen
        // only when the drawer is closing.
        if (!open_) {
            hide();
            Q_EMIT closed();
        }
    });
    hide();
}

void NavigationDrawer::setContent(QWidget* content) {
    content_ = content;
    if (content_) {
        content_->setParent(this);
        content_->show();
        placeContent();
    }
}

QRect NavigationDrawer::panelRect() const {
    // Leaves at least 48 pixels of scrim on the right: in a 300-pixel-wide widget the panel is 252
    // wide, not 280.
    const int w = std::min(panelWidth, width() - 48);
    // At value 0.5 with width 280, x is -140, so half the panel shows.
    const int x = int(std::round(-w + w * value_));
    return {x, 0, w, height()};
}

void NavigationDrawer::placeContent() {
    if (content_) {
        const QRect panel = panelRect();
        // The content keeps its own width, centred in the panel but capped at the panel's width,
        // and always takes the panel's full height.
        content_->setGeometry(panel.x() + (panel.width() - content_->width()) / 2, panel.y(),
                              std::min(content_->width(), panel.width()), panel.height());
    }
}

void NavigationDrawer::open() {
    if (open_) {
        return;
    }
    open_ = true;
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
    registration_ = new AppBackRegistration(this, AppBackDispatcher::immediate([this] {
                                                close();
                                                return true;
                                            }));
    // Starts from the current value, so reopening during a closing slide turns back from where the
    // panel stands.
    slide_.stop();
    slide_.setStartValue(value_);
    slide_.setEndValue(1.0);
    slide_.start();
}

void NavigationDrawer::close(bool animated) {
    if (!open_) {
        return;
    }
    open_ = false;
    if (registration_) {
        delete registration_;
    }
    slide_.stop();
    if (!animated) {
        value_ = 0;
        hide();
        Q_EMIT closed();
        return;
    }
    slide_.setStartValue(value_);
    slide_.setEndValue(0.0);
    slide_.start();
}

void NavigationDrawer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeContent();
}

void NavigationDrawer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // At full open the scrim is 32% black, which is alpha 81 of 255.
    p.fillRect(rect(), QColor(0, 0, 0, int(255 * 0.32 * value_)));
    const QRect panel = panelRect();
    p.setRenderHint(QPainter::Antialiasing);
    paintShadows(p, panel, 0, olv_.shadowPopup());
    p.fillRect(panel, olv_.chromeGradient(QRectF(rect())));
    QColor veil = olv_.tint();
    p.fillRect(panel, veil);
}

void NavigationDrawer::mousePressEvent(QMouseEvent* event) {
    if (!panelRect().contains(event->position().toPoint())) {
        close();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void NavigationDrawer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace wrenlow::app
