#pragma once

#include "app/models/account/account_config.h"

#include <QColor>
#include <QString>

namespace wrenlow::app {

// Whether an address's local part looks like an automated sender (no-reply, notifications,
// alerts, updates, mailer, support), whose initials and picture come from the domain instead.
bool isAutomatedSenderLocalPart(const QString& localPart);

// One or two upper-case letters or digits for a round avatar; "?" when there is nothing.
// With an address, its local part gives them (or the domain's first label for an automated
// sender) whatever the display name says.
QString avatarInitials(const QString& name, const QString& address);

// The text whose hash picks a person's avatar colour: the canonical address, or the name
// when there is no usable address.
QString avatarIdentitySeed(const QString& name, const QString& address);

// The account's stored colour, else the avatar colour of its address.
QColor accountColor(const AccountConfig& account);

} // namespace wrenlow::app
