// Hostile and broken input: the record never crashes, never throws and stays usable.

#include "mail/mime/mime_message.h"

#include <gtest/gtest.h>

namespace wrenlow::mail {
namespace {

// Reads everything a screen or the store could ask for.
void touchEverything(const MimeMessage& message) {
    (void)message.headers();
    (void)message.subject();
    (void)message.date();
    (void)message.from();
    (void)message.to();
    (void)message.cc();
    (void)message.bcc();
    (void)message.sender();
    (void)message.replyTo();
    (void)message.messageId();
    (void)message.references();
    (void)message.header("Content-Type");
    (void)message.decodeTextPlainPart();
    (void)message.decodeTextHtmlPart();
    // A record with no body structure skips the part walk and goes straight to the attachments.
    if (auto root = message.bodyStructure()) {
        int parts = 0;
        root->forEach([&](const BodyPart& part) {
            (void)part.fileName();
            // The cap of eight keeps the 2000-level nesting case from decoding thousands of parts,
            // while every part still has its file name read.
            if (++parts <= 8) { // each call parses the message again
                (void)message.decodedPartContent(part.section);
            }
        });
    }
    // Attachment contents are decoded with no cap.
    for (const MailAttachment& attachment : message.attachments()) {
        (void)message.decodedPartContent(attachment.section);
    }
    (void)message.hasAttachments();
    (void)MimeMessage::parse(message.render())->subject();
}

// Builds depth nested multipart/mixed levels, each declaring its own boundary b<i> and opening it
// at once. The text/plain leaf comes last, and then the closing markers run from the innermost
// boundary out. For depth 2 the output is the headers for b0 and b1, the leaf, then --b1-- and
// --b0--.
QByteArray nested(int depth) {
    QByteArray out;
    for (int i = 0; i < depth; ++i) {
        out += "Content-Type: multipart/mixed; boundary=b" + QByteArray::number(i) + "\r\n\r\n--b" +
               QByteArray::number(i) + "\r\n";
    }
    out += "Content-Type: text/plain\r\n\r\ndeep\r\n";
    // Closing in reverse order keeps every level properly nested.
    for (int i = depth - 1; i >= 0; --i) {
        out += "--b" + QByteArray::number(i) + "--\r\n";
    }
    return out;
}

// Each level's body is the next level's header block, so a depth of 500 gives 501 stacked header
// blocks that end in the bottom message with a one-line text body.
QByteArray nestedMessages(int depth) {
    QByteArray out;
    for (int i = 0; i < depth; ++i) {
        out +=
            "Subject: level " + QByteArray::number(i) + "\r\nContent-Type: message/rfc822\r\n\r\n";
    }
    return out + "Subject: bottom\r\n\r\ntext\r\n";
}

// Every case must parse to a record and survive every accessor. Its render must also give back
// exactly the input bytes, so the parser may not normalise or drop anything, even NUL bytes, bare
// CR line ends or a header line of one megabyte.
TEST(BrokenInput, NeverCrashes) {
    // A well-formed multipart message that two cases cut short: once at half its length and once
    // three bytes into its base64 body.
    const QByteArray full =
        "From: a@b.c\r\nSubject: =?UTF-8?Q?x?=\r\nContent-Type: multipart/"
        "mixed; boundary=q\r\n\r\n--q\r\nContent-Type: text/plain; charset="
        "utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\naGVsbG8=\r\n--q--\r\n";
    const struct {
        const char* label;
        QByteArray bytes;
    } cases[] = {
        {"empty", ""},
        {"only newline", "\r\n"},
        {"no headers", "just a body line\r\nand another\r\n"},
        {"no body separator", "Subject: x\r\nFrom: a@b.c"},
        {"truncated mid-header", "Subject: =?UTF-8?B?w5xi"},
        {"truncated multipart", full.left(full.size() / 2)},
        {"truncated base64", full.left(full.indexOf("aGVsbG8=") + 3)},
        {"NUL bytes", QByteArray("Subject: a\0b\r\nFrom: \0@\0\r\n\r\nbo\0dy", 33)},
        {"1 MB header line", "Subject: " + QByteArray(1 << 20, 'x') + "\r\n\r\nbody"},
        {"1 MB of folded lines", "Subject: x" + QByteArray("\r\n y").repeated(300000) + "\r\n\r\n"},
        {"deep multipart nesting", nested(2000)},
        {"deep message nesting", nestedMessages(500)},
        {"boundary never closed", "Content-Type: multipart/mixed; boundary=z\r\n\r\n--z\r\n"
                                  "Content-Type: text/html\r\n\r\n<p>open"},
        {"multipart without boundary", "Content-Type: multipart/mixed\r\n\r\n--x\r\nhello"},
        {"garbage content-type", "Content-Type: ;;;==/\"\r\n\r\nx"},
        {"bad transfer encoding", "Content-Transfer-Encoding: x-rot13\r\n\r\nuryyb"},
        {"mbox separator",
         "From someone@example.com Tue Dec 15 03:30:33 2026\r\nSubject: s\r\n\r\nb"},
        {"LF only", "Subject: lf\n\nbody\n"},
        {"CR only", "Subject: cr\r\rbody\r"},
        {"binary noise", QByteArray::fromHex("00ff10c3280a0d0a3a3a3a0d0a0d0aff")},
        {"many headers", QByteArray("X-A: 1\r\n").repeated(100000) + "\r\n"},
        {"huge date and addresses", "Date: " + QByteArray(100000, '9') + "\r\nTo: " +
                                        QByteArray("a@b,").repeated(50000) + "\r\n\r\n"},
        {"2231 garbage", "Content-Type: application/x; name*0*=''%zz; name*99999999=x; "
                         "name*=utf-8''%\r\nContent-Disposition: attachment; filename*=\r\n\r\nx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // parse returns a pointer, and the assert stops the case before a null record could be
        // dereferenced.
        const auto message = MimeMessage::parse(c.bytes);
        ASSERT_TRUE(message);
        touchEverything(*message);
        // The byte-for-byte render also proves that the accessors above left the record unchanged.
        EXPECT_EQ(message->render(), c.bytes);
    }
}

// Beyond not crashing, some faulty inputs must still give their expected fields.
TEST(BrokenInput, ReadableDespiteFaults) {
    // With no blank line after the headers, the header block is still read and the subject is
    // found.
    const auto noSeparator = MimeMessage::parse("Subject: x\r\nbody without blank line\r\n");
    EXPECT_EQ(noSeparator->subject(), QStringLiteral("x"));

    const auto lfOnly = MimeMessage::parse("Subject: lf\n\nbody\n");
    EXPECT_EQ(lfOnly->subject(), QStringLiteral("lf"));
    // The body keeps its bare LF line end when decoded.
    EXPECT_EQ(lfOnly->decodeTextPlainPart(), QStringLiteral("body\n"));
    // The added header takes the message's own LF line ends and goes after the last existing
    // header, before the blank line, and the body bytes stay as they were.
    lfOnly->setHeader("X-Wrenlow-Partial-Body", "1");
    EXPECT_EQ(lfOnly->render(), QByteArray("Subject: lf\nX-Wrenlow-Partial-Body: 1\n\nbody\n"));

    // Even 2000 levels of nesting give a body structure instead of none.
    const auto deep = MimeMessage::parse(nested(2000));
    EXPECT_TRUE(deep->bodyStructure());
}

} // namespace
} // namespace wrenlow::mail
