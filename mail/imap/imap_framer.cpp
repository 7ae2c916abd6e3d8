/*
 * Frames the IMAP byte stream incrementally: feed appends bytes and runs scan, which walks lines
 * and skips announced literal bytes until one whole response ends, and records that end in ready_.
 * next cuts that response out, moves start_, scanPos_ and lineStart_ past it, compacts the buffer
 * and scans again, so several responses arriving in one feed come out one per call. A cap breach
 * thrown during feed marks the framer failed for good.
 */
#include "mail/imap/imap_framer.h"

#include "mail/imap/imap_parse_error.h"

namespace wrenlow::mail::imap {

namespace {

// When the line [begin, end) (without its CRLF) ends in {n} or {n+}, the announced size;
// -1 when it does not. Throws for a {…} of digits that overflows.
qint64 trailingLiteralSize(const QByteArray& buffer, qsizetype begin, qsizetype end) {
    // Three bytes is the shortest announcement, "{0}"; a line not ending in '}' carries no
    // literal.
    if (end - begin < 3 || buffer.at(end - 1) != '}') {
        return -1;
    }
    qsizetype digitsEnd = end - 1;
    if (buffer.at(digitsEnd - 1) == '+') {
        --digitsEnd;
    }
    // Walks left over the digits; '{' must sit right before them and at least one digit is needed,
    // so "{+}" or "x5}" gives -1.
    qsizetype open = digitsEnd - 1;
    while (open >= begin && buffer.at(open) >= '0' && buffer.at(open) <= '9') {
        --open;
    }
    if (open < begin || buffer.at(open) != '{' || open + 1 == digitsEnd) {
        return -1;
    }
    // Twelve digits keep the value far below the qint64 limit; the caller then compares it with
    // maxLiteralSize.
    if (digitsEnd - (open + 1) > 12) {
        throw ImapParseError(ImapParseErrorKind::BadLiteral,
                             QStringLiteral("literal size overflows"));
    }
    qint64 size = 0;
    for (qsizetype i = open + 1; i < digitsEnd; ++i) {
        size = size * 10 + (buffer.at(i) - '0');
    }
    return size;
}

} // namespace

void ImapFramer::feed(const QByteArray& bytes) {
    // After a throw the offsets may sit in the middle of a response, so all further input is
    // refused.
    if (failed_) {
        throw ImapParseError(ImapParseErrorKind::Syntax, QStringLiteral("stream already failed"));
    }
    buffer_.append(bytes);
    try {
        scan();
    } catch (...) {
        failed_ = true;
        throw;
    }
}

std::optional<QByteArray> ImapFramer::next() {
    if (!ready_) {
        return std::nullopt;
    }
    qsizetype end = *ready_;
    // ready_ points past the LF; the CR is dropped only when present, so bare-LF lines frame too.
    qsizetype contentEnd = end - 1; // drop LF
    if (contentEnd > start_ && buffer_.at(contentEnd - 1) == '\r') {
        --contentEnd;
    }
    QByteArray response = buffer_.mid(start_, contentEnd - start_);
    start_ = end;
    scanPos_ = end;
    lineStart_ = end;
    ready_.reset();
    // Compaction runs before the rescan, so scan works on the shifted offsets; the next response
    // may already be buffered.
    compact();
    scan();
    return response;
}

void ImapFramer::compact() {
    // Drop consumed bytes only now and then, so framing many small responses stays linear.
    if (start_ > 0 && (start_ >= buffer_.size() || start_ > 64 * 1024)) {
        // All three offsets index into buffer_, so each moves down by the same amount.
        buffer_.remove(0, start_);
        scanPos_ -= start_;
        lineStart_ -= start_;
        start_ = 0;
    }
}

void ImapFramer::scan() {
    while (!ready_) {
        // Inside a literal, bytes are counted and not searched, so a CRLF or {n} inside it is
        // never taken as framing; the rest of the line after it starts a new segment with its own
        // length limit.
        if (literalLeft_ > 0) {
            const qint64 available = buffer_.size() - scanPos_;
            const qint64 take = std::min(available, literalLeft_);
            scanPos_ += take;
            literalLeft_ -= take;
            if (literalLeft_ > 0) {
                return;
            }
            lineStart_ = scanPos_;
            continue;
        }
        const qsizetype newline = buffer_.indexOf('\n', scanPos_);
        if (newline < 0) {
            // With no LF yet, the tail counts as scanned, so the next feed searches only new
            // bytes, and the caps are checked on the partial line now rather than after an LF that
            // may never come.
            scanPos_ = buffer_.size();
            if (scanPos_ - lineStart_ > limits_.maxLineLength) {
                throw ImapParseError(ImapParseErrorKind::LineTooLong,
                                     QStringLiteral("over %1 bytes").arg(limits_.maxLineLength));
            }
            if (scanPos_ - start_ > limits_.maxResponseSize) {
                throw ImapParseError(ImapParseErrorKind::ResponseTooLarge,
                                     QStringLiteral("over %1 bytes").arg(limits_.maxResponseSize));
            }
            return;
        }
        if (newline - lineStart_ > limits_.maxLineLength) {
            throw ImapParseError(ImapParseErrorKind::LineTooLong,
                                 QStringLiteral("over %1 bytes").arg(limits_.maxLineLength));
        }
        qsizetype lineEnd = newline;
        if (lineEnd > lineStart_ && buffer_.at(lineEnd - 1) == '\r') {
            --lineEnd;
        }
        const qint64 literal = trailingLiteralSize(buffer_, lineStart_, lineEnd);
        scanPos_ = newline + 1;
        if (literal > limits_.maxLiteralSize) {
            throw ImapParseError(ImapParseErrorKind::LiteralTooLarge,
                                 QStringLiteral("%1 bytes announced").arg(literal));
        }
        // The announced literal counts before its bytes arrive, so an oversized response fails at
        // its announcement: a 60 MiB literal announced after 40 MiB already framed totals 100 MiB
        // and exceeds the default 96 MiB cap.
        if (scanPos_ - start_ + std::max<qint64>(literal, 0) > limits_.maxResponseSize) {
            throw ImapParseError(ImapParseErrorKind::ResponseTooLarge,
                                 QStringLiteral("over %1 bytes").arg(limits_.maxResponseSize));
        }
        // Example: "* 1 FETCH (BODY[] {5}" CRLF sets literalLeft_ to 5; those five bytes are
        // skipped, and the line after them, here ")" CRLF, ends the response.
        if (literal >= 0) {
            literalLeft_ = literal;
            lineStart_ = scanPos_;
            continue;
        }
        ready_ = scanPos_;
    }
}

} // namespace wrenlow::mail::imap
