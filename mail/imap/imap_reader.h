#pragma once

#include <QByteArray>
#include <QList>
#include <optional>

namespace wrenlow::mail::imap {

// Token functions over one framed response (literals inline after their {n}CRLF).
// Every reader throws ImapParseError on bad input; none reads past the end.
class ImapReader {
public:
    explicit ImapReader(const QByteArray& data) : data_(data) {}

    bool atEnd() const { return pos_ >= data_.size(); }
    char peek() const { return atEnd() ? '\0' : data_.at(pos_); }
    qsizetype position() const { return pos_; }
    bool tryChar(char c);
    void expectChar(char c);
    void expectSpace() { expectChar(' '); }
    // Skips one or more spaces (servers are lenient about doubled spaces); true when any.
    bool skipSpaces();

    // An atom: up to a space, '(', ')', '{', '"', or end; `stopAtBracket` also stops at '[' and
    // ']' (section names). A flag like \Seen or \* is an atom too.
    QByteArray readAtom(bool stopAtBracket = false);
    QByteArray readQuoted();
    QByteArray readLiteral();
    QByteArray readString();  // quoted or literal
    QByteArray readNString(); // string or NIL (null QByteArray)
    QByteArray readAString(); // atom (']' allowed) or string
    quint64 readNumber64();
    quint32 readNumber();
    // NIL or string; a bare atom is taken too (some servers send unquoted values).
    QByteArray readNStringLenient();
    bool tryNil();
    // The rest of the response as raw bytes.
    QByteArray readRest();
    // A balanced parenthesised list, returned raw (for unknown extension data).
    void skipValue();
    // Case-insensitive match of a keyword at the current position, consuming it.
    bool tryKeyword(const char* keyword);

private:
    [[noreturn]] void fail(const char* what) const;
    const QByteArray& data_;
    qsizetype pos_ = 0;
};

} // namespace wrenlow::mail::imap
