/*
 * Builds and checks the frame a later copy sends to the first copy: the magic bytes, a big-endian
 * payload size, then a codec-encoded map holding the argument list. decodeRequest runs on a
 * growing buffer. It reports Incomplete until the whole frame is there, and Malformed as soon as
 * the bytes can no longer become one.
 */
#include "host/handover_message.h"

#include "platform/engine/engine_errors.h"
#include "platform/engine/standard_message_codec.h"

#include <QVariantMap>
#include <QtEndian>

namespace wrenlow::host::handover {

namespace {

const QByteArray kMagic = QByteArrayLiteral("WRNL");
constexpr qsizetype kHeaderSize = 8;

} // namespace

QByteArray encodeRequest(const QStringList& arguments) {
    const QByteArray payload = platform::StandardMessageCodec::encode(
        QVariantMap{{QStringLiteral("arguments"), arguments}});
    QByteArray out = kMagic;
    char size[4];
    qToBigEndian(quint32(payload.size()), size);
    out.append(size, 4);
    out.append(payload);
    return out;
}

Status decodeRequest(const QByteArray& buffer, QStringList* arguments) {
    // Only the bytes received so far are compared, so a wrong prefix fails early; a 2-byte buffer
    // "WR" matches and goes on to Incomplete.
    const qsizetype prefix = std::min(buffer.size(), kMagic.size());
    if (buffer.left(prefix) != kMagic.left(prefix)) {
        return Status::Malformed;
    }
    if (buffer.size() < kHeaderSize) {
        return Status::Incomplete;
    }
    const quint32 size = qFromBigEndian<quint32>(buffer.constData() + kMagic.size());
    if (size > quint32(kMaxPayload)) {
        return Status::Malformed;
    }
    if (buffer.size() < kHeaderSize + qsizetype(size)) {
        return Status::Incomplete;
    }
    // Trailing bytes fail the whole frame rather than being left over for another request.
    if (buffer.size() > kHeaderSize + qsizetype(size)) {
        return Status::Malformed;
    }
    QVariant value;
    try {
        value = platform::StandardMessageCodec::decode(buffer.mid(kHeaderSize));
    } catch (const platform::CodecError&) {
        return Status::Malformed;
    }
    const QVariant list = value.toMap().value(QStringLiteral("arguments"));
    if (value.typeId() != QMetaType::QVariantMap || list.typeId() != QMetaType::QVariantList) {
        return Status::Malformed;
    }
    QStringList out;
    for (const QVariant& item : list.toList()) {
        if (item.typeId() != QMetaType::QString) {
            return Status::Malformed;
        }
        out.append(item.toString());
    }
    *arguments = out;
    return Status::Complete;
}

} // namespace wrenlow::host::handover
