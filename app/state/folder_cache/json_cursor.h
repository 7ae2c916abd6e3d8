#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace wrenlow::app {

// A forward-only reader over JSON text (RFC 8259) that decodes values straight from the bytes,
// without building a document tree: strings come out as UTF-8, numbers as integers where they
// are integral. Every read returns false (or none) on malformed input and leaves the cursor
// where the fault is; callers give up on the whole document then.
class JsonCursor {
public:
    enum class Kind { End, Object, Array, String, Number, True, False, Null, Invalid };

    explicit JsonCursor(QByteArrayView text, qsizetype position = 0)
        : text_(text), pos_(position) {}

    qsizetype position() const { return pos_; }
    // The kind of the value that starts here (after blanks).
    Kind peek();

    // Object and array framing. `enterObject` / `enterArray` consume the opening bracket;
    // `nextMember` reads the separator (or the closing bracket: returns false with `*done`
    // set) and, for objects, the member's name and colon. The name is a view into the text
    // (or into the cursor, when it was escaped), valid until the next read.
    bool enterObject();
    bool enterArray();
    bool nextMember(bool first, QByteArrayView* name, bool* done);
    bool nextElement(bool first, bool* done);

    // Values. A read of the wrong kind fails without consuming anything but blanks.
    bool readString(QByteArray* utf8);
    // An integral number that fits 64 bits (written as an integer, or as a real with no
    // fraction); other numbers are valid JSON and read as "not an integer".
    bool readNumber(std::optional<qint64>* integer);
    bool readBool(bool* value);
    bool skipValue();

    // Whole text: exactly one value and blanks around it.
    bool atEnd();

private:
    void skipBlanks();
    bool skipString();
    bool expectLiteral(const char* literal, qsizetype length);

    QByteArrayView text_;
    QByteArray escapedName_;
    QByteArray scratch_; // decoded text with escapes, reused
    qsizetype pos_ = 0;
    int depth_ = 0;
};

} // namespace wrenlow::app
