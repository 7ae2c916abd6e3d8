/*
 * Pins down StandardMessageCodec and StandardMethodCodec through their public encode and decode
 * calls. Values are round-tripped and compared both as values and as re-encoded bytes, and
 * selected values are compared with exact expected bytes. Refused values and malformed or
 * truncated byte strings must raise CodecError. A fixed-seed loop feeds short random inputs to
 * decode and lets only CodecError through. The method codec tests cover calls, success, error and
 * notImplemented envelopes, and their malformed forms.
 */
#include "platform/engine/engine_errors.h"
#include "platform/engine/standard_message_codec.h"
#include "platform/engine/standard_method_codec.h"

#include <QPoint>
#include <QRandomGenerator>
#include <QVariantList>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <limits>

namespace wrenlow::platform {
namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// Wraps the string "leaf" in depth one-element lists, so nested(0) is the string itself and
// nested(2) is [["leaf"]]. The tests use it at kMaxDepth and at one level beyond.
QVariant nested(int depth) {
    QVariant value = QStringLiteral("leaf");
    for (int i = 0; i < depth; ++i) {
        value = QVariantList{value};
    }
    return value;
}

// `depth` lists of one element each around a null.
QByteArray deepLists(int depth) {
    // Built as raw bytes because encode refuses values nested past the limit; only this way does
    // decode's own depth check get exercised.
    QByteArray bytes;
    for (int i = 0; i < depth; ++i) {
        bytes.append(hex("0c01"));
    }
    return bytes + hex("00");
}

struct RoundTrip {
    const char* name;
    QVariant value;
};

// Covers each type at its edge values: both ends of the 32-bit range and the first value past it,
// empty and long text and byte arrays whose lengths need longer size prefixes, every possible byte
// value, nested containers, and the deepest nesting encode allows.
TEST(StandardMessageCodec, RoundTripsEveryTypeAndNesting) {
    const QByteArray allBytes = [] {
        QByteArray b;
        for (int i = 0; i < 256; ++i) {
            b.append(char(i));
        }
        return b;
    }();
    const RoundTrip cases[] = {
        {"null", QVariant()},
        {"true", true},
        {"false", false},
        {"zero", qint64(0)},
        {"int32 min", qint64(std::numeric_limits<qint32>::min())},
        {"int32 max", qint64(std::numeric_limits<qint32>::max())},
        {"int64 just above int32", qint64(std::numeric_limits<qint32>::max()) + 1},
        {"int64 min", std::numeric_limits<qint64>::min()},
        {"int64 max", std::numeric_limits<qint64>::max()},
        {"double", 3.25},
        {"negative double", -1e300},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"empty text", QString()},
        {"text", QStringLiteral("Grüße, 世界 🐦")},
        {"text of 254 bytes", QString(254, QLatin1Char('x'))},
        {"text of 70000 bytes", QString(70000, QLatin1Char('y'))},
        {"empty bytes", QByteArray()},
        {"all byte values", allBytes},
        {"empty list", QVariantList()},
        {"mixed list", QVariantList{QVariant(), true, qint64(7), 1.5, QStringLiteral("a"),
                                    QByteArray("\0\1", 2)}},
        {"empty map", QVariantMap()},
        {"map",
         QVariantMap{{QStringLiteral("x"), 1.5},
                     {QStringLiteral("entries"),
                      QVariantList{QVariantMap{{QStringLiteral("label"), QStringLiteral("A")},
                                               {QStringLiteral("value"), QVariant()}}}}}},
        {"deepest allowed nesting", nested(StandardMessageCodec::kMaxDepth)},
        {"double after odd offset", QVariantList{QStringLiteral("abc"), 2.5, QVariantList{0.125}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = StandardMessageCodec::encode(c.value);
        const QVariant decoded = StandardMessageCodec::decode(bytes);
        EXPECT_EQ(decoded, c.value);
        // Equality alone is not trusted to tell a null from an empty value, so this also requires
        // a null to come back invalid and every other value to come back valid.
        EXPECT_EQ(decoded.isValid(), c.value.isValid());
        // Encoding is stable: what comes back encodes to the same bytes.
        EXPECT_EQ(StandardMessageCodec::encode(decoded), bytes);
    }
}

// Compares encoder output with hand-written bytes, and the row names say what each byte string
// carries. nullptr encodes like null, an unsigned that fits is written like a signed int, a
// QStringList like a list, and a QVariantHash like a QVariantMap. The three size rows sit where
// the length prefix changes form: one byte at 253, three at 254, five at 65536.
TEST(StandardMessageCodec, EncodesTheWireFormatExactly) {
    const struct {
        const char* name;
        QVariant value;
        QByteArray bytes;
    } cases[] = {
        {"null", QVariant(), hex("00")},
        {"nullptr", QVariant::fromValue(nullptr), hex("00")},
        {"true", true, hex("01")},
        {"false", false, hex("02")},
        {"int", 1, hex("0301000000")},
        {"negative int", -2, hex("03feffffff")},
        {"int64", qint64(1) << 32, hex("040000000001000000")},
        {"unsigned", 7u, hex("0307000000")},
        {"double aligned", 1.0,
         hex("06"
             "00000000000000"
             "000000000000f03f")},
        {"text", QStringLiteral("hi"), hex("07026869")},
        {"bytes", QByteArray("\x01\x02", 2), hex("08020102")},
        {"string list", QStringList{QStringLiteral("a")},
         hex("0c010701"
             "61")},
        {"map", QVariantMap{{QStringLiteral("k"), true}}, hex("0d0107016b01")},
        {"hash", QVariantHash{{QStringLiteral("k"), false}}, hex("0d0107016b02")},
        {"size 253", QByteArray(253, 'a'), hex("08fd") + QByteArray(253, 'a')},
        {"size 254", QByteArray(254, 'a'), hex("08fefe00") + QByteArray(254, 'a')},
        {"size 65536", QByteArray(65536, 'a'), hex("08ff00000100") + QByteArray(65536, 'a')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing hex text makes a mismatch print readable bytes.
        EXPECT_EQ(StandardMessageCodec::encode(c.value).toHex(), c.bytes.toHex());
    }
    // Integers always come back as 64-bit.
    EXPECT_EQ(StandardMessageCodec::decode(hex("0301000000")).metaType().id(), QMetaType::LongLong);
}

// Encoding throws for a type the format has no tag for, an unsigned value too large for a signed
// 64-bit integer, one level past kMaxDepth, and a refused value buried inside a container.
TEST(StandardMessageCodec, RefusesValuesItCannotCarry) {
    const struct {
        const char* name;
        QVariant value;
    } cases[] = {
        {"point", QPoint(1, 2)},
        {"unsigned beyond int64", std::numeric_limits<quint64>::max()},
        {"too deep", nested(StandardMessageCodec::kMaxDepth + 1)},
        {"point inside a map", QVariantMap{{QStringLiteral("p"), QPoint(1, 2)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(StandardMessageCodec::encode(c.value), CodecError);
    }
}

// Each row is a byte string that decode must refuse. The rows cover input cut short inside a value
// or its padding, a declared size larger than the bytes that follow, a map key that is not text,
// invalid UTF-8, a type byte with no meaning, bytes left over after the value, and nesting past
// the limit.
TEST(StandardMessageCodec, MalformedInputThrowsCodecError) {
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"truncated int32", hex("030100")},
        {"truncated int64", hex("04010203040506")},
        {"truncated double padding", hex("06000000")},
        {"truncated double", hex("06000000000000000000f0")},
        {"text shorter than declared", hex("07056162")},
        {"missing 16-bit size", hex("07fe01")},
        {"huge text size", hex("07ffffffffff")},
        {"huge bytes size", hex("08ff00000080")},
        {"huge list", hex("0cffffffff7f00")},
        {"huge map", hex("0dfeffff0000")},
        {"list missing elements", hex("0c030101")},
        {"map missing value", hex("0d01070161")},
        {"map key not text", hex("0d010301000000"
                                 "00")},
        {"invalid utf-8", hex("0702c328")},
        {"unknown type 5", hex("05")},
        {"unknown type 9", hex("09")},
        {"unknown type 14", hex("0e")},
        {"unknown type 255", hex("ff")},
        {"trailing bytes", hex("0000")},
        {"nesting deeper than the limit", deepLists(200)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(StandardMessageCodec::decode(c.bytes), CodecError);
    }
}

// Every proper prefix of a valid encoding, from zero bytes up to one byte short of the whole, must
// throw CodecError. The value mixes a large integer, a double, text, a 300-byte array and a nested
// map, so the cut points land inside each kind.
TEST(StandardMessageCodec, EveryTruncationAndRandomBytesFailCleanly) {
    const QVariant value = QVariantMap{
        {QStringLiteral("list"), QVariantList{qint64(1) << 40, 2.5, QStringLiteral("text")}},
        {QStringLiteral("bytes"), QByteArray(300, 'b')},
        {QStringLiteral("map"), QVariantMap{{QStringLiteral("n"), QVariant()}}}};
    const QByteArray bytes = StandardMessageCodec::encode(value);
    for (qsizetype length = 0; length < bytes.size(); ++length) {
        EXPECT_THROW(StandardMessageCodec::decode(bytes.left(length)), CodecError) << length;
    }
    // Random input either decodes or throws CodecError; nothing else may happen.
    QRandomGenerator random(12345);
    for (int i = 0; i < 20000; ++i) {
        // bounded(1, 24) excludes its upper bound, so each input is 1 to 23 bytes long.
        QByteArray noise(random.bounded(1, 24), '\0');
        for (auto& byte : noise) {
            byte = char(random.bounded(256));
        }
        // Bias towards container and size bytes so that deep paths are reached.
        if (i % 2 == 0) {
            // 7, 8, 12 and 13 are the leading type bytes that the exact-format test uses for text,
            // bytes, list and map.
            noise[0] = char(QList<int>{7, 8, 12, 13}[random.bounded(4)]);
        }
        // Any exception other than CodecError escapes this try and fails the test.
        try {
            StandardMessageCodec::decode(noise);
        } catch (const CodecError&) {
        }
    }
}

// Each encode feeds straight into the matching decode, so the two must agree on calls, success
// values, errors with details, and notImplemented.
TEST(StandardMethodCodec, CallsAndEnvelopesRoundTrip) {
    const MethodCall call{QStringLiteral("setBackingColor"), qint64(0xFF102030)};
    const MethodCall decoded =
        StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(call));
    EXPECT_EQ(decoded.method, call.method);
    EXPECT_EQ(decoded.arguments, call.arguments);

    const MethodResult success = StandardMethodCodec::decodeEnvelope(
        StandardMethodCodec::encodeSuccessEnvelope(QVariantList{1, QStringLiteral("two")}));
    ASSERT_TRUE(success.isSuccess());
    EXPECT_EQ(success.value(), (QVariantList{1, QStringLiteral("two")}));

    const MethodResult error =
        StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeErrorEnvelope(
            QStringLiteral("invalid_color"), QStringLiteral("Expected an ARGB color integer"),
            QVariantMap{{QStringLiteral("got"), 1}}));
    ASSERT_TRUE(error.isError());
    EXPECT_EQ(error.code(), QStringLiteral("invalid_color"));
    EXPECT_EQ(error.message(), QStringLiteral("Expected an ARGB color integer"));
    EXPECT_EQ(error.details(), (QVariantMap{{QStringLiteral("got"), 1}}));

    EXPECT_TRUE(StandardMethodCodec::decodeEnvelope(
                    StandardMethodCodec::encodeResult(MethodResult::notImplemented()))
                    .isNotImplemented());
    // An error without a message carries null there.
    EXPECT_EQ(StandardMethodCodec::encodeErrorEnvelope(QStringLiteral("c"), QString()).toHex(),
              hex("01070163"
                  "00"
                  "00")
                  .toHex());
}

// A call needs a text method name followed by exactly one value. An envelope needs a known leading
// tag, a complete payload and nothing after it, and an error envelope needs text where its code
// and message go.
TEST(StandardMethodCodec, MalformedCallsAndEnvelopesThrow) {
    const struct {
        const char* name;
        QByteArray bytes;
    } calls[] = {
        {"empty", QByteArray()},
        {"method not text", hex("0301000000"
                                "00")},
        {"missing arguments", hex("070166")},
        {"trailing", hex("070166"
                         "00"
                         "00")},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(StandardMethodCodec::decodeMethodCall(c.bytes), CodecError);
    }
    const struct {
        const char* name;
        QByteArray bytes;
    } envelopes[] = {
        {"unknown envelope", hex("0200")},
        {"success without value", hex("00")},
        {"success trailing", hex("000000")},
        {"error code not text", hex("01"
                                    "01"
                                    "00"
                                    "00")},
        {"error message not text", hex("01"
                                       "070163"
                                       "01"
                                       "00")},
        {"error truncated", hex("01"
                                "070163")},
    };
    for (const auto& c : envelopes) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(StandardMethodCodec::decodeEnvelope(c.bytes), CodecError);
    }
}

} // namespace
} // namespace wrenlow::platform
