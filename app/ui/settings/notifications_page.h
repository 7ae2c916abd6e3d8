#pragma once

#include "app/ui/settings/settings_page.h"

#include <QMap>

namespace wrenlow::app {

class MenuButton;
class SenderList;
class SettingsCard;
class SettingsRow;
class ToggleSwitch;

// "Notifications": the system alert switch, background sync, the fallback check interval, one
// switch per real account, and the blocked senders.
class NotificationsPage : public SettingsPage {
    Q_OBJECT

public:
    explicit NotificationsPage(MailStore& store, QWidget* parent = nullptr);

    SettingsRow* systemRow() const { return systemRow_; }
    SenderList* blockedSenders() const { return blocked_; }
    // The row of an account's switch, or null.
    SettingsRow* accountRow(const QString& accountId) const {
        return accountRows_.value(accountId);
    }

protected:
    void refresh() override;

private:
    void refreshAccounts();

    SettingsRow* systemRow_;
    ToggleSwitch* system_;
    MenuButton* interval_;
    SettingsCard* accounts_;
    QMap<QString, SettingsRow*> accountRows_;
    SenderList* blocked_;
};

} // namespace wrenlow::app
