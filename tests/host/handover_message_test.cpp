/*
 * Tests the hand-over message format: encodeRequest turns an argument list into bytes, and
 * decodeRequest reports Complete, Incomplete or Malformed, filling the output list only on
 * Complete. The frame helper builds a message by hand: the "WRNL" prefix, a four-byte big-endian
 * payload length, then the codec's payload. Tests use it to put values in the payload that
 * encodeRequest would never write.
 */
#include "host/handover_message.h"
#include "platform/engine/standard_message_codec.h"

#include <QVariantMap>
#include <QtEndian>
#include <gtest/gtest.h>

namespace wrenlow::host::handover {
namespace {

QByteArray frame(const QVariant& value) {
    const QByteArray payload = platform::StandardMessageCodec::encode(value);
    char size[4];
    qToBigEndian(quint32(payload.size()), size);
    return QByteArrayLiteral("WRNL") + QByteArray(size, 4) + payload;
}

TEST(HandoverMessage, RoundTripsArgumentsAlsoFedByteByByte) {
    const QStringList cases[] = {
        {},
        {QStringLiteral("mailto:a@x.example?subject=caf%C3%A9")},
        {QStringLiteral("mailto:ä@x.example"), QStringLiteral(""), QString(300, u'x')},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(u' ').left(40).toStdString());
        const QByteArray bytes = encodeRequest(arguments);
        QStringList decoded;
        ASSERT_EQ(decodeRequest(bytes, &decoded), Status::Complete);
        EXPECT_EQ(decoded, arguments);
        // Every strict prefix, the empty one included, must read as Incomplete, so a reader fed a
        // few bytes at a time waits instead of refusing a message that is still arriving.
        for (qsizetype n = 0; n < bytes.size(); ++n) {
            ASSERT_EQ(decodeRequest(bytes.left(n), &decoded), Status::Incomplete) << n;
        }
    }
}

TEST(HandoverMessage, RefusesWhatIsNotAHandOver) {
    const QByteArray good = encodeRequest({QStringLiteral("mailto:a@x.example")});
    // A header that claims one byte more than kMaxPayload and carries no payload must be refused
    // from the length alone, not left waiting for the bytes.
    QByteArray oversized = QByteArrayLiteral("WRNL");
    char size[4];
    qToBigEndian(quint32(kMaxPayload + 1), size);
    oversized.append(size, 4);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"another prefix", QByteArrayLiteral("GET / HTTP/1.1\r\n")},
        {"wrong first byte", QByteArrayLiteral("X")},
        {"oversized", oversized},
        {"trailing bytes", good + "x"},
        {"not a map", frame(QStringList{QStringLiteral("mailto:a@x.example")})},
        {"no arguments", frame(QVariantMap{{QStringLiteral("args"), QStringList{}}})},
        {"arguments not a list", frame(QVariantMap{{QStringLiteral("arguments"), 1}})},
        {"an argument not a text",
         frame(QVariantMap{{QStringLiteral("arguments"), QVariantList{QStringLiteral("a"), 7}}})},
        {"payload that does not decode", QByteArray("WRNL\0\0\0\x02\x07\x09", 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The list starts filled so the check below proves that a refused message leaves the
        // caller's output as it was.
        QStringList decoded{QStringLiteral("untouched")};
        EXPECT_EQ(decodeRequest(c.bytes, &decoded), Status::Malformed);
        EXPECT_EQ(decoded, QStringList{QStringLiteral("untouched")});
    }
}

} // namespace
} // namespace wrenlow::host::handover
