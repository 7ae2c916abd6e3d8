/*
 * Reads the free text of a recipient field. A scanner finds the top-level "," and ";" separators,
 * and every public function builds on their positions: to split the text into pieces, to sort the
 * pieces into addresses and malformed leftovers, or to find and replace the token being typed for
 * suggestions.
 */
#include "app/ui/composer/recipient_text.h"

namespace wrenlow::app {

namespace {

// Positions of the "," and ";" that separate addresses: outside quoted strings (RFC 5322
// §3.2.4, with backslash quoting), angle-bracketed addresses and comments (§3.2.2, nested).
QList<qsizetype> separatorPositions(const QString& text) {
    QList<qsizetype> out;
    bool quoted = false;
    int angle = 0;
    int comment = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A backslash inside quotes or a comment makes the next character literal, so an escaped
        // quote or parenthesis neither ends nor opens anything.
        if ((quoted || comment > 0) && c == QLatin1Char('\\')) {
            ++i; // the next character is taken literally
            continue;
        }
        if (quoted) {
            if (c == QLatin1Char('"')) {
                quoted = false;
            }
            continue;
        }
        if (comment > 0) {
            if (c == QLatin1Char('(')) {
                ++comment;
            } else if (c == QLatin1Char(')')) {
                --comment;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char('(')) {
            // A comment opened at top level starts the nesting count at 1; until the count falls
            // back to 0, only parentheses change it.
            comment = 1;
        } else if (c == QLatin1Char('<')) {
            ++angle;
        } else if (c == QLatin1Char('>')) {
            // A stray ">" never takes the count below zero.
            angle = qMax(0, angle - 1);
        } else if (angle == 0 && (c == QLatin1Char(',') || c == QLatin1Char(';'))) {
            out.append(i);
        }
    }
    return out;
}

} // namespace

QStringList splitRecipientPieces(const QString& text) {
    QStringList pieces;
    qsizetype start = 0;
    for (const qsizetype at : separatorPositions(text)) {
        // n separators give n + 1 pieces: "a,,b" gives a, an empty piece and b, and empty text
        // gives one empty piece.
        pieces.append(text.mid(start, at - start).trimmed());
        start = at + 1;
    }
    pieces.append(text.mid(start).trimmed());
    return pieces;
}

bool isUsableAddress(const QString& email) {
    // The last "@" splits the local part from the domain, so each side needs at least one
    // character: both "ann@" and "@x.org" fail.
    const qsizetype at = email.lastIndexOf(QLatin1Char('@'));
    if (at <= 0 || at >= email.size() - 1) {
        return false;
    }
    for (const QChar c : email) {
        if (c.isSpace() || c == QLatin1Char('<') || c == QLatin1Char('>') ||
            c == QLatin1Char(',') || c == QLatin1Char(';') || c == QLatin1Char('(') ||
            c == QLatin1Char(')')) {
            return false;
        }
    }
    const QString domain = email.mid(at + 1);
    // Quotes and backslashes may appear only in the local part.
    if (domain.contains(QLatin1Char('"')) || domain.contains(QLatin1Char('\\'))) {
        return false;
    }
    return !domain.startsWith(QLatin1Char('.')) && !domain.endsWith(QLatin1Char('.')) &&
           !domain.contains(QStringLiteral(".."));
}

ParsedRecipients parseRecipients(const QString& text) {
    ParsedRecipients result;
    for (const QString& piece : splitRecipientPieces(text)) {
        if (!piece.contains(QLatin1Char('@'))) {
            continue;
        }
        bool usable = false;
        // A piece counts as malformed only when none of the addresses parsed from it passes
        // isUsableAddress; the piece is recorded trimmed.
        for (mail::MailAddress address : mail::MailAddress::parseList(piece)) {
            address.email = address.email.trimmed();
            if (isUsableAddress(address.email)) {
                result.addresses.append(address);
                usable = true;
            }
        }
        if (!usable) {
            result.malformed.append(piece);
        }
    }
    return result;
}

QString recipientToken(const QString& text) {
    const QList<qsizetype> separators = separatorPositions(text);
    const qsizetype start = separators.isEmpty() ? 0 : separators.last() + 1;
    return text.mid(start).trimmed().toLower();
}

QString replaceRecipientToken(const QString& text, const QString& address) {
    const QList<qsizetype> separators = separatorPositions(text);
    if (separators.isEmpty()) {
        return address;
    }
    // The space after the separator belonged to the old token, so one space is put back.
    return text.left(separators.last() + 1) + QLatin1Char(' ') + address;
}

} // namespace wrenlow::app
