/*
 * Parses the raw lines of one SMTP reply into a numeric code and the text of each line, and joins
 * them back into one display string.
 */
#include "mail/smtp/smtp_reply.h"

namespace wrenlow::mail::smtp {

namespace {

int codeOf(const QByteArray& line) {
    if (line.size() < 3) {
        return 0;
    }
    int code = 0;
    for (int i = 0; i < 3; ++i) {
        const char c = line.at(i);
        if (c < '0' || c > '9') {
            return 0;
        }
        code = code * 10 + (c - '0');
    }
    return code;
}

} // namespace

SmtpReply SmtpReply::fromLines(const QByteArrayList& rawLines) {
    SmtpReply reply;
    if (!rawLines.isEmpty()) {
        reply.code = codeOf(rawLines.first());
    }
    for (const QByteArray& line : rawLines) {
        // mid(4) drops the three digits and the separator, so "250 OK" gives "OK" and a bare "250"
        // gives an empty line; codeless lines keep their whole text.
        reply.lines.append(codeOf(line) ? line.mid(4) : line);
    }
    return reply;
}

QString SmtpReply::text() const {
    QString out = QString::number(code);
    for (const QByteArray& line : lines) {
        out += QLatin1Char(' ');
        out += QString::fromUtf8(line);
    }
    return out;
}

} // namespace wrenlow::mail::smtp
