/*
 * Builds one IMAP command line from typed arguments, each written in a wire form that user text
 * cannot break out of. Text accumulates in the last element of parts_. literal() starts a new part
 * flagged as a literal, so the engine can send the size prefix and wait for the server before the
 * data. string() falls back from a quoted string to a literal, and astring() first tries a bare
 * atom. Every path except literal() runs checkImapSafe, while literal() allows CRLF and refuses
 * only NUL.
 */
#include "mail/imap/imap_command.h"

#include "mail/imap/imap_errors.h"
#include "mail/imap/modified_utf7.h"

namespace wrenlow::mail::imap {

namespace {

// Printable ASCII is accepted except IMAP's specials. For example, '{' would read as the start of
// a literal size and '*' or '%' as a wildcard.
bool isAtomChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f) {
        return false;
    }
    switch (c) {
    case '(':
    case ')':
    case '{':
    case '%':
    case '*':
    case '"':
    case '\\':
    case ']':
        return false;
    default:
        return true;
    }
}

bool isAtom(const QByteArray& value) {
    // A bare NIL would be read as the nil value rather than the text, so it is sent quoted
    // instead. An empty value has no atom form either.
    if (value.isEmpty() || value.compare("NIL", Qt::CaseInsensitive) == 0) {
        return false;
    }
    for (char c : value) {
        if (!isAtomChar(c)) {
            return false;
        }
    }
    return true;
}

} // namespace

void checkImapSafe(const QByteArray& value, const char* what) {
    for (char c : value) {
        if (c == '\r' || c == '\n' || c == '\0') {
            throw ImapInputError(
                QStringLiteral("The %1 may not contain line breaks or NUL characters.")
                    .arg(QLatin1String(what)));
        }
    }
}

QByteArray imapQuoted(const QByteArray& value) {
    QByteArray out;
    out.reserve(value.size() + 2);
    out += '"';
    for (char c : value) {
        const auto u = static_cast<unsigned char>(c);
        // An empty return tells string() to fall back to a literal. An empty input still returns
        // two quote characters, so empty text is sent quoted.
        if (u < 0x20 || u >= 0x7f) {
            return QByteArray();
        }
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
    return out;
}

ImapCommand::ImapCommand(const QByteArray& verb) : verb_(verb) {
    // The verb is the first part, and raw() text for the rest of the line is appended to it.
    parts_.append({verb, false});
}

void ImapCommand::separate() {
    // After a literal, the last part is the empty one that literal() added, so the line resumes
    // with a space after the literal's bytes.
    parts_.last().text += ' ';
}

ImapCommand& ImapCommand::raw(const QByteArray& text) {
    checkImapSafe(text, "command");
    separate();
    parts_.last().text += text;
    return *this;
}

ImapCommand& ImapCommand::astring(const QByteArray& value) {
    checkImapSafe(value, "text");
    if (isAtom(value)) {
        separate();
        parts_.last().text += value;
        return *this;
    }
    return string(value);
}

ImapCommand& ImapCommand::string(const QByteArray& value) {
    checkImapSafe(value, "text");
    const QByteArray quoted = imapQuoted(value);
    if (!quoted.isEmpty()) {
        separate();
        parts_.last().text += quoted;
        return *this;
    }
    return literal(value);
}

ImapCommand& ImapCommand::mailbox(const QString& name, bool utf8) {
    // Modified UTF-7 would carry control characters safely, but no server takes them in names.
    for (QChar c : name) {
        // This is checked on the QString before encoding, because modified UTF-7 would turn
        // control characters into harmless-looking base64.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            throw ImapInputError(QStringLiteral(
                "A mailbox name may not contain line breaks or control characters."));
        }
    }
    // astring() sends a plain name as an atom. A name with spaces or 8-bit bytes goes quoted or as
    // a literal.
    const QByteArray encoded = utf8 ? name.toUtf8() : encodeModifiedUtf7(name);
    return astring(encoded);
}

ImapCommand& ImapCommand::literal(const QByteArray& data) {
    // checkImapSafe is not used here because message data legitimately holds CRLF. Only NUL cannot
    // appear in a literal.
    if (data.contains('\0')) {
        throw ImapInputError(QStringLiteral("The message may not contain NUL characters."));
    }
    separate();
    // The data gets a part of its own, and an empty text part follows so that later arguments have
    // somewhere to go.
    parts_.append({data, true});
    parts_.append({QByteArray(), false});
    return *this;
}

bool ImapCommand::hasLiterals() const {
    for (const auto& part : parts_) {
        if (part.literal) {
            return true;
        }
    }
    return false;
}

QByteArray ImapCommand::redacted() const {
    // Only the verb goes to logs: arguments may be passwords, tokens or search text.
    return verb_;
}

} // namespace wrenlow::mail::imap
