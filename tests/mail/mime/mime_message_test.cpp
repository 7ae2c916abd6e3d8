// The message record: headers and their changes, structure and section ids, body texts with
// charset fallbacks, attachments, envelope-only records and separately fetched sections.

#include "mail/mime/mime_message.h"

#include <QFile>
#include <gtest/gtest.h>

namespace wrenlow::mail {
namespace {

// Reads a named file from the fixture folder under the source tree. A failed open is reported as a
// test failure, and the contents read are then empty.
QByteArray fixture(const char* name) {
    QFile file(QStringLiteral(WRENLOW_SOURCE_DIR "/tests/fixtures/mime/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Both fixtures must render back to their exact bytes after parsing.
TEST(MimeMessage, ParsedMessageRendersByteForByte) {
    for (const char* name : {"simple.eml", "nested.eml"}) {
        const QByteArray bytes = fixture(name);
        EXPECT_EQ(MimeMessage::parse(bytes)->render(), bytes) << name;
    }
}

// headers() returns the headers in order and keeps folded values as sent, line break and tab
// included. rawHeader unfolds by removing the line break but keeping the tab, and its name lookup
// ignores case.
TEST(MimeMessage, HeadersInOrderWithFoldingKept) {
    const auto message = MimeMessage::parse(fixture("simple.eml"));
    const auto headers = message->headers();
    ASSERT_EQ(headers.size(), 8);
    EXPECT_EQ(headers[0].name, QByteArray("Return-Path"));
    EXPECT_EQ(headers[1].value,
              QByteArray("from mx.example.com by mail.example.org\n\twith ESMTP id 123; Tue, 15 "
                         "Dec 2026 03:30:33 +0000"));
    EXPECT_EQ(message->rawHeader("received"),
              QByteArray("from mx.example.com by mail.example.org\twith ESMTP id 123; Tue, 15 Dec "
                         "2026 03:30:33 +0000"));
    EXPECT_EQ(message->header("x-mixed-case"), QStringLiteral("Value"));
    EXPECT_EQ(message->messageId(), QByteArray("<simple-1@example.com>"));
    // A parsed message counts as having full content, unlike the envelope-only record further
    // down.
    EXPECT_TRUE(message->hasFullContent());
}

// setHeader replaces a header matched without regard to case instead of adding a second one, and
// it puts a new header after the last existing one. Body bytes stay untouched, and removing the
// header restores the original render exactly.
TEST(MimeMessage, MarkerHeadersSetReplaceAndRemove) {
    const QByteArray bytes = fixture("nested.eml");
    const auto message = MimeMessage::parse(bytes);
    const QString subjectBefore = message->subject();
    message->setHeader(kEnvelopeOnlyHeader, "1");
    EXPECT_EQ(message->rawHeader("x-wrenlow-envelope-only"), QByteArray("1"));
    message->setHeader("X-WRENLOW-ENVELOPE-ONLY", "1");
    // The second call, in upper case, replaced the first, so only one such header exists.
    EXPECT_EQ(message->rawHeaders(kEnvelopeOnlyHeader).size(), 1);
    // The rest of the message is untouched: same subject, same texts, body bytes intact.
    EXPECT_EQ(message->subject(), subjectBefore);
    EXPECT_EQ(message->decodeTextHtmlPart().value_or(QString()).contains(QStringLiteral("Köln")),
              true);
    // Everything after the first blank line, which is the body, is compared byte for byte.
    EXPECT_TRUE(message->render().endsWith(bytes.mid(bytes.indexOf("\r\n\r\n") + 4)));
    // The header keeps the spelling from the last setHeader call and sits right before the blank
    // line.
    EXPECT_TRUE(message->render().contains("\r\nX-WRENLOW-ENVELOPE-ONLY: 1\r\n\r\n"));

    message->removeHeader("x-wrenlow-envelope-only");
    EXPECT_FALSE(message->hasHeader(kEnvelopeOnlyHeader));
    EXPECT_EQ(message->render(), bytes);

    // A value can't smuggle in another header.
    message->setHeader("X-Note", "a\r\nBcc: evil@example.com");
    EXPECT_FALSE(message->hasHeader("Bcc"));
    // The CRLF inside the value becomes a space, so the text stays inside X-Note and no Bcc header
    // appears.
    EXPECT_EQ(message->rawHeader("X-Note"), QByteArray("a Bcc: evil@example.com"));
}

// The decoded fields of the nested fixture. A quoted display name that contains a comma stays one
// address, and a missing Bcc gives an empty list.
TEST(MimeMessage, DecodedHeaderFields) {
    const auto message = MimeMessage::parse(fixture("nested.eml"));
    EXPECT_EQ(message->subject(), QStringLiteral("Quartalsbericht für Q3"));
    ASSERT_EQ(message->from().size(), 1);
    EXPECT_EQ(message->from()[0],
              (MailAddress{QStringLiteral("Jörg Müller"), QStringLiteral("joerg@example.de")}));
    EXPECT_EQ(message->to().size(), 3);
    EXPECT_EQ(message->to()[0].name, QStringLiteral("Doe, Jane"));
    EXPECT_EQ(message->cc().value(0).email, QStringLiteral("carol@example.net"));
    EXPECT_TRUE(message->bcc().isEmpty());
    EXPECT_EQ(message->date()->toUTC(), QDateTime(QDate(2026, 12, 15), QTime(2, 30, 33), Qt::UTC));
    EXPECT_EQ(message->references(), QByteArray("<a@example.de> <b@example.de>"));
    EXPECT_EQ(message->inReplyTo(), QByteArray("<b@example.de>"));
}

// A multipart root gets section TEXT, and its children are numbered from 1 with dots for nesting.
// The attached message/rfc822 part exposes its own root as 3.TEXT, with children 3.1 and 3.2.
// forEach visits each parent before its children, in order.
TEST(MimeMessage, SectionIdsOfNestedMultiparts) {
    const auto message = MimeMessage::parse(fixture("nested.eml"));
    const auto root = message->bodyStructure();
    ASSERT_TRUE(root);
    QList<QByteArray> seen;
    root->forEach([&](const BodyPart& part) { seen.append(part.section + ' ' + part.mimeType()); });
    EXPECT_EQ(seen, (QList<QByteArray>{
                        "TEXT multipart/mixed",
                        "1 multipart/alternative",
                        "1.1 text/plain",
                        "1.2 multipart/related",
                        "1.2.1 text/html",
                        "1.2.2 image/png",
                        "2 application/pdf",
                        "3 message/rfc822",
                        "3.TEXT multipart/alternative",
                        "3.1 text/plain",
                        "3.2 text/html",
                    }));
    // find() looks up a part by its section id.
    const BodyPart* pdf = root->find("2");
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->encoding, QByteArray("base64"));
    EXPECT_EQ(pdf->disposition, QByteArray("attachment"));
    EXPECT_EQ(pdf->fileName(), QStringLiteral("résumé.pdf"));
    EXPECT_GT(pdf->size, 0);
    EXPECT_EQ(root->find("1.1")->charset(), QByteArray("iso-8859-1"));
    EXPECT_EQ(root->find("1.2.2")->contentId, QByteArray("<logo@example.de>"));
    // The attached message part carries a parsed envelope of its own.
    const BodyPart* inner = root->find("3");
    ASSERT_TRUE(inner && inner->envelope);
    EXPECT_EQ(inner->envelope->messageId, QByteArray("<inner-1@example.com>"));
    EXPECT_EQ(inner->envelope->from.value(0).email, QByteArray("inner@example.com"));

    // A single-part message's body is section 1.
    const auto simple = MimeMessage::parse(fixture("simple.eml"));
    // There is no multipart root here, so the single body part is numbered 1 instead of TEXT.
    EXPECT_EQ(simple->bodyStructure()->section, QByteArray("1"));
    EXPECT_EQ(simple->bodyStructure()->mimeType(), QByteArray("text/plain"));
}

// The plain text comes from the alternative's text/plain part and the HTML from inside its related
// part. Neither is taken from the attached message's own texts.
TEST(MimeMessage, BodyTextsHonourAlternativeAndRelated) {
    const auto message = MimeMessage::parse(fixture("nested.eml"));
    // iso-8859-1 is read as windows-1252: 0x80 is the euro sign.
    EXPECT_EQ(message->decodeTextPlainPart(), QStringLiteral("Grüße aus Köln € 5\n"));
    const auto html = message->decodeTextHtmlPart();
    ASSERT_TRUE(html);
    EXPECT_TRUE(html->startsWith(QStringLiteral("<html><body><p>Grüße aus Köln € 5</p>")));
    // The attached message's texts are not the body.
    EXPECT_FALSE(html->contains(QStringLiteral("inner")));
}

struct CharsetCase {
    const char* label;
    QByteArray contentType;
    QByteArray encoding;
    QByteArray body;
    QString expected;
};

// Each case builds a single-part text message from its Content-Type, transfer encoding and body. A
// fitting charset label is used as declared. With a us-ascii or unknown label, or no label, the
// bytes are still read. Invalid sequences become U+FFFD, and broken base64 must still give some
// text.
TEST(MimeMessage, TextCharsetsWithFallbacks) {
    const CharsetCase cases[] = {
        {"latin1 qp", "text/plain; charset=iso-8859-1", "quoted-printable", "Caf=E9",
         QStringLiteral("Café")},
        {"windows-1252 8bit", "text/plain; charset=windows-1252", "8bit", "\x93hi\x94",
         QStringLiteral("“hi”")},
        {"utf-8 base64 quoted label", "text/plain; charset=\"UTF-8\"", "base64",
         "R3LDvMOfZQ==", QStringLiteral("Grüße")},
        {"koi8-r", "text/plain; charset=koi8-r", "8bit", "\xf0\xd2\xc9\xd7\xc5\xd4",
         QStringLiteral("Привет")},
        {"shift_jis", "text/plain; charset=shift_jis", "8bit", "\x93\xfa\x96{\x8c\xea",
         QStringLiteral("日本語")},
        {"iso-2022-jp", "text/plain; charset=iso-2022-jp", "7bit", "\x1b$BF|K\\8l\x1b(B",
         QStringLiteral("日本語")},
        {"no charset, utf-8 bytes", "text/plain", "8bit",
         "Gr\xc3\xbc\xc3\x9f"
         "e",
         QStringLiteral("Grüße")},
        {"us-ascii label, latin-1 bytes", "text/plain; charset=us-ascii", "8bit", "Caf\xe9",
         QStringLiteral("Café")},
        {"unknown charset, utf-8 bytes", "text/plain; charset=x-made-up", "8bit", "caf\xc3\xa9",
         QStringLiteral("café")},
        {"invalid utf-8 gives replacement", "text/plain; charset=utf-8", "8bit",
         "a\xff"
         "b",
         QStringLiteral("a\uFFFDb")},
        {"truncated shift_jis", "text/plain; charset=shift_jis", "8bit", "\x93\xfa\x96",
         QStringLiteral("日\uFFFD")},
        {"broken base64", "text/plain; charset=utf-8", "base64", "R3L!!!DvM", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto message = MimeMessage::parse("Content-Type: " + c.contentType +
                                                "\r\nContent-Transfer-Encoding: " + c.encoding +
                                                "\r\n\r\n" + c.body);
        const auto text = message->decodeTextPlainPart();
        ASSERT_TRUE(text);
        // A null expected value means only that some text came back. Results are trimmed before
        // comparison.
        if (!c.expected.isNull()) {
            EXPECT_EQ(text->trimmed(), c.expected);
        }
    }
}

// A message with only HTML has no plain text.
TEST(MimeMessage, HtmlOnlyAndAttachedTextParts) {
    const auto htmlOnly =
        MimeMessage::parse("Content-Type: text/html; charset=utf-8\r\n\r\n<p>hi</p>");
    EXPECT_FALSE(htmlOnly->decodeTextPlainPart());
    EXPECT_EQ(htmlOnly->decodeTextHtmlPart(), QStringLiteral("<p>hi</p>"));

    // A text/plain attachment is not the body text.
    const auto attachedText = MimeMessage::parse(
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: text/html\r\n\r\n<b>body</b>\r\n"
        "--b\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=notes.txt"
        "\r\n\r\nnotes\r\n--b--\r\n");
    // The text/plain part is marked as an attachment, so it is listed as an attachment and not
    // used as the body text.
    EXPECT_FALSE(attachedText->decodeTextPlainPart());
    ASSERT_EQ(attachedText->attachments().size(), 1);
    EXPECT_EQ(attachedText->attachments()[0].fileName, QStringLiteral("notes.txt"));
    EXPECT_TRUE(attachedText->hasAttachments());

    // An empty body gives an empty plain text instead of none, and no HTML.
    const auto noBody = MimeMessage::parse("Subject: x\r\n\r\n");
    EXPECT_EQ(noBody->decodeTextPlainPart(), QStringLiteral(""));
    EXPECT_FALSE(noBody->decodeTextHtmlPart());
    EXPECT_FALSE(noBody->hasAttachments());
}

// The attachments are the inline image, the PDF and the attached message, in walk order. Here the
// Content-ID is stripped of the angle brackets that BodyPart::contentId keeps.
TEST(MimeMessage, AttachmentsWithDecodedContent) {
    const auto message = MimeMessage::parse(fixture("nested.eml"));
    const auto attachments = message->attachments();
    ASSERT_EQ(attachments.size(), 3);
    EXPECT_EQ(attachments[0].section, QByteArray("1.2.2"));
    EXPECT_EQ(attachments[0].fileName, QStringLiteral("logo.png"));
    EXPECT_EQ(attachments[0].contentId, QByteArray("logo@example.de"));
    EXPECT_TRUE(attachments[0].isInline);
    EXPECT_EQ(attachments[1].section, QByteArray("2"));
    EXPECT_EQ(attachments[1].fileName, QStringLiteral("résumé.pdf"));
    EXPECT_EQ(attachments[1].mimeType, QByteArray("application/pdf"));
    EXPECT_FALSE(attachments[1].isInline);
    EXPECT_EQ(attachments[2].mimeType, QByteArray("message/rfc822"));
    EXPECT_TRUE(message->hasAttachments());

    // The fixture's image decodes to the bytes 0 through 63.
    QByteArray png;
    for (int i = 0; i < 64; ++i) {
        png.append(char(i));
    }
    EXPECT_EQ(message->decodedPartContent("1.2.2"), png);
    EXPECT_EQ(message->decodedPartContent("2"), QByteArray("%PDF-1.4 fake pdf bytes\n"));
    // The attached message/rfc822 part decodes to raw message bytes that parse as a message of
    // their own.
    const auto inner = message->decodedPartContent("3");
    ASSERT_TRUE(inner);
    const auto innerMessage = MimeMessage::parse(*inner);
    EXPECT_EQ(innerMessage->subject(), QStringLiteral("Inner café"));
    EXPECT_EQ(innerMessage->decodeTextPlainPart().value_or(QString()).trimmed(),
              QStringLiteral("inner plain"));
    // An unknown section gives no value instead of an empty array.
    EXPECT_FALSE(message->decodedPartContent("9.9"));
}

// Builds an envelope with an encoded subject and sender name. It also has a recipient whose name
// and email are both empty, which the test expects to be dropped, and a Message-ID padded with
// spaces, which it expects trimmed.
MailEnvelope sampleEnvelope() {
    MailEnvelope envelope;
    envelope.date = "Tue, 15 Dec 2026 03:30:33 +0000";
    envelope.subject = "=?UTF-8?Q?Gr=C3=BC=C3=9Fe?=";
    envelope.from = {{"=?UTF-8?Q?J=C3=B6rg?=", "jorg@example.de"}};
    envelope.to = {{"", "you@example.org"}, {"", ""}};
    envelope.messageId = " <env-1@example.de> ";
    envelope.inReplyTo = "<parent@example.de>";
    return envelope;
}

// A record built from an envelope has no body, no structure and no Message-ID header, yet its
// accessors decode the envelope fields. Once rendered, the envelope becomes headers that parse
// back to the same values.
TEST(MimeMessage, EnvelopeOnlyRecord) {
    const auto message = MimeMessage::fromEnvelope(sampleEnvelope());
    EXPECT_FALSE(message->hasFullContent());
    EXPECT_FALSE(message->hasFetchedSections());
    EXPECT_EQ(message->subject(), QStringLiteral("Grüße"));
    EXPECT_EQ(message->from().value(0).name, QStringLiteral("Jörg"));
    EXPECT_EQ(message->to().size(), 1);
    EXPECT_EQ(message->date()->toUTC(), QDateTime(QDate(2026, 12, 15), QTime(3, 30, 33), Qt::UTC));
    EXPECT_EQ(message->messageId(), QByteArray("<env-1@example.de>"));
    // messageId() is taken from the envelope even though rawHeader finds no such header.
    EXPECT_FALSE(message->rawHeader("Message-ID"));
    EXPECT_EQ(message->inReplyTo(), QByteArray("<parent@example.de>"));
    EXPECT_FALSE(message->decodeTextPlainPart());
    EXPECT_FALSE(message->bodyStructure());
    EXPECT_TRUE(message->attachments().isEmpty());

    message->setHeader(kEnvelopeOnlyHeader, "1");
    EXPECT_EQ(message->rawHeader(kEnvelopeOnlyHeader), QByteArray("1"));
    EXPECT_EQ(message->subject(), QStringLiteral("Grüße"));
    // Its rendering carries the envelope as headers and reads back the same.
    const auto reparsed = MimeMessage::parse(message->render());
    EXPECT_EQ(reparsed->subject(), QStringLiteral("Grüße"));
    EXPECT_EQ(reparsed->from(), message->from());
    EXPECT_EQ(reparsed->messageId(), QByteArray("<env-1@example.de>"));
    EXPECT_EQ(reparsed->rawHeader(kEnvelopeOnlyHeader), QByteArray("1"));
}

// Gives an envelope-only record a body structure by hand, then supplies two sections as raw
// fetched bytes in their transfer encodings. The record decodes them with each part's charset, and
// it still lacks full content.
TEST(MimeMessage, FetchedSectionsMakeAPartialBody) {
    const auto message = MimeMessage::fromEnvelope(sampleEnvelope());
    BodyPart root;
    root.section = "TEXT";
    root.type = "multipart";
    root.subtype = "mixed";
    BodyPart alternative;
    alternative.section = "1";
    alternative.type = "multipart";
    alternative.subtype = "alternative";
    // Only section, charset, encoding and size are set here, so the part's type comes from
    // BodyPart's defaults, which the plain-text lookup below relies on.
    BodyPart plain;
    plain.section = "1.1";
    plain.params = {{"charset", "iso-8859-1"}};
    plain.encoding = "quoted-printable";
    plain.size = 10;
    BodyPart html;
    html.section = "1.2";
    html.subtype = "html";
    html.params = {{"charset", "utf-8"}};
    html.encoding = "base64";
    BodyPart pdf;
    pdf.section = "2";
    pdf.type = "application";
    pdf.subtype = "pdf";
    pdf.disposition = "attachment";
    pdf.dispositionParams = {{"filename", "big.pdf"}};
    pdf.size = 40000000;
    alternative.children = {plain, html};
    root.children = {alternative, pdf};
    message->setBodyStructure(root);

    // Attachments are known from the structure alone.
    ASSERT_EQ(message->attachments().size(), 1);
    EXPECT_EQ(message->attachments()[0].fileName, QStringLiteral("big.pdf"));
    EXPECT_EQ(message->attachments()[0].size, 40000000);
    // Before any section is fetched, there is no plain text to decode.
    EXPECT_FALSE(message->decodeTextPlainPart());

    // Caf=E9 =80 is quoted-printable. With iso-8859-1 read as windows-1252, byte 0x80 becomes the
    // euro sign. decodedPartContent returns the bytes before the charset is applied.
    message->setFetchedSection("1.1", "Caf=E9 =80");
    message->setFetchedSection("1.2", "PHA+R3LDvMOfZTwvcD4=");
    EXPECT_TRUE(message->hasFetchedSections());
    EXPECT_FALSE(message->hasFullContent());
    EXPECT_EQ(message->decodeTextPlainPart(), QStringLiteral("Café €"));
    EXPECT_EQ(message->decodeTextHtmlPart(), QStringLiteral("<p>Grüße</p>"));
    EXPECT_EQ(message->decodedPartContent("1.1"), QByteArray("Caf\xe9 \x80"));
    EXPECT_EQ(message->bodyStructure()->find("2")->size, 40000000);
}

// The expected list shows \seen rewritten as \Seen and placed first, with \Flagged next, then
// \Answered, then the keyword.
TEST(MimeMessage, FlagsAndServerAttributes) {
    const auto message = MimeMessage::parse(fixture("simple.eml"));
    message->setFlags(
        {QStringLiteral("\\Answered"), QStringLiteral("\\seen"), QStringLiteral("$Label1")});
    EXPECT_TRUE(message->isSeen());
    EXPECT_FALSE(message->isFlagged());
    message->setFlagged(true);
    EXPECT_EQ(message->flags(),
              (QStringList{QStringLiteral("\\Seen"), QStringLiteral("\\Flagged"),
                           QStringLiteral("\\Answered"), QStringLiteral("$Label1")}));
    // Clearing \SEEN in upper case removes \Seen, so flag names match regardless of case.
    message->setFlag(QStringLiteral("\\SEEN"), false);
    // Removing $label1 in lower case clears $Label1, so keywords also match regardless of case.
    message->setFlag(QStringLiteral("$label1"), false);
    EXPECT_EQ(message->flags(),
              (QStringList{QStringLiteral("\\Flagged"), QStringLiteral("\\Answered")}));
    EXPECT_TRUE(message->hasFlag(QStringLiteral("\\answered")));

    message->setUid(42);
    message->setSequenceId(7);
    // A size of -1 is kept as given, and clone copies it.
    message->setSize(-1);
    message->setModSeq(99);
    message->setInternalDate(QDateTime::fromSecsSinceEpoch(1000, Qt::UTC));
    message->setOwnerId(QStringLiteral("account-1"));
    // clone() carries over the server attributes, the flags and the content, so the copy renders
    // and decodes the same as the original.
    const auto copy = message->clone();
    EXPECT_EQ(copy->uid(), 42u);
    EXPECT_EQ(copy->sequenceId(), 7u);
    EXPECT_EQ(copy->size(), -1);
    EXPECT_EQ(copy->modSeq(), 99u);
    EXPECT_EQ(copy->internalDate()->toSecsSinceEpoch(), 1000);
    EXPECT_EQ(copy->ownerId(), QStringLiteral("account-1"));
    EXPECT_EQ(copy->flags(), message->flags());
    EXPECT_EQ(copy->render(), message->render());
    EXPECT_EQ(copy->subject(), QStringLiteral("Plain hello"));
}

} // namespace
} // namespace wrenlow::mail
