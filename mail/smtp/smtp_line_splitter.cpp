/*
 * Splits each read at LF, adding the bytes before it to any partial line carried over from the
 * previous read and dropping one trailing CR. For example, feeding "250 ok\r\n25" returns ["250
 * ok"] and keeps "25". A line longer than the cap clears the buffer and throws.
 */
#include "mail/smtp/smtp_line_splitter.h"

#include "mail/smtp/smtp_errors.h"

namespace wrenlow::mail::smtp {

QByteArrayList SmtpLineSplitter::feed(QByteArrayView bytes) {
    QByteArrayList lines;
    qsizetype start = 0;
    for (;;) {
        const qsizetype eol = bytes.indexOf('\n', start);
        if (eol < 0) {
            break;
        }
        partial_.append(bytes.data() + start, eol - start);
        if (partial_.endsWith('\r')) {
            partial_.chop(1);
        }
        if (partial_.size() > maxLine_) {
            partial_.clear();
            throw SmtpProtocolError(
                QStringLiteral("The SMTP server sent an invalid reply (line too long)"));
        }
        lines.append(std::exchange(partial_, {}));
        start = eol + 1;
    }
    partial_.append(bytes.data() + start, bytes.size() - start);
    // The leftover may hold one byte more than a finished line, for a CR whose LF has not arrived
    // yet.
    if (partial_.size() > maxLine_ + 1) {
        partial_.clear();
        throw SmtpProtocolError(
            QStringLiteral("The SMTP server sent an invalid reply (line too long)"));
    }
    return lines;
}

} // namespace wrenlow::mail::smtp
