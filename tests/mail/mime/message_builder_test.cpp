// Outgoing mail: build → render → parse gives the same fields, in UTF-8, with CRLF lines.

#include "mail/mime/message_builder.h"

#include <gtest/gtest.h>

namespace wrenlow::mail {
namespace {

// Wraps UTF-8 literals into a MailAddress; an empty name becomes an empty string.
MailAddress address(const char* name, const char* email) {
    return MailAddress{QString::fromUtf8(name), QString::fromUtf8(email)};
}

// Returns false at the first LF that has no CR before it, including an LF at offset 0. Bare CR
// bytes are not checked.
bool onlyCrlfLineEnds(const QByteArray& bytes) {
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes.at(i) == '\n' && (i == 0 || bytes.at(i - 1) != '\r')) {
            return false;
        }
    }
    return true;
}

// Sets every field with non-ASCII names and subject, renders once and parses the bytes back. The
// render must be pure 7-bit with CRLF line ends and must not contain the Bcc recipient, yet the
// parsed record must match every other field that was set.
TEST(MessageBuilder, RoundTripOfEveryField) {
    MessageBuilder builder;
    const QDateTime date(QDate(2026, 12, 15), QTime(4, 5, 6), Qt::OffsetFromUTC, 3600);
    builder.setFrom(address("Jörg Müller", "joerg@example.de"))
        .setTo({address("Zoë", "zoe@example.com"), address("", "plain@example.com")})
        .setCc({address("Ελένη", "eleni@example.gr")})
        .setBcc({address("", "hidden@example.net")})
        .setReplyTo({address("Team", "team@example.de")})
        .setSubject(QStringLiteral("Grüße – 日本語 ✓"))
        .setDate(date)
        .setInReplyTo("<parent@example.com>")
        .setReferences("<root@example.com> <parent@example.com>")
        .addHeader("X-Wrenlow-Partial-Body", "1")
        .setText(QStringLiteral("Hallo Zoë,\nwie geht's?\n"));
    const QByteArray bytes = builder.render();
    EXPECT_TRUE(onlyCrlfLineEnds(bytes));
    EXPECT_FALSE(bytes.contains("hidden@example.net"));
    EXPECT_FALSE(bytes.contains("Bcc:"));
    // Every byte is checked, so raw UTF-8 anywhere in the headers or body would fail here;
    // non-ASCII text therefore has to be encoded.
    for (char c : bytes) {
        ASSERT_LT(uchar(c), 0x80) << "rendered bytes must be 7-bit";
    }

    const auto message = MimeMessage::parse(bytes);
    EXPECT_EQ(message->subject(), QStringLiteral("Grüße – 日本語 ✓"));
    EXPECT_EQ(message->from(), (QList<MailAddress>{address("Jörg Müller", "joerg@example.de")}));
    EXPECT_EQ(message->to().value(0), address("Zoë", "zoe@example.com"));
    EXPECT_EQ(message->to().value(1).email, QStringLiteral("plain@example.com"));
    EXPECT_EQ(message->cc(), (QList<MailAddress>{address("Ελένη", "eleni@example.gr")}));
    EXPECT_EQ(message->replyTo().value(0).email, QStringLiteral("team@example.de"));
    EXPECT_TRUE(message->bcc().isEmpty());
    // The date is compared as an instant, so only the moment is checked and not the one-hour
    // offset.
    EXPECT_EQ(message->date()->toMSecsSinceEpoch(), date.toMSecsSinceEpoch());
    EXPECT_EQ(message->inReplyTo(), QByteArray("<parent@example.com>"));
    EXPECT_EQ(message->references(), QByteArray("<root@example.com> <parent@example.com>"));
    EXPECT_EQ(message->rawHeader("x-wrenlow-partial-body"), QByteArray("1"));
    // The generated Message-ID appears in the render unchanged and ends in the sender's domain.
    EXPECT_EQ(message->messageId(), builder.messageId());
    EXPECT_TRUE(message->messageId().endsWith("@example.de>"));
    EXPECT_EQ(message->decodeTextPlainPart(), QStringLiteral("Hallo Zoë,\nwie geht's?\n"));
    EXPECT_EQ(message->bodyStructure()->charset(), QByteArray("utf-8"));

    // recipients() lists the To, Cc and Bcc addresses in that order, including the Bcc address
    // that render() left out.
    EXPECT_EQ(builder.recipients(), (QList<QByteArray>{"zoe@example.com", "plain@example.com",
                                                       "eleni@example.gr", "hidden@example.net"}));
    // Asked for, Bcc is written; the record keeps it and drops it for transport.
    EXPECT_TRUE(builder.render(true).contains("hidden@example.net"));
    // build() keeps Bcc on the record, and renderWithoutBcc drops it while still parsing to the
    // same subject.
    const auto record = builder.build();
    EXPECT_EQ(record->bcc().value(0).email, QStringLiteral("hidden@example.net"));
    EXPECT_FALSE(record->renderWithoutBcc().contains("hidden@example.net"));
    EXPECT_EQ(MimeMessage::parse(record->renderWithoutBcc())->subject(), message->subject());
}

// Text plus HTML, with an inline image and two attachments, must nest as mixed, then alternative,
// then related, with section ids in walk order. Each part's content must decode back to the exact
// bytes it was given.
TEST(MessageBuilder, AlternativeWithRelatedImagesAndAttachments) {
    // Filling with i*7 cut to a byte gives every byte value, NUL and high bytes included, because
    // 7 is odd and so steps through all 256 values. The round trip therefore tests binary
    // transport.
    QByteArray pdf(3000, '\0');
    for (int i = 0; i < pdf.size(); ++i) {
        pdf[i] = char(i * 7);
    }
    const QByteArray png("\x89PNG\r\n\x1a\nfake", 12);
    MessageBuilder builder;
    builder.setFrom(address("", "me@example.org"))
        .setTo({address("", "you@example.org")})
        .setSubject(QStringLiteral("Report"))
        .setText(QStringLiteral("See the report – “attached”."))
        .setHtml(QStringLiteral("<p>See <img src=\"cid:logo@x\"> the report</p>"))
        .addInlinePart("<logo@x>", QStringLiteral("logo.png"), "image/png", png)
        .addAttachment(QStringLiteral("Prüfbericht 2026.pdf"), "application/pdf", pdf)
        .addAttachment(QStringLiteral("日本語のファイル名.txt"), "text/plain", "abc");
    const QByteArray bytes = builder.render();
    EXPECT_TRUE(onlyCrlfLineEnds(bytes));
    // The non-ASCII file name must be written as an RFC 2231 UTF-8 parameter, and either case of
    // the charset label is accepted.
    EXPECT_TRUE(bytes.contains("filename*=utf-8''Pr%C3%BCfbericht") ||
                bytes.contains("filename*=UTF-8''Pr%C3%BCfbericht"))
        << bytes.left(3000).toStdString();

    const auto message = MimeMessage::parse(bytes);
    QList<QByteArray> shape;
    message->bodyStructure()->forEach(
        [&](const BodyPart& part) { shape.append(part.section + ' ' + part.mimeType()); });
    EXPECT_EQ(shape,
              (QList<QByteArray>{"TEXT multipart/mixed", "1 multipart/alternative",
                                 "1.1 text/plain", "1.2 multipart/related", "1.2.1 text/html",
                                 "1.2.2 image/png", "2 application/pdf", "3 text/plain"}));
    EXPECT_EQ(message->decodeTextPlainPart(), QStringLiteral("See the report – “attached”."));
    EXPECT_EQ(message->decodeTextHtmlPart(),
              QStringLiteral("<p>See <img src=\"cid:logo@x\"> the report</p>"));
    const auto attachments = message->attachments();
    ASSERT_EQ(attachments.size(), 3);
    // The inline image is listed first, with its Content-ID given without angle brackets.
    EXPECT_TRUE(attachments[0].isInline);
    EXPECT_EQ(attachments[0].contentId, QByteArray("logo@x"));
    EXPECT_EQ(message->decodedPartContent(attachments[0].section), png);
    EXPECT_EQ(attachments[1].fileName, QStringLiteral("Prüfbericht 2026.pdf"));
    EXPECT_FALSE(attachments[1].isInline);
    EXPECT_EQ(message->decodedPartContent(attachments[1].section), pdf);
    EXPECT_EQ(attachments[2].fileName, QStringLiteral("日本語のファイル名.txt"));
    EXPECT_EQ(message->decodedPartContent(attachments[2].section), QByteArray("abc"));
}

// A 2000-character line must be split so that no rendered line goes over 999 bytes including its
// CR, yet decoding must restore it whole. CRLF in the input text comes back as LF, and a line
// holding only a dot survives.
TEST(MessageBuilder, LongLinesAndCrlfTextSurvive) {
    const QString longLine = QString(2000, QLatin1Char('x'));
    const QString text = QStringLiteral("first\r\nsecond\n") + longLine + QStringLiteral("\n.\n");
    MessageBuilder builder;
    builder.setFrom(address("", "me@example.org")).setText(text);
    const QByteArray bytes = builder.render();
    // Splitting on LF leaves the CR on each piece, so 999 here means 998 bytes of content.
    for (const QByteArray& line : bytes.split('\n')) {
        EXPECT_LE(line.size(), 999);
    }
    EXPECT_EQ(MimeMessage::parse(bytes)->decodeTextPlainPart(),
              QStringLiteral("first\nsecond\n") + longLine + QStringLiteral("\n.\n"));
}

// The source lists the user's own address in To and again in Cc in upper case, and carries one
// base64 attachment.
TEST(MessageBuilder, ReplyAndForward) {
    const auto source = MimeMessage::parse(
        "From: Ann <ann@example.com>\r\nTo: me@example.org, bob@example.com\r\n"
        "Cc: Me <ME@example.org>, carol@example.com\r\nSubject: Plans\r\n"
        "Message-ID: <m2@example.com>\r\nReferences: <m1@example.com>\r\n"
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
        "hi\r\n--b\r\nContent-Type: application/octet-stream\r\n"
        "Content-Disposition: attachment; filename=data.bin\r\nContent-Transfer-Encoding: base64"
        "\r\n\r\nAAECAw==\r\n--b--\r\n");
    const MailAddress me = address("Me", "me@example.org");
    // With reply-all set, To becomes the original sender. Cc keeps the two other recipients and
    // drops both copies of the user's address, so the address match ignores case.
    auto reply = MessageBuilder::replyTo(*source, me, true).build();
    EXPECT_EQ(reply->subject(), QStringLiteral("Re: Plans"));
    EXPECT_EQ(reply->to(), (QList<MailAddress>{address("Ann", "ann@example.com")}));
    EXPECT_EQ(reply->cc().size(), 2); // bob and carol, not me
    EXPECT_EQ(reply->inReplyTo(), QByteArray("<m2@example.com>"));
    // References is the parent's References with the parent's Message-ID appended.
    EXPECT_EQ(reply->references(), QByteArray("<m1@example.com> <m2@example.com>"));
    // Replying to a reply keeps a single Re: prefix and adds no second one.
    EXPECT_EQ(MessageBuilder::replyTo(*reply, me).build()->subject(), QStringLiteral("Re: Plans"));

    // Forwarding adds a Fwd: prefix and carries the attachment across with its name and its four
    // decoded bytes.
    auto forward = MessageBuilder::forward(*source, me).build();
    EXPECT_EQ(forward->subject(), QStringLiteral("Fwd: Plans"));
    ASSERT_EQ(forward->attachments().size(), 1);
    EXPECT_EQ(forward->attachments()[0].fileName, QStringLiteral("data.bin"));
    EXPECT_EQ(forward->decodedPartContent(forward->attachments()[0].section),
              QByteArray("\x00\x01\x02\x03", 4));
}

} // namespace
} // namespace wrenlow::mail
