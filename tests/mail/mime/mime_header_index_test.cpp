// The header index of a record at the sizes where its compact form no longer fits: a header
// block beyond 64 KiB, a single value beyond 64 KiB (one line or folded), many headers, and
// header changes on such records. Every header must still be found with its exact value.

#include "mail/mime/mime_message.h"

#include <gtest/gtest.h>

namespace wrenlow::mail {
namespace {

TEST(MimeHeaderIndex, LargeHeaderBlocksKeepEveryHeaderExact) {
    const QByteArray big(70000, 'x');
    QByteArray folded;
    for (int i = 0; i < 1200; ++i) {
        folded += "<id" + QByteArray::number(i) + "@example.test>\r\n ";
    }
    folded += "<last@example.test>";
    QByteArray many;
    for (int i = 0; i < 3000; ++i) {
        many += "X-N" + QByteArray::number(i) + ": v" + QByteArray::number(i) + "\r\n";
    }

    const struct {
        const char* name;
        QByteArray block; // header lines, CRLF after each
        QByteArray lastName;
        QByteArray lastValue;
    } cases[] = {
        {"small block", "From: a@example.test\r\nSubject: Hi\r\n", "Subject", "Hi"},
        {"value beyond 64 KiB on one line",
         "From: a@example.test\r\nX-Big: " + big + "\r\nSubject: After\r\n", "Subject", "After"},
        {"folded value beyond 64 KiB",
         "From: a@example.test\r\nReferences: " + folded + "\r\nSubject: After\r\n", "Subject",
         "After"},
        {"block beyond 64 KiB from many headers",
         "From: a@example.test\r\n" + many + "Subject: Last\r\n", "Subject", "Last"},
        {"name beyond 64 KiB", "From: a@example.test\r\nX-" + big + ": named\r\nSubject: S\r\n",
         "Subject", "S"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray raw = c.block + "\r\nbody text\r\n";
        const MessagePtr message = MimeMessage::parse(raw);
        EXPECT_EQ(message->render(), raw);
        EXPECT_EQ(message->rawHeader("From"), QByteArray("a@example.test"));
        EXPECT_EQ(message->rawHeader(c.lastName), c.lastValue);
        // Every header line is indexed with its full name and value.
        const QList<MimeMessage::Header> headers = message->headers();
        QByteArray rebuilt;
        for (const MimeMessage::Header& header : headers) {
            rebuilt += header.name + ": " + header.value + "\r\n";
        }
        EXPECT_EQ(rebuilt, c.block);

        // Changes re-index the block: the same headers after an added and a replaced one.
        message->setHeader("Subject", "Changed");
        message->addHeader("X-Added", "1");
        EXPECT_EQ(message->rawHeader("Subject"), QByteArray("Changed"));
        EXPECT_EQ(message->rawHeader("X-Added"), QByteArray("1"));
        EXPECT_EQ(message->rawHeader("From"), QByteArray("a@example.test"));
        EXPECT_EQ(message->headers().size(), headers.size() + 1);
        const MessagePtr copy = message->clone();
        EXPECT_EQ(copy->render(), message->render());
        EXPECT_EQ(copy->headers(), message->headers());
    }
    // The folded value unfolds whole, all 1201 ids.
    const MessagePtr references = MimeMessage::parse("References: " + folded + "\r\n\r\n");
    EXPECT_EQ(references->references().count('<'), 1201);
    EXPECT_TRUE(references->references().endsWith("<last@example.test>"));
}

} // namespace
} // namespace wrenlow::mail
