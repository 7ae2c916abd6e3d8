#pragma once

#include <QByteArray>
#include <QStringList>

namespace wrenlow::host::handover {

// What a later copy of the program sends to the first over the local socket:
//
//   "WRNL", a 32-bit big-endian size, then that many bytes: a StandardMessageCodec map
//   {"arguments": [texts]}
//
// and the single byte kAccepted that the first copy answers once it has the arguments.
inline constexpr char kAccepted = 0x06;
// A hand-over carries a few links; anything bigger is not one.
inline constexpr qsizetype kMaxPayload = 1 << 20;

QByteArray encodeRequest(const QStringList& arguments);

enum class Status { Incomplete, Complete, Malformed };

// Reads the request at the front of `buffer` (bytes received so far). Complete fills
// `arguments`; Malformed for a wrong prefix, an oversized payload, bytes that do not decode,
// a value that is not a list of texts, or bytes after the request.
Status decodeRequest(const QByteArray& buffer, QStringList* arguments);

} // namespace wrenlow::host::handover
