#pragma once

#include "app/models/account/account_config.h"
#include "mail/net/connection.h"

#include <QList>
#include <QSslCertificate>
#include <QString>

namespace wrenlow::app {

// Host names of the OAuth providers' servers. Configuration values: tests and private
// deployments may point them elsewhere.
struct MailProviderHosts {
    QString gmailImapHost = QStringLiteral("imap.gmail.com");
    QString gmailSmtpHost = QStringLiteral("smtp.gmail.com");
    QString microsoftImapHost = QStringLiteral("outlook.office365.com");
    QString microsoftSmtpHost = QStringLiteral("smtp.office365.com");
    // Names announced in SMTP EHLO (RFC 5321 §4.1.1.1); never the real host name.
    QString smtpClientDomain = QStringLiteral("wrenlow.local");
    QString microsoftSmtpClientDomain = QStringLiteral("wrenlow-outlook.local");
};

enum class IncomingProtocol { imap, pop3 };

// Where and how one account logs in, derived from its record.
struct MailServerSettings {
    IncomingProtocol protocol = IncomingProtocol::imap;
    mail::net::Endpoint incoming;
    mail::net::Endpoint outgoing;
    QString username;       // the account's username, else its e-mail address
    bool usesOAuth = false; // XOAUTH2 with the account's token; else a password
    QString clientDomain;   // for SMTP EHLO

    // gmail: Google IMAP 993 TLS / SMTP 465 TLS; microsoft: Microsoft 365 IMAP 993 TLS / SMTP
    // 587 STARTTLS; imap and pop3: the account's hosts, ports and security.
    static MailServerSettings forAccount(const AccountConfig& account,
                                         const MailProviderHosts& hosts,
                                         const QList<QSslCertificate>& extraCaCertificates = {});
};

// ssl → TLS from the start, starttls → plain upgraded with STARTTLS, plain → no encryption.
mail::net::Security transportSecurity(Security security);

} // namespace wrenlow::app
