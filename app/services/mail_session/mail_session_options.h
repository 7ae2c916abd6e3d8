#pragma once

#include "app/services/mail_session/mail_server_settings.h"

#include <QList>
#include <QSslCertificate>
#include <chrono>

namespace wrenlow::app {

// What a session's owner (and tests) may change. Defaults are the product's figures.
struct MailSessionOptions {
    // Trusted in addition to the system's CAs (a private CA); never a way around verification.
    QList<QSslCertificate> extraCaCertificates;
    MailProviderHosts hosts;
    std::chrono::milliseconds responseTimeout{30000};
    std::chrono::milliseconds deliveryTimeout{30000};
    std::chrono::milliseconds teardownTimeout{2000};
    std::chrono::milliseconds sentCopyTimeout{8000};
    std::chrono::milliseconds bodyStructureTimeout{20000};
    std::chrono::milliseconds transferTimeout{30000};
    // NOOP polling interval where IMAP IDLE is missing, and the POP3 poll.
    std::chrono::milliseconds pollInterval{60000};
    // IMAP IDLE is ended (DONE, whose reply is bounded by responseTimeout) and started again
    // this often, as RFC 2177 advises; a silent link is found out at the latest then.
    std::chrono::milliseconds idleRenewInterval{std::chrono::minutes(25)};
    // After a lost connection: the first wait before reconnecting, doubled up to the maximum.
    std::chrono::milliseconds reconnectDelay{1000};
    std::chrono::milliseconds maxReconnectDelay{60000};
    // Use QRESYNC (RFC 7162) where offered; without it mailboxes are compared UID by UID.
    bool useQresync = true;
    // Watch with IMAP IDLE where offered; without it the library polls (pollInterval).
    bool useIdle = true;
    // Larger messages arrive as envelope + structure with FetchPreference::FullWhenWithinLimit.
    qint64 downloadSizeLimit = 262144;
};

} // namespace wrenlow::app
