#pragma once

#include "app/models/account/account_config.h"
#include "app/services/mail_session/mail_server_settings.h"

#include <QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace wrenlow::app {

struct ConnectionTestOptions {
    // The longest each server may take to connect and accept the sign-in.
    std::chrono::milliseconds limit{20000};
    // Certificate authorities trusted besides the system's (a private server's CA).
    QList<QSslCertificate> extraCaCertificates;
    MailProviderHosts hosts;
    // Changes the servers before they are tried (tests point the providers' servers at local
    // ones).
    std::function<void(MailServerSettings&)> adjust;
};

// Signs in to the account's incoming server (IMAP or POP3) and then to its outgoing server
// (SMTP) with the account's own settings, as the mail session would, and signs out again.
// Nothing when both accept; otherwise what the first one that failed said, in words that tell
// a refused password, an unknown host, a refused port, a certificate problem and a server
// that does not answer apart.
QCoro::Task<std::optional<QString>> testAccountConnection(AccountConfig account,
                                                          ConnectionTestOptions options);

// The words for one failed step; `server` names it ("IMAP", "POP3", "SMTP").
QString connectionFailureText(const std::exception_ptr& error, const QString& server,
                              const QString& host, quint16 port, std::chrono::milliseconds limit);

} // namespace wrenlow::app
