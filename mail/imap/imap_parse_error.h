#pragma once

#include "platform/error.h"

namespace wrenlow::mail::imap {

// What was wrong with the bytes a server sent.
enum class ImapParseErrorKind {
    LineTooLong,        // one line (between literals) exceeds the cap
    LiteralTooLarge,    // a {n} announces more than the cap
    ResponseTooLarge,   // the whole response (lines + literals) exceeds the cap
    BadLiteral,         // {n} that is not a valid size, or a literal that ends early
    UnterminatedQuoted, // "... without the closing quote, or a bad escape
    UnexpectedEnd,      // the response ended where more was required
    Syntax,             // anything else that is not IMAP
};

// A malformed server response. Thrown by the framer (caps, bad literal sizes: the stream is
// unusable after it) or by the response parser (one response is bad, the stream goes on).
class ImapParseError : public Error {
public:
    ImapParseError(ImapParseErrorKind kind, const QString& detail);

    ImapParseErrorKind kind() const noexcept { return kind_; }

private:
    ImapParseErrorKind kind_;
};

QString imapParseErrorKindName(ImapParseErrorKind kind);

} // namespace wrenlow::mail::imap
