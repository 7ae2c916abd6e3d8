#pragma once

#include <QByteArray>
#include <QString>

namespace wrenlow::mail::imap {

// Mailbox names in IMAP4rev1 are modified UTF-7 (RFC 3501 §5.1.3): printable ASCII stands for
// itself, "&-" is "&", and "&...-" holds modified base64 of UTF-16.
// Decoding is lenient: a malformed shift sequence is kept as it was sent.
QString decodeModifiedUtf7(const QByteArray& encoded);
QByteArray encodeModifiedUtf7(const QString& name);

} // namespace wrenlow::mail::imap
