/*
 * Implements a forward-only JSON reader over a byte view: peek classifies the next value from its
 * first byte, and the read and skip calls move pos_ past a value while checking its syntax.
 * Callers walk containers themselves with enterObject or enterArray, then nextMember or
 * nextElement, passing first as true only on the first call, until done reports the closing
 * bracket. depth_ counts the containers entered this way and drops when the closing bracket is
 * consumed. Every call returns false on malformed or truncated text, leaving pos_ wherever the
 * check stopped. Strings come back as UTF-8 with escapes decoded.
 */
#include "app/state/folder_cache/json_cursor.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace wrenlow::app {

namespace {

// Deeper nesting is refused (as Qt's own parser does) rather than followed.
constexpr int kMaxDepth = 1024;

// Only the four JSON whitespace characters count as blanks.
bool isBlank(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// -1 marks a byte that is not a hex digit.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Encodes one code point as 1 to 4 UTF-8 bytes; e.g. 0xe9 gives 0xc3 0xa9. readString passes no
// lone surrogates, because it maps them to U+FFFD first.
void appendUtf8(QByteArray& out, char32_t code) {
    if (code < 0x80) {
        out.append(char(code));
    } else if (code < 0x800) {
        out.append(char(0xc0 | (code >> 6)));
        out.append(char(0x80 | (code & 0x3f)));
    } else if (code < 0x10000) {
        out.append(char(0xe0 | (code >> 12)));
        out.append(char(0x80 | ((code >> 6) & 0x3f)));
        out.append(char(0x80 | (code & 0x3f)));
    } else {
        out.append(char(0xf0 | (code >> 18)));
        out.append(char(0x80 | ((code >> 12) & 0x3f)));
        out.append(char(0x80 | ((code >> 6) & 0x3f)));
        out.append(char(0x80 | (code & 0x3f)));
    }
}

} // namespace

void JsonCursor::skipBlanks() {
    while (pos_ < text_.size() && isBlank(text_[pos_])) {
        ++pos_;
    }
}

// Classifies by the first byte only; the literals true, false and null are confirmed later by
// expectLiteral. End means only blanks remain, and any byte that cannot start a value is Invalid.
JsonCursor::Kind JsonCursor::peek() {
    skipBlanks();
    if (pos_ >= text_.size()) {
        return Kind::End;
    }
    switch (text_[pos_]) {
    case '{':
        return Kind::Object;
    case '[':
        return Kind::Array;
    case '"':
        return Kind::String;
    case 't':
        return Kind::True;
    case 'f':
        return Kind::False;
    case 'n':
        return Kind::Null;
    default: {
        const char c = text_[pos_];
        return c == '-' || (c >= '0' && c <= '9') ? Kind::Number : Kind::Invalid;
    }
    }
}

bool JsonCursor::enterObject() {
    // Entering fails at depth 1024, as well as when the next value is not an object.
    if (peek() != Kind::Object || depth_ >= kMaxDepth) {
        return false;
    }
    ++pos_;
    ++depth_;
    return true;
}

bool JsonCursor::enterArray() {
    if (peek() != Kind::Array || depth_ >= kMaxDepth) {
        return false;
    }
    ++pos_;
    ++depth_;
    return true;
}

// Every member after the first must begin with a comma, so "{,\"a\":1}" and a trailing comma
// before '}' both fail. The closing brace lowers depth_ and sets done.
bool JsonCursor::nextMember(bool first, QByteArrayView* name, bool* done) {
    skipBlanks();
    *done = false;
    if (pos_ >= text_.size()) {
        return false;
    }
    if (text_[pos_] == '}') {
        ++pos_;
        --depth_;
        *done = true;
        return true;
    }
    if (!first) {
        if (text_[pos_] != ',') {
            return false;
        }
        ++pos_;
    }
    if (peek() != Kind::String) {
        return false;
    }
    const qsizetype start = pos_;
    if (!skipString()) {
        return false;
    }
    // pos_ is past the closing quote, so this view holds the name without its quotes.
    const QByteArrayView written = text_.sliced(start + 1, pos_ - start - 2);
    // An escaped name is decoded into escapedName_, so that view lasts only until the next escaped
    // name; an unescaped name is a view into the text itself.
    if (written.contains('\\')) {
        pos_ = start;
        if (!readString(&escapedName_)) {
            return false;
        }
        *name = escapedName_;
    } else {
        *name = written;
    }
    skipBlanks();
    if (pos_ >= text_.size() || text_[pos_] != ':') {
        return false;
    }
    ++pos_;
    return true;
}

// Consumes only the comma or the closing bracket; the element itself is left for peek, read or
// skip.
bool JsonCursor::nextElement(bool first, bool* done) {
    skipBlanks();
    *done = false;
    if (pos_ >= text_.size()) {
        return false;
    }
    if (text_[pos_] == ']') {
        ++pos_;
        --depth_;
        *done = true;
        return true;
    }
    if (!first) {
        if (text_[pos_] != ',') {
            return false;
        }
        ++pos_;
    }
    return true;
}

// With a null utf8 the string is only checked and skipped, escapes included.
bool JsonCursor::readString(QByteArray* utf8) {
    if (peek() != Kind::String) {
        return false;
    }
    const char* const data = text_.data();
    const qsizetype size = text_.size();
    qsizetype i = pos_ + 1;
    // Most strings hold no escape: one copy of the run.
    qsizetype run = i;
    while (run < size && data[run] != '"' && data[run] != '\\') {
        ++run;
    }
    // A string with no closing quote or escape before the end fails.
    if (run >= size) {
        return false;
    }
    // Fast path: with no escape, the bytes between the quotes are copied once.
    if (data[run] == '"') {
        if (utf8) {
            *utf8 = QByteArray(data + i, run - i);
        }
        pos_ = run + 1;
        return true;
    }
    // Decoded into the cursor's own buffer (its capacity stays for the next text), then
    // copied once into a text of the exact size.
    QByteArray& out = scratch_;
    out.resize(0); // keeps the capacity
    while (true) {
        if (utf8) {
            out.append(data + i, run - i);
        }
        i = run;
        if (i >= size) {
            return false;
        }
        if (data[i] == '"') {
            break;
        }
        // An escape.
        if (i + 1 >= size) {
            return false;
        }
        const char e = data[i + 1];
        // i now points past the two characters of the escape.
        i += 2;
        char32_t code = 0;
        switch (e) {
        case '"':
        case '\\':
        case '/':
            code = char32_t(e);
            break;
        case 'b':
            code = '\b';
            break;
        case 'f':
            code = '\f';
            break;
        case 'n':
            code = '\n';
            break;
        case 'r':
            code = '\r';
            break;
        case 't':
            code = '\t';
            break;
        case 'u': {
            auto readHex = [&](char32_t* value) {
                if (i + 4 > size) {
                    return false;
                }
                char32_t v = 0;
                for (int k = 0; k < 4; ++k) {
                    const int h = hexValue(data[i + k]);
                    if (h < 0) {
                        return false;
                    }
                    v = (v << 4) | char32_t(h);
                }
                i += 4;
                *value = v;
                return true;
            };
            if (!readHex(&code)) {
                return false;
            }
            if (code >= 0xd800 && code < 0xdc00) {
                // A high surrogate pairs with a following "\uDC00".."\uDFFF"; alone it is
                // no character.
                char32_t low = 0;
                const qsizetype before = i;
                if (i + 1 < size && data[i] == '\\' && data[i + 1] == 'u') {
                    i += 2;
                    if (!readHex(&low)) {
                        return false;
                    }
                    if (low >= 0xdc00 && low < 0xe000) {
                        code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                    } else {
                        i = before;
                        code = 0xfffd;
                    }
                } else {
                    code = 0xfffd;
                }
            } else if (code >= 0xdc00 && code < 0xe000) {
                // A low surrogate with no high one before it also becomes U+FFFD.
                code = 0xfffd;
            }
            break;
        }
        default:
            // Any other escape letter fails the whole string.
            return false;
        }
        if (utf8) {
            appendUtf8(out, code);
        }
        // Finds the next plain run after the escape.
        run = i;
        while (run < size && data[run] != '"' && data[run] != '\\') {
            ++run;
        }
    }
    // i is at the closing quote here.
    pos_ = i + 1;
    if (utf8) {
        *utf8 = QByteArray(out.constData(), out.size());
    }
    return true;
}

// Checks the JSON number grammar: an optional minus, a single 0 or a run of digits, then an
// optional fraction and exponent, each needing at least one digit. With a null integer it only
// advances.
bool JsonCursor::readNumber(std::optional<qint64>* integer) {
    if (peek() != Kind::Number) {
        return false;
    }
    const char* const data = text_.data();
    const qsizetype size = text_.size();
    const qsizetype start = pos_;
    qsizetype i = pos_;
    if (data[i] == '-') {
        ++i;
    }
    const qsizetype digits = i;
    // A leading zero takes no more digits, so "012" ends after "0" and the remaining digits fail
    // in whatever reads next.
    if (i < size && data[i] == '0') {
        ++i;
    } else {
        while (i < size && data[i] >= '0' && data[i] <= '9') {
            ++i;
        }
    }
    if (i == digits) {
        return false;
    }
    bool integral = true;
    if (i < size && data[i] == '.') {
        integral = false;
        ++i;
        const qsizetype fraction = i;
        while (i < size && data[i] >= '0' && data[i] <= '9') {
            ++i;
        }
        if (i == fraction) {
            return false;
        }
    }
    if (i < size && (data[i] == 'e' || data[i] == 'E')) {
        integral = false;
        ++i;
        if (i < size && (data[i] == '+' || data[i] == '-')) {
            ++i;
        }
        const qsizetype exponent = i;
        while (i < size && data[i] >= '0' && data[i] <= '9') {
            ++i;
        }
        if (i == exponent) {
            return false;
        }
    }
    pos_ = i;
    if (!integer) {
        return true;
    }
    const std::string literal(data + start, std::size_t(i - start));
    if (integral) {
        errno = 0;
        char* end = nullptr;
        // On overflow strtoll sets errno, so the literal falls through to strtod; e.g.
        // 9223372036854775808 is not below 2^63 there and gives none.
        const long long value = std::strtoll(literal.c_str(), &end, 10);
        if (errno == 0) {
            *integer = qint64(value);
            return true;
        }
    }
    // A real: integral values within range count as integers, as the document model's own
    // integer conversion does.
    const double value = std::strtod(literal.c_str(), nullptr);
    // Accepts doubles with no fraction within the 64-bit range: "2.0" gives 2 and "1e3" gives
    // 1000, while "2.5" and "1e400" (infinite) give none.
    if (std::isfinite(value) && std::trunc(value) == value && value >= -9223372036854775808.0 &&
        value < 9223372036854775808.0) {
        *integer = qint64(value);
    } else {
        *integer = std::nullopt;
    }
    return true;
}

// Compares the exact bytes; a literal cut short by the end of the text fails.
bool JsonCursor::expectLiteral(const char* literal, qsizetype length) {
    if (pos_ + length > text_.size() || std::memcmp(text_.data() + pos_, literal, length) != 0) {
        return false;
    }
    pos_ += length;
    return true;
}

// *value is set before the literal is checked, so it is written even when false is returned.
bool JsonCursor::readBool(bool* value) {
    switch (peek()) {
    case Kind::True:
        *value = true;
        return expectLiteral("true", 4);
    case Kind::False:
        *value = false;
        return expectLiteral("false", 5);
    default:
        return false;
    }
}

// Expects pos_ on the opening quote. memchr finds the next quote, and the backslashes before it
// are walked escape by escape, both to check each escape and to learn whether that quote is itself
// escaped. Nothing is decoded.
bool JsonCursor::skipString() {
    const char* const data = text_.data();
    const qsizetype size = text_.size();
    qsizetype i = pos_ + 1;
    while (true) {
        const void* hit = std::memchr(data + i, '"', std::size_t(size - i));
        if (!hit) {
            return false;
        }
        const qsizetype quote = static_cast<const char*>(hit) - data;
        // Escapes between here and the quote: check them and find whether the quote itself
        // is escaped.
        const void* slash = std::memchr(data + i, '\\', std::size_t(quote - i));
        if (!slash) {
            pos_ = quote + 1;
            return true;
        }
        i = static_cast<const char*>(slash) - data;
        while (i < quote) {
            if (data[i] != '\\') {
                ++i;
                continue;
            }
            if (i + 1 >= size) {
                return false;
            }
            const char e = data[i + 1];
            if (e == 'u') {
                if (i + 6 > size) {
                    return false;
                }
                for (int k = 2; k < 6; ++k) {
                    if (hexValue(data[i + k]) < 0) {
                        return false;
                    }
                }
                i += 6;
            } else if (std::strchr("\"\\/bfnrt", e) && e != '\0') {
                i += 2;
            } else {
                return false;
            }
        }
        // Landing exactly on the quote means no escape covered it, so it closes the string; after
        // an escaped \" the search goes on past it.
        if (i == quote) {
            pos_ = quote + 1;
            return true;
        }
        // The quote was escaped: go on after it.
        i = std::max(i, quote + 1);
    }
}

// Skips one complete value, nested ones included, keeping the open brackets in a string instead of
// recursing. The depth limit counts both the containers already entered and those opened here.
bool JsonCursor::skipValue() {
    // Iterative, so that hostile nesting cannot exhaust the stack.
    std::string open; // '{' or '[' per level
    bool expectValue = true;
    while (true) {
        if (expectValue) {
            switch (peek()) {
            case Kind::Object:
            case Kind::Array:
                // e.g. with depth_ at 3, a value nested 1021 levels deep is refused.
                if (depth_ + int(open.size()) >= kMaxDepth) {
                    return false;
                }
                open.push_back(text_[pos_]);
                ++pos_;
                skipBlanks();
                // An empty container closes at once; a mismatched pair such as "{]" fails.
                if (pos_ < text_.size() && (text_[pos_] == '}' || text_[pos_] == ']')) {
                    if ((text_[pos_] == '}') != (open.back() == '{')) {
                        return false;
                    }
                    ++pos_;
                    open.pop_back();
                    break;
                }
                // Inside an object, the member name and colon are consumed before looping back for
                // its value.
                if (open.back() == '{') {
                    if (peek() != Kind::String || !skipString()) {
                        return false;
                    }
                    skipBlanks();
                    if (pos_ >= text_.size() || text_[pos_] != ':') {
                        return false;
                    }
                    ++pos_;
                }
                continue;
            case Kind::String:
                if (!skipString()) {
                    return false;
                }
                break;
            case Kind::Number:
                if (!readNumber(nullptr)) {
                    return false;
                }
                break;
            case Kind::True:
                if (!expectLiteral("true", 4)) {
                    return false;
                }
                break;
            case Kind::False:
                if (!expectLiteral("false", 5)) {
                    return false;
                }
                break;
            case Kind::Null:
                if (!expectLiteral("null", 4)) {
                    return false;
                }
                break;
            default:
                return false;
            }
        }
        // After a value: the end of the outermost skipped value, a separator or a closing
        // bracket.
        if (open.empty()) {
            return true;
        }
        skipBlanks();
        if (pos_ >= text_.size()) {
            return false;
        }
        const char c = text_[pos_];
        if (c == ',') {
            ++pos_;
            if (open.back() == '{') {
                if (peek() != Kind::String || !skipString()) {
                    return false;
                }
                skipBlanks();
                if (pos_ >= text_.size() || text_[pos_] != ':') {
                    return false;
                }
                ++pos_;
            }
            expectValue = true;
            continue;
        }
        // After a closing bracket, expectValue stays false, so the loop next looks for a separator
        // at the enclosing level.
        if ((c == '}' && open.back() == '{') || (c == ']' && open.back() == '[')) {
            ++pos_;
            open.pop_back();
            expectValue = false;
            continue;
        }
        return false;
    }
}

// True only when nothing but blanks remains.
bool JsonCursor::atEnd() {
    skipBlanks();
    return pos_ >= text_.size();
}

} // namespace wrenlow::app
