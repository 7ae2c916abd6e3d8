#pragma once

#include <QString>

class QWidget;

namespace wrenlow::app {

class AccountSettingsSheet;

// Opens the settings of one account: a 600 × 540 overlay in windows at least 900 wide and in
// the settings window, else a page over the whole window. Null without a window, store or
// such an account.
AccountSettingsSheet* showAccountSettingsSheet(QWidget* context, const QString& accountId);

} // namespace wrenlow::app
