#include "app/main/app_root.h"

#include "app/theme/olv.h"
#include "app/theme/toolkit_theme.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>

namespace wrenlow::app {

AppRoot::AppRoot(Olv* olv, QWidget* parent)
    : QWidget(parent), olv_(olv), layout_(new QVBoxLayout(this)) {
    olv_->setParent(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // Dates, numbers and texts follow United States English only.
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    connect(olv_, &Olv::revisionChanged, this, &AppRoot::restyle);
}

AppRoot::~AppRoot() = default;

AppRoot* AppRoot::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* root = qobject_cast<AppRoot*>(const_cast<QWidget*>(w))) {
            return root;
        }
    }
    return nullptr;
}

void AppRoot::applyLook() {
    const ToolkitTheme look = olv_->theme();
    setPalette(look.palette);
    // Setting a style sheet polishes the whole tree again: only when it changed.
    if (styleSheet() != look.styleSheet) {
        setStyleSheet(look.styleSheet);
    }
    setAutoFillBackground(true);
}

void AppRoot::restyle() {
    // The old look fades out over the new one: everything the window shows, overlays included.
    if (isVisible() && screen_) {
        crossFadeFrom(grab());
    }
    applyLook();
    // Widgets that paint from the tokens pick the new colours up on their next paint.
    const auto widgets = findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        widget->update();
    }
    update();
    ++restyleCount_;
}

void AppRoot::rebuild() {
    applyLook();

    // The old look fades out over the new one.
    if (screen_ && screen_->isVisible()) {
        crossFadeFrom(screen_->grab());
    }
    QWidget* next = buildScreen();
    if (screen_) {
        layout_->removeWidget(screen_);
        screen_->deleteLater();
    }
    screen_ = next;
    if (next) {
        layout_->addWidget(next);
    }
    ++buildCount_;
}

void AppRoot::crossFadeFrom(const QPixmap& old) {
    if (old.isNull()) {
        return;
    }
    auto* cover = new QLabel(this);
    cover->setObjectName(QStringLiteral("themeCrossFade"));
    cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    cover->setPixmap(old);
    cover->setGeometry(rect());
    auto* effect = new QGraphicsOpacityEffect(cover);
    cover->setGraphicsEffect(effect);
    cover->show();
    cover->raise();
    auto* fade = new QPropertyAnimation(effect, "opacity", cover);
    fade->setDuration(int(themeAnimationDuration.count()));
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, cover, &QObject::deleteLater);
    fade->start();
}

MailStore* mailStoreProvider(const QWidget* widget) {
    AppRoot* root = AppRoot::of(widget);
    return root ? root->mailStore() : nullptr;
}

platform::Engine* engineOf(const QWidget* widget) {
    AppRoot* root = AppRoot::of(widget);
    return root ? root->engine() : nullptr;
}

} // namespace wrenlow::app
