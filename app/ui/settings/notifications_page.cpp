/*
 * Builds the Notifications settings page from five parts: a note; a card with the
 * system-notification switch, a fixed background-sync row and the fallback interval; a card with
 * one switch per non-demo account; and the blocked-sender list. Switches and menus write to
 * MailStore when used, and refresh() reads everything back. refreshAccounts() reconciles
 * accountRows_ with the store's accounts, keeping store order by creating, updating, moving and
 * removing rows. The constructor also spawns a request asking whether the desktop allows
 * notifications, since the description depends on the answer.
 */
#include "app/ui/settings/notifications_page.h"

#include "app/state/mail_store.h"
#include "app/ui/settings/menu_button.h"
#include "app/ui/settings/sender_list.h"
#include "app/ui/settings/settings_card.h"
#include "app/ui/settings/settings_row.h"
#include "app/ui/settings/settings_style.h"
#include "app/ui/settings/settings_texts.h"
#include "app/ui/settings/toggle_switch.h"
#include "platform/async/spawn.h"

#include <QVBoxLayout>

namespace wrenlow::app {

namespace {

// The row's title and description: the display name with the address under it, or the
// address alone.
std::pair<QString, QString> accountTexts(const AccountConfig& account) {
    // A name made only of whitespace counts as empty, so the address becomes the title and the
    // description is left empty.
    const QString name = account.displayName.trimmed();
    if (name.isEmpty()) {
        return {account.email, QString()};
    }
    return {name, account.email};
}

} // namespace

NotificationsPage::NotificationsPage(MailStore& store, QWidget* parent)
    : SettingsPage(store, QStringLiteral("notifications"), QStringLiteral("Notifications"),
                   parent) {
    addNote(QStringLiteral("Wrenlow keeps every configured account connected, even when a "
                           "workspace filters it out of view."));

    SettingsCard* general = addCard();
    system_ = new ToggleSwitch(QStringLiteral("System notifications"));
    systemRow_ = new SettingsRow(
        QStringLiteral("System notifications"),
        settings_texts::systemNotificationsDescription(store.systemNotificationsAllowed()),
        system_);
    general->addRow(systemRow_);
    // setNotificationsEnabled() yields a task that is spawned, so the click handler returns
    // immediately.
    connect(system_, &ToggleSwitch::clicked, this, [this](bool on) {
        platform::spawn(this->store().setNotificationsEnabled(on),
                        QStringLiteral("notification switch"));
    });

    // Only a label reading On, with no switch: background sync cannot be changed from here.
    auto* always = settings_style::secondary(QStringLiteral("On"), 13);
    always->setAccessibleName(QStringLiteral("On"));
    general->addRow(new SettingsRow(
        QStringLiteral("Background synchronization"),
        QStringLiteral("All accounts continue syncing across workspace changes."), always));

    // The same interval menu as on the General page, writing the same store value.
    interval_ = settings_texts::intervalMenu(QStringLiteral("Fallback check"));
    general->addRow(new SettingsRow(
        QStringLiteral("Fallback check"),
        QStringLiteral("IMAP IDLE remains the primary instant delivery path."), interval_));
    connect(interval_, &MenuButton::chosen, this,
            [this](const QString& minutes) { this->store().setSyncInterval(minutes.toInt()); });

    // Filled by refreshAccounts() and hidden there when it has no rows.
    accounts_ = addCard();

    blocked_ = new SenderList(QStringLiteral("Blocked senders"),
                              QStringLiteral("Messages are filed as spam and alerts are silenced."),
                              QStringLiteral("Unblock"), [this](const QString& address) {
                                  this->store().unblockSender(address);
                              });
    column()->addWidget(blocked_);
    finish();
    // As with the other pages, finish() comes before the first refresh().
    refresh();
    // This window may not have asked the desktop yet (a settings window starts no
    // notification service): ask, so the description tells the truth.
    platform::spawn(store.refreshSystemNotificationsAllowed(),
                    QStringLiteral("notification availability"));
}

void NotificationsPage::refresh() {
    systemRow_->setDescription(
        settings_texts::systemNotificationsDescription(store().systemNotificationsAllowed()));
    system_->setOn(store().notificationsEnabled());
    interval_->setCurrentValue(QString::number(store().syncIntervalMinutes()));
    refreshAccounts();
    blocked_->setSenders(store().blockedSenders());
}

void NotificationsPage::refreshAccounts() {
    QStringList order;
    for (const MailStore::AccountPtr& account : store().accountRecords()) {
        // Demo accounts get no row; order keeps the store's sequence of the remaining accounts.
        if (account->kind != AccountKind::demo) {
            order.append(account->id);
        }
    }
    // Rows whose account is gone, or is now a demo account, are removed first; erase() returns the
    // next iterator, so only the keep branch advances.
    for (auto it = accountRows_.begin(); it != accountRows_.end();) {
        if (!order.contains(it.key())) {
            accounts_->removeRow(it.value());
            it = accountRows_.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = 0; i < order.size(); ++i) {
        const QString id = order[i];
        const MailStore::AccountPtr account = store().accountById(id);
        const auto [title, description] = accountTexts(*account);
        SettingsRow* row = accountRows_.value(id);
        // In a new row the switch captures the id rather than the record, so each click looks the
        // account up again and does nothing if it has since been removed.
        if (!row) {
            auto* toggle = new ToggleSwitch(title);
            row = new SettingsRow(title, description, toggle);
            connect(toggle, &ToggleSwitch::clicked, this, [this, id](bool on) {
                if (const MailStore::AccountPtr record = this->store().accountById(id)) {
                    // The record is changed in place, and then the store's updateAccount() task is
                    // spawned.
                    record->notificationsEnabled = on;
                    platform::spawn(this->store().updateAccount(),
                                    QStringLiteral("account notification switch"));
                }
            });
            accountRows_.insert(id, row);
            accounts_->insertRow(i, row);
        } else {
            // A kept row takes the current name and address, and the switch's accessible name
            // follows the new title.
            row->setTitle(title);
            row->setDescription(description);
            row->control()->setAccessibleName(title);
            accounts_->placeRow(i, row);
        }
        // Every row, new or kept, takes the stored enabled state; the cast holds because each row
        // here is built around a ToggleSwitch.
        static_cast<ToggleSwitch*>(row->control())->setOn(account->notificationsEnabled);
    }
    // The card is hidden when only demo accounts, or no accounts, exist.
    accounts_->setVisible(!order.isEmpty());
}

} // namespace wrenlow::app
