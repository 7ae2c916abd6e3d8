/*
 * Checks the attachment helpers by their results alone: cleaning a file name, size text, the icon
 * kind and media type chosen from a name, saving into a folder, writing private copies for
 * opening, and picking the unsubscribe address and calendar part out of a parsed message. Name
 * cleaning underlies the save checks. A hostile name must first become one plain name, then be
 * placed beside existing files under a numbered variant rather than replacing them. The
 * opened-copy check points TMPDIR into a temporary directory so the private folder lands there,
 * and restores the variable at the end.
 */
#include "app/ui/attachments/attachment_files.h"
#include "platform/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace wrenlow::app {
namespace {

// Gives an empty array when the file can't be opened, so a missing file compares unequal to any
// expected non-empty content.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Supplies the three headers every sample message needs; callers append their own remaining
// headers, the blank line and the body, all with CRLF line ends.
mail::MessagePtr messageWith(const QByteArray& headersAndBody) {
    return mail::MimeMessage::parse("From: a@example.com\r\nSubject: s\r\nMIME-Version: 1.0\r\n" +
                                    headersAndBody);
}

TEST(AttachmentFiles, NamesAreOnePlainFileName) {
    // 300 'n' plus ".pdf" is 304 bytes; the expected result keeps the extension and 196 stem
    // characters, 200 bytes in all, so the length cap falls on the stem only.
    const QString longStem(300, QLatin1Char('n'));
    const struct {
        QString given;
        QString expected;
    } cases[] = {
        {QStringLiteral("report.pdf"), QStringLiteral("report.pdf")},
        {QStringLiteral("  spaced.txt "), QStringLiteral("spaced.txt")},
        {QStringLiteral("a/b\\c:d.txt"), QStringLiteral("a_b_c_d.txt")},
        {QStringLiteral("../../.bashrc"), QStringLiteral(".._.._.bashrc")},
        {QStringLiteral("/etc/passwd"), QStringLiteral("_etc_passwd")},
        {QStringLiteral("bad\nname\x01\x7f.txt"), QStringLiteral("bad_name__.txt")},
        {QString(), QStringLiteral("attachment")},
        {QStringLiteral("   "), QStringLiteral("attachment")},
        {QStringLiteral("."), QStringLiteral("attachment")},
        {QStringLiteral(".."), QStringLiteral("attachment")},
        {longStem + QStringLiteral(".pdf"),
         QString(196, QLatin1Char('n')) + QStringLiteral(".pdf")},
    };
    // Each case is traced by its input so a failure names it. Slash, backslash, colon and each
    // control character become one underscore, outer spaces are trimmed, and names left empty or
    // equal to . or .. fall back to "attachment".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        EXPECT_EQ(attachmentFileName(c.given), c.expected);
    }
    // Multi-byte names are cut between characters, never inside one.
    const QString cut = attachmentFileName(QString(150, QChar(0x00e9)) + QStringLiteral(".txt"));
    EXPECT_LE(cut.toUtf8().size(), 200);
    EXPECT_TRUE(cut.endsWith(QStringLiteral(".txt")));
    // Re-decoding the UTF-8 form gives back the same string only when no character in it is
    // broken.
    EXPECT_EQ(QString::fromUtf8(cut.toUtf8()), cut);
}

TEST(AttachmentFiles, SizesKindsAndTypes) {
    const struct {
        std::optional<qint64> size;
        const char* text;
    } sizes[] = {
        {std::nullopt, ""},
        {0, ""},
        {1, "1 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048576, "1.0 MB"},
        {5368709120LL, "5.0 GB"},
        {2199023255552LL, "2048.0 GB"},
    };
    // Both no size and zero give empty text. 1536 / 1024 = 1.5 gives "1.5 KB". 5368709120 is 5 ×
    // 1024³, so "5.0 GB". 2199023255552 is 2 × 1024⁴ yet is expected as "2048.0 GB", so GB is the
    // largest unit used.
    for (const auto& s : sizes) {
        EXPECT_EQ(formatBytes(s.size), QString::fromUtf8(s.text));
    }
    const struct {
        const char* name;
        AttachmentKind kind;
        bool image;
    } kinds[] = {
        {"photo.JPG", AttachmentKind::image, true},
        {"scan.bmp", AttachmentKind::file, true},
        {"a.heic", AttachmentKind::image, true},
        {"report.pdf", AttachmentKind::pdf, false},
        {"x.tar.gz", AttachmentKind::archive, false},
        {"song.m4a", AttachmentKind::audio, false},
        {"clip.webm", AttachmentKind::video, false},
        {"notes.md", AttachmentKind::document, false},
        {"sheet.csv", AttachmentKind::table, false},
        {"deck.key", AttachmentKind::slides, false},
        {"invite.ics", AttachmentKind::calendar, false},
        {"png", AttachmentKind::image, false},
        {"README", AttachmentKind::file, false},
    };
    // Icon kind and the image flag are decided apart. scan.bmp is an image for isImageAttachment
    // but gets the plain file icon, and a bare "png" with no dot gets the image icon while not
    // counting as an image attachment; photo.JPG shows the extension match ignores case.
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(attachmentIcon(QString::fromLatin1(k.name)), k.kind);
        EXPECT_EQ(isImageAttachment(QString::fromLatin1(k.name)), k.image);
    }
    // Extension lookup ignores case; no dot, a trailing dot and an unknown extension all fall back
    // to application/octet-stream.
    EXPECT_EQ(mediaTypeForFileName(QStringLiteral("a.PDF")), "application/pdf");
    EXPECT_EQ(mediaTypeForFileName(QStringLiteral("noext")), "application/octet-stream");
    EXPECT_EQ(mediaTypeForFileName(QStringLiteral("trailing.")), "application/octet-stream");
    EXPECT_EQ(mediaTypeForFileName(QStringLiteral("odd.xyz")), "application/octet-stream");
}

TEST(AttachmentFiles, HostileNamesLandInsideTheFolderAndNothingIsOverwritten) {
    QTemporaryDir root;
    const QString downloads = root.filePath(QStringLiteral("Downloads"));
    // A file outside that a hostile name aims at, and a link planted where a name would go.
    const QString outside = root.filePath(QStringLiteral("victim"));
    // The victim's "keep" content is checked at the end, proving no save wrote through ../victim
    // or through the planted link.
    QFile victim(outside);
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.write("keep");
    victim.close();
    ASSERT_TRUE(QDir().mkpath(downloads));
    // The link occupies linked.txt and points outside the folder, so saving a file named
    // linked.txt must neither follow it nor replace it.
    ASSERT_TRUE(QFile::link(outside, downloads + QStringLiteral("/linked.txt")));

    // Covers parent climbs, an absolute path, control characters, an over-long name, an empty
    // name, "." and a name already taken by the link.
    const QString names[] = {
        QStringLiteral("../../.bashrc"),
        QStringLiteral("/tmp/absolute"),
        QStringLiteral("../victim"),
        QStringLiteral("ctl\x1b[2J\n.txt"),
        QString(300, QLatin1Char('x')),
        QString(),
        QStringLiteral("."),
        QStringLiteral("linked.txt"),
    };
    QSet<QString> written;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // Embedding the name makes each file's bytes distinct, so a write landing on the wrong
        // file shows up in readAll.
        const QByteArray bytes = "content of " + name.toUtf8();
        const QString path = saveToDirectory(downloads, name, bytes);
        const QFileInfo info(path);
        // absolutePath is the file's directory, so equality with the folder means the file sits
        // directly in Downloads, neither above it nor in a subfolder.
        EXPECT_EQ(info.absolutePath(), QFileInfo(downloads).absoluteFilePath());
        EXPECT_FALSE(info.isSymLink());
        // Even the 300-character input must end up within 255 bytes in UTF-8.
        EXPECT_LE(info.fileName().toUtf8().size(), 255);
        EXPECT_EQ(readAll(path), bytes);
        // The empty name and "." both clean to "attachment", so the second of them must get a new
        // numbered path instead of reusing the first.
        EXPECT_FALSE(written.contains(path));
        written.insert(path);
    }
    EXPECT_EQ(readAll(outside), "keep");
    // Because the link holds linked.txt, the saved file takes the first free numbered name,
    // "linked 2.txt".
    EXPECT_TRUE(QFileInfo::exists(downloads + QStringLiteral("/linked 2.txt")));

    // Taken names get a number before the extension; a name whose only dot leads has none.
    const struct {
        const char* name;
        const char* first;
        const char* second;
        const char* third;
    } repeats[] = {
        {"report.pdf", "report.pdf", "report 2.pdf", "report 3.pdf"},
        {".profile", ".profile", ".profile 2", ".profile 3"},
        {"archive.tar.gz", "archive.tar.gz", "archive.tar 2.gz", "archive.tar 3.gz"},
        {"plain", "plain", "plain 2", "plain 3"},
    };
    for (const auto& r : repeats) {
        const QString name = QString::fromLatin1(r.name);
        // The number goes before the last dot only, so archive.tar.gz becomes "archive.tar 2.gz".
        EXPECT_EQ(QFileInfo(saveToDirectory(downloads, name, "1")).fileName(), r.first);
        EXPECT_EQ(QFileInfo(saveToDirectory(downloads, name, "2")).fileName(), r.second);
        EXPECT_EQ(QFileInfo(saveToDirectory(downloads, name, "3")).fileName(), r.third);
        // The first file still holds "1" after the two later saves, so a taken name is never
        // reused by overwriting.
        EXPECT_EQ(readAll(downloads + QLatin1Char('/') + QString::fromLatin1(r.first)), "1");
    }
    // The folder itself is made when missing.
    const QString fresh = root.filePath(QStringLiteral("new/nested"));
    // Neither "new" nor "nested" exists yet, so both levels have to be created before the write.
    EXPECT_EQ(readAll(saveToDirectory(fresh, QStringLiteral("a.txt"), "x")), "x");
}

TEST(AttachmentFiles, OpenedAttachmentsArePrivate) {
    // Made before TMPDIR changes, so this directory lives in the normal temporary location; the
    // helper is then expected to use tmp/olvane as its folder.
    QTemporaryDir tmp;
    // qgetenv gives a null array when the variable is unset, which the end uses to tell unset
    // apart from set-to-empty.
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    const QString folder = tmp.filePath(QStringLiteral("olvane"));

    // "../report.pdf" must not climb out: the copy lands in the folder itself under its cleaned
    // name.
    const QString path = writeOpenedAttachment(QStringLiteral("../report.pdf"), "pdf bytes");
    EXPECT_EQ(QFileInfo(path).absolutePath(), folder);
    EXPECT_EQ(readAll(path), "pdf bytes");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    // Only the permission bits are compared: owner-only read, write and search for the folder,
    // owner-only read and write for the file.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Opening it again replaces the earlier copy.
    EXPECT_EQ(writeOpenedAttachment(QStringLiteral("../report.pdf"), "newer"), path);
    EXPECT_EQ(readAll(path), "newer");

    // A folder left too open is closed again; a link in its place is refused.
    ::chmod(QFile::encodeName(folder).constData(), 0777);
    writeOpenedAttachment(QStringLiteral("b.txt"), "b");
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QTemporaryDir elsewhere;
    // A symlink now stands where the folder was, pointing at another directory; the write must
    // throw Error and leave the link's target empty.
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder));
    EXPECT_THROW(writeOpenedAttachment(QStringLiteral("c.txt"), "c"), Error);
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());

    // Restores the caller's TMPDIR exactly, removing it again when it was unset before.
    if (oldTmp.isNull()) {
        qunsetenv("TMPDIR");
    } else {
        qputenv("TMPDIR", oldTmp);
    }
}

TEST(AttachmentFiles, UnsubscribeAddressAndCalendarPart) {
    const struct {
        const char* header;
        const char* expected; // "" for none
    } cases[] = {
        {"<mailto:leave@list.example?subject=unsubscribe>, <https://list.example/u/1>",
         "mailto:leave@list.example?subject=unsubscribe"},
        {"<not a uri>, <ftp://list.example/x>, <https://list.example/u/2>",
         "https://list.example/u/2"},
        {"https://bare.example/u, mailto:x@y.example", "https://bare.example/u"},
        {"<javascript:alert(1)>", ""},
        {"<ftp://only.example>", ""},
    };
    // The first entry in header order whose scheme is mailto or https wins. Entries that aren't
    // URIs, ftp and javascript are skipped, and entries without angle brackets are accepted too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        const auto message = messageWith(QByteArray("List-Unsubscribe: ") + c.header +
                                         "\r\nContent-Type: text/plain\r\n\r\nhi");
        const std::optional<QUrl> url = listUnsubscribeUri(*message);
        if (*c.expected) {
            ASSERT_TRUE(url);
            EXPECT_EQ(url->toString(), QString::fromLatin1(c.expected));
        } else {
            EXPECT_FALSE(url);
        }
    }
    // A message with no List-Unsubscribe header gives no address.
    EXPECT_FALSE(listUnsubscribeUri(*messageWith("Content-Type: text/plain\r\n\r\nhi")));

    const auto invite = messageWith(
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
        "See you\r\n--b\r\nContent-Type: application/octet-stream\r\n"
        "Content-Disposition: attachment; filename=\"Meeting.ICS\"\r\n\r\nBEGIN:VCALENDAR\r\n"
        "--b--\r\n");
    // The part is found by its .ICS file name even though its type is octet-stream, so the name
    // match ignores case.
    const mail::BodyPart* part = calendarInvitePart(*invite);
    ASSERT_NE(part, nullptr);
    // Section "2" is the second body part of the multipart, after the plain text.
    EXPECT_EQ(part->section, "2");
    EXPECT_EQ(calendarInvitePart(*messageWith("Content-Type: text/plain\r\n\r\nhi")), nullptr);
    EXPECT_TRUE(hasRenderableReaderBody(*messageWith("Content-Type: text/plain\r\n\r\nhi")));
    // A text body holding only whitespace counts as nothing to render.
    EXPECT_FALSE(hasRenderableReaderBody(*messageWith("Content-Type: text/plain\r\n\r\n  \r\n")));
}

} // namespace
} // namespace wrenlow::app
