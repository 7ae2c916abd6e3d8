#pragma once

#include "platform/engine/method_call.h"

#include <QByteArray>

namespace wrenlow::platform {

// Method calls and their replies over StandardMessageCodec values.
//
//   call:            method name (text), arguments (any value)
//   success reply:   byte 0, result
//   error reply:     byte 1, code (text), message (text or null), details (any value)
//   not implemented: an empty reply
//
// Decoding throws CodecError for anything else, including trailing bytes.
class StandardMethodCodec {
public:
    static QByteArray encodeMethodCall(const MethodCall& call);
    static MethodCall decodeMethodCall(const QByteArray& bytes);

    static QByteArray encodeSuccessEnvelope(const QVariant& result);
    static QByteArray encodeErrorEnvelope(const QString& code, const QString& message,
                                          const QVariant& details = {});
    // Any handler answer, including the empty "not implemented" reply.
    static QByteArray encodeResult(const MethodResult& result);
    // The reverse of encodeResult: an empty reply is "not implemented".
    static MethodResult decodeEnvelope(const QByteArray& bytes);
};

} // namespace wrenlow::platform
