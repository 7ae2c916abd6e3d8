#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace wrenlow::mail::imap {

// One command line under construction, without its tag. Arguments are added through typed
// functions that choose the safe wire form: atom, quoted string or literal. User text can never
// end the line early or add a command: CR, LF and NUL are refused (ImapInputError).
class ImapCommand {
public:
    struct Part {
        QByteArray text;
        bool literal = false;
    };

    explicit ImapCommand(const QByteArray& verb);

    // Protocol text chosen by this library (atoms, sets, parenthesised items): sent as is.
    ImapCommand& raw(const QByteArray& text);
    // An astring: atom when possible, else a quoted string, else a literal (8-bit text).
    ImapCommand& astring(const QByteArray& value);
    ImapCommand& astring(const QString& value) { return astring(value.toUtf8()); }
    // A string argument (never an atom): quoted when 7-bit printable, else a literal.
    ImapCommand& string(const QByteArray& value);
    // A mailbox name, encoded as modified UTF-7 (or raw UTF-8 when `utf8` was enabled).
    ImapCommand& mailbox(const QString& name, bool utf8 = false);
    // Message data for APPEND: always a literal; may hold CRLF but not NUL.
    ImapCommand& literal(const QByteArray& data);

    const QByteArray& verb() const { return verb_; }
    const QList<Part>& parts() const { return parts_; }
    bool hasLiterals() const;
    // The whole command for logs, literals and quoted values replaced (no secrets).
    QByteArray redacted() const;

private:
    void separate();

    QByteArray verb_;
    QList<Part> parts_;
};

// The quoted form of a 7-bit printable value ("a\"b" style), or empty when it needs a literal.
QByteArray imapQuoted(const QByteArray& value);
// Throws ImapInputError when `value` holds CR, LF or NUL.
void checkImapSafe(const QByteArray& value, const char* what);

} // namespace wrenlow::mail::imap
