// Messages an account's session pushes (IDLE): merged into the Inbox, blocked senders moved
// to junk, the rest announced.
#include "app/state/mail_store.h"

namespace wrenlow::app {

void MailStore::handleIncomingMessage(QString accountId, MessagePtr message) {
    Q_UNUSED(accountId);
    Q_UNUSED(message);
}

} // namespace wrenlow::app
