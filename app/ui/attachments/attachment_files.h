#pragma once

#include "mail/mime/body_part.h"
#include "mail/mime/mime_message.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

namespace wrenlow::app {

// What the chips and actions know about one attachment of a message.
struct AttachmentInfo {
    QByteArray fetchId;  // the body part's section id
    QString fileName;    // as the message names it (untrusted)
    QByteArray mimeType; // lower case "type/subtype"
    std::optional<qint64> size;
};

// The kinds of attachment icon.
enum class AttachmentKind {
    image,
    pdf,
    archive,
    audio,
    video,
    document,
    table,
    slides,
    calendar,
    file
};

// The attachments of a message that are not shown inside its body, in part order.
QList<AttachmentInfo> attachmentsOf(const mail::MimeMessage& message);

// The name to show and save under: the given name trimmed ("attachment" when empty), with
// every slash, backslash and colon replaced by "_". Control characters become "_" too, a name
// of dots only becomes "attachment", and a long name is shortened to 200 bytes (keeping its
// extension), so that whatever a message says it stays one plain file name.
QString attachmentFileName(const QString& name);
// "" for no size or under 1; "1023 B"; "1.5 KB", "2.0 MB", "1.1 GB".
QString formatBytes(std::optional<qint64> size);
AttachmentKind attachmentIcon(const QString& fileName);
// png, jpg, jpeg, gif, webp, bmp, heic (any case).
bool isImageAttachment(const QString& fileName);
// The media type guessed from the file name's extension; application/octet-stream without one.
QByteArray mediaTypeForFileName(const QString& fileName);

// The first part, in order, that is text/calendar or whose disposition names an .ics file.
const mail::BodyPart* calendarInvitePart(const mail::MimeMessage& message);

// Writes `bytes` under `name` (made safe with attachmentFileName) into `directory`, created
// when missing. A taken name is never overwritten: "stem 2.ext", "stem 3.ext" and so on.
// The path written; fails with a user-facing error.
QString saveToDirectory(const QString& directory, const QString& name, const QByteArray& bytes);
// The Downloads folder, else the documents folder.
QString downloadsDirectory();
// saveToDirectory(downloadsDirectory(), ...); the saved file's name.
QString saveBytesToDownloads(const QString& name, const QByteArray& bytes);
// The private folder for opened attachments: "olvane" in the temporary directory, 0700 and
// ours. Fails when it exists as anything else.
QString openedAttachmentsDirectory();
// Writes an attachment to be opened into the private folder (0600, replacing an earlier copy
// of the same name); its path.
QString writeOpenedAttachment(const QString& name, const QByteArray& bytes);

// The first https, http or mailto address of the List-Unsubscribe header.
std::optional<QUrl> listUnsubscribeUri(const mail::MimeMessage& message);
// Whether the message has a non-blank HTML part, else a non-blank plain text.
bool hasRenderableReaderBody(const mail::MimeMessage& message);

} // namespace wrenlow::app
