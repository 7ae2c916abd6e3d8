/*
 * Converts QVariant values to and from a tagged little-endian byte format. Encoding is a recursive
 * write that appends a type byte and its payload to one growing buffer. Decoding is a Reader that
 * walks a byte array through a position shared by reference with its caller, so envelope code can
 * read several values in a row. Both directions count nesting depth against kMaxDepth. Every size
 * read from input is checked against the bytes left before it is used.
 */
#include "platform/engine/standard_message_codec.h"

#include "platform/engine/engine_errors.h"

#include <QStringDecoder>
#include <QStringList>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>
#include <QtEndian>
#include <cstring>
#include <limits>

namespace wrenlow::platform {

namespace {

// These are the wire type bytes. The numbers missing from the sequence are tags this codec neither
// writes nor reads, so a decoder meeting one throws "unknown type byte".
enum Type : quint8 {
    Null = 0,
    True = 1,
    False = 2,
    Int32 = 3,
    Int64 = 4,
    Float64 = 6,
    Text = 7,
    Bytes = 8,
    List = 12,
    Map = 13,
};

// Copies through a local array because qToLittleEndian writes exactly sizeof(T) bytes into raw
// storage.
template <typename T> void writeLittleEndian(QByteArray& out, T value) {
    char raw[sizeof(T)];
    qToLittleEndian(value, raw);
    out.append(raw, sizeof(T));
}

// Sizes use the smallest of three forms: 200 is the single byte 200; 300 is 254 followed by 0x2C
// 0x01; 70000 is 255 followed by four bytes. 254 and 255 cannot be single-byte sizes because they
// are the markers, and a size beyond 32 bits throws instead of being truncated.
void writeSize(QByteArray& out, qsizetype size) {
    if (size < 0 || quint64(size) > std::numeric_limits<quint32>::max()) {
        throw CodecError(QStringLiteral("value too large"));
    }
    if (size < 254) {
        out.append(char(size));
    } else if (size <= 0xffff) {
        out.append(char(254));
        writeLittleEndian<quint16>(out, quint16(size));
    } else {
        out.append(char(255));
        writeLittleEndian<quint32>(out, quint32(size));
    }
}

// Picks the narrower tag when the value fits: 5 becomes type 3 plus four bytes, while 2147483648
// needs type 4 plus eight bytes.
void writeInteger(QByteArray& out, qint64 value) {
    if (value >= std::numeric_limits<qint32>::min() &&
        value <= std::numeric_limits<qint32>::max()) {
        out.append(char(Int32));
        writeLittleEndian<qint32>(out, qint32(value));
    } else {
        out.append(char(Int64));
        writeLittleEndian<qint64>(out, value);
    }
}

void writeBytes(QByteArray& out, Type type, const QByteArray& bytes) {
    out.append(char(type));
    writeSize(out, bytes.size());
    out.append(bytes);
}

void writeMapEntry(QByteArray& out, const QString& key, const QVariant& value, int depth);

// Every value, even a scalar, is checked against the depth limit first. With the top value at
// depth 0, a scalar inside 65 nested lists sits at depth 65 and throws.
void write(QByteArray& out, const QVariant& value, int depth) {
    if (depth > StandardMessageCodec::kMaxDepth) {
        throw CodecError(QStringLiteral("nesting too deep"));
    }
    const int type = value.metaType().id();
    switch (type) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        out.append(char(Null));
        return;
    case QMetaType::Bool:
        out.append(char(value.toBool() ? True : False));
        return;
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
        writeInteger(out, value.toLongLong());
        return;
    // Unsigned values above the qint64 maximum have no wire form, so they throw rather than wrap
    // to a negative number.
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong unsignedValue = value.toULongLong();
        if (unsignedValue > qulonglong(std::numeric_limits<qint64>::max())) {
            throw CodecError(QStringLiteral("integer out of range"));
        }
        writeInteger(out, qint64(unsignedValue));
        return;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        out.append(char(Float64));
        // Padding aligns the eight payload bytes to a multiple of 8 counted from the start of
        // `out`, not from the start of this value. With three bytes already written, the type byte
        // makes four and four zero bytes follow. The Reader pads against its position counted from
        // the start of its array, so a value must be decoded from the same buffer start it was
        // encoded into.
        while (out.size() % 8 != 0) {
            out.append('\0');
        }
        writeLittleEndian<double>(out, value.toDouble());
        return;
    }
    case QMetaType::QString:
        writeBytes(out, Text, value.toString().toUtf8());
        return;
    case QMetaType::QByteArray:
        writeBytes(out, Bytes, value.toByteArray());
        return;
    // Each item is written straight as text without a depth check, and the result decodes as a
    // QVariantList of strings, not a QStringList.
    case QMetaType::QStringList: {
        const QStringList list = value.toStringList();
        out.append(char(List));
        writeSize(out, list.size());
        for (const QString& item : list) {
            writeBytes(out, Text, item.toUtf8());
        }
        return;
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        out.append(char(List));
        writeSize(out, list.size());
        for (const QVariant& item : list) {
            write(out, item, depth + 1);
        }
        return;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        out.append(char(Map));
        writeSize(out, map.size());
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            writeMapEntry(out, it.key(), it.value(), depth);
        }
        return;
    }
    case QMetaType::QVariantHash: {
        const QVariantHash map = value.toHash();
        out.append(char(Map));
        writeSize(out, map.size());
        // Hash iteration order is unspecified, so equal hashes may encode to different bytes; on
        // decoding, a map always becomes a QVariantMap.
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            writeMapEntry(out, it.key(), it.value(), depth);
        }
        return;
    }
    default:
        throw CodecError(QStringLiteral("cannot encode a value of type %1")
                             .arg(QString::fromLatin1(value.metaType().name())));
    }
}

// Keys are always text; only the value counts as one nesting level deeper.
void writeMapEntry(QByteArray& out, const QString& key, const QVariant& value, int depth) {
    writeBytes(out, Text, key.toUtf8());
    write(out, value, depth + 1);
}

// Reads from `bytes` starting at `pos`. Both are references to the caller's variables, so every
// read advances the caller's position, and the array must outlive the Reader.
class Reader {
public:
    Reader(const QByteArray& bytes, qsizetype& pos) : bytes_(bytes), pos_(pos) {}

    QVariant value(int depth) {
        if (depth > StandardMessageCodec::kMaxDepth) {
            throw CodecError(QStringLiteral("nesting too deep"));
        }
        const quint8 type = byte();
        switch (type) {
        case Null:
            return QVariant();
        case True:
            return QVariant(true);
        case False:
            return QVariant(false);
        case Int32:
            // Both integer widths decode to qint64, so the width chosen by the encoder is lost
            // after decoding.
            return QVariant(qint64(number<qint32>()));
        case Int64:
            return QVariant(qint64(number<qint64>()));
        case Float64:
            // Skips the same padding the writer added. The pad is read as bytes, so a truncated
            // pad still throws; the pad bytes' values are not checked.
            while (pos_ % 8 != 0) {
                byte();
            }
            return QVariant(number<double>());
        case Text: {
            const QByteArray utf8 = take(size());
            // Invalid UTF-8 sets the decoder's error flag and throws below, instead of returning
            // text with replacement characters.
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
            QString text = decoder.decode(utf8);
            if (decoder.hasError()) {
                throw CodecError(QStringLiteral("text is not valid UTF-8"));
            }
            return QVariant(text);
        }
        case Bytes:
            return QVariant(take(size()));
        case List: {
            const qsizetype count = size();
            // Every element takes at least one byte.
            need(count);
            QVariantList list;
            list.reserve(count);
            for (qsizetype i = 0; i < count; ++i) {
                list.append(value(depth + 1));
            }
            return QVariant(list);
        }
        case Map: {
            const qsizetype count = size();
            // A map entry needs at least two bytes, a key type byte and a value type byte, so a
            // count above half the remaining bytes cannot be satisfied. With 10 bytes left, a
            // count of 6 is rejected before any entry is read.
            if (count > (bytes_.size() - pos_) / 2) {
                throw CodecError(QStringLiteral("truncated map"));
            }
            QVariantMap map;
            for (qsizetype i = 0; i < count; ++i) {
                const QVariant key = value(depth + 1);
                if (key.metaType().id() != QMetaType::QString) {
                    throw CodecError(QStringLiteral("map key is not text"));
                }
                // A duplicate key overwrites the earlier value, so its last occurrence wins.
                map.insert(key.toString(), value(depth + 1));
            }
            return QVariant(map);
        }
        default:
            throw CodecError(QStringLiteral("unknown type byte %1").arg(type));
        }
    }

private:
    void need(qsizetype count) const {
        // Rejects negative counts as well. Every size, number and byte read passes through this
        // guard.
        if (count < 0 || count > bytes_.size() - pos_) {
            throw CodecError(QStringLiteral("truncated message"));
        }
    }

    quint8 byte() {
        need(1);
        return quint8(bytes_.at(pos_++));
    }

    template <typename T> T number() {
        need(sizeof(T));
        const T result = qFromLittleEndian<T>(bytes_.constData() + pos_);
        pos_ += sizeof(T);
        return result;
    }

    // A 32-bit size can exceed the bytes that are left; callers pass it to need() or take(), which
    // reject such a size.
    qsizetype size() {
        const quint8 first = byte();
        if (first < 254) {
            return first;
        }
        if (first == 254) {
            return number<quint16>();
        }
        return qsizetype(number<quint32>());
    }

    QByteArray take(qsizetype count) {
        need(count);
        QByteArray result = bytes_.mid(pos_, count);
        pos_ += count;
        return result;
    }

    const QByteArray& bytes_;
    qsizetype& pos_;
};

} // namespace

QByteArray StandardMessageCodec::encode(const QVariant& value) {
    QByteArray out;
    write(out, value, 0);
    return out;
}

QVariant StandardMessageCodec::decode(const QByteArray& bytes) {
    qsizetype pos = 0;
    QVariant result = readValue(bytes, pos);
    // A single value must end exactly at the array's end; extra bytes are an error rather than
    // being ignored.
    if (pos != bytes.size()) {
        throw CodecError(QStringLiteral("trailing bytes"));
    }
    return result;
}

void StandardMessageCodec::writeValue(QByteArray& out, const QVariant& value) {
    write(out, value, 0);
}

// Unlike decode, leaves any bytes after the value for the caller and reports where they start
// through `pos`.
QVariant StandardMessageCodec::readValue(const QByteArray& bytes, qsizetype& pos) {
    Reader reader(bytes, pos);
    return reader.value(0);
}

} // namespace wrenlow::platform
