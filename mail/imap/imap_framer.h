#pragma once

#include <QByteArray>
#include <optional>

namespace wrenlow::mail::imap {

struct ImapParseLimits {
    qsizetype maxLineLength = 8 * 1024 * 1024;    // a SEARCH of 100k ids is ~700 KB on one line
    qsizetype maxLiteralSize = 64 * 1024 * 1024;  // bodies above the download limit never come
    qsizetype maxResponseSize = 96 * 1024 * 1024; // lines and literals of one response together
};

// Cuts a byte stream into whole responses: a line, and when it ends in {n} or {n+} the n bytes
// of the literal and the rest of the line after it, as often as needed (RFC 9051 §4.3).
// Bytes may arrive split anywhere. The result keeps the literals inline with their {n}CRLF
// announcements, without the final CRLF, so the token functions can read it as one text.
class ImapFramer {
public:
    explicit ImapFramer(ImapParseLimits limits = {}) : limits_(limits) {}

    // Appends bytes. Throws ImapParseError when a cap is passed or a literal size is invalid;
    // the stream is unusable afterwards.
    void feed(const QByteArray& bytes);
    // The next whole response, if one is complete.
    std::optional<QByteArray> next();

    // Bytes buffered but not yet returned.
    qsizetype bufferedSize() const { return buffer_.size() - start_; }
    const ImapParseLimits& limits() const { return limits_; }

private:
    void scan();
    void compact();

    ImapParseLimits limits_;
    QByteArray buffer_;
    qsizetype start_ = 0;            // first byte of the response being framed
    qsizetype scanPos_ = 0;          // first byte not yet examined
    qsizetype lineStart_ = 0;        // first byte of the current line segment
    qint64 literalLeft_ = 0;         // literal bytes still to come
    std::optional<qsizetype> ready_; // end (exclusive, after CRLF) of a complete response
    bool failed_ = false;
};

} // namespace wrenlow::mail::imap
