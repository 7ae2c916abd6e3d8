/*
 * Turns an EHLO reply into a capability set. The first line gives the server's domain, and each
 * later line is read as a keyword with arguments, which sets a flag, adds to the AUTH mechanism
 * list or sets the size limit. Every keyword is upper-cased and collected, whether it is known or
 * not.
 */
#include "mail/smtp/smtp_capabilities.h"

namespace wrenlow::mail::smtp {

SmtpCapabilities SmtpCapabilities::fromEhlo(const SmtpReply& reply) {
    SmtpCapabilities caps;
    // Any reply parsed here counts as extended SMTP. An empty reply returns with every other field
    // left at its default.
    caps.esmtp = true;
    if (reply.lines.isEmpty()) {
        return caps;
    }
    caps.domain = reply.lines.first().simplified().split(' ').first();
    for (qsizetype i = 1; i < reply.lines.size(); ++i) {
        const QByteArray line = reply.lines[i].simplified();
        if (line.isEmpty()) {
            continue;
        }
        QByteArrayList words = line.split(' ');
        QByteArray keyword = words.takeFirst().toUpper();
        // Old servers still write "AUTH=PLAIN LOGIN".
        if (keyword.startsWith("AUTH=")) {
            words.prepend(keyword.mid(5));
            keyword = QByteArrayLiteral("AUTH");
        }
        caps.keywords.append(keyword);
        if (keyword == "AUTH") {
            // Mechanisms are upper-cased and kept once each, so "AUTH plain PLAIN login" gives
            // PLAIN, LOGIN.
            for (const QByteArray& m : words) {
                const QByteArray name = m.toUpper();
                if (!name.isEmpty() && !caps.authMechanisms.contains(name)) {
                    caps.authMechanisms.append(name);
                }
            }
        } else if (keyword == "STARTTLS") {
            caps.startTls = true;
        } else if (keyword == "PIPELINING") {
            caps.pipelining = true;
        } else if (keyword == "8BITMIME") {
            caps.eightBitMime = true;
        } else if (keyword == "CHUNKING") {
            caps.chunking = true;
        } else if (keyword == "SMTPUTF8") {
            caps.smtpUtf8 = true;
        } else if (keyword == "ENHANCEDSTATUSCODES") {
            caps.enhancedStatusCodes = true;
        } else if (keyword == "SIZE") {
            // Only a positive number sets the limit: "SIZE 35882577" gives 35882577, while "SIZE"
            // or "SIZE 0" leaves maxSize empty but still lists the keyword.
            bool ok = false;
            const qint64 n = words.value(0).toLongLong(&ok);
            if (ok && n > 0) {
                caps.maxSize = n;
            }
        }
    }
    return caps;
}

} // namespace wrenlow::mail::smtp
