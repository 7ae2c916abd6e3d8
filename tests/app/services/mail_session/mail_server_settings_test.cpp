// Server settings derived from the account record for each kind of account.
#include "app/services/mail_session/mail_server_settings.h"

#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using NetSecurity = mail::net::Security;

namespace {

// Each row gives the account kind plus the stored security and username as input. It then lists
// the expected protocol, both endpoints, the login, OAuth use and client domain.
struct SettingsCase {
    const char* name;
    AccountKind kind;
    Security incomingSecurity;
    Security outgoingSecurity;
    QString username;
    IncomingProtocol protocol;
    QString incomingHost;
    int incomingPort;
    NetSecurity incoming;
    QString outgoingHost;
    int outgoingPort;
    NetSecurity outgoing;
    QString login;
    bool oauth;
    QString clientDomain;
};

class MailServerSettingsFor : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(MailServerSettingsFor, Kind) {
    const SettingsCase& c = GetParam();
    // Every row stores the same hosts and the ports 1143 and 1587. Any row expecting other values
    // shows the kind replacing the stored ones.
    AccountConfig account;
    account.id = QStringLiteral("id");
    account.email = QStringLiteral("me@example.test");
    account.kind = c.kind;
    account.incomingHost = QStringLiteral("in.example.test");
    account.incomingPort = 1143;
    account.incomingSecurity = c.incomingSecurity;
    account.outgoingHost = QStringLiteral("out.example.test");
    account.outgoingPort = 1587;
    account.outgoingSecurity = c.outgoingSecurity;
    account.username = c.username;
    // The hosts object is left default-constructed, so the provider kinds resolve with its
    // defaults.
    MailProviderHosts hosts;
    const auto settings = MailServerSettings::forAccount(account, hosts);
    EXPECT_EQ(settings.protocol, c.protocol);
    EXPECT_EQ(settings.incoming.host, c.incomingHost);
    EXPECT_EQ(settings.incoming.port, c.incomingPort);
    EXPECT_EQ(settings.incoming.security, c.incoming);
    EXPECT_EQ(settings.outgoing.host, c.outgoingHost);
    EXPECT_EQ(settings.outgoing.port, c.outgoingPort);
    EXPECT_EQ(settings.outgoing.security, c.outgoing);
    EXPECT_EQ(settings.username, c.login);
    EXPECT_EQ(settings.usesOAuth, c.oauth);
    EXPECT_EQ(settings.clientDomain, c.clientDomain);
    // Checked for every row, whatever the kind.
    EXPECT_TRUE(settings.clientDomain.endsWith(QLatin1String(".local")));
}

const QString kMe = QStringLiteral("me@example.test");
const QString kIn = QStringLiteral("in.example.test");
const QString kOut = QStringLiteral("out.example.test");
const QString kDomain = QStringLiteral("wrenlow.local");

// In the gmail row, the stored hosts, ports and plain security are all replaced by fixed TLS
// endpoints, and the empty username falls back to the email. The microsoft row keeps its login but
// uses StartTls on 587 and its own client domain. The imap and pop3 rows pass the stored values
// through, mapping ssl to Tls, starttls to StartTls and plain to Plain.
INSTANTIATE_TEST_SUITE_P(
    Cases, MailServerSettingsFor,
    ::testing::Values(
        SettingsCase{"gmail", AccountKind::gmail, Security::plain, Security::plain, QString(),
                     IncomingProtocol::imap, QStringLiteral("imap.gmail.com"), 993,
                     NetSecurity::Tls, QStringLiteral("smtp.gmail.com"), 465, NetSecurity::Tls, kMe,
                     true, kDomain},
        SettingsCase{"microsoft", AccountKind::microsoft, Security::plain, Security::plain,
                     QStringLiteral("login"), IncomingProtocol::imap,
                     QStringLiteral("outlook.office365.com"), 993, NetSecurity::Tls,
                     QStringLiteral("smtp.office365.com"), 587, NetSecurity::StartTls,
                     QStringLiteral("login"), true, QStringLiteral("wrenlow-outlook.local")},
        SettingsCase{"imapTlsAndStartTls", AccountKind::imap, Security::ssl, Security::starttls,
                     QString(), IncomingProtocol::imap, kIn, 1143, NetSecurity::Tls, kOut, 1587,
                     NetSecurity::StartTls, kMe, false, kDomain},
        SettingsCase{"pop3PlainWithUsername", AccountKind::pop3, Security::plain, Security::plain,
                     QStringLiteral("popuser"), IncomingProtocol::pop3, kIn, 1143,
                     NetSecurity::Plain, kOut, 1587, NetSecurity::Plain, QStringLiteral("popuser"),
                     false, kDomain}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
