#pragma once

#include "mail/imap/imap_types.h"
#include "mail/mime/mime_message.h"

namespace wrenlow::mail::client {

// Marks a record that the server described beyond the parser's limits: its value names what
// was cut ("structure", "addresses", "envelope"), comma-separated. The record holds what could
// be read.
inline constexpr char kTruncatedHeader[] = "X-Wrenlow-Truncated";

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

    // A record from a reply that carried only header fields (BODY[HEADER.FIELDS (...)]):
    // those headers, the attributes, no body (envelope-only), noted as cut ("envelope").
    static MessagePtr toHeaderOnlyRecord(const imap::ImapFetch& fetch);
    // Notes on the record what the parser cut (kTruncatedHeader), keeping earlier notes.
    static void noteCut(MimeMessage& record, const QByteArray& what);

private:
    static void applyAttributes(MimeMessage& record, const imap::ImapFetch& fetch);
};

} // namespace wrenlow::mail::client
