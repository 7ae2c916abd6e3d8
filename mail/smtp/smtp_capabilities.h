#pragma once

#include "mail/smtp/smtp_reply.h"

#include <QByteArrayList>
#include <optional>

namespace wrenlow::mail::smtp {

// What an EHLO reply announced (RFC 5321 §4.1.1.1). After HELO everything is off.
struct SmtpCapabilities {
    bool esmtp = false;
    QByteArray domain;
    QByteArrayList keywords; // upper-case keyword lines, for diagnostics
    QByteArrayList authMechanisms;
    bool startTls = false;
    bool pipelining = false;
    bool eightBitMime = false;
    bool chunking = false;
    bool smtpUtf8 = false;
    bool enhancedStatusCodes = false;
    std::optional<qint64> maxSize; // SIZE n with n > 0

    static SmtpCapabilities fromEhlo(const SmtpReply& reply);
    bool offersAuth() const { return !authMechanisms.isEmpty(); }
};

} // namespace wrenlow::mail::smtp
