/*
 * Gives parse errors a readable message built from the kind's name and a detail string, and maps
 * each kind to that name.
 */
#include "mail/imap/imap_parse_error.h"

namespace wrenlow::mail::imap {

ImapParseError::ImapParseError(ImapParseErrorKind kind, const QString& detail)
    : Error(QStringLiteral("The mail server sent a malformed response (%1: %2).")
                .arg(imapParseErrorKindName(kind), detail)),
      kind_(kind) {}

// Every enumerator has a case; the trailing return only covers a value outside the enumeration,
// such as one cast from an integer.
QString imapParseErrorKindName(ImapParseErrorKind kind) {
    switch (kind) {
    case ImapParseErrorKind::LineTooLong:
        return QStringLiteral("line too long");
    case ImapParseErrorKind::LiteralTooLarge:
        return QStringLiteral("literal too large");
    case ImapParseErrorKind::ResponseTooLarge:
        return QStringLiteral("response too large");
    case ImapParseErrorKind::BadLiteral:
        return QStringLiteral("bad literal");
    case ImapParseErrorKind::UnterminatedQuoted:
        return QStringLiteral("unterminated quoted string");
    case ImapParseErrorKind::UnexpectedEnd:
        return QStringLiteral("unexpected end");
    case ImapParseErrorKind::Syntax:
        return QStringLiteral("syntax");
    }
    return QStringLiteral("unknown");
}

} // namespace wrenlow::mail::imap
