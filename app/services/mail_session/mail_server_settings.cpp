/*
 * Derives one account's connection settings: the incoming and outgoing endpoints, the login name,
 * whether OAuth is used and the name announced in EHLO. Provider accounts get fixed ports and TLS
 * modes on configurable hosts, while other kinds take everything from the account record.
 */
#include "app/services/mail_session/mail_server_settings.h"

namespace wrenlow::app {

// Any value the switch does not return for, plain included, ends as Plain after it.
mail::net::Security transportSecurity(Security security) {
    switch (security) {
    case Security::ssl:
        return mail::net::Security::Tls;
    case Security::starttls:
        return mail::net::Security::StartTls;
    case Security::plain:
        break;
    }
    return mail::net::Security::Plain;
}

MailServerSettings
MailServerSettings::forAccount(const AccountConfig& account, const MailProviderHosts& hosts,
                               const QList<QSslCertificate>& extraCaCertificates) {
    MailServerSettings settings;
    // An empty username falls back to the e-mail address, so the login is blank only when both
    // are.
    settings.username = account.username.isEmpty() ? account.email : account.username;
    settings.clientDomain = hosts.smtpClientDomain;
    // Both endpoints of an account carry the same extra CA certificates.
    auto endpoint = [&](const QString& host, int port, mail::net::Security security) {
        mail::net::Endpoint e;
        e.host = host;
        e.port = quint16(port);
        e.security = security;
        e.extraCaCertificates = extraCaCertificates;
        return e;
    };
    switch (account.kind) {
    case AccountKind::gmail:
        settings.usesOAuth = true;
        settings.incoming = endpoint(hosts.gmailImapHost, 993, mail::net::Security::Tls);
        settings.outgoing = endpoint(hosts.gmailSmtpHost, 465, mail::net::Security::Tls);
        break;
    case AccountKind::microsoft:
        settings.usesOAuth = true;
        // Replaces the generic client domain set above, for Microsoft accounts only.
        settings.clientDomain = hosts.microsoftSmtpClientDomain;
        settings.incoming = endpoint(hosts.microsoftImapHost, 993, mail::net::Security::Tls);
        settings.outgoing = endpoint(hosts.microsoftSmtpHost, 587, mail::net::Security::StartTls);
        break;
    // demo is treated as IMAP, and provider kinds keep the default IMAP protocol.
    case AccountKind::imap:
    case AccountKind::pop3:
    case AccountKind::demo:
        settings.protocol =
            account.kind == AccountKind::pop3 ? IncomingProtocol::pop3 : IncomingProtocol::imap;
        settings.incoming = endpoint(account.incomingHost, account.incomingPort,
                                     transportSecurity(account.incomingSecurity));
        settings.outgoing = endpoint(account.outgoingHost, account.outgoingPort,
                                     transportSecurity(account.outgoingSecurity));
        break;
    }
    return settings;
}

} // namespace wrenlow::app
