/*
 * Builds the settings sheet: six pages, each stored by its key in pages_ and added to a
 * QStackedWidget. Both the side rail and the top bar send pageChosen to showPage, and arrange
 * shows one of them depending on width. A page switch first grabs the old page into the fade_
 * label, then shows the new page and fades the label out over it. Closing only calls the close
 * action from the options, which the host sets.
 */
#include "app/ui/settings/settings_sheet.h"

#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/settings/accounts_page.h"
#include "app/ui/settings/appearance_page.h"
#include "app/ui/settings/general_page.h"
#include "app/ui/settings/notifications_page.h"
#include "app/ui/settings/settings_navigation.h"
#include "app/ui/settings/settings_style.h"
#include "app/ui/settings/shortcuts_page.h"
#include "app/ui/settings/spaces_page.h"
#include "app/ui/widgets/window_context.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QVariantAnimation>

namespace wrenlow::app {

SettingsSheet::SettingsSheet(MailStore& store, Olv& olv, SettingsSheetOptions options,
                             QWidget* parent)
    : QWidget(parent), store_(store), options_(std::move(options)) {
    setAccessibleName(QStringLiteral("Settings"));
    // Window dots appear only in the overlay case, meaning the sheet is neither the settings
    // window's content nor a drawer.
    const bool windowDots = !options_.nativeSettingsHost && !options_.drawer;
    rail_ = new SettingsRail(
        windowDots, [this] { close(); }, this);
    topBar_ = new SettingsTopBar([this] { close(); }, this);
    stack_ = new QStackedWidget(this);
    stack_->setAutoFillBackground(false);

    const auto add = [this](SettingsPage* page) {
        pages_.insert(page->key(), page);
        stack_->addWidget(page);
    };
    add(new GeneralPage(store, olv));
    add(new AppearancePage(store));
    add(new NotificationsPage(store));
    add(new SpacesPage(store, olv));
    add(new AccountsPage(store, options_.nativeSettingsHost));
    add(new ShortcutsPage(store));

    // fade_ is created after the stack, so as a later sibling it is drawn over it; it ignores the
    // mouse so clicks reach the new page during the fade.
    fade_ = new QLabel(this);
    fade_->setAttribute(Qt::WA_TransparentForMouseEvents);
    fade_->hide();
    auto* opacity = new QGraphicsOpacityEffect(fade_);
    fade_->setGraphicsEffect(opacity);
    // The animation runs opacity from 1 to 0, and fade_ hides itself when the animation finishes.
    fadeAnimation_ = new QVariantAnimation(this);
    fadeAnimation_->setStartValue(1.0);
    fadeAnimation_->setEndValue(0.0);
    connect(fadeAnimation_, &QVariantAnimation::valueChanged, this,
            [opacity](const QVariant& v) { opacity->setOpacity(v.toReal()); });
    connect(fadeAnimation_, &QVariantAnimation::finished, fade_, &QWidget::hide);

    connect(rail_, &SettingsRail::pageChosen, this, &SettingsSheet::showPage);
    connect(topBar_, &SettingsTopBar::pageChosen, this, &SettingsSheet::showPage);

    // A missing or unknown start page falls back to "general"; for example, a page of "foo" opens
    // General.
    const QString first = options_.page.value_or(QStringLiteral("general"));
    current_ = pages_.contains(first) ? first : QStringLiteral("general");
    stack_->setCurrentWidget(pages_.value(current_));
    rail_->setCurrent(current_);
    topBar_->setCurrent(current_);
    arrange();
}

SettingsSheet::~SettingsSheet() = default;

void SettingsSheet::showPage(const QString& key) {
    SettingsPage* page = pages_.value(key);
    if (!page) {
        return;
    }
    // Choosing the page already shown skips the fade and the refresh, but the rail and bar are
    // still synced below.
    if (key != current_) {
        // The fade must run before setCurrentWidget, because it grabs the stack while it still
        // shows the old page.
        crossFade();
        current_ = key;
        stack_->setCurrentWidget(page);
        // Refreshed on entry so the page shows current store values at once.
        page->refreshNow();
        Q_EMIT pageChanged(key);
    }
    rail_->setCurrent(key);
    topBar_->setCurrent(key);
}

void SettingsSheet::crossFade() {
    const int duration = motionMs(crossFadeMs);
    // With a zero duration, a stack that is not visible yet, or a stack with no width, the switch
    // happens without a fade.
    if (duration <= 0 || !stack_->isVisible() || stack_->width() <= 0) {
        return;
    }
    // The old page, as it looked, fades out over the new one.
    fade_->setPixmap(stack_->grab());
    fade_->setGeometry(stack_->geometry());
    fade_->raise();
    fade_->show();
    // Stopping first means quick successive switches restart from full opacity over the latest
    // snapshot.
    fadeAnimation_->stop();
    fadeAnimation_->setDuration(duration);
    fadeAnimation_->start();
}

bool SettingsSheet::usesRail() const {
    return width() >= settings_style::railFrom;
}

void SettingsSheet::close() {
    if (options_.close) {
        // The action is copied because calling it may destroy the sheet, and options_ with it,
        // while it runs.
        const auto close = options_.close; // may delete this sheet
        close();
    }
}

void SettingsSheet::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

void SettingsSheet::arrange() {
    // At 800 wide, the rail takes the left railWidth and the stack the rest. At 500 wide, the bar
    // spans the top and the stack fills below it, with the height clamped at 0.
    const bool rail = usesRail();
    rail_->setVisible(rail);
    topBar_->setVisible(!rail);
    if (rail) {
        rail_->setGeometry(0, 0, SettingsRail::railWidth, height());
        stack_->setGeometry(SettingsRail::railWidth, 0, width() - SettingsRail::railWidth,
                            height());
    } else {
        topBar_->setGeometry(0, 0, width(), SettingsTopBar::barHeight);
        stack_->setGeometry(0, SettingsTopBar::barHeight, width(),
                            std::max(0, height() - SettingsTopBar::barHeight));
    }
    // A resize during a fade keeps the snapshot lined up with the stack.
    if (fade_->isVisible()) {
        fade_->setGeometry(stack_->geometry());
    }
}

void SettingsSheet::paintEvent(QPaintEvent*) {
    // An overlay's surface paints itself; the window and the drawer get the settings surface.
    if (!options_.nativeSettingsHost && !options_.drawer) {
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), olvOf(this).settingsSurface());
}

} // namespace wrenlow::app
