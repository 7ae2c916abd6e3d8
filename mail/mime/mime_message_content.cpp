// Body structure, body texts and attachments of a MimeMessage.

#include "mail/mime/gmime_support.h"
#include "mail/mime/mime_message.h"
#include "mail/mime/mime_message_cache.h"

namespace wrenlow::mail {

namespace {

// Deeper nesting than this is hostile; the rest is treated as opaque.
constexpr int kMaxDepth = 64;

using PartIndex = std::vector<std::pair<QByteArray, GMimeObject*>>;

// Decoded texts use LF line ends whatever the wire used.
QString withLf(QString text) {
    // Only CRLF pairs are rewritten. A lone CR is left as it is.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

// A null C string becomes empty bytes, so a GMime getter that returns null (for example, no media
// type) yields "" and does not crash.
QByteArray lower(const char* text) {
    return QByteArray(text ? text : "").toLower();
}

// Parameters are copied in list order and duplicates are kept. Names are lowercased and values
// stay as GMime gives them. A null list gives no parameters, and a null value gives empty bytes.
MimeParams paramsOf(GMimeParamList* list) {
    MimeParams out;
    if (!list) {
        return out;
    }
    const int count = g_mime_param_list_length(list);
    for (int i = 0; i < count; ++i) {
        GMimeParam* param = g_mime_param_list_get_parameter_at(list, i);
        const char* name = g_mime_param_get_name(param);
        const char* value = g_mime_param_get_value(param);
        out.append({lower(name), QByteArray(value ? value : "")});
    }
    return out;
}

// Only the first header of that name in the object's own list is read, then unfolded. An absent
// header (or header list) yields a null QByteArray, so the matching envelope field stays null.
QByteArray rawHeaderOf(GMimeObject* object, const char* name) {
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    GMimeHeader* header = headers ? g_mime_header_list_get_header(headers, name) : nullptr;
    if (!header) {
        return QByteArray();
    }
    const char* raw = g_mime_header_get_raw_value(header);
    return gmime::unfold(raw ? raw : "");
}

// The parsed addresses are turned back into UTF-8 bytes. The envelope of an attached message
// therefore holds decoded names and e-mails, not the raw wire text.
QList<MailEnvelope::Address> envelopeAddresses(const QByteArray& raw) {
    QList<MailEnvelope::Address> out;
    for (const MailAddress& address : MailAddress::parseList(raw)) {
        out.append({address.name.toUtf8(), address.email.toUtf8()});
    }
    return out;
}

// Builds the envelope of an attached message from its own headers. Date, subject and ids are kept
// raw (only unfolded), while address headers go through MailAddress parsing.
std::shared_ptr<MailEnvelope> envelopeOf(GMimeMessage* message) {
    auto envelope = std::make_shared<MailEnvelope>();
    GMimeObject* object = GMIME_OBJECT(message);
    envelope->date = rawHeaderOf(object, "Date");
    envelope->subject = rawHeaderOf(object, "Subject");
    envelope->from = envelopeAddresses(rawHeaderOf(object, "From"));
    envelope->sender = envelopeAddresses(rawHeaderOf(object, "Sender"));
    envelope->replyTo = envelopeAddresses(rawHeaderOf(object, "Reply-To"));
    envelope->to = envelopeAddresses(rawHeaderOf(object, "To"));
    envelope->cc = envelopeAddresses(rawHeaderOf(object, "Cc"));
    envelope->bcc = envelopeAddresses(rawHeaderOf(object, "Bcc"));
    envelope->inReplyTo = rawHeaderOf(object, "In-Reply-To");
    envelope->messageId = rawHeaderOf(object, "Message-ID");
    return envelope;
}

// Declared ahead because describe and describeMessageBody call each other through message/rfc822
// parts.
void describe(GMimeObject* object, const QByteArray& section, BodyPart& out, PartIndex& index,
              int depth);

// The body of a message (top level when `parent` is empty, else a message/rfc822 part).
void describeMessageBody(GMimeObject* body, const QByteArray& parent, BodyPart& out,
                         PartIndex& index, int depth) {
    // Multipart bodies get "TEXT" (or "<parent>.TEXT"), which describe turns into an empty prefix
    // for leaf numbering. Single-part bodies get "1" (or "<parent>.1"). Example: a message
    // attached at "2" with a multipart body gives "2.TEXT", and its children are "2.1" and "2.2".
    if (GMIME_IS_MULTIPART(body)) {
        describe(body, parent.isEmpty() ? QByteArray("TEXT") : parent + ".TEXT", out, index, depth);
    } else {
        describe(body, parent.isEmpty() ? QByteArray("1") : parent + ".1", out, index, depth);
    }
}

void describe(GMimeObject* object, const QByteArray& section, BodyPart& out, PartIndex& index,
              int depth) {
    out.section = section;
    // Every described object, multiparts and message parts included, is recorded in pre-order. Its
    // GMime pointer is only usable while the parsed message that owns it is alive.
    index.emplace_back(section, object);
    // Type, parameters, Content-ID and disposition are read before the depth check, so a part at
    // the limit is still described, just without children.
    if (GMimeContentType* type = g_mime_object_get_content_type(object)) {
        out.type = lower(g_mime_content_type_get_media_type(type));
        out.subtype = lower(g_mime_content_type_get_media_subtype(type));
        out.params = paramsOf(g_mime_content_type_get_parameters(type));
    }
    if (const char* id = g_mime_object_get_content_id(object)) {
        // Angle brackets are added here; collectAttachments strips them again.
        out.contentId = '<' + QByteArray(id) + '>';
    }
    if (GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(object)) {
        out.disposition = lower(g_mime_content_disposition_get_disposition(disposition));
        out.dispositionParams = paramsOf(g_mime_content_disposition_get_parameters(disposition));
    }
    // At kMaxDepth no children are added. Deeper parts are missing from both the structure and the
    // index, so decodedPartContent returns none for their sections.
    if (depth >= kMaxDepth) {
        return;
    }
    if (GMIME_IS_MULTIPART(object)) {
        // A multipart's own section is the leaf numbering's prefix: "TEXT" stands for none.
        QByteArray prefix = section;
        // Example: "TEXT" gives an empty prefix, so children are "1" and "2". "3.TEXT" gives "3",
        // so children are "3.1" and so on. A nested multipart at "2" keeps "2", so its children
        // are "2.1" and so on.
        if (prefix == "TEXT") {
            prefix.clear();
        } else if (prefix.endsWith(".TEXT")) {
            prefix.chop(5);
        }
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        out.children.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            const QByteArray number = QByteArray::number(i + 1);
            out.children.emplace_back();
            describe(g_mime_multipart_get_part(multipart, i),
                     prefix.isEmpty() ? number : prefix + '.' + number, out.children.back(), index,
                     depth + 1);
        }
    } else if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        // A message part with no message keeps only its own headers: no envelope and no children.
        if (inner) {
            out.envelope = envelopeOf(inner);
            if (GMimeObject* body = g_mime_message_get_mime_part(inner)) {
                out.children.emplace_back();
                // The inner body is numbered under this part's own section, and depth grows by one
                // for each message level.
                describeMessageBody(body, section, out.children.back(), index, depth + 1);
            }
        }
    } else if (GMIME_IS_PART(object)) {
        GMimePart* part = GMIME_PART(object);
        const GMimeContentEncoding encoding = g_mime_part_get_content_encoding(part);
        // No declared Content-Transfer-Encoding leaves `encoding` empty.
        if (encoding != GMIME_CONTENT_ENCODING_DEFAULT) {
            out.encoding = lower(g_mime_content_encoding_to_string(encoding));
        }
        if (const char* description = g_mime_part_get_content_description(part)) {
            out.description = description;
        }
        // Only leaf parts get a size. It is the encoded size, not the decoded one.
        out.size = gmime::encodedSize(part);
    }
}

// First text/<subtype> body part: attachments and attached messages are not searched.
const BodyPart* findText(const BodyPart& part, const QByteArray& subtype, bool isRoot) {
    // Attached messages are never searched. An attachment-disposition part is skipped unless it is
    // the root, so a single-part body marked as an attachment still counts as the text. The walk
    // is pre-order and the first match wins.
    if (part.isMessage() || (!isRoot && part.isAttachmentDisposition())) {
        return nullptr;
    }
    if (part.isMultipart()) {
        for (const BodyPart& child : part.children) {
            if (const BodyPart* found = findText(child, subtype, false)) {
                return found;
            }
        }
        return nullptr;
    }
    return part.type == "text" && part.subtype == subtype ? &part : nullptr;
}

// Only parts that isMultipart() accepts are descended into. Every other part, an attached message
// included, becomes at most one entry, and its children are not listed.
void collectAttachments(const BodyPart& part, const BodyPart* plain, const BodyPart* html,
                        QList<MailAttachment>& out) {
    if (part.isMultipart()) {
        for (const BodyPart& child : part.children) {
            collectAttachments(child, plain, html, out);
        }
        return;
    }
    // The chosen body texts are matched by address, not by type, so a second text/plain part is
    // still considered below.
    if (&part == plain || &part == html) {
        return;
    }
    const QString fileName = part.fileName();
    const bool bodyText =
        part.type == "text" && (part.subtype == "plain" || part.subtype == "html");
    // Example: text/plain with no disposition and no file name is skipped. The same part with a
    // file name "notes.txt", or with disposition attachment, is listed.
    if (!part.isAttachmentDisposition() && bodyText && fileName.isEmpty()) {
        return; // a further inline text part, not an attachment
    }
    MailAttachment attachment;
    attachment.section = part.section;
    attachment.fileName = fileName;
    attachment.mimeType = part.mimeType();
    attachment.size = part.size;
    // Trimming and stripping the brackets turns "<img1@x>" into "img1@x", the bare form used after
    // "cid:".
    QByteArray id = part.contentId.trimmed();
    if (id.startsWith('<') && id.endsWith('>')) {
        id = id.mid(1, id.size() - 2);
    }
    attachment.contentId = id;
    // A part with a Content-ID that is not marked as an attachment is meant to be referenced
    // from the HTML ("cid:"), as multipart/related images are.
    attachment.isInline = !part.isAttachmentDisposition() && !id.isEmpty();
    out.append(attachment);
}

// Bodies, attachments from a structure; texts through `decode`.
template <typename Cache, typename Decode>
void fillFromStructure(Cache& cache, const BodyPart& root, Decode decode) {
    // Both texts are found before collecting, so they are left out of the attachments. `decode`
    // runs only for parts that were found, and a none result leaves that text empty.
    const BodyPart* plain = findText(root, "plain", true);
    const BodyPart* html = findText(root, "html", true);
    if (plain) {
        cache.plain = decode(*plain);
    }
    if (html) {
        cache.html = decode(*html);
    }
    collectAttachments(root, plain, html, cache.attachments);
}

// Linear search; the first entry with that section wins.
GMimeObject* findIndexed(const PartIndex& index, const QByteArray& section) {
    for (const auto& [id, object] : index) {
        if (id == section) {
            return object;
        }
    }
    return nullptr;
}

QByteArray renderObject(GMimeObject* object) {
    // Writes the object with GMime in plain format into a memory stream and copies the bytes out
    // before the stream reference is released.
    gmime::Ref<GMimeStream> out(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(object, gmime::plainFormat(), out.get());
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    return QByteArray(reinterpret_cast<const char*>(array->data), qsizetype(array->len));
}

} // namespace

const MimeMessage::ContentCache& MimeMessage::content() const {
    // The lock is held only to check and to publish. The parse runs unlocked, so two threads may
    // compute at once. The returned reference stays valid until a setter resets content_.
    std::mutex& lock = cacheLockFor(this);
    {
        std::lock_guard guard(lock);
        if (content_) {
            return *content_;
        }
    }
    auto computed = std::make_unique<ContentCache>();
    // With full content the structure comes from this parse, and structure_ from BODYSTRUCTURE is
    // not used here. The derived root is kept in the cache for bodyStructure().
    if (fullContent_) {
        gmime::Ref<GMimeMessage> message(gmime::parseMessage(raw_));
        GMimeObject* body = message ? g_mime_message_get_mime_part(message.get()) : nullptr;
        if (body) {
            auto root = std::make_shared<BodyPart>();
            PartIndex index;
            describeMessageBody(body, QByteArray(), *root, index, 0);
            fillFromStructure(*computed, *root,
                              [&](const BodyPart& part) -> std::optional<QString> {
                                  // A section that does not map to a leaf GMime part decodes to
                                  // none.
                                  GMimeObject* object = findIndexed(index, part.section);
                                  if (!object || !GMIME_IS_PART(object)) {
                                      return std::nullopt;
                                  }
                                  return withLf(gmime::decodeCharset(
                                      gmime::decodedContent(GMIME_PART(object)), part.charset()));
                              });
            computed->structure = std::move(root);
        }
    } else if (structure_) {
        fillFromStructure(
            *computed, *structure_, [&](const BodyPart& part) -> std::optional<QString> {
                if (!rare_) {
                    return std::nullopt;
                }
                auto it = rare_->fetched.constFind(part.section);
                if (it == rare_->fetched.cend()) {
                    return std::nullopt;
                }
                return withLf(gmime::decodeCharset(
                    gmime::decodeTransferEncoding(*it, part.encoding), part.charset()));
            });
    }
    std::lock_guard guard(lock);
    // Publishes only if no other thread got there first. The losing copy is discarded, so a
    // reference already returned is not replaced by this path.
    if (!content_) {
        content_ = std::move(computed);
    }
    return *content_;
}

std::shared_ptr<const BodyPart> MimeMessage::bodyStructure() const {
    if (structure_) {
        return structure_;
    }
    // Falls back to parsing the content once; the result is cached.
    return content().structure;
}

void MimeMessage::setBodyStructure(BodyPart root) {
    structure_ = std::make_shared<const BodyPart>(std::move(root));
    std::lock_guard guard(cacheLockFor(this));
    // The cache is cleared under the same stripe lock, so texts and attachments are recomputed on
    // the next access.
    content_.reset();
}

void MimeMessage::setFetchedSection(const QByteArray& sectionId, const QByteArray& bytes) {
    // A second fetch of the same section replaces the earlier bytes. Clearing the cache lets a
    // text that was none decode now.
    rare().fetched.insert(sectionId, bytes);
    std::lock_guard guard(cacheLockFor(this));
    content_.reset();
}

std::optional<QByteArray> MimeMessage::fetchedSection(const QByteArray& sectionId) const {
    if (!rare_) {
        return std::nullopt;
    }
    auto it = rare_->fetched.constFind(sectionId);
    if (it == rare_->fetched.cend()) {
        return std::nullopt;
    }
    return *it;
}

std::optional<QString> MimeMessage::decodeTextPlainPart() const {
    return content().plain;
}

std::optional<QString> MimeMessage::decodeTextHtmlPart() const {
    return content().html;
}

QList<MailAttachment> MimeMessage::attachments() const {
    return content().attachments;
}

// Parts referenced by Content-ID (isInline) do not count; at least one non-inline attachment is
// needed.
bool MimeMessage::hasAttachments() const {
    for (const MailAttachment& attachment : content().attachments) {
        if (!attachment.isInline) {
            return true;
        }
    }
    return false;
}

std::optional<QByteArray> MimeMessage::decodedPartContent(const QByteArray& sectionId) const {
    // Nothing is cached: each call parses raw_ again. A leaf gives its decoded content, an
    // attached message its inner message rendered, and a multipart its rendered bytes with
    // boundaries.
    if (fullContent_) {
        gmime::Ref<GMimeMessage> message(gmime::parseMessage(raw_));
        GMimeObject* body = message ? g_mime_message_get_mime_part(message.get()) : nullptr;
        if (!body) {
            return std::nullopt;
        }
        BodyPart root;
        PartIndex index;
        describeMessageBody(body, QByteArray(), root, index, 0);
        GMimeObject* object = findIndexed(index, sectionId);
        if (!object) {
            return std::nullopt;
        }
        if (GMIME_IS_PART(object)) {
            return gmime::decodedContent(GMIME_PART(object));
        }
        if (GMIME_IS_MESSAGE_PART(object)) {
            GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
            // A message part with no message gives present but empty bytes, not none.
            return inner ? renderObject(GMIME_OBJECT(inner)) : QByteArray("");
        }
        return renderObject(object);
    }
    const auto fetched = fetchedSection(sectionId);
    if (!fetched) {
        return std::nullopt;
    }
    // An unknown section or a missing structure passes an empty encoding view.
    const BodyPart* part = structure_ ? structure_->find(sectionId) : nullptr;
    return gmime::decodeTransferEncoding(*fetched,
                                         part ? QByteArrayView(part->encoding) : QByteArrayView());
}

} // namespace wrenlow::mail
