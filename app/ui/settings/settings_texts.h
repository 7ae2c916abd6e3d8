#pragma once

#include "app/ui/settings/menu_button.h"

#include <QString>

namespace wrenlow::app::settings_texts {

// "Every minute" for 1, else "Every " + n + " minutes".
QString intervalText(int minutes);
// The mail-check interval menu: 1, 2, 5, 15 and 30 minutes.
MenuButton::Choices intervalChoices();
// A menu button for the mail-check interval (shows any saved value in the same words).
MenuButton* intervalMenu(const QString& accessibleName);

// n + " account" (+ "s" unless n is 1).
QString accountCountText(int count);

// The description of the "System notifications" row.
QString systemNotificationsDescription(bool systemAllows);

} // namespace wrenlow::app::settings_texts
