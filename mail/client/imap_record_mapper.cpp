/*
 * Turns the parsed parts of an IMAP FETCH reply into MimeMessage records. toRecord parses the
 * whole message from an unnamed, non-partial body section when one came, and otherwise builds the
 * record from the envelope or starts empty. It then layers on the server attributes, the converted
 * BODYSTRUCTURE, the named sections and the cut notes. toHeaderOnlyRecord builds a body-less
 * record from HEADER.FIELDS data. fillIn updates an existing record and never replaces an envelope
 * or flags it already has. noteCut keeps kTruncatedHeader as a de-duplicated, comma-separated
 * list.
 */
#include "mail/client/imap_record_mapper.h"

namespace wrenlow::mail::client {

namespace {

// Group start and end markers are skipped, so the result can be shorter than the input; names and
// emails are copied as the server sent them.
QList<MailEnvelope::Address> toAddresses(const QList<imap::ImapAddress>& list) {
    QList<MailEnvelope::Address> out;
    out.reserve(list.size());
    for (const auto& a : list) {
        // RFC 3501 group syntax markers carry no address of their own.
        if (a.isGroupStart() || a.isGroupEnd()) {
            continue;
        }
        out.append(MailEnvelope::Address{a.name, a.email()});
    }
    return out;
}

QStringList toFlags(const QList<QByteArray>& flags) {
    QStringList out;
    out.reserve(flags.size());
    for (const auto& f : flags) {
        out.append(QString::fromUtf8(f));
    }
    return out;
}

} // namespace

MailEnvelope ImapRecordMapper::toEnvelope(const imap::ImapEnvelope& e) {
    MailEnvelope out;
    out.date = e.date;
    out.subject = e.subject;
    out.from = toAddresses(e.from);
    out.sender = toAddresses(e.sender);
    out.replyTo = toAddresses(e.replyTo);
    out.to = toAddresses(e.to);
    out.cc = toAddresses(e.cc);
    out.bcc = toAddresses(e.bcc);
    out.inReplyTo = e.inReplyTo;
    out.messageId = e.messageId;
    return out;
}

// Recursive: only the outermost call passes top as true and every child is converted with false.
// An empty section becomes TEXT for a top multipart and "1" in every other case.
BodyPart ImapRecordMapper::toBodyPart(const imap::ImapBodyPart& p, bool top) {
    BodyPart out;
    out.section = p.section;
    if (out.section.isEmpty()) {
        // RFC 3501 §6.4.5: the top multipart is addressed as TEXT, a single part as 1.
        out.section = (top && p.isMultipart()) ? QByteArray("TEXT") : QByteArray("1");
    }
    out.type = p.type;
    out.subtype = p.subtype;
    out.params = p.params;
    out.contentId = p.id;
    out.description = p.description;
    out.encoding = p.encoding;
    out.size = qint64(p.size);
    // Line counts are kept only for text and message parts; any other type gets -1, so an
    // image/png part has lines -1 whatever the server sent.
    out.lines = (p.type == "text" || p.isMessage()) ? qint64(p.lines) : -1;
    if (p.disposition) {
        out.disposition = p.disposition->type;
        out.dispositionParams = p.disposition->params;
    }
    if (p.envelope) {
        // The nested envelope of a message part is converted and held behind a shared const
        // pointer.
        out.envelope = std::make_shared<const MailEnvelope>(toEnvelope(*p.envelope));
    }
    out.children.reserve(p.children.size());
    for (const auto& child : p.children) {
        out.children.push_back(toBodyPart(child, false));
    }
    return out;
}

void ImapRecordMapper::applyAttributes(MimeMessage& record, const imap::ImapFetch& fetch) {
    // A sequence of 0 counts as unset, and each other attribute is applied only when present, so
    // values already on the record survive a sparse fetch.
    if (fetch.sequence > 0) {
        record.setSequenceId(fetch.sequence);
    }
    if (fetch.uid) {
        record.setUid(fetch.uid);
    }
    if (fetch.flags) {
        record.setFlags(toFlags(*fetch.flags));
    }
    if (fetch.size) {
        record.setSize(qint64(*fetch.size));
    }
    if (fetch.internalDate) {
        record.setInternalDate(fetch.internalDate);
    }
    if (fetch.modSeq) {
        record.setModSeq(fetch.modSeq);
    }
}

MessagePtr ImapRecordMapper::toRecord(const imap::ImapFetch& fetch) {
    MessagePtr record;
    for (const auto& section : fetch.sections) {
        // Only a whole-message section is parsed: no section name, no partial origin (a BODY[]<0>
        // slice is skipped) and non-null data. The first match wins.
        if (section.section.isEmpty() && !section.origin && !section.data.isNull()) {
            record = MimeMessage::parse(section.data);
            break;
        }
    }
    if (!record) {
        record = fetch.envelope ? MimeMessage::fromEnvelope(toEnvelope(*fetch.envelope))
                                : std::make_shared<MimeMessage>();
    } else if (fetch.envelope) {
        record->setEnvelope(toEnvelope(*fetch.envelope));
    }
    applyAttributes(*record, fetch);
    if (fetch.bodyStructure) {
        record->setBodyStructure(toBodyPart(*fetch.bodyStructure, true));
    }
    for (const auto& section : fetch.sections) {
        // Unnamed sections are skipped here because they were parsed above or are partial slices.
        if (!section.section.isEmpty() && !section.data.isNull()) {
            record->setFetchedSection(section.section, section.data);
        }
    }
    if (fetch.structureCut) {
        noteCut(*record, "structure");
    }
    if (fetch.addressesCut) {
        noteCut(*record, "addresses");
    }
    return record;
}

MessagePtr ImapRecordMapper::toHeaderOnlyRecord(const imap::ImapFetch& fetch) {
    QByteArray headers;
    for (const auto& section : fetch.sections) {
        // There is no break, so when several HEADER.FIELDS sections came, the last one with data
        // wins.
        if (section.section.startsWith("HEADER.FIELDS") && !section.data.isNull()) {
            headers = section.data;
        }
    }
    // One CRLF is appended unless the block already ends with a blank line. For example, "Subject:
    // x\r\n" becomes "Subject: x\r\n\r\n", and empty headers become "\r\n".
    if (!headers.endsWith("\r\n\r\n") && !headers.endsWith("\n\n")) {
        headers += "\r\n";
    }
    MessagePtr record = MimeMessage::parse(headers);
    applyAttributes(*record, fetch);
    record->setHeader(kEnvelopeOnlyHeader, "1");
    noteCut(*record, "envelope");
    return record;
}

void ImapRecordMapper::noteCut(MimeMessage& record, const QByteArray& what) {
    QList<QByteArray> notes;
    // Earlier notes are split on commas, trimmed, and stripped of empties. For example,
    // "structure, addresses" plus "envelope" gives "structure, addresses, envelope". A note
    // already present leaves the header untouched.
    if (const std::optional<QByteArray> existing = record.rawHeader(kTruncatedHeader)) {
        for (const QByteArray& note : existing->split(',')) {
            if (!note.trimmed().isEmpty()) {
                notes.append(note.trimmed());
            }
        }
    }
    if (!notes.contains(what)) {
        notes.append(what);
        record.setHeader(kTruncatedHeader, notes.join(", "));
    }
}

void ImapRecordMapper::fillIn(MimeMessage& record, const imap::ImapFetch& fetch) {
    if (fetch.size) {
        record.setSize(qint64(*fetch.size));
    }
    if (fetch.bodyStructure) {
        record.setBodyStructure(toBodyPart(*fetch.bodyStructure, true));
    }
    if (fetch.structureCut) {
        noteCut(record, "structure");
    }
    // Size and structure are always overwritten, while the envelope and flags are filled in only
    // when the record has none.
    if (fetch.envelope && !record.envelope()) {
        record.setEnvelope(toEnvelope(*fetch.envelope));
    }
    if (fetch.flags && record.flags().isEmpty()) {
        record.setFlags(toFlags(*fetch.flags));
    }
}

} // namespace wrenlow::mail::client
