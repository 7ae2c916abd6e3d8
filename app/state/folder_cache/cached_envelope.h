#pragma once

#include "app/state/mailbox_roles.h"
#include "mail/mime/mime_message.h"

#include <QByteArray>
#include <optional>

namespace wrenlow::app {

// A small synthetic message standing for `message` in a folder cache: its addresses, subject,
// date and ids, a text part with its preview (at most 260 characters) and the envelope-only
// marker, so that no reader mistakes it for the real body. Headers the record does not have
// (Date, Message-ID, Subject) are left out rather than invented.
QByteArray renderCachedEnvelope(const mail::MimeMessage& message);

// The first of Inbox, Sent, Archive, Trash, Junk and Drafts that the mailbox serves; none
// for any other mailbox.
std::optional<MailboxRole> standardFlag(const MailboxInfo& mailbox);

} // namespace wrenlow::app
