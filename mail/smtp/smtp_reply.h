#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

namespace wrenlow::mail::smtp {

// One complete SMTP reply (RFC 5321 §4.2): a three-digit code and its text lines.
struct SmtpReply {
    int code = 0;
    QByteArrayList lines; // the text after "NNN-" / "NNN ", one entry per line

    // Builds a reply from raw lines ("250-first", "250 last"); the code is the first line's.
    // Lines without a valid code give code 0.
    static SmtpReply fromLines(const QByteArrayList& rawLines);

    bool isPositive() const { return code >= 200 && code < 300; }
    bool isIntermediate() const { return code >= 300 && code < 400; }
    bool isTransientFailure() const { return code >= 400 && code < 500; }
    bool isPermanentFailure() const { return code >= 500 && code < 600; }
    // "550 5.1.1 Mailbox unavailable": the code and the lines joined by spaces.
    QString text() const;
};

} // namespace wrenlow::mail::smtp
