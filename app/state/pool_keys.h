#pragma once

#include "app/state/mailbox_roles.h"

#include <QString>

namespace wrenlow::app {

// The key of one mailbox's messages and of all its bookkeeping: the account id, "|" and the
// mailbox path as the server spells it; the Sent mailbox (whatever it is called) is the id
// and "|@sent", so an account has at most one Sent pool.
QString poolKeyFor(const QString& accountId, const MailboxInfo& mailbox);
QString sentPoolKeyFor(const QString& accountId);
// "id|": every pool key of the account begins with it.
QString poolKeyPrefix(const QString& accountId);
// The account part of a pool key (the text before the first "|").
QString accountIdOfPoolKey(const QString& poolKey);

} // namespace wrenlow::app
