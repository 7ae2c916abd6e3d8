#pragma once

#include <QByteArray>
#include <QVariant>

namespace wrenlow::platform {

// The binary value format of every channel message. Each value is one type byte followed by
// its payload, little-endian:
//
//   0 null, 1 true, 2 false, 3 int32 (4 bytes), 4 int64 (8 bytes),
//   6 float64 (padded to an 8-byte boundary of the message, then 8 bytes),
//   7 text (size, UTF-8 bytes), 8 bytes (size, bytes),
//   12 list (size, values), 13 map (size, key/value pairs)
//
// A size below 254 is one byte; 254 is followed by a 16-bit size, 255 by a 32-bit size.
//
// QVariant mapping: invalid or nullptr → null; bool; every integer type → int32/int64
// (decoded as qint64); double/float → float64; QString; QByteArray; QVariantList and
// QStringList → list (decoded as QVariantList); QVariantMap and QVariantHash → map (decoded as
// QVariantMap, keys must be texts). Anything else cannot be encoded.
//
// Decoding never trusts a declared size: it is checked against the bytes that are left before
// anything is allocated, nesting is limited, and every fault throws CodecError.
class StandardMessageCodec {
public:
    static constexpr int kMaxDepth = 64;

    // One value as a whole message; throws CodecError for a value the format cannot carry.
    static QByteArray encode(const QVariant& value);
    // One value that must fill `bytes` exactly; throws CodecError.
    static QVariant decode(const QByteArray& bytes);

    // Building blocks for envelopes that hold several values in a row.
    static void writeValue(QByteArray& out, const QVariant& value);
    // Reads the value at `pos` and advances `pos` past it.
    static QVariant readValue(const QByteArray& bytes, qsizetype& pos);
};

} // namespace wrenlow::platform
