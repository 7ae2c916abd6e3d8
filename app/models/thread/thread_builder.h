#pragma once

#include "app/models/thread/display_settings.h"
#include "app/models/thread/email_thread.h"
#include "app/models/thread/mailbox_address.h"
#include "app/models/thread/message_identity.h"

#include <QList>
#include <QStringList>

namespace wrenlow::app {

// Groups messages into conversations, newest conversation first. Duplicates of one message in
// several folders of an account are dropped first. `ownAddresses` are the addresses of every
// configured account (compared in canonical form).
//
// participants: the exact set of other people (From, To, Cc; own addresses left out) is the
//   conversation, whatever the subject.
// subject: References/In-Reply-To link messages; equal normalised subjects join messages only
//   when their participant sets are equal too.
QList<EmailThread>
buildThreads(const QList<mail::MessagePtr>& messages, ConversationGrouping grouping,
             const AccountIdFunction& accountIdOf, const QStringList& ownAddresses,
             const MailboxAddressSettings& settings = MailboxAddressSettings::defaults());

// Same, with each record's account taken from its owner slot.
QList<EmailThread> buildThreads(const QList<mail::MessagePtr>& messages,
                                ConversationGrouping grouping, const QStringList& ownAddresses);

} // namespace wrenlow::app
