#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>

namespace wrenlow::mail::smtp {

// Cuts the byte stream of an SMTP server into lines (CRLF, or a bare LF from sloppy servers),
// keeping a partial last line for the next read. Caps the line length (RFC 5321 §4.5.3.1.5
// allows 512 octets; far longer is refused as hostile).
class SmtpLineSplitter {
public:
    explicit SmtpLineSplitter(qsizetype maxLine = 16 * 1024) : maxLine_(maxLine) {}

    // Complete lines in `bytes` plus what was buffered. Throws SmtpProtocolError when a line
    // exceeds the cap.
    QByteArrayList feed(QByteArrayView bytes);
    void clear() { partial_.clear(); }
    bool hasPartialLine() const { return !partial_.isEmpty(); }

private:
    qsizetype maxLine_;
    QByteArray partial_;
};

} // namespace wrenlow::mail::smtp
