#pragma once

#include "mail/mime/mail_address.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace wrenlow::app {

// The recipients a To, Cc or Bcc field holds, read as an RFC 5322 address list that also
// accepts ";" between addresses: a quoted display name or a comment may hold "," or ";"
// (`"Lee, Ann" <ann@y.example>` stays one address).
struct ParsedRecipients {
    QList<mail::MailAddress> addresses;
    // Pieces that hold an "@" but no usable address ("ann@", "<@example.org>"), as typed.
    QStringList malformed;
};

// The pieces of a recipient field between top-level "," and ";" separators (separators inside
// double quotes, angle brackets or parentheses do not count), each trimmed, empty ones kept.
QStringList splitRecipientPieces(const QString& text);

// Pieces without an "@" are left out (a half-typed name is not a recipient); every other
// piece is parsed as an address list. Display names are kept.
ParsedRecipients parseRecipients(const QString& text);

// Whether `email` is a usable addr-spec: a local part and a domain around one "@", no blanks.
bool isUsableAddress(const QString& email);

// The suggestion token of a recipient field: the text after the last top-level separator,
// trimmed and lower-cased.
QString recipientToken(const QString& text);

// The field text once a suggestion replaced its token: the text up to and including the last
// separator, a space and the address; the address alone when there is no separator.
QString replaceRecipientToken(const QString& text, const QString& address);

} // namespace wrenlow::app
