#pragma once

#include "app/state/mailbox_roles.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>
#include <optional>

namespace wrenlow::app {

// The folders a conversation can be moved to: the account's listed folders except its Inbox
// and Sent folders, in listing order.
QList<MailboxInfo> moveDestinations(const QList<MailboxInfo>& mailboxes);

// Asks for one of `folders` in the "Move to folder" sheet: a modal (520 × 420) in windows at
// least 700 wide, a bottom drawer in narrower ones; none when it is closed without a choice.
QCoro::Task<std::optional<MailboxInfo>> chooseFolder(QWidget* context, QList<MailboxInfo> folders);

} // namespace wrenlow::app
