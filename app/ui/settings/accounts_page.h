#pragma once

#include "app/ui/settings/settings_page.h"

#include <QMap>

class QPushButton;

namespace wrenlow::app {

class AccountRow;
class SettingsCard;

// "Accounts": one row per account with "Settings…", the account bundle's "Import…" and
// "Export…", and "Add Account".
class AccountsPage : public SettingsPage {
    Q_OBJECT

public:
    AccountsPage(MailStore& store, bool nativeSettingsHost, QWidget* parent = nullptr);

    QPushButton* importButton() const { return import_; }
    QPushButton* exportButton() const { return export_; }
    QPushButton* addAccountButton() const { return add_; }
    QWidget* accountRow(const QString& accountId) const;

protected:
    void refresh() override;

private:
    bool nativeSettingsHost_;
    SettingsCard* accounts_;
    QMap<QString, AccountRow*> rows_;
    QPushButton* import_;
    QPushButton* export_;
    QPushButton* add_;
};

} // namespace wrenlow::app
