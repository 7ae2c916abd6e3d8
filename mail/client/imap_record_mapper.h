#pragma once

#include "mail/imap/imap_types.h"
#include "mail/mime/mime_message.h"

namespace wrenlow::mail::client {

// Turns what an IMAP FETCH reported into message records: a record parsed from BODY[] when the
// whole message came, otherwise an envelope-only record; server attributes, ENVELOPE and
// BODYSTRUCTURE are carried over.
class ImapRecordMapper {
public:
    static MessagePtr toRecord(const imap::ImapFetch& fetch);
    // Copies what the fetch reported into an existing record (structure, size, and the
    // envelope and flags when the record has none).
    static void fillIn(MimeMessage& record, const imap::ImapFetch& fetch);
    static MailEnvelope toEnvelope(const imap::ImapEnvelope& envelope);
    static BodyPart toBodyPart(const imap::ImapBodyPart& part, bool top);

private:
    static void applyAttributes(MimeMessage& record, const imap::ImapFetch& fetch);
};

} // namespace wrenlow::mail::client
