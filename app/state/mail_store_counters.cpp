/*
 * Returns the unseen count a mailbox shows: Inbox uses the account's own count, other mailboxes
 * count their pool, or zero without a pool.
 */
#include "app/state/mail_store.h"

namespace wrenlow::app {

int MailStore::mailboxUnseenCount(const QString& accountId, const MailboxInfo& mailbox) const {
    if (mailboxHasRole(mailbox, MailboxRole::Inbox)) {
        return unseenCountFor(accountId);
    }
    const QString key = poolKeyFor(accountId, mailbox);
    const auto pool = pools_.constFind(key);
    return pool == pools_.constEnd() ? 0 : unseenCounter_.count(key, *pool);
}

} // namespace wrenlow::app
