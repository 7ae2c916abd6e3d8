/*
 * Converts an inbox's recent messages to and from a versioned JSON file and merges a fresh fetch
 * with what an earlier file held. A message is stored as its full MIME text when it has a readable
 * body and that text is valid UTF-8; otherwise it is stored as a small envelope-only copy marked
 * by a header. UID, sequence number, size and flags are kept beside the MIME text. Decoding
 * rebuilds messages from that text, restores those fields and drops entries it cannot use. Merging
 * puts newer messages first, lets an older copy with a body stand in for a bodiless newer one,
 * removes duplicates and caps the list.
 */
#include "app/services/background_sync/background_inbox_snapshot.h"

#include "app/models/account/ordered_json.h"
#include "app/models/thread/conversation_text.h"
#include "app/models/thread/mailbox_message_index.h"
#include "app/services/compose_persistence/iso_time.h"
#include "mail/mime/message_builder.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <cmath>
#include <limits>

namespace wrenlow::app {

namespace {

constexpr int kEnvelopeSnippetLength = 260;

QJsonValue optionalNumber(const std::optional<qint64>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// Accepts only JSON numbers, dropping any fraction toward zero. The upper bound uses >= because
// the qint64 maximum rounds up to 2^63 as a double, which would overflow the cast.
std::optional<qint64> truncatedNumber(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double truncated = std::trunc(value.toDouble());
    if (!std::isfinite(truncated) || truncated < double(std::numeric_limits<qint64>::min()) ||
        truncated >= double(std::numeric_limits<qint64>::max())) {
        return std::nullopt;
    }
    return qint64(truncated);
}

// UIDs and sequence numbers are 32-bit (RFC 3501 §2.3.1); anything else names no message.
std::optional<quint32> messageNumber(const QJsonValue& value) {
    const std::optional<qint64> number = truncatedNumber(value);
    // Example: 4294967296 (2^32) or -1 give none; 4294967295 is kept.
    if (!number || *number < 0 || *number > qint64(std::numeric_limits<quint32>::max())) {
        return std::nullopt;
    }
    return quint32(*number);
}

bool isValidUtf8(const QByteArray& bytes) {
    // Stateless mode keeps no state between calls, so each buffer is judged on its own.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    Q_UNUSED(decoded);
    return !decoder.hasError();
}

// Returns the full rendering only for a message with a renderable body; all others fall back to
// the envelope-only rendering.
QString messageText(const mail::MimeMessage& message) {
    if (hasRenderableBody(message)) {
        const QByteArray bytes = message.render();
        // The file holds the message as JSON text. Raw 8-bit bytes in another charset would
        // not survive that trip, so such a message is kept as its envelope-only copy instead.
        if (isValidUtf8(bytes)) {
            return QString::fromUtf8(bytes);
        }
    }
    return QString::fromUtf8(envelopeOnlyCopy(message)->render());
}

QJsonObject entryFor(const mail::MimeMessage& message) {
    QJsonObject entry;
    entry.insert(QStringLiteral("uid"),
                 message.uid() ? QJsonValue(qint64(*message.uid())) : QJsonValue(QJsonValue::Null));
    entry.insert(QStringLiteral("seq"), message.sequenceId()
                                            ? QJsonValue(qint64(*message.sequenceId()))
                                            : QJsonValue(QJsonValue::Null));
    entry.insert(QStringLiteral("size"), optionalNumber(message.size()));
    entry.insert(QStringLiteral("seen"), message.isSeen());
    entry.insert(QStringLiteral("flagged"), message.isFlagged());
    entry.insert(QStringLiteral("mime"), messageText(message));
    return entry;
}

bool hasAnyAddress(const mail::MimeMessage& message) {
    for (const auto& list : {message.from(), message.to(), message.cc(), message.bcc()}) {
        for (const mail::MailAddress& address : list) {
            if (!address.email.trimmed().isEmpty()) {
                return true;
            }
        }
    }
    return false;
}

// Any malformed part of an entry drops only that entry. Missing or mistyped flags fall back to
// seen and not flagged.
mail::MessagePtr decodeEntry(const QJsonValue& value) {
    if (!value.isObject()) {
        return nullptr;
    }
    const QJsonObject entry = value.toObject();
    const QJsonValue mime = entry.value(QStringLiteral("mime"));
    if (!mime.isString()) {
        return nullptr;
    }
    mail::MessagePtr message = mail::MimeMessage::parse(mime.toString().toUtf8());
    if (!message || !hasAnyAddress(*message)) {
        return nullptr;
    }
    message->setUid(messageNumber(entry.value(QStringLiteral("uid"))));
    message->setSequenceId(messageNumber(entry.value(QStringLiteral("seq"))));
    message->setSize(truncatedNumber(entry.value(QStringLiteral("size"))));
    const QJsonValue seen = entry.value(QStringLiteral("seen"));
    message->setSeen(seen.isBool() ? seen.toBool() : true);
    const QJsonValue flagged = entry.value(QStringLiteral("flagged"));
    message->setFlagged(flagged.isBool() && flagged.toBool());
    return message;
}

} // namespace

QString backgroundInboxFileName(const QString& accountId, const QString& mailboxPath) {
    // The NUL separator keeps pairs distinct: account "ab" with path "c" and account "a" with path
    // "bc" hash different inputs.
    const QByteArray input = accountId.toUtf8() + QByteArray(1, '\0') + mailboxPath.toUtf8();
    return QString::fromLatin1(
               QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex()) +
           QStringLiteral(".json");
}

bool hasRenderableBody(const mail::MimeMessage& message) {
    const std::optional<QByteArray> marker = message.rawHeader(mail::kEnvelopeOnlyHeader);
    // A copy made by envelopeOnlyCopy still carries a text part, the snippet, so the marker header
    // is checked before the parts.
    if (marker && marker->trimmed() == "1") {
        return false;
    }
    return message.decodeTextPlainPart().has_value() || message.decodeTextHtmlPart().has_value();
}

mail::MessagePtr envelopeOnlyCopy(const mail::MimeMessage& message) {
    mail::MessageBuilder builder;
    const QList<mail::MailAddress> from = message.from();
    if (!from.isEmpty()) {
        builder.setFrom(from.first());
    }
    const QList<mail::MailAddress> sender = message.sender();
    if (!sender.isEmpty()) {
        builder.setSender(sender.first());
    }
    builder.setTo(message.to());
    builder.setCc(message.cc());
    builder.setBcc(message.bcc());
    builder.setSubject(message.subject());
    // The server's internal date stands in when the message has no Date header.
    if (const std::optional<QDateTime> date = message.date()) {
        builder.setDate(*date);
    } else if (const std::optional<QDateTime> received = message.internalDate()) {
        builder.setDate(*received);
    }
    const QByteArray messageId = message.messageId();
    if (!messageId.isEmpty()) {
        builder.setMessageId(messageId);
    }
    QString text;
    // A snippet failure only leaves the copy with an empty body; the envelope is still built.
    try {
        text = snippet(message, kEnvelopeSnippetLength);
    } catch (...) {
        text.clear();
    }
    builder.setText(text);
    const QList<mail::MailAddress> replyTo = message.replyTo();
    if (!replyTo.isEmpty()) {
        builder.setReplyTo(replyTo);
    }
    const QByteArray inReplyTo = message.inReplyTo();
    if (!inReplyTo.isEmpty()) {
        builder.setInReplyTo(inReplyTo);
    }
    const QByteArray references = message.references();
    if (!references.isEmpty()) {
        builder.setReferences(references);
    }
    builder.addHeader(mail::kEnvelopeOnlyHeader, "1");
    mail::MessagePtr copy = builder.build();
    if (messageId.isEmpty()) {
        // A made-up Message-ID would make the copy look like another message than the
        // server's record of it.
        copy->removeHeader("Message-ID");
    }
    // The UID, sequence number, size and flags are set on the built copy directly; encode writes
    // them beside the MIME text.
    copy->setUid(message.uid());
    copy->setSequenceId(message.sequenceId());
    copy->setSize(message.size());
    copy->setSeen(message.isSeen());
    copy->setFlagged(message.isFlagged());
    return copy;
}

QList<mail::MessagePtr> mergeBackgroundInboxMessages(const QList<mail::MessagePtr>& newer,
                                                     const QList<mail::MessagePtr>& older) {
    const MailboxMessageIndex olderIndex(older);
    MailboxMessageIndex seen;
    QList<mail::MessagePtr> result;
    for (const mail::MessagePtr& message : newer) {
        if (!message) {
            continue;
        }
        mail::MessagePtr taken = message;
        const mail::MessagePtr previous = olderIndex.equivalentTo(message);
        // The swap happens only when the older copy has a body and the newer one lacks it, and
        // never when both pointers are the same object. The older object is updated in place, so
        // the older list's entry changes too. Only fields the newer message actually has overwrite
        // its values, while both flags are always taken.
        if (previous && previous != message && hasRenderableBody(*previous) &&
            !hasRenderableBody(*message)) {
            if (message->uid()) {
                previous->setUid(message->uid());
            }
            if (message->sequenceId()) {
                previous->setSequenceId(message->sequenceId());
            }
            if (message->size()) {
                previous->setSize(message->size());
            }
            previous->setSeen(message->isSeen());
            previous->setFlagged(message->isFlagged());
            taken = previous;
        }
        // add gates the append, so a message whose equivalent the index already holds is skipped,
        // and the first one seen, from the newer list, wins.
        if (seen.add(taken)) {
            result.append(taken);
        }
    }
    for (const mail::MessagePtr& message : older) {
        if (message && seen.add(message)) {
            result.append(message);
        }
    }
    // Trimming from the end removes messages from the older list before any from the newer one.
    if (result.size() > BackgroundInboxSnapshot::kMessageLimit) {
        result.resize(BackgroundInboxSnapshot::kMessageLimit);
    }
    return result;
}

QByteArray BackgroundInboxSnapshot::encode() const {
    QJsonArray entries;
    for (const mail::MessagePtr& message : messages) {
        if (!message) {
            continue;
        }
        try {
            entries.append(entryFor(*message));
        } catch (...) {
            // Left out: one unrenderable message must not cost the whole inbox.
        }
    }
    // Fields are written in this order through OrderedJsonFields, the timestamp as ISO UTC text
    // and an absent UID validity or mod-sequence as null.
    const OrderedJsonFields fields{
        {QStringLiteral("version"), QJsonValue(1)},
        {QStringLiteral("accountId"), QJsonValue(accountId)},
        {QStringLiteral("mailboxPath"), QJsonValue(mailboxPath)},
        {QStringLiteral("fetchedAt"), QJsonValue(isoUtcText(fetchedAt))},
        {QStringLiteral("uidValidity"), optionalNumber(uidValidity)},
        {QStringLiteral("highestModSequence"), optionalNumber(highestModSequence)},
        {QStringLiteral("entries"), entries},
    };
    return writeOrderedJsonObject(fields);
}

std::optional<BackgroundInboxSnapshot> BackgroundInboxSnapshot::decode(const QByteArray& json) {
    // The size check comes before parsing, so an oversized input is never parsed.
    if (json.size() > kFileSizeLimit) {
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const std::optional<qint64> version = truncatedNumber(object.value(QStringLiteral("version")));
    // A missing or non-numeric version gives none, which also differs from 1 and is refused.
    if (version != 1) {
        return std::nullopt;
    }
    const QJsonValue accountId = object.value(QStringLiteral("accountId"));
    const QJsonValue mailboxPath = object.value(QStringLiteral("mailboxPath"));
    if (!accountId.isString() || accountId.toString().trimmed().isEmpty() ||
        !mailboxPath.isString() || mailboxPath.toString().trimmed().isEmpty()) {
        return std::nullopt;
    }
    const std::optional<QDateTime> fetchedAt =
        parseIsoDateTime(object.value(QStringLiteral("fetchedAt")));
    if (!fetchedAt) {
        return std::nullopt;
    }
    const QJsonValue entries = object.value(QStringLiteral("entries"));
    if (!entries.isArray()) {
        return std::nullopt;
    }
    BackgroundInboxSnapshot snapshot;
    for (const QJsonValue& entry : entries.toArray()) {
        // The limit counts only usable entries, so skipped entries do not use up places.
        if (snapshot.messages.size() >= kMessageLimit) {
            break;
        }
        if (mail::MessagePtr message = decodeEntry(entry)) {
            snapshot.messages.append(std::move(message));
        }
    }
    if (snapshot.messages.isEmpty()) {
        return std::nullopt;
    }
    snapshot.accountId = accountId.toString();
    snapshot.mailboxPath = mailboxPath.toString();
    // Stored in UTC whatever offset the file's text carried.
    snapshot.fetchedAt = fetchedAt->toUTC();
    // Unreadable values here do not reject the file; the fields are simply left unknown.
    snapshot.uidValidity = truncatedNumber(object.value(QStringLiteral("uidValidity")));
    snapshot.highestModSequence =
        truncatedNumber(object.value(QStringLiteral("highestModSequence")));
    return snapshot;
}

} // namespace wrenlow::app
