/*
 * Plans and assembles bounded body downloads: planFullBodyFetchBatches groups unhydrated messages
 * of known size into batches under the automatic limit, planBoundedTextBodyParts picks text leaves
 * from a body structure within the text budget, and buildRenderablePartial turns fetched parts
 * into a small parseable message that keeps the source's headers, flags and identity and is marked
 * as a partial body.
 */
#include "app/services/mail_session/mail_body_download.h"

#include "mail/mime/gmime_support.h"

#include <QSet>
#include <QUuid>
#include <algorithm>

namespace wrenlow::app {

using mail::BodyPart;
using mail::MessagePtr;
using mail::MimeMessage;

QString MailBodyDownloadRefused::popSizeUnknownText() {
    return QStringLiteral("The POP server did not report this message size, so Wrenlow will not "
                          "start an unbounded download.");
}

QString MailBodyDownloadRefused::popTooLargeText() {
    return QStringLiteral(
        "This POP message is larger than Wrenlow's 25 MB automatic body-download limit.");
}

QString MailBodyDownloadRefused::noTextBodyText() {
    return QStringLiteral("This message has no known-size text body within Wrenlow's 25 MB "
                          "automatic download limit.");
}

QString MailBodyDownloadRefused::undecodableText() {
    return QStringLiteral("The bounded text parts could not be decoded safely.");
}

// Prefers the UID, then the sequence number: UID 42 gives "uid:42", a message known only by
// sequence 7 gives "sequence:7".
QString serverMessageIdentity(const MimeMessage& message) {
    if (const auto uid = message.uid()) {
        return QStringLiteral("uid:") + QString::number(*uid);
    }
    if (const auto seq = message.sequenceId()) {
        return QStringLiteral("sequence:") + QString::number(*seq);
    }
    return QStringLiteral("sequence:-1");
}

bool hasHydratedMailBody(const MimeMessage& message) {
    // A body counts as hydrated only when content or fetched sections exist and the message is not
    // still marked envelope-only.
    if (!message.hasFullContent() && !message.hasFetchedSections()) {
        return false;
    }
    return !message.hasHeader(mail::kEnvelopeOnlyHeader);
}

QList<QList<MessagePtr>> planFullBodyFetchBatches(const QList<MessagePtr>& messages) {
    QList<QList<MessagePtr>> batches;
    QList<MessagePtr> current;
    qint64 sum = 0;
    bool previousHasUid = false;
    for (const MessagePtr& message : messages) {
        if (!message || hasHydratedMailBody(*message)) {
            continue;
        }
        const auto size = message->size();
        // Messages of unknown, negative or over-limit size are left out entirely rather than
        // batched.
        if (!size || *size < 0 || *size > kAutomaticBodyDownloadLimit) {
            continue;
        }
        const bool hasUid = message->uid().has_value();
        // A new batch starts when the current one is full, when this size would pass the limit, or
        // when UID presence changes, so each batch is all UID-addressed or all sequence-addressed;
        // sizes of 60% and 50% of the limit land in two batches.
        if (!current.isEmpty() &&
            (current.size() >= kBodyFetchBatchSize || sum + *size > kAutomaticBodyDownloadLimit ||
             hasUid != previousHasUid)) {
            batches.append(current);
            current.clear();
            sum = 0;
        }
        current.append(message);
        sum += *size;
        previousHasUid = hasUid;
    }
    if (!current.isEmpty()) {
        batches.append(current);
    }
    return batches;
}

namespace {

void collectTextCandidates(const BodyPart& part, QList<BodyPart>& out) {
    if (part.isAttachmentDisposition()) {
        return; // and everything below it
    }
    // Multipart containers are never candidates themselves; only their non-attachment leaves are.
    if (!part.children.empty()) {
        for (const BodyPart& child : part.children) {
            collectTextCandidates(child, out);
        }
        return;
    }
    // A leaf qualifies when it is text, has a section to fetch, and has a known size that alone
    // fits the budget.
    if (part.isText() && !part.section.isEmpty() && part.size >= 0 &&
        part.size <= kTextPartBudget) {
        BodyPart leaf = part;
        leaf.children.clear();
        out.append(leaf);
    }
}

} // namespace

QList<BodyPart> planBoundedTextBodyParts(const BodyPart* structure) {
    if (!structure) {
        return {};
    }
    QList<BodyPart> candidates;
    collectTextCandidates(*structure, candidates);
    // Stable sort puts text/plain first and smaller parts first within each group, keeping
    // structure order among equal sizes.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const BodyPart& a, const BodyPart& b) {
                         const bool aPlain = a.subtype == "plain";
                         const bool bPlain = b.subtype == "plain";
                         if (aPlain != bPlain) {
                             return aPlain;
                         }
                         return a.size < b.size;
                     });
    QList<BodyPart> plan;
    QSet<QByteArray> seen;
    qint64 sum = 0;
    for (const BodyPart& part : candidates) {
        // A section already planned is skipped so it is fetched once.
        if (seen.contains(part.section)) {
            continue;
        }
        seen.insert(part.section);
        // Parts are taken greedily and a part that would pass the budget is skipped while later
        // ones may still fit: plain parts of 40% and 70% of the budget followed by an html part of
        // 20% keep the 40% and 20% parts.
        if (sum + part.size <= kTextPartBudget) {
            plan.append(part);
            sum += part.size;
        }
    }
    return plan;
}

namespace {

// Header values from a server or a stored record end up in a header block: a stray line break
// there would start a header (or the body) of its own.
QByteArray singleLine(QByteArray value) {
    value.replace('\r', ' ');
    value.replace('\n', ' ');
    return value.trimmed();
}

// Folded raw values keep their folding, with CRLF line ends and nothing that could end the
// header block.
QByteArray foldedValue(const QByteArray& raw) {
    // CRLF and lone CR are first reduced to LF so every kind of line break splits the value.
    QList<QByteArray> lines = QByteArray(raw).replace("\r\n", "\n").replace('\r', '\n').split('\n');
    QByteArray out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (i > 0) {
            // Blank continuation lines are dropped because an empty line would end the header
            // block.
            if (line.trimmed().isEmpty()) {
                continue;
            }
            // A continuation not starting with whitespace gets a leading space so it stays part of
            // this header instead of reading as a new one.
            if (line[0] != ' ' && line[0] != '\t') {
                line.prepend(' ');
            }
            out += "\r\n";
        }
        out += line;
    }
    return out;
}

// Normalises every line end to CRLF: "a\nb\rc\r\n" becomes "a\r\nb\r\nc\r\n".
QByteArray crlfText(const QString& text) {
    QByteArray bytes = text.toUtf8();
    bytes.replace("\r\n", "\n");
    bytes.replace('\r', '\n');
    bytes.replace("\n", "\r\n");
    return bytes;
}

void appendHeader(QByteArray& block, const QByteArray& name, const QByteArray& value) {
    block += name + ": " + value + "\r\n";
}

std::optional<QString> decodePart(const FetchedTextPart& fetched) {
    // Gives nothing for an unfetched part, and an empty string without charset decoding when
    // transfer decoding yields no bytes.
    if (!fetched.hasContent) {
        return std::nullopt;
    }
    const QByteArray decoded =
        mail::gmime::decodeTransferEncoding(fetched.content, fetched.part.encoding);
    if (decoded.isEmpty()) {
        return QString(QLatin1String(""));
    }
    return mail::gmime::decodeCharset(decoded, fetched.part.charset());
}

QByteArray textPartHeaders(const char* subtype) {
    return QByteArray("Content-Type: text/") + subtype +
           "; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
}

} // namespace

MessagePtr buildRenderablePartial(const MimeMessage& source, const QList<FetchedTextPart>& parts) {
    std::optional<QString> plain;
    std::optional<QString> html;
    for (const FetchedTextPart& fetched : parts) {
        if (!fetched.part.isText()) {
            continue;
        }
        const bool isPlain = fetched.part.subtype == "plain";
        const bool isHtml = fetched.part.subtype == "html";
        // Only the first decodable text/plain and the first decodable text/html are kept; any
        // other text subtype fails both tests and is skipped.
        if ((!isPlain || plain) && (!isHtml || html)) {
            continue;
        }
        const auto text = decodePart(fetched);
        if (!text) {
            continue;
        }
        (isPlain ? plain : html) = *text;
    }
    // With nothing readable no partial can be built, so the refusal carries the undecodable text.
    if (!plain && !html) {
        throw MailBodyDownloadRefused(MailBodyDownloadRefused::undecodableText());
    }

    QByteArray block;
    const mail::MailEnvelope* envelope = source.envelope();
    // The raw header is preferred and flattened to one line; decoded addresses are serialised only
    // when no raw header exists.
    auto addressHeader = [&](const char* name, const QList<mail::MailAddress>& decoded) {
        if (const auto raw = source.rawHeader(name)) {
            appendHeader(block, name, singleLine(*raw));
        } else if (!decoded.isEmpty()) {
            appendHeader(block, name, singleLine(mail::MailAddress::listToHeaderValue(decoded)));
        }
    };
    // Envelope values fill in only when no raw header exists and the flattened value is not empty.
    auto textHeader = [&](const char* name, QByteArray fromEnvelope) {
        if (const auto raw = source.rawHeader(name)) {
            appendHeader(block, name, singleLine(*raw));
        } else if (!singleLine(fromEnvelope).isEmpty()) {
            appendHeader(block, name, singleLine(fromEnvelope));
        }
    };
    addressHeader("From", source.from());
    addressHeader("Sender", source.sender());
    addressHeader("To", source.to());
    addressHeader("Cc", source.cc());
    addressHeader("Bcc", source.bcc());
    textHeader("Subject", envelope ? envelope->subject : QByteArray());
    textHeader("Date", envelope ? envelope->date : QByteArray());
    textHeader("Message-ID", envelope ? envelope->messageId : QByteArray());
    for (const MimeMessage::Header& header : source.headers()) {
        const QByteArray lower = header.name.toLower();
        // Besides threading headers, the app's own X-Wrenlow- markers are carried, except the
        // envelope-only, hydration-failed and partial-body markers, which describe the source's
        // fetch state; the partial-body marker is set anew below.
        const bool threading =
            lower == "reply-to" || lower == "in-reply-to" || lower == "references";
        const bool ownMarker =
            lower.startsWith("x-wrenlow-") && lower != "x-wrenlow-envelope-only" &&
            lower != "x-wrenlow-hydration-failed" && lower != "x-wrenlow-partial-body";
        if (threading || ownMarker) {
            appendHeader(block, header.name, foldedValue(header.value));
        }
    }
    appendHeader(block, mail::kPartialBodyHeader, "1");
    block += "MIME-Version: 1.0\r\n";

    QByteArray body;
    if (plain && html) {
        // With both bodies the message becomes multipart/alternative with plain before html; the
        // boundary embeds a fresh UUID.
        const QByteArray boundary =
            "=_wrenlow_" + QUuid::createUuid().toByteArray(QUuid::Id128) + "_";
        block += "Content-Type: multipart/alternative; boundary=\"" + boundary + "\"\r\n";
        block += "Content-Transfer-Encoding: 8bit\r\n";
        body += "--" + boundary + "\r\n" + textPartHeaders("plain") + crlfText(*plain) + "\r\n";
        body += "--" + boundary + "\r\n" + textPartHeaders("html") + crlfText(*html) + "\r\n";
        body += "--" + boundary + "--\r\n";
    } else {
        const bool isPlain = plain.has_value();
        block += QByteArray("Content-Type: text/") + (isPlain ? "plain" : "html") +
                 "; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n";
        body = crlfText(isPlain ? *plain : *html);
    }

    // The assembled bytes are parsed into a new message, then the source's server identity, flags,
    // size, dates and owner are copied so the partial carries the same identity as the source.
    MessagePtr partial = MimeMessage::parse(block + "\r\n" + body);
    partial->setUid(source.uid());
    partial->setSequenceId(source.sequenceId());
    partial->setFlags(source.flags());
    partial->setSeen(source.isSeen());
    partial->setFlagged(source.isFlagged());
    partial->setModSeq(source.modSeq());
    partial->setGlobalId(source.globalId());
    partial->setInternalDate(source.internalDate());
    partial->setSize(source.size());
    partial->setOwnerId(source.ownerId());
    if (envelope) {
        partial->setEnvelope(*envelope);
    }
    if (const auto structure = source.bodyStructure(); structure && !source.hasFullContent()) {
        partial->setBodyStructure(*structure);
    }
    return partial;
}

} // namespace wrenlow::app
