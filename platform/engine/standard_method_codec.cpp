/*
 * Frames method calls and their replies as consecutive codec values that share one position
 * counter. A call is two values. A reply is an envelope byte followed by one value on success or
 * three on error, and an empty reply stands for not implemented. Positions count from the start of
 * the whole array, so float padding inside replies includes the envelope byte.
 */
#include "platform/engine/standard_method_codec.h"

#include "platform/engine/engine_errors.h"
#include "platform/engine/standard_message_codec.h"

namespace wrenlow::platform {

namespace {

constexpr char kSuccess = 0;
constexpr char kError = 1;

// Requires the values read to fill the call or reply exactly.
void expectEnd(const QByteArray& bytes, qsizetype pos) {
    if (pos != bytes.size()) {
        throw CodecError(QStringLiteral("trailing bytes"));
    }
}

} // namespace

QByteArray StandardMethodCodec::encodeMethodCall(const MethodCall& call) {
    QByteArray out;
    StandardMessageCodec::writeValue(out, call.method);
    StandardMessageCodec::writeValue(out, call.arguments);
    return out;
}

MethodCall StandardMethodCodec::decodeMethodCall(const QByteArray& bytes) {
    qsizetype pos = 0;
    const QVariant method = StandardMessageCodec::readValue(bytes, pos);
    if (method.metaType().id() != QMetaType::QString) {
        throw CodecError(QStringLiteral("method name is not text"));
    }
    // The arguments may be any value, including null.
    MethodCall call{method.toString(), StandardMessageCodec::readValue(bytes, pos)};
    expectEnd(bytes, pos);
    return call;
}

QByteArray StandardMethodCodec::encodeSuccessEnvelope(const QVariant& result) {
    QByteArray out(1, kSuccess);
    StandardMessageCodec::writeValue(out, result);
    return out;
}

QByteArray StandardMethodCodec::encodeErrorEnvelope(const QString& code, const QString& message,
                                                    const QVariant& details) {
    QByteArray out(1, kError);
    StandardMessageCodec::writeValue(out, code);
    // A null message is written as the null value rather than empty text, so the receiver can tell
    // "no message" from an empty one.
    StandardMessageCodec::writeValue(out, message.isNull() ? QVariant() : QVariant(message));
    StandardMessageCodec::writeValue(out, details);
    return out;
}

QByteArray StandardMethodCodec::encodeResult(const MethodResult& result) {
    switch (result.kind()) {
    case MethodResult::Kind::Success:
        return encodeSuccessEnvelope(result.value());
    case MethodResult::Kind::Error:
        return encodeErrorEnvelope(result.code(), result.message(), result.details());
    // Not implemented has no envelope; the empty array returned below is the whole reply.
    case MethodResult::Kind::NotImplemented:
        break;
    }
    return QByteArray();
}

MethodResult StandardMethodCodec::decodeEnvelope(const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        return MethodResult::notImplemented();
    }
    // Values start after the envelope byte, at position 1.
    qsizetype pos = 1;
    if (bytes.at(0) == kSuccess) {
        MethodResult result = MethodResult::success(StandardMessageCodec::readValue(bytes, pos));
        expectEnd(bytes, pos);
        return result;
    }
    if (bytes.at(0) != kError) {
        throw CodecError(QStringLiteral("unknown reply envelope"));
    }
    const QVariant code = StandardMessageCodec::readValue(bytes, pos);
    const QVariant message = StandardMessageCodec::readValue(bytes, pos);
    QVariant details = StandardMessageCodec::readValue(bytes, pos);
    // The whole envelope is read and checked for trailing bytes before the field types are
    // checked, so a truncated reply reports its truncation first.
    expectEnd(bytes, pos);
    if (code.metaType().id() != QMetaType::QString) {
        throw CodecError(QStringLiteral("error code is not text"));
    }
    if (message.isValid() && message.metaType().id() != QMetaType::QString) {
        throw CodecError(QStringLiteral("error message is not text"));
    }
    // An invalid message QVariant becomes a null QString here, restoring what encodeErrorEnvelope
    // wrote as null.
    return MethodResult::error(code.toString(), message.toString(), std::move(details));
}

} // namespace wrenlow::platform
