/*
 * Turns a parsed mail message into what the attachment UI needs, and puts attachment bytes on
 * disk. attachmentsOf lists the non-inline parts, with a size taken from a disposition parameter
 * or estimated from the encoded length. attachmentFileName turns any name a message supplies into
 * one plain file name, and every writer here passes names through it first. Extension tables map
 * names to icon kinds and media types. Saving goes either to a user folder with numbered names
 * that never overwrite, or to an owner-only folder in the temporary directory for opening;
 * failures throw Error with user-facing text.
 */
#include "app/ui/attachments/attachment_files.h"

#include "app/models/thread/conversation_text.h"
#include "platform/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <sys/stat.h>
#include <unistd.h>

namespace wrenlow::app {

namespace {

// Comfortably below the 255-byte name limit of Linux file systems, with room for " 99".
constexpr qsizetype kMaxNameBytes = 200;

// Returns the lower-cased text after the last dot; a name with no dot comes back whole, so "PNG"
// and "photo.png" both give "png", while "archive." gives an empty string.
QString extensionOf(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? fileName.toLower() : fileName.mid(dot + 1).toLower();
}

// "stem" and ".ext" of a name; a name whose only dot is its first character has no ext.
std::pair<QString, QString> splitName(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Examples: "a.tar.gz" gives "a.tar" and ".gz"; ".bashrc" (dot at 0) and "README" (no dot, -1)
    // keep the whole name as stem. The ext keeps its dot, so stem + ext rebuilds the name.
    if (dot <= 0) {
        return {name, QString()};
    }
    return {name.left(dot), name.mid(dot)};
}

// Cuts `text` to at most `bytes` bytes of UTF-8 without splitting a character.
QString cutToBytes(const QString& text, qsizetype bytes) {
    QString out;
    qsizetype used = 0;
    for (qsizetype i = 0; i < text.size();) {
        // A high surrogate is taken with the next unit, so a character outside the BMP is measured
        // and kept whole (four UTF-8 bytes); a lone high surrogate at the end is taken alone.
        const qsizetype width = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString unit = text.mid(i, width);
        const qsizetype size = unit.toUtf8().size();
        // Stops at the first character that would overflow rather than skipping it, so the result
        // is always a prefix: with 5 bytes, "abcé" (5 bytes) fits whole but "abcdé" stops after
        // "abcd".
        if (used + size > bytes) {
            break;
        }
        out += unit;
        used += size;
        i += width;
    }
    return out;
}

// A positive size parameter on the part's disposition wins; otherwise the attachment's own size is
// read as an encoded length. With neither, there is no value, which formatBytes shows as empty.
std::optional<qint64> sizeOf(const mail::MimeMessage& message, const mail::MailAttachment& a) {
    const std::shared_ptr<const mail::BodyPart> root = message.bodyStructure();
    const mail::BodyPart* part = root ? root->find(a.section) : nullptr;
    if (part) {
        bool ok = false;
        const qint64 declared = part->dispositionParam("size").trimmed().toLongLong(&ok);
        if (ok && declared > 0) {
            return declared;
        }
    }
    if (a.size <= 0) {
        return std::nullopt;
    }
    // The part's encoded size; base64 carries three bytes in four characters.
    const bool base64 = part && part->encoding == "base64";
    // Example: 4000 base64 characters give 3000 bytes; any other encoding is shown as counted.
    return base64 ? a.size * 3 / 4 : a.size;
}

// Marked noreturn, so the functions below need no return statement after calling it.
[[noreturn]] void fail(const QString& text) {
    throw Error(text);
}

} // namespace

QList<AttachmentInfo> attachmentsOf(const mail::MimeMessage& message) {
    QList<AttachmentInfo> result;
    for (const mail::MailAttachment& a : message.attachments()) {
        // Parts flagged inline are left out; the rest keep the order of message.attachments().
        if (a.isInline) {
            continue;
        }
        result.append({a.section, a.fileName, a.mimeType, sizeOf(message, a)});
    }
    return result;
}

QString attachmentFileName(const QString& name) {
    QString safe = name.trimmed();
    // Slash, backslash, colon and control characters are replaced one for one, so the name keeps
    // its length in characters and can never reach into another folder.
    for (QChar& c : safe) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') ||
            c.category() == QChar::Other_Control) {
            c = QLatin1Char('_');
        }
    }
    // "." and ".." name directories, not files.
    static const QRegularExpression onlyDots(QStringLiteral("^\\.+$"));
    // Checked after the replacement: "/" becomes "_" and is kept, while "", "  " (empty once
    // trimmed) and "..." become "attachment".
    if (safe.isEmpty() || onlyDots.match(safe).hasMatch()) {
        return QStringLiteral("attachment");
    }
    // Example: a 250-byte stem with ".pdf" is cut to at most 196 bytes, so the result is at most
    // 200 bytes. An extension over 24 bytes is dropped so it cannot use up the room for the stem.
    if (safe.toUtf8().size() > kMaxNameBytes) {
        auto [stem, ext] = splitName(safe);
        if (ext.toUtf8().size() > 24) {
            ext.clear();
        }
        safe = cutToBytes(stem, kMaxNameBytes - ext.toUtf8().size()) + ext;
    }
    return safe;
}

QString formatBytes(std::optional<qint64> size) {
    // Zero and negative sizes count as unknown.
    if (!size || *size < 1) {
        return QString();
    }
    static const char* const units[] = {"KB", "MB", "GB"};
    double value = double(*size);
    int divisions = 0;
    // Divides by 1024 at most three times, so anything from 1 GiB up stays in GB: 1536 gives "1.5
    // KB" and 2^40 gives "1024.0 GB".
    while (value >= 1024 && divisions < 3) {
        value /= 1024;
        ++divisions;
    }
    // Under 1024 the exact integer is shown, with no decimal.
    if (divisions == 0) {
        return QString::number(*size) + QStringLiteral(" B");
    }
    return QString::number(value, 'f', 1) + QLatin1Char(' ') +
           QString::fromLatin1(units[divisions - 1]);
}

AttachmentKind attachmentIcon(const QString& fileName) {
    static const QHash<QString, AttachmentKind> kinds = {
        {QStringLiteral("png"), AttachmentKind::image},
        {QStringLiteral("jpg"), AttachmentKind::image},
        {QStringLiteral("jpeg"), AttachmentKind::image},
        {QStringLiteral("gif"), AttachmentKind::image},
        {QStringLiteral("webp"), AttachmentKind::image},
        {QStringLiteral("heic"), AttachmentKind::image},
        {QStringLiteral("pdf"), AttachmentKind::pdf},
        {QStringLiteral("zip"), AttachmentKind::archive},
        {QStringLiteral("gz"), AttachmentKind::archive},
        {QStringLiteral("tar"), AttachmentKind::archive},
        {QStringLiteral("rar"), AttachmentKind::archive},
        {QStringLiteral("7z"), AttachmentKind::archive},
        {QStringLiteral("mp3"), AttachmentKind::audio},
        {QStringLiteral("wav"), AttachmentKind::audio},
        {QStringLiteral("m4a"), AttachmentKind::audio},
        {QStringLiteral("aac"), AttachmentKind::audio},
        {QStringLiteral("mp4"), AttachmentKind::video},
        {QStringLiteral("mov"), AttachmentKind::video},
        {QStringLiteral("mkv"), AttachmentKind::video},
        {QStringLiteral("webm"), AttachmentKind::video},
        {QStringLiteral("doc"), AttachmentKind::document},
        {QStringLiteral("docx"), AttachmentKind::document},
        {QStringLiteral("txt"), AttachmentKind::document},
        {QStringLiteral("md"), AttachmentKind::document},
        {QStringLiteral("rtf"), AttachmentKind::document},
        {QStringLiteral("xls"), AttachmentKind::table},
        {QStringLiteral("xlsx"), AttachmentKind::table},
        {QStringLiteral("csv"), AttachmentKind::table},
        {QStringLiteral("ppt"), AttachmentKind::slides},
        {QStringLiteral("pptx"), AttachmentKind::slides},
        {QStringLiteral("key"), AttachmentKind::slides},
        {QStringLiteral("ics"), AttachmentKind::calendar},
    };
    // The lookup uses the lower-cased extension, so "Photo.JPG" is an image; anything not listed
    // gets the generic file kind.
    return kinds.value(extensionOf(fileName), AttachmentKind::file);
}

bool isImageAttachment(const QString& fileName) {
    static const QStringList images = {
        QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"),
        QStringLiteral("gif"),  QStringLiteral("webp"), QStringLiteral("bmp"),
        QStringLiteral("heic"),
    };
    // The dot check keeps a bare name such as "png" from counting, since extensionOf would return
    // it whole.
    return fileName.contains(QLatin1Char('.')) && images.contains(extensionOf(fileName));
}

QByteArray mediaTypeForFileName(const QString& fileName) {
    static const QHash<QString, QByteArray> types = {
        {QStringLiteral("png"), "image/png"},
        {QStringLiteral("jpg"), "image/jpeg"},
        {QStringLiteral("jpeg"), "image/jpeg"},
        {QStringLiteral("gif"), "image/gif"},
        {QStringLiteral("webp"), "image/webp"},
        {QStringLiteral("bmp"), "image/bmp"},
        {QStringLiteral("heic"), "image/heic"},
        {QStringLiteral("svg"), "image/svg+xml"},
        {QStringLiteral("pdf"), "application/pdf"},
        {QStringLiteral("zip"), "application/zip"},
        {QStringLiteral("gz"), "application/gzip"},
        {QStringLiteral("tar"), "application/x-tar"},
        {QStringLiteral("7z"), "application/x-7z-compressed"},
        {QStringLiteral("rar"), "application/vnd.rar"},
        {QStringLiteral("txt"), "text/plain"},
        {QStringLiteral("md"), "text/markdown"},
        {QStringLiteral("csv"), "text/csv"},
        {QStringLiteral("html"), "text/html"},
        {QStringLiteral("htm"), "text/html"},
        {QStringLiteral("ics"), "text/calendar"},
        {QStringLiteral("rtf"), "application/rtf"},
        {QStringLiteral("json"), "application/json"},
        {QStringLiteral("doc"), "application/msword"},
        {QStringLiteral("docx"),
         "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {QStringLiteral("xls"), "application/vnd.ms-excel"},
        {QStringLiteral("xlsx"),
         "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {QStringLiteral("ppt"), "application/vnd.ms-powerpoint"},
        {QStringLiteral("pptx"),
         "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {QStringLiteral("mp3"), "audio/mpeg"},
        {QStringLiteral("wav"), "audio/wav"},
        {QStringLiteral("m4a"), "audio/mp4"},
        {QStringLiteral("aac"), "audio/aac"},
        {QStringLiteral("mp4"), "video/mp4"},
        {QStringLiteral("mov"), "video/quicktime"},
        {QStringLiteral("mkv"), "video/x-matroska"},
        {QStringLiteral("webm"), "video/webm"},
    };
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A real extension is required: "notes" and "notes." both give the generic binary type, as
    // does any extension not in the table.
    if (dot < 0 || dot == fileName.size() - 1) {
        return "application/octet-stream";
    }
    return types.value(fileName.mid(dot + 1).toLower(), "application/octet-stream");
}

const mail::BodyPart* calendarInvitePart(const mail::MimeMessage& message) {
    const std::shared_ptr<const mail::BodyPart> root = message.bodyStructure();
    if (!root) {
        return nullptr;
    }
    const mail::BodyPart* found = nullptr;
    // forEach visits every part. Once one is found, the check below skips the rest, so the first
    // match in traversal order wins.
    root->forEach([&found](const mail::BodyPart& part) {
        if (found || part.isMultipart()) {
            return;
        }
        // The disposition and its parameters are joined into one string such as
        // "attachment;filename=invite.ics", so an .ics name in any parameter matches; lower-casing
        // lets ".ICS" match too.
        QByteArray disposition = part.disposition;
        for (const auto& [name, value] : part.dispositionParams) {
            disposition += ';' + name + '=' + value;
        }
        if (part.mimeType() == "text/calendar" || disposition.toLower().contains(".ics")) {
            found = &part;
        }
    });
    return found;
}

QString saveToDirectory(const QString& directory, const QString& name, const QByteArray& bytes) {
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(directory)) {
        fail(QStringLiteral("The folder %1 could not be created.").arg(directory));
    }
    const QString safe = attachmentFileName(name);
    const auto [stem, ext] = splitName(safe);
    const QDir dir(directory);
    // Tries "name.ext", then "name 2.ext", up to "name 9999.ext", keeping the extension last so
    // the type still shows.
    for (int n = 1; n < 10000; ++n) {
        const QString candidate =
            n == 1 ? safe : stem + QLatin1Char(' ') + QString::number(n) + ext;
        const QString path = dir.filePath(candidate);
        QFile file(path);
        // Created here or not at all: an existing file (or a link in its place) is never
        // written through.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // Only a taken name moves on to the next number. Any other open failure, such as
            // missing permission, ends the save at once with the system's message.
            if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
                continue;
            }
            fail(file.errorString());
        }
        // After a short write or a failed flush, the half-written file is deleted so no truncated
        // copy stays under the name; the error text is read before the removal.
        if (file.write(bytes) != bytes.size() || !file.flush()) {
            const QString reason = file.errorString();
            file.remove();
            fail(reason);
        }
        file.close();
        return path;
    }
    // Reached only after all 9999 names are taken.
    fail(QStringLiteral("Every name for %1 is taken.").arg(safe));
}

QString downloadsDirectory() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Falls back to Documents when the platform reports no Downloads location; if both are empty,
    // that is an error.
    if (dir.isEmpty()) {
        dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    }
    if (dir.isEmpty()) {
        fail(QStringLiteral("There is no Downloads folder."));
    }
    return dir;
}

QString saveBytesToDownloads(const QString& name, const QByteArray& bytes) {
    // Returns only the file name, which can differ from the requested one by sanitising or by a
    // number, for showing to the user.
    return QFileInfo(saveToDirectory(downloadsDirectory(), name, bytes)).fileName();
}

QString openedAttachmentsDirectory() {
    const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("olvane"));
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // lstat does not follow links, so a symbolic link at this path is seen as a link and rejected
    // below instead of being followed.
    if (::lstat(native.constData(), &info) != 0) {
        // EEXIST covers a folder that appears between the lstat and the mkdir; the second lstat
        // then reads whatever is there now.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
            fail(QStringLiteral("The folder for opened attachments could not be created."));
        }
        if (::lstat(native.constData(), &info) != 0) {
            fail(QStringLiteral("The folder for opened attachments could not be created."));
        }
    }
    // The temporary directory is shared: a folder of that name that is a link, or someone
    // else's, is not used.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        fail(QStringLiteral("The folder for opened attachments is not safe to use."));
    }
    // Permission bits other than 0700 are tightened, so a folder the user owns but left open to
    // others is reused after chmod.
    if ((info.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        fail(QStringLiteral("The folder for opened attachments is not safe to use."));
    }
    return path;
}

QString writeOpenedAttachment(const QString& name, const QByteArray& bytes) {
    // The sanitised name is the same each time, so opening the same attachment again replaces the
    // earlier copy.
    const QString path = QDir(openedAttachmentsDirectory()).filePath(attachmentFileName(name));
    // QSaveFile writes to a temporary file and renames it over the target on commit, so no one
    // sees a half-written file and a failed write leaves the old copy.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        fail(file.errorString());
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        fail(file.errorString());
    }
    // Set again by path once commit has put the file in place.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

std::optional<QUrl> listUnsubscribeUri(const mail::MimeMessage& message) {
    const std::optional<QString> header = message.header("List-Unsubscribe");
    if (!header) {
        return std::nullopt;
    }
    // Matches each angle-bracketed value, or else a bare run without commas or spaces, so a header
    // like "<mailto:…>, <https:…>" yields both values in order.
    static const QRegularExpression values(QStringLiteral("<([^>]+)>|([^,\\s]+)"));
    for (auto it = values.globalMatch(*header); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString value =
            (match.capturedLength(1) > 0 ? match.captured(1) : match.captured(2)).trimmed();
        // StrictMode rejects malformed values, and values with no scheme are skipped. The first
        // http, https or mailto value wins, whatever the case of its scheme, so the example above
        // returns the mailto one.
        const QUrl url(value, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty()) {
            continue;
        }
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("https") || scheme == QLatin1String("http") ||
            scheme == QLatin1String("mailto")) {
            return url;
        }
    }
    return std::nullopt;
}

bool hasRenderableReaderBody(const mail::MimeMessage& message) {
    // HTML is tried first; if it fails to decode or is only whitespace, plain text decides.
    if (const auto html = decodeHtmlTextSafely(message); html && !html->trimmed().isEmpty()) {
        return true;
    }
    const auto plain = decodePlainTextSafely(message);
    return plain && !plain->trimmed().isEmpty();
}

} // namespace wrenlow::app
