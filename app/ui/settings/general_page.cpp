/*
 * Builds the General settings page: sidebar side, visibility and row height, the mail-check
 * interval, and a manual update check. Controls write to MailStore as they change. refresh() reads
 * the sidebar side and row height from Olv, and the visibility and interval from the store. The
 * Check Now button spawns the checkForUpdates() coroutine, which disables the button while it runs
 * and restores it afterwards if the page still exists.
 */
#include "app/ui/settings/general_page.h"

#include "app/main/app_root.h"
#include "app/services/update/update_service.h"
#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/settings/menu_button.h"
#include "app/ui/settings/segmented_control.h"
#include "app/ui/settings/settings_card.h"
#include "app/ui/settings/settings_row.h"
#include "app/ui/settings/settings_style.h"
#include "app/ui/settings/settings_texts.h"
#include "app/ui/settings/toggle_switch.h"
#include "app/ui/settings/value_slider.h"
#include "platform/async/spawn.h"
#include "platform/engine/engine.h"
#include "platform/error.h"
#include "platform/log.h"

#include <QPushButton>

namespace wrenlow::app {

namespace {

// The idle label, reused as the accessible name, and the label shown during a check.
const QString kCheckNow = QStringLiteral("Check Now");
const QString kChecking = QStringLiteral("Checking…");

} // namespace

GeneralPage::GeneralPage(MailStore& store, Olv& olv, QWidget* parent)
    : SettingsPage(store, QStringLiteral("general"), QStringLiteral("General"), parent), olv_(olv) {
    SettingsCard* sidebar = addCard();
    side_ = new SegmentedControl({QStringLiteral("Left"), QStringLiteral("Right")});
    side_->setAccessibleName(QStringLiteral("Sidebar position"));
    sidebar->addRow(
        new SettingsRow(QStringLiteral("Sidebar position"),
                        QStringLiteral("Which side of the window the sidebar lives on."), side_));
    // Segment 1 means right, matching refresh().
    connect(side_, &SegmentedControl::chosen, this,
            [this](int index) { this->store().setSidebarRight(index == 1); });

    visible_ = new ToggleSwitch(QStringLiteral("Sidebar visibility"));
    sidebar->addRow(new SettingsRow(QStringLiteral("Sidebar visibility"),
                                    QStringLiteral("Show or hide the workspace and mailbox rail."),
                                    visible_));
    // The switch shows the sidebar as visible; the store keeps whether it is hidden.
    connect(visible_, &ToggleSwitch::clicked, this,
            [this](bool shown) { this->store().setSidebarHidden(!shown); });

    // The slider spans the Olv row-height limits in steps of 2.
    rowHeight_ = new ValueSlider(int(Olv::minRowHeight), int(Olv::maxRowHeight), 2,
                                 QStringLiteral("Sidebar row height"));
    rowHeight_->setMinimumWidth(200);
    sidebar->addRow(new SettingsRow(
        QStringLiteral("Sidebar row height"),
        QStringLiteral("Height of accounts, folders, and smart mailboxes."), rowHeight_));
    // The height is written on moved, so every step of a drag reaches the store, unlike the
    // Appearance preview height, which waits for committed.
    connect(rowHeight_, &ValueSlider::moved, this,
            [this](int height) { this->store().setSidebarRowHeight(height); });

    SettingsCard* mail = addCard();
    interval_ = settings_texts::intervalMenu(QStringLiteral("Check for mail"));
    mail->addRow(new SettingsRow(
        QStringLiteral("Check for mail"),
        QStringLiteral("Fallback interval when a server cannot push updates."), interval_));
    // The menu's values are minute counts held as strings: toInt() turns the pick into a number,
    // and refresh() turns the stored minutes back into the matching string.
    connect(interval_, &MenuButton::chosen, this,
            [this](const QString& minutes) { this->store().setSyncInterval(minutes.toInt()); });

    checkNow_ = settings_style::secondaryButton(kCheckNow);
    checkNow_->setAccessibleName(kCheckNow);
    mail->addRow(new SettingsRow(
        QStringLiteral("Software updates"),
        QStringLiteral("Signed beta updates are checked after launch and every four hours."),
        checkNow_));
    connect(checkNow_, &QPushButton::clicked, this, [this] {
        // Tested again here so a click never starts a check while the button is disabled for one
        // already running.
        if (checkNow_->isEnabled()) {
            platform::spawn(checkForUpdates(this), QStringLiteral("update check"),
                            QStringLiteral("wrenlow: "));
        }
    });
    finish();
    refresh();
}

// Runs one update check for the page held by a QPointer. It first switches the button to the
// checking state, then awaits UpdateService::check on the engine's messenger. Any exception,
// including the missing-engine case, is caught and logged. The button is put back only if the page
// still exists.
QCoro::Task<> GeneralPage::checkForUpdates(QPointer<GeneralPage> self) {
    self->checkNow_->setEnabled(false);
    self->checkNow_->setText(kChecking);
    // A page with no engine fails the same way as a failed check: the Error thrown below is caught
    // and only logged.
    platform::Engine* engine = engineOf(self);
    std::exception_ptr failure;
    try {
        if (!engine) {
            throw Error(QStringLiteral("this window has no host"));
        }
        QCoro::Task<> checking = UpdateService::check(engine->appMessenger());
        co_await std::move(checking);
    } catch (...) {
        // The exception is kept rather than handled inside the catch block, so the button is
        // restored below on both the success path and the failure path.
        failure = std::current_exception();
    }
    if (failure) {
        // The host shows its own alerts; a check that could not even be asked is only logged.
        platform::logLine(QStringLiteral("wrenlow: update check failed: ") + errorText(failure));
    }
    // The page may have been destroyed during the await; the QPointer is then null and the button
    // is left alone.
    if (self) {
        self->checkNow_->setText(kCheckNow);
        self->checkNow_->setEnabled(true);
    }
}

void GeneralPage::refresh() {
    side_->setCurrentIndex(olv_.sidebarRight() ? 1 : 0);
    visible_->setOn(!store().sidebarHidden());
    rowHeight_->setValue(olv_.sidebarRowHeight());
    // The number is turned into a string so the menu can match it against its choice values.
    interval_->setCurrentValue(QString::number(store().syncIntervalMinutes()));
}

} // namespace wrenlow::app
