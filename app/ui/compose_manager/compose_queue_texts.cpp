/*
 * Builds the display strings for the compose manager's draft and outbox rows, each falling back to
 * a fixed placeholder when its source text is blank after trimming. The outbox title parses only
 * the header block of the stored MIME text, and the outbox status is chosen from the queued
 * message's state and its send time.
 */
#include "app/ui/compose_manager/compose_queue_texts.h"

#include "mail/mime/mime_message.h"

namespace wrenlow::app {

QString draftRowTitle(const SavedDraft& draft) {
    const QString subject = draft.subject.trimmed();
    return subject.isEmpty() ? QStringLiteral("(No subject)") : subject;
}

QString draftRowRecipients(const SavedDraft& draft) {
    const QString to = draft.to.trimmed();
    return to.isEmpty() ? QStringLiteral("No recipient yet") : QStringLiteral("To ") + to;
}

QString outboxRowTitle(const QString& rawMime) {
    // The header block is enough for the subject; a large attachment is not parsed.
    QByteArray raw = rawMime.toUtf8();
    // The CRLF blank line is tried first, then a bare LF one. Truncating at end + 2 keeps the last
    // header's line ending. For example, "Subject: Hi\r\n\r\nbody" gives end 11 and keeps
    // "Subject: Hi\r\n" (13 bytes).
    qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0) {
        end = raw.indexOf("\n\n");
    }
    // With no blank line at all, the whole text goes to the parser.
    if (end >= 0) {
        raw.truncate(end + 2);
    }
    const mail::MessagePtr message = mail::MimeMessage::parse(raw);
    // A null message from a failed parse gives an empty subject, so the placeholder is shown.
    const QString subject = message ? message->subject().trimmed() : QString();
    return subject.isEmpty() ? QStringLiteral("(No subject)") : subject;
}

QString outboxRowStatus(const QueuedOutgoingMessage& message, const QDateTime& now) {
    switch (message.state) {
    case OutgoingState::failed: {
        // A failed message with no stored error, or only whitespace, gets the generic text.
        const QString error = message.lastError.value_or(QString()).trimmed();
        return error.isEmpty() ? QStringLiteral("Delivery failed") : error;
    }
    case OutgoingState::sending:
        return QStringLiteral("Sending\u2026");
    case OutgoingState::waiting:
        break;
    }
    // Only the waiting state breaks out of the switch to reach here. A send time equal to now is
    // not in the future, so it reads as waiting for a connection.
    return message.sendAt > now ? QStringLiteral("Scheduled to send")
                                : QStringLiteral("Waiting for a connection");
}

} // namespace wrenlow::app
