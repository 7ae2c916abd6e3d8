#pragma once

#include "app/models/account/account_config.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace wrenlow::app {

class SenderAvatar;

// An account on the Accounts page: avatar, name (or address) with the address under it, and
// "Settings…".
class AccountRow : public QWidget {
    Q_OBJECT

public:
    explicit AccountRow(const AccountConfig& account, QWidget* parent = nullptr);

    void setAccount(const AccountConfig& account);
    QPushButton* settingsButton() const { return settings_; }
    QString title() const;

Q_SIGNALS:
    void settingsRequested(const QString& accountId);

private:
    QString id_;
    SenderAvatar* avatar_;
    QLabel* title_;
    QLabel* address_;
    QPushButton* settings_;
};

} // namespace wrenlow::app
