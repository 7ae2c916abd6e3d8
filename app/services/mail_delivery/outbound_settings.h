#pragma once

#include "mail/net/connection.h"
#include "mail/sasl/credentials.h"

#include <QList>
#include <QSslCertificate>
#include <QString>

namespace wrenlow::app {

// Everything one SMTP delivery needs.
struct OutboundSettings {
    // Host, port and security (Tls: TLS from the first byte; StartTls: plain, upgraded, and
    // refused when the server does not offer STARTTLS; Plain: upgraded only when offered).
    mail::net::Endpoint endpoint;
    QString username;
    QString password;    // password accounts
    QString accessToken; // OAuth accounts (XOAUTH2)
    mail::sasl::TokenRefresher refreshToken;
    QString logName; // the account's address + ":smtp"; never a secret
    QString clientDomain = QStringLiteral("wrenlow.local"); // announced in EHLO
    // Password accounts: the client that joins replies split across reads.
    bool fragmentSafe = true;
    // Trusted in addition to the system's CAs (a private CA); never a way around verification.
    QList<QSslCertificate> extraCaCertificates;

    mail::sasl::Credentials credentials() const;
    bool usesOAuth() const { return !accessToken.isEmpty() || bool(refreshToken); }
};

} // namespace wrenlow::app
