/*
 * Reads IMAP tokens from one framed response, advancing pos_ over a borrowed byte array that must
 * outlive the reader. The try functions consume input only on a match and return false otherwise.
 * The read and expect functions throw ImapParseError through fail, which reports UnexpectedEnd at
 * the end of the data and Syntax with the byte offset elsewhere. Literals are read from the same
 * array, their bytes following the {n}CRLF inline.
 */
#include "mail/imap/imap_reader.h"

#include "mail/imap/imap_parse_error.h"

#include <cstring>

namespace wrenlow::mail::imap {

namespace {

// Control bytes and DEL also end an atom; a backslash does not, so \Seen stays one atom.
bool isAtomStop(char c, bool stopAtBracket) {
    switch (c) {
    case ' ':
    case '(':
    case ')':
    case '{':
    case '"':
    case '\r':
    case '\n':
        return true;
    case '[':
    case ']':
        return stopAtBracket;
    default:
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    }
}

} // namespace

void ImapReader::fail(const char* what) const {
    if (atEnd()) {
        throw ImapParseError(ImapParseErrorKind::UnexpectedEnd,
                             QStringLiteral("expected %1").arg(QLatin1String(what)));
    }
    throw ImapParseError(
        ImapParseErrorKind::Syntax,
        QStringLiteral("expected %1 at byte %2").arg(QLatin1String(what)).arg(pos_));
}

bool ImapReader::tryChar(char c) {
    if (!atEnd() && data_.at(pos_) == c) {
        ++pos_;
        return true;
    }
    return false;
}

void ImapReader::expectChar(char c) {
    if (!tryChar(c)) {
        // Builds a quoted one-character description such as 'x' for the error message.
        const char what[] = {'\'', c, '\'', '\0'};
        fail(what);
    }
}

bool ImapReader::skipSpaces() {
    bool any = false;
    while (tryChar(' ')) {
        any = true;
    }
    return any;
}

QByteArray ImapReader::readAtom(bool stopAtBracket) {
    const qsizetype begin = pos_;
    while (!atEnd() && !isAtomStop(data_.at(pos_), stopAtBracket)) {
        ++pos_;
    }
    if (pos_ == begin) {
        fail("atom");
    }
    return data_.mid(begin, pos_ - begin);
}

QByteArray ImapReader::readQuoted() {
    expectChar('"');
    QByteArray out;
    while (true) {
        if (atEnd()) {
            throw ImapParseError(ImapParseErrorKind::UnterminatedQuoted,
                                 QStringLiteral("missing closing quote"));
        }
        const char c = data_.at(pos_++);
        if (c == '"') {
            return out;
        }
        if (c == '\r' || c == '\n') {
            throw ImapParseError(ImapParseErrorKind::UnterminatedQuoted,
                                 QStringLiteral("line break inside a quoted string"));
        }
        if (c == '\\') {
            if (atEnd()) {
                throw ImapParseError(ImapParseErrorKind::UnterminatedQuoted,
                                     QStringLiteral("escape at the end"));
            }
            out.append(data_.at(pos_++));
            continue;
        }
        out.append(c);
    }
}

QByteArray ImapReader::readLiteral() {
    expectChar('{');
    const qsizetype digits = pos_;
    quint64 size = 0;
    while (!atEnd() && data_.at(pos_) >= '0' && data_.at(pos_) <= '9') {
        size = size * 10 + quint64(data_.at(pos_) - '0');
        ++pos_;
        // At most 12 digits, so size * 10 cannot wrap quint64.
        if (pos_ - digits > 12) {
            throw ImapParseError(ImapParseErrorKind::BadLiteral, QStringLiteral("size overflows"));
        }
    }
    if (pos_ == digits) {
        throw ImapParseError(ImapParseErrorKind::BadLiteral, QStringLiteral("no size"));
    }
    tryChar('+');
    if (!tryChar('}')) {
        throw ImapParseError(ImapParseErrorKind::BadLiteral, QStringLiteral("bad size"));
    }
    // CR is optional here, as the framer also accepts a bare LF.
    tryChar('\r');
    if (!tryChar('\n')) {
        throw ImapParseError(ImapParseErrorKind::BadLiteral,
                             QStringLiteral("size not at line end"));
    }
    // The size is checked against the bytes that remain, so a short literal fails instead of
    // returning fewer bytes.
    if (size > quint64(data_.size() - pos_)) {
        throw ImapParseError(ImapParseErrorKind::BadLiteral, QStringLiteral("literal ends early"));
    }
    QByteArray out = data_.mid(pos_, qsizetype(size));
    pos_ += qsizetype(size);
    return out;
}

QByteArray ImapReader::readString() {
    if (peek() == '"') {
        return readQuoted();
    }
    if (peek() == '{') {
        return readLiteral();
    }
    fail("string");
}

bool ImapReader::tryNil() {
    // NIL must be followed by an atom stop or the end, so an atom like NILE is not taken as NIL;
    // case does not matter.
    if (pos_ + 3 <= data_.size() && qstrnicmp(data_.constData() + pos_, "NIL", 3) == 0 &&
        (pos_ + 3 == data_.size() || isAtomStop(data_.at(pos_ + 3), true))) {
        pos_ += 3;
        return true;
    }
    return false;
}

QByteArray ImapReader::readNString() {
    if (tryNil()) {
        return QByteArray();
    }
    return readString();
}

QByteArray ImapReader::readNStringLenient() {
    if (tryNil()) {
        return QByteArray();
    }
    if (peek() == '"' || peek() == '{') {
        return readString();
    }
    // The bare atom stops at brackets too.
    return readAtom(true);
}

QByteArray ImapReader::readAString() {
    if (peek() == '"' || peek() == '{') {
        return readString();
    }
    // Unlike the lenient form, the atom here runs through '[' and ']'.
    return readAtom(false);
}

quint64 ImapReader::readNumber64() {
    const qsizetype begin = pos_;
    quint64 value = 0;
    while (!atEnd() && data_.at(pos_) >= '0' && data_.at(pos_) <= '9') {
        value = value * 10 + quint64(data_.at(pos_) - '0');
        ++pos_;
        // Nineteen digits stay below 2^64, about 1.8 * 10^19; a twentieth digit fails before the
        // value could wrap.
        if (pos_ - begin > 19) {
            fail("number in range");
        }
    }
    if (pos_ == begin) {
        fail("number");
    }
    return value;
}

quint32 ImapReader::readNumber() {
    const quint64 value = readNumber64();
    if (value > 0xffffffffULL) {
        throw ImapParseError(ImapParseErrorKind::Syntax, QStringLiteral("number out of range"));
    }
    return quint32(value);
}

QByteArray ImapReader::readRest() {
    QByteArray out = data_.mid(pos_);
    pos_ = data_.size();
    return out;
}

// Example: "(a (b c) d)" goes to depth 1, reads a, opens depth 2, reads b and c, closes to 1,
// reads d, closes to 0 and returns. At depth 0 it skips exactly one value: a list, a string or an
// atom.
void ImapReader::skipValue() {
    // Iterative, so a deeply nested value costs no stack.
    qsizetype depth = 0;
    for (;;) {
        if (depth > 0) {
            skipSpaces();
            if (tryChar(')')) {
                if (--depth == 0) {
                    return;
                }
                continue;
            }
            // Inside a list the data must not end before the matching ')'.
            if (atEnd()) {
                fail("')'");
            }
        }
        if (tryChar('(')) {
            ++depth;
            continue;
        }
        if (peek() == '"' || peek() == '{') {
            readString();
        } else {
            readAtom(false);
        }
        if (depth == 0) {
            return;
        }
    }
}

bool ImapReader::tryKeyword(const char* keyword) {
    const qsizetype length = qsizetype(std::strlen(keyword));
    // As with NIL, the keyword must end at an atom stop, so MODSEQ does not match MODSEQX.
    if (pos_ + length > data_.size() || qstrnicmp(data_.constData() + pos_, keyword, length) != 0) {
        return false;
    }
    if (pos_ + length < data_.size() && !isAtomStop(data_.at(pos_ + length), true)) {
        return false;
    }
    pos_ += length;
    return true;
}

} // namespace wrenlow::mail::imap
