// Building the outgoing message: reply threading, recipients with their names, the one text
// part with signature and quotation, attachments byte for byte with their types, and the
// attachment limits (a file that cannot be read in time, one that is too large, one that is
// missing).

#include "app/ui/composer/outgoing_message.h"
#include "app/ui/composer/text_printing.h"
#include "support/async_test.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace wrenlow;
using namespace wrenlow::app;
using namespace std::chrono_literals;

namespace {

// Converts UTF-8 literals, so names such as "Prüfung" and the curly quotes in the error texts
// compare as real characters.
QString u(const char* text) {
    return QString::fromUtf8(text);
}

// The display name carries outer spaces and the signature a final newline; the checks below expect
// both trimmed away, as "Me Myself" in From and "-- \nMe" in the body.
AccountConfig account() {
    AccountConfig a;
    a.id = u("acc");
    a.displayName = u("  Me Myself ");
    a.email = u("me@y.example");
    a.signature = u("Me\n");
    return a;
}

// A failed open only records a test failure, and the path is still returned; the QFile closes when
// it leaves scope, so the bytes are on disk before any build reads them.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// Returns the decoded bytes of the first attachment with that file name, or nullopt when none
// matches, so a comparison fails instead of crashing; `type` is written only on a match.
std::optional<QByteArray> attachmentNamed(const mail::MimeMessage& m, const QString& name,
                                          QByteArray* type = nullptr) {
    for (const mail::MailAttachment& a : m.attachments()) {
        if (a.fileName == name) {
            if (type) {
                *type = a.mimeType;
            }
            return m.decodedPartContent(a.section);
        }
    }
    return std::nullopt;
}

} // namespace

TEST(OutgoingMessage, ReplyCarriesThreadingRecipientsTextAndAttachments) {
    QTemporaryDir dir;
    QByteArray binary;
    // 7 shares no factor with 256, so every 256 consecutive indices give every byte value once (i
    // = 37 gives 259 % 256 = 3), including NUL, CR and LF, which must come back unchanged.
    for (int i = 0; i < 70000; ++i) {
        binary.append(char(i * 7 % 256));
    }
    // A space and a non-ASCII letter in the name test file-name encoding; the .pdf extension is
    // expected to give application/pdf.
    const QString pdf = writeFile(dir, u("Bericht Prüfung.pdf"), binary);
    // No extension, so the expected type is application/octet-stream.
    const QString notes = writeFile(dir, u("notes"), "plain words\n");

    // The source has its own Message-ID and one earlier References entry; the reply must point
    // In-Reply-To at the first and keep both in References.
    const auto source = mail::MimeMessage::parse(
        "From: Ann <ann@x.example>\r\nTo: me@y.example\r\nSubject: Plans\r\n"
        "Message-ID: <src-1@x.example>\r\nReferences: <root@x.example>\r\n"
        "MIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nHello\r\n");
    OutgoingCompose compose;
    compose.account = account();
    compose.replySource = source;
    // A comma inside a display name must be quoted in the header, or it would split into two
    // addresses when parsed again.
    compose.to = {{u("Lee, Ann"), u("ann@x.example")}};
    compose.cc = {{QString(), u("cc@x.example")}};
    // The Bcc address is kept on the message but must be absent from the form that leaves without
    // Bcc.
    compose.bcc = {{QString(), u("hidden@x.example")}};
    compose.subject = u("  Re: Plans  ");
    compose.body = QString();
    compose.quotedText = u("On Mar 4, Ann wrote:\n> Hello");
    compose.attachmentPaths = {pdf, notes};
    // Runs the asynchronous build to completion and yields its message.
    const mail::MessagePtr m = test::runTask(buildOutgoingMessage(compose));

    EXPECT_EQ(m->subject(), u("Re: Plans"));
    EXPECT_EQ(m->inReplyTo(), QByteArray("<src-1@x.example>"));
    EXPECT_TRUE(m->references().contains("<root@x.example>"));
    EXPECT_TRUE(m->references().contains("<src-1@x.example>"));
    ASSERT_EQ(m->from().size(), 1);
    EXPECT_EQ(m->from().first(), (mail::MailAddress{u("Me Myself"), u("me@y.example")}));
    EXPECT_EQ(m->to(), compose.to) << "the quoted name with its comma survives the round trip";
    EXPECT_EQ(m->cc(), compose.cc);
    EXPECT_EQ(m->bcc(), compose.bcc);
    EXPECT_FALSE(m->renderWithoutBcc().contains("hidden@x.example"));
    // An empty typed body keeps the signature ahead of the quotation.
    EXPECT_EQ(m->decodeTextPlainPart().value_or(QString()).replace(u("\r\n"), u("\n")),
              u("-- \nMe\n\nOn Mar 4, Ann wrote:\n> Hello"));

    QByteArray type;
    EXPECT_EQ(attachmentNamed(*m, u("Bericht Prüfung.pdf"), &type), binary);
    EXPECT_EQ(type, QByteArray("application/pdf"));
    EXPECT_EQ(attachmentNamed(*m, u("notes"), &type), QByteArray("plain words\n"));
    EXPECT_EQ(type, QByteArray("application/octet-stream"));

    // The same after the trip through the outbox's text form.
    const auto reread = mail::MimeMessage::parse(m->render());
    EXPECT_EQ(attachmentNamed(*reread, u("Bericht Prüfung.pdf")), binary);
}

// A forward copies the source's attachment, here base64 in a multipart/mixed part, and sets no
// In-Reply-To.
TEST(OutgoingMessage, ForwardKeepsTheSourceAttachments) {
    const auto source = mail::MimeMessage::parse(
        "From: ann@x.example\r\nTo: me@y.example\r\nSubject: Photo\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
        "See it\r\n--b\r\nContent-Type: image/png\r\nContent-Disposition: attachment; "
        "filename=a.png\r\nContent-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n--b--\r\n");
    OutgoingCompose compose;
    compose.account = account();
    compose.forwardSource = source;
    compose.to = {{QString(), u("bob@x.example")}};
    compose.subject = u("Fwd: Photo");
    compose.body = u("Look");
    const mail::MessagePtr m = test::runTask(buildOutgoingMessage(compose));
    EXPECT_EQ(attachmentNamed(*m, u("a.png")), QByteArray::fromBase64("iVBORw0KGgo="));
    EXPECT_TRUE(m->inReplyTo().isEmpty());
}

TEST(OutgoingMessage, AttachmentsThatCannotBeReadFailTheBuildWithTheirName) {
    QTemporaryDir dir;
    // A pipe nobody writes to: opening it for reading blocks.
    const QString fifo = dir.filePath(u("stuck.log"));
    // Created with mode 0600; with no writer, a reader's open of it waits.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // 4096 bytes; after small.txt's 2 bytes the total is 4098, over the 4000-byte budget given
    // below, and the error names big.bin.
    const QString big = writeFile(dir, u("big.bin"), QByteArray(4096, 'x'));
    const QString small = writeFile(dir, u("small.txt"), "ok");

    struct Case {
        const char* name;
        QStringList paths;
        QString error;
    };
    // Each expected text names the file by its base name inside curly quotes, not by its full
    // path.
    const Case cases[] = {
        {"a read that does not finish in time",
         {small, fifo},
         u("The attachment \u201Cstuck.log\u201D could not be read in time.")},
        {"over the byte budget together",
         {small, big},
         u("The attachment \u201Cbig.bin\u201D is too large to send.")},
        {"a file that is gone",
         {dir.filePath(u("gone.pdf"))},
         u("The attachment \u201Cgone.pdf\u201D could not be read.")},
    };
    for (const Case& c : cases) {
        OutgoingCompose compose;
        compose.account = account();
        compose.to = {{QString(), u("bob@x.example")}};
        compose.attachmentPaths = c.paths;
        try {
            // The limits here are 300 ms and 4000 bytes, small enough for the fifo to time out and
            // big.bin to overflow.
            test::runTask(buildOutgoingMessage(compose, AttachmentLimits{300ms, 4000}));
            // Reached only when the build returned instead of throwing.
            ADD_FAILURE() << c.name << ": built";
        } catch (const ComposeError& e) {
            EXPECT_EQ(e.userText(), c.error) << c.name;
        }
    }
    // The blocked read holds none of the shared background threads.
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);
    // Let it finish so its thread can stop.
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ::close(fd);
}
