// What the session hands the mail library: server settings, limits, credentials and the
// token-refresh hook that writes a renewed token back into the account.
#include "app/services/mail_session/mail_session.h"
#include "app/services/oauth/gmail_auth.h"
#include "support/async_test.h"

#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;

namespace {

// The password is set even for OAuth kinds, so the tests can check that it is not handed on.
// incomingSecurity keeps its default.
std::shared_ptr<AccountConfig> account(AccountKind kind, std::optional<QString> token = {}) {
    auto a = std::make_shared<AccountConfig>();
    a->id = QStringLiteral("3f0c1c4e-1111-4222-8333-444455556666");
    a->email = QStringLiteral("me@example.test");
    a->kind = kind;
    a->incomingHost = QStringLiteral("imap.example.test");
    a->incomingPort = 993;
    a->outgoingHost = QStringLiteral("smtp.example.test");
    a->outgoingPort = 587;
    a->outgoingSecurity = Security::starttls;
    a->password = QStringLiteral("secret");
    a->oauthTokenJson = token;
    return a;
}

// Builds compact token JSON. Its refresh token, refresh-1, is what the refresh test expects to
// survive a refresh.
QString tokenJson(const QString& access) {
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("access_token"), access},
                                  {QStringLiteral("refresh_token"), QStringLiteral("refresh-1")},
                                  {QStringLiteral("expires_in"), 3600},
                                  {QStringLiteral("provider"), QStringLiteral("gmail")}})
            .toJson(QJsonDocument::Compact));
}

TEST(MailSessionClient, PasswordAccountGetsLimitsAndPassword) {
    // Only the account is supplied; the other three constructor arguments are null.
    MailSession session(account(AccountKind::imap), nullptr, nullptr, nullptr);
    const auto client = session.createMailClient();
    const auto& s = client->settings();
    EXPECT_EQ(s.protocol, mail::client::MailProtocol::Imap);
    EXPECT_EQ(s.endpoint.host, QStringLiteral("imap.example.test"));
    EXPECT_EQ(s.username, QStringLiteral("me@example.test"));
    EXPECT_EQ(s.password, QStringLiteral("secret"));
    EXPECT_TRUE(s.accessToken.isEmpty());
    EXPECT_EQ(s.logName, QStringLiteral("me@example.test"));
    // 262144 bytes is 256 KiB, the size above which a fetch delivers envelope and structure only.
    // The response timeout is 30 s.
    EXPECT_EQ(s.downloadSizeLimit, 262144);
    EXPECT_EQ(s.responseTimeout, std::chrono::seconds(30));

    const OutboundSettings out = session.outboundSettings();
    // The outbound log name is the account email with ":smtp" appended. The password account is
    // marked fragmentSafe, unlike the OAuth account below.
    EXPECT_EQ(out.logName, QStringLiteral("me@example.test:smtp"));
    EXPECT_TRUE(out.fragmentSafe);
    EXPECT_EQ(out.endpoint.security, mail::net::Security::StartTls);
    EXPECT_EQ(out.password, QStringLiteral("secret"));
}

TEST(MailSessionClient, OAuthAccountNeedsAReadableToken) {
    // Both a missing token and a non-JSON token make createMailClient throw Error, rather than
    // yielding a client without credentials.
    for (const std::optional<QString>& token :
         {std::optional<QString>(), std::optional<QString>(QStringLiteral("not json"))}) {
        MailSession session(account(AccountKind::gmail, token), nullptr, nullptr, nullptr);
        EXPECT_THROW(session.createMailClient(), Error);
    }
    MailSession session(account(AccountKind::gmail, tokenJson(QStringLiteral("tok-1"))), nullptr,
                        nullptr, nullptr);
    const auto client = session.createMailClient();
    EXPECT_EQ(client->settings().accessToken, QStringLiteral("tok-1"));
    EXPECT_TRUE(client->settings().password.isEmpty());
    EXPECT_FALSE(bool(client->settings().refreshToken)) << "no authenticator, no refresh";
    // The gmail kind connects to its fixed host, even though the account stores imap.example.test.
    EXPECT_EQ(client->settings().endpoint.host, QStringLiteral("imap.gmail.com"));
    EXPECT_FALSE(session.outboundSettings().fragmentSafe);
}

// Google's token endpoint stand-in: answers every refresh with a new access token.
class TokenEndpoint {
public:
    TokenEndpoint() {
        // Every request to /token is answered with access token tok-2 and no refresh token;
        // `requests` counts the calls.
        server_.route(QStringLiteral("/token"), [this](const QHttpServerRequest&) {
            ++requests;
            return QHttpServerResponse(
                QByteArray("application/json"),
                QByteArray(R"({"access_token":"tok-2","expires_in":3600,"token_type":"Bearer"})"));
        });
        // Port 0 lets the system choose a free port. listen returns the chosen port, which url()
        // then uses.
        port_ = server_.listen(QHostAddress::LocalHost, 0);
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/token").arg(port_)); }
    int requests = 0;

private:
    QHttpServer server_;
    quint16 port_ = 0;
};

TEST(MailSessionClient, RefreshHookStoresTheNewTokenAndTellsTheOwner) {
    TokenEndpoint endpoint;
    GmailAuthSettings settings;
    settings.tokenEndpoint = endpoint.url();
    GmailAuth auth(QStringLiteral("client-id"), QString(), settings);
    auto acc = account(AccountKind::gmail, tokenJson(QStringLiteral("tok-1")));
    QStringList told;
    // The fourth argument receives each renewed token JSON; here it is collected in `told`.
    MailSession session(acc, &auth, nullptr, [&told](QString json) { told.append(json); });
    const auto client = session.createMailClient();
    ASSERT_TRUE(bool(client->settings().refreshToken));

    // runTask drives the refresh coroutine to completion. The hook posts to the local endpoint
    // exactly once.
    const QString fresh = test::runTask(client->settings().refreshToken());
    EXPECT_EQ(fresh, QStringLiteral("tok-2"));
    EXPECT_EQ(endpoint.requests, 1);
    ASSERT_EQ(told.size(), 1);
    // The account's stored token is replaced with exactly the JSON the owner was given.
    EXPECT_EQ(acc->oauthTokenJson, told.first());
    const auto stored = mail::sasl::OAuthToken::fromJsonText(told.first());
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->accessToken, QStringLiteral("tok-2"));
    EXPECT_EQ(stored->refreshToken, QStringLiteral("refresh-1")) << "the refresh token is kept";
}

} // namespace
