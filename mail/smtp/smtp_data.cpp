/*
 * Prepares message bytes for the wire. Line ends are made CRLF first; the data is then either sent
 * as is with BDAT or dot-stuffed and terminated for DATA. The 8-bit check decides whether
 * BODY=8BITMIME is declared.
 */
#include "mail/smtp/smtp_data.h"

namespace wrenlow::mail::smtp {

QByteArray normaliseLineEnds(const QByteArray& message) {
    QByteArray out;
    out.reserve(message.size() + message.size() / 32 + 2);
    const qsizetype n = message.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = message.at(i);
        // A CR followed by LF counts as one line end, so "a\r\nb\rc\n" becomes "a\r\nb\r\nc\r\n"
        // with no doubled break.
        if (c == '\r') {
            out.append("\r\n", 2);
            if (i + 1 < n && message.at(i + 1) == '\n') {
                ++i;
            }
        } else if (c == '\n') {
            out.append("\r\n", 2);
        } else {
            out.append(c);
        }
    }
    if (!out.isEmpty() && !out.endsWith("\r\n")) {
        out.append("\r\n", 2);
    }
    return out;
}

QByteArray dotStuffForData(const QByteArray& crlfMessage) {
    QByteArray out;
    out.reserve(crlfMessage.size() + crlfMessage.size() / 64 + 5);
    bool lineStart = true;
    for (const char c : crlfMessage) {
        // lineStart is true at the start and after each LF, so ".x\r\n" becomes "..x\r\n.\r\n".
        // Empty input gives just the terminator line.
        if (lineStart && c == '.') {
            out.append('.');
        }
        out.append(c);
        lineStart = c == '\n';
    }
    if (!out.isEmpty() && !out.endsWith("\r\n")) {
        out.append("\r\n", 2);
    }
    out.append(".\r\n", 3);
    return out;
}

bool hasEightBitBytes(const QByteArray& message) {
    for (const char c : message) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return true;
        }
    }
    return false;
}

} // namespace wrenlow::mail::smtp
