#pragma once

#include <QByteArray>

namespace wrenlow::mail::smtp {

// Message data helpers for DATA and BDAT (RFC 5321 §2.3.8, §4.5.2; RFC 3030).

// Every bare LF, bare CR and CRLF becomes CRLF; the result ends with CRLF unless empty.
QByteArray normaliseLineEnds(const QByteArray& message);
// Doubles a leading '.' on every line and appends the "." terminator line. Expects CRLF input
// that ends with CRLF (as normaliseLineEnds gives).
QByteArray dotStuffForData(const QByteArray& crlfMessage);
// True when any byte has the high bit set (needs BODY=8BITMIME).
bool hasEightBitBytes(const QByteArray& message);

} // namespace wrenlow::mail::smtp
