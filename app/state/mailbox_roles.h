#pragma once

#include "mail/client/mail_client_types.h"

#include <QString>

namespace wrenlow::app {

using MailboxInfo = mail::client::MailboxInfo;
using MailboxRole = mail::client::MailboxRole;

// Whether a listed mailbox serves `role`: the role the library gave it, or the RFC 6154
// attribute of that role among its LIST attributes; the Inbox also by its reserved name
// (RFC 3501 section 5.1: "INBOX" in any case).
bool mailboxHasRole(const MailboxInfo& mailbox, MailboxRole role);

// "inbox", "sent", "archive", "trash", "junk", "drafts", "flagged", "all"; empty for None.
QString mailboxRoleName(MailboxRole role);

} // namespace wrenlow::app
