/*
 * Turns the body of a CAPA reply into capability flags and an uppercase SASL mechanism list, which
 * offersSasl searches.
 */
#include "mail/pop3/pop3_types.h"

namespace wrenlow::mail::pop3 {

Pop3Capabilities Pop3Capabilities::parse(const QByteArray& capaBody) {
    Pop3Capabilities caps;
    // Splitting on LF and trimming also drops each CR. Every non-blank line is kept in lines, so
    // an empty lines list means the server listed nothing.
    for (QByteArray line : capaBody.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty()) {
            continue;
        }
        caps.lines.append(line);
        // Only the keyword is compared case-insensitively. Arguments of other capabilities are
        // ignored; for "sasl plain xoauth2" the mechanisms become PLAIN and XOAUTH2.
        const QByteArrayList words = line.simplified().split(' ');
        const QByteArray name = words.first().toUpper();
        if (name == "SASL") {
            caps.hasSaslLine = true;
            for (qsizetype i = 1; i < words.size(); ++i) {
                caps.saslMechanisms.append(words[i].toUpper());
            }
        } else if (name == "STLS") {
            caps.stls = true;
        } else if (name == "TOP") {
            caps.top = true;
        } else if (name == "UIDL") {
            caps.uidl = true;
        } else if (name == "USER") {
            caps.user = true;
        } else if (name == "PIPELINING") {
            caps.pipelining = true;
        }
    }
    return caps;
}

bool Pop3Capabilities::offersSasl(const char* mechanism) const {
    for (const QByteArray& m : saslMechanisms) {
        // The comparison is case-insensitive, so any spelling of the argument matches.
        if (m.compare(mechanism, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace wrenlow::mail::pop3
