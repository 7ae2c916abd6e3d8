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
    // Larger messages arrive as envelope + structure with FetchPreference::FullWhenWithinLimit.
    qint64 downloadSizeLimit = 262144;
};

} // namespace wrenlow::app
