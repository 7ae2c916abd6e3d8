/*
 * Assembles an outgoing message as GMime objects and serialises it to bytes with CRLF line
 * endings. The setters only store fields on the builder; nothing touches GMime until render, which
 * writes the headers and then nests the parts. The HTML is wrapped with its inline parts in
 * multipart/related, text and HTML are paired in multipart/alternative, and that body goes with
 * the attachments into multipart/mixed. replyTo and forward prefill a builder from a parsed source
 * record, and build reparses the rendered bytes into a MimeMessage. messageId stores the id it
 * generates, so render and any later call agree on it.
 */
#include "mail/mime/message_builder.h"

#include "mail/mime/gmime_support.h"

#include <QSet>
#include <QUuid>

namespace wrenlow::mail {

using gmime::Ref;

namespace {

// Entries whose trimmed email is empty are skipped, while the name goes in as given and may be
// empty. Each mailbox is created with one reference, handed to the list, and then that creation
// reference is dropped.
void addAddresses(InternetAddressList* list, const QList<MailAddress>& addresses) {
    for (const MailAddress& address : addresses) {
        const QByteArray name = address.name.toUtf8();
        const QByteArray email = address.email.trimmed().toUtf8();
        if (email.isEmpty()) {
            continue;
        }
        InternetAddress* mailbox =
            internet_address_mailbox_new(name.constData(), email.constData());
        // GMime picks the smallest charset that fits unless told; we always write UTF-8.
        internet_address_set_charset(mailbox, "utf-8");
        internet_address_list_add(list, mailbox);
        g_object_unref(mailbox);
    }
}

// Returns a new reference that the caller owns. The stream's local reference is released by the
// Ref when this returns. GMIME_CONTENT_ENCODING_DEFAULT marks the bytes as raw, not yet
// transfer-encoded.
GMimeDataWrapper* wrapperFor(const QByteArray& data) {
    Ref<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(data.constData(), size_t(data.size())));
    return g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT);
}

// A text part in UTF-8 whatever its content (GMime's own setter would pick a legacy charset).
GMimeObject* textPart(const char* subtype, const QString& text) {
    GMimePart* part = g_mime_part_new_with_type("text", subtype);
    QByteArray bytes = text.toUtf8();
    // A CRLF pair must not reach the CRLF writer intact: "a\r\nb" becomes "a\nb" here and goes out
    // as one CRLF rather than CR CR LF.
    bytes.replace("\r\n", "\n"); // the CRLF writer adds the CRs
    Ref<GMimeDataWrapper> wrapper(wrapperFor(bytes));
    g_mime_part_set_content(part, wrapper.get());
    g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "charset", "utf-8");
    // Under the 7-bit constraint, pure ASCII text can stay 7bit, while UTF-8 with non-ASCII bytes
    // gets a transfer encoding that fits 7-bit transport.
    g_mime_part_set_content_encoding(
        part, g_mime_part_get_best_content_encoding(part, GMIME_ENCODING_CONSTRAINT_7BIT));
    return GMIME_OBJECT(part);
}

// Returns a new part reference owned by the caller. A type needs text on both sides of a slash.
// "image/png" splits into image and png, while "png", "/png" and "image/" all fall back to
// application/octet-stream.
GMimeObject* binaryPart(const QByteArray& mimeType, const QString& fileName, const QByteArray& data,
                        const char* disposition, const QByteArray& contentId) {
    QByteArray type = mimeType.trimmed().toLower();
    qsizetype slash = type.indexOf('/');
    if (slash <= 0 || slash == type.size() - 1) {
        type = "application/octet-stream";
        // The slash is searched for again because the type string was just replaced.
        slash = type.indexOf('/');
    }
    const QByteArray media = type.left(slash);
    const QByteArray sub = type.mid(slash + 1);
    GMimePart* part = g_mime_part_new_with_type(media.constData(), sub.constData());
    Ref<GMimeDataWrapper> wrapper(wrapperFor(data));
    g_mime_part_set_content(part, wrapper.get());
    // Every binary part is base64 whatever its type, so arbitrary bytes survive 7-bit transport.
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    g_mime_object_set_disposition(GMIME_OBJECT(part), disposition);
    if (!fileName.isEmpty()) {
        // Sets the disposition's filename and the type's name; non-ASCII goes out per RFC 2231.
        g_mime_part_set_filename(part, fileName.toUtf8().constData());
        // GMime would pick the smallest charset (Latin-1 for "Prüfbericht"); write UTF-8.
        GMimeContentDisposition* d = g_mime_object_get_content_disposition(GMIME_OBJECT(part));
        // These parameters are looked up only after set_filename, which creates them; the null
        // checks keep a missing parameter from being dereferenced.
        if (GMimeParam* p = g_mime_param_list_get_parameter(
                g_mime_content_disposition_get_parameters(d), "filename")) {
            g_mime_param_set_charset(p, "utf-8");
        }
        GMimeContentType* t = g_mime_object_get_content_type(GMIME_OBJECT(part));
        if (GMimeParam* p =
                g_mime_param_list_get_parameter(g_mime_content_type_get_parameters(t), "name")) {
            g_mime_param_set_charset(p, "utf-8");
        }
    }
    if (!contentId.isEmpty()) {
        // The id is stored bare, like MailAttachment::contentId and the Message-ID in render:
        // "<logo@x>" becomes "logo@x". Only one enclosing pair is removed.
        QByteArray id = contentId.trimmed();
        if (id.startsWith('<') && id.endsWith('>')) {
            id = id.mid(1, id.size() - 2);
        }
        g_mime_part_set_content_id(part, id.constData());
    }
    return GMIME_OBJECT(part);
}

// Keeps both the instant and the UTC offset of date, so the header shows the sender's offset.
// 14:00 at +02:00 gives the Unix second of 12:00 UTC, which converts back to 14:00 in a fixed
// +7200 s zone. Sub-second precision is dropped. The caller owns the returned reference.
GDateTime* toGDateTime(const QDateTime& date) {
    GDateTime* utc = g_date_time_new_from_unix_utc(date.toSecsSinceEpoch());
    GTimeZone* zone = g_time_zone_new_offset(date.offsetFromUtc());
    GDateTime* local = g_date_time_to_timezone(utc, zone);
    g_time_zone_unref(zone);
    g_date_time_unref(utc);
    return local;
}

QByteArray domainOf(const QString& email) {
    const qsizetype at = email.lastIndexOf(QLatin1Char('@'));
    QByteArray domain = at >= 0 ? email.mid(at + 1).trimmed().toLower().toUtf8() : QByteArray();
    for (char c : domain) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!ok) {
            return "localhost";
        }
    }
    return domain.isEmpty() ? QByteArray("localhost") : domain;
}

QString prefixed(const QString& subject, const QString& prefix) {
    const QString trimmed = subject.trimmed();
    // The check ignores case and includes the colon. With "Re:", "RE: hi" stays as it is, "Really"
    // becomes "Re: Really", and an empty subject becomes "Re: ".
    if (trimmed.startsWith(prefix, Qt::CaseInsensitive)) {
        return trimmed;
    }
    return prefix + QLatin1Char(' ') + trimmed;
}

} // namespace

MessageBuilder::MessageBuilder() = default;

MessageBuilder MessageBuilder::replyTo(const MimeMessage& source, const MailAddress& from,
                                       bool replyAll) {
    MessageBuilder builder;
    builder.setFrom(from);
    // seen starts with the user's own address, so neither To nor a reply-all Cc addresses the user
    // again. Keys are trimmed and lower-cased.
    const QString own = from.email.trimmed().toLower();
    QSet<QString> seen{own};
    QList<MailAddress> to;
    QList<MailAddress> cc;
    const QList<MailAddress> primary =
        source.replyTo().isEmpty() ? source.from() : source.replyTo();
    for (const MailAddress& address : primary) {
        const QString key = address.email.trimmed().toLower();
        // A lone Reply-To or From is always kept, even when it is the user's own address, so
        // replying to one's own sent message still has a recipient. With several entries, own and
        // repeated addresses are skipped.
        if (!seen.contains(key) || primary.size() == 1) {
            seen.insert(key);
            to.append(address);
        }
    }
    if (replyAll) {
        // Source To and Cc go to Cc, minus anything already in To or seen earlier in this loop.
        for (const MailAddress& address : source.to() + source.cc()) {
            const QString key = address.email.trimmed().toLower();
            if (!seen.contains(key)) {
                seen.insert(key);
                cc.append(address);
            }
        }
    }
    builder.setTo(to);
    builder.setCc(cc);
    builder.setSubject(prefixed(source.subject(), QStringLiteral("Re:")));
    const QByteArray parentId = source.messageId();
    // Threading headers are set only when the source has a Message-ID. References "<a@x> <b@x>"
    // with parent "<c@x>" gives "<a@x> <b@x> <c@x>".
    if (!parentId.isEmpty()) {
        builder.setInReplyTo(parentId);
        const QByteArray references = source.references();
        builder.setReferences(references.isEmpty() ? parentId
                                                   : references.trimmed() + ' ' + parentId);
    }
    return builder;
}

MessageBuilder MessageBuilder::forward(const MimeMessage& source, const MailAddress& from) {
    MessageBuilder builder;
    builder.setFrom(from);
    builder.setSubject(prefixed(source.subject(), QStringLiteral("Fwd:")));
    // Only parts whose decoded content is available are copied, all as regular attachments, so
    // inline parts lose their content id. No text or HTML is set here; the caller supplies the
    // body.
    for (const MailAttachment& attachment : source.attachments()) {
        if (auto data = source.decodedPartContent(attachment.section)) {
            builder.addAttachment(attachment.fileName, attachment.mimeType, *data);
        }
    }
    return builder;
}

MessageBuilder& MessageBuilder::setFrom(const MailAddress& from) {
    from_ = from;
    return *this;
}
MessageBuilder& MessageBuilder::setSender(const MailAddress& sender) {
    sender_ = sender;
    return *this;
}
MessageBuilder& MessageBuilder::setTo(const QList<MailAddress>& to) {
    to_ = to;
    return *this;
}
MessageBuilder& MessageBuilder::setCc(const QList<MailAddress>& cc) {
    cc_ = cc;
    return *this;
}
MessageBuilder& MessageBuilder::setBcc(const QList<MailAddress>& bcc) {
    bcc_ = bcc;
    return *this;
}
MessageBuilder& MessageBuilder::setReplyTo(const QList<MailAddress>& replyTo) {
    replyTo_ = replyTo;
    return *this;
}
MessageBuilder& MessageBuilder::setSubject(const QString& subject) {
    subject_ = subject;
    return *this;
}
MessageBuilder& MessageBuilder::setDate(const QDateTime& date) {
    date_ = date;
    return *this;
}
MessageBuilder& MessageBuilder::setMessageId(const QByteArray& messageId) {
    // Angle brackets are kept as given; render strips one enclosing pair before handing the id to
    // GMime.
    messageId_ = messageId.trimmed();
    return *this;
}
MessageBuilder& MessageBuilder::setInReplyTo(const QByteArray& messageId) {
    inReplyTo_ = messageId.trimmed();
    return *this;
}
MessageBuilder& MessageBuilder::setReferences(const QByteArray& references) {
    references_ = references.trimmed();
    return *this;
}
MessageBuilder& MessageBuilder::addHeader(const QByteArray& name, const QByteArray& value) {
    // Written verbatim after the standard headers, in call order; repeated names are all kept.
    extraHeaders_.append({name, value});
    return *this;
}
MessageBuilder& MessageBuilder::setText(const QString& plainText) {
    text_ = plainText;
    return *this;
}
MessageBuilder& MessageBuilder::setHtml(const QString& html) {
    html_ = html;
    return *this;
}
MessageBuilder& MessageBuilder::addAttachment(const QString& fileName, const QByteArray& mimeType,
                                              const QByteArray& data) {
    attachments_.append(Attachment{fileName, mimeType, data, QByteArray()});
    return *this;
}
MessageBuilder& MessageBuilder::addInlinePart(const QByteArray& contentId, const QString& fileName,
                                              const QByteArray& mimeType, const QByteArray& data) {
    // An empty contentId makes this an ordinary attachment, since render tells the two kinds apart
    // only by contentId.
    attachments_.append(Attachment{fileName, mimeType, data, contentId});
    return *this;
}

// Order is To, Cc, Bcc, with the first spelling of each address kept. "Bob@x" in To and "bob@x" in
// Bcc yield only "Bob@x". Bcc is always included, whatever render's includeBcc.
QList<QByteArray> MessageBuilder::recipients() const {
    QList<QByteArray> out;
    QSet<QByteArray> seen;
    for (const MailAddress& address : to_ + cc_ + bcc_) {
        const QByteArray email = address.email.trimmed().toUtf8();
        if (!email.isEmpty() && !seen.contains(email.toLower())) {
            seen.insert(email.toLower());
            out.append(email);
        }
    }
    return out;
}

QByteArray MessageBuilder::messageId() {
    if (messageId_.isEmpty()) {
        messageId_ = '<' + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + '@' +
                     domainOf(from_.email) + '>';
    }
    return messageId_;
}

QByteArray MessageBuilder::render(bool includeBcc) {
    gmime::options(); // GMime initialised
    Ref<GMimeMessage> message(g_mime_message_new(TRUE));
    GMimeObject* object = GMIME_OBJECT(message.get());

    // From is written only when its address is non-empty, and Sender only when set and non-empty;
    // the list headers may stay empty.
    if (!from_.email.trimmed().isEmpty()) {
        addAddresses(g_mime_message_get_from(message.get()), {from_});
    }
    if (sender_ && !sender_->email.trimmed().isEmpty()) {
        addAddresses(g_mime_message_get_sender(message.get()), {*sender_});
    }
    addAddresses(g_mime_message_get_reply_to(message.get()), replyTo_);
    addAddresses(g_mime_message_get_to(message.get()), to_);
    addAddresses(g_mime_message_get_cc(message.get()), cc_);
    if (includeBcc) {
        addAddresses(g_mime_message_get_bcc(message.get()), bcc_);
    }
    g_mime_message_set_subject(message.get(), subject_.toUtf8().constData(), "utf-8");
    // An unset or invalid date means the time of this render, which is not stored, so two renders
    // without setDate can carry different Date headers.
    GDateTime* date = toGDateTime(date_.isValid() ? date_ : QDateTime::currentDateTime());
    g_mime_message_set_date(message.get(), date);
    g_date_time_unref(date);
    // Calling messageId() here generates and stores an id if none was set, which recipients and
    // later callers then see.
    QByteArray id = messageId();
    if (id.startsWith('<') && id.endsWith('>')) {
        id = id.mid(1, id.size() - 2);
    }
    g_mime_message_set_message_id(message.get(), id.constData());
    if (!inReplyTo_.isEmpty()) {
        // In-Reply-To and References go out verbatim with no charset, as the trimmed bytes given.
        g_mime_object_set_header(object, "In-Reply-To", inReplyTo_.constData(), nullptr);
    }
    if (!references_.isEmpty()) {
        g_mime_object_set_header(object, "References", references_.constData(), nullptr);
    }
    for (const auto& [name, value] : extraHeaders_) {
        g_mime_object_append_header(object, name.constData(), value.constData(), nullptr);
    }

    // text/plain and text/html (with its inline parts in multipart/related) as alternatives,
    // attachments around them in multipart/mixed.
    Ref<GMimeObject> html;
    if (html_) {
        html.reset(textPart("html", *html_));
        bool hasInline = false;
        for (const Attachment& a : attachments_) {
            // Any part with a content id needs the related wrapper.
            hasInline = hasInline || !a.contentId.isEmpty();
        }
        if (hasInline) {
            GMimeMultipart* related = g_mime_multipart_new_with_subtype("related");
            g_mime_multipart_add(related, html.get());
            for (const Attachment& a : attachments_) {
                if (!a.contentId.isEmpty()) {
                    Ref<GMimeObject> part(binaryPart(a.mimeType, a.fileName, a.data,
                                                     GMIME_DISPOSITION_INLINE, a.contentId));
                    g_mime_multipart_add(related, part.get());
                }
            }
            // The related multipart now holds the HTML part, so the Ref moves on to the wrapper.
            html.reset(GMIME_OBJECT(related));
        }
    }
    Ref<GMimeObject> body;
    // Both bodies give alternative with plain first and HTML second. HTML alone gives the HTML or
    // its related wrapper. Without HTML the body is text/plain, empty when no text was set.
    if (text_ && html) {
        GMimeMultipart* alternative = g_mime_multipart_new_with_subtype("alternative");
        Ref<GMimeObject> text(textPart("plain", *text_));
        g_mime_multipart_add(alternative, text.get());
        g_mime_multipart_add(alternative, html.get());
        body.reset(GMIME_OBJECT(alternative));
    } else if (html) {
        body = std::move(html);
    } else {
        body.reset(textPart("plain", text_.value_or(QString())));
    }
    bool hasAttachment = false;
    for (const Attachment& a : attachments_) {
        // Inline parts without an HTML part to show them in travel as attachments.
        hasAttachment = hasAttachment || a.contentId.isEmpty() || !html_;
    }
    if (hasAttachment) {
        GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
        g_mime_multipart_add(mixed, body.get());
        for (const Attachment& a : attachments_) {
            if (a.contentId.isEmpty() || !html_) {
                Ref<GMimeObject> part(binaryPart(a.mimeType, a.fileName, a.data,
                                                 GMIME_DISPOSITION_ATTACHMENT, a.contentId));
                g_mime_multipart_add(mixed, part.get());
            }
        }
        // For example, text plus one file gives mixed[plain, file], while HTML with only inline
        // images gives no mixed level at all.
        body.reset(GMIME_OBJECT(mixed));
    }
    g_mime_message_set_mime_part(message.get(), body.get());

    Ref<GMimeStream> out(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(object, gmime::crlfFormat(), out.get());
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    // The bytes are copied out before the stream Ref releases the memory stream that owns them.
    return QByteArray(reinterpret_cast<const char*>(array->data), qsizetype(array->len));
}

MessagePtr MessageBuilder::build() {
    // Renders with Bcc so the record keeps it; a parse of these bytes yields a full-content
    // record.
    return MimeMessage::parse(render(true));
}

} // namespace wrenlow::mail
