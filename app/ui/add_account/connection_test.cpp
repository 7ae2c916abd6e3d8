/*
 * Checks a new account's settings by really signing in, first to the incoming server and then to
 * SMTP, before anything is saved. testAccountConnection builds the server settings from the
 * account, runs each sign-in under boundedWait, and turns any failure into a sentence through
 * connectionFailureText. That function uses kindOf to pick the wording and refusalText to pull the
 * server's reply out of an exception. The two sign-in helpers open one client each and close it
 * again, so nothing stays connected after the test.
 */
#include "app/ui/add_account/connection_test.h"

#include "app/services/mail_session/bounded_wait.h"
#include "app/services/mail_session/oauth_refresh.h"
#include "mail/client/mail_client.h"
#include "mail/imap/imap_errors.h"
#include "mail/net/net_errors.h"
#include "mail/sasl/authentication_error.h"
#include "mail/smtp/smtp_client.h"
#include "platform/error.h"
#include "platform/log.h"

#include <memory>

namespace wrenlow::app {

namespace {

// The server's own words of a refused sign-in, without the library's prefix.
QString refusalText(const std::exception_ptr& error) {
    // The stored exception is rethrown only so the catch clauses can sort it by type. Either
    // library error is tried for its server text first, with its user text as the fallback.
    try {
        std::rethrow_exception(error);
    } catch (const mail::imap::ImapCommandFailed& failed) {
        return failed.serverText().isEmpty() ? failed.userText() : failed.serverText();
    } catch (const mail::sasl::AuthenticationError& failed) {
        return failed.serverText().isEmpty() ? failed.userText() : failed.serverText();
    } catch (...) {
        return errorText(error);
    }
}

enum class FailureKind { refused, timeout, certificate, connection, other };

// Order matters: the catch clauses are tried top to bottom, so a more specific network error must
// come before ConnectionError.
FailureKind kindOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const mail::imap::ImapAuthenticationFailed&) {
        return FailureKind::refused;
    } catch (const mail::sasl::AuthenticationError&) {
        return FailureKind::refused;
    } catch (const mail::net::CertificateError&) {
        return FailureKind::certificate;
    } catch (const mail::net::ConnectionTimeout&) {
        return FailureKind::timeout;
    } catch (const mail::net::ConnectionError&) {
        return FailureKind::connection;
    } catch (...) {
        return FailureKind::other;
    }
}

QCoro::Task<> signInIncoming(mail::client::MailClientSettings settings) {
    std::unique_ptr<mail::client::MailClient> client =
        mail::client::MailClient::create(std::move(settings));
    // Connecting includes signing in with the settings' credentials, so success here means the
    // server accepted the login. The client stays in the coroutine frame until both awaits end.
    QCoro::Task<> connecting = client->connectToServer();
    co_await std::move(connecting);
    QCoro::Task<> closing = client->disconnectFromServer();
    co_await std::move(closing);
}

QCoro::Task<> signInOutgoing(mail::net::Endpoint endpoint, QString clientDomain,
                             mail::sasl::Credentials credentials, std::chrono::milliseconds limit) {
    // The reply timeout covers each SMTP answer; boundedWait in the caller limits the whole
    // exchange as well.
    auto smtp = std::make_unique<mail::smtp::SmtpClient>();
    smtp->setReplyTimeout(limit);
    QCoro::Task<> connecting = smtp->connectToServer(std::move(endpoint), std::move(clientDomain));
    co_await std::move(connecting);
    QCoro::Task<> login = smtp->login(std::move(credentials));
    co_await std::move(login);
    QCoro::Task<> quitting = smtp->quit();
    co_await std::move(quitting);
}

// Any protocol other than POP3 is shown as "IMAP".
QString serverName(const MailServerSettings& server) {
    return server.protocol == IncomingProtocol::pop3 ? QStringLiteral("POP3")
                                                     : QStringLiteral("IMAP");
}

} // namespace

QString connectionFailureText(const std::exception_ptr& error, const QString& server,
                              const QString& host, quint16 port, std::chrono::milliseconds limit) {
    // Used only by the timeout wording and the generic wording below, e.g. "imap.example.com:993".
    const QString where = host + QLatin1Char(':') + QString::number(port);
    switch (kindOf(error)) {
    case FailureKind::refused:
        return QStringLiteral("The %1 server refused the sign-in: %2")
            .arg(server, refusalText(error));
    case FailureKind::timeout: {
        // The limit is rounded down to whole seconds, but never below one. For example, 20000 ms
        // gives "20 seconds", while 500 ms gives 0, which is raised to 1 and shown as "1 second".
        const qint64 seconds = std::max<qint64>(1, limit.count() / 1000);
        return QStringLiteral("The %1 server at %2 did not answer within %3.")
            .arg(server, where,
                 seconds == 1 ? QStringLiteral("1 second")
                              : QString::number(seconds) + QStringLiteral(" seconds"));
    }
    // Certificate, connection and other errors share the generic form below, which names the host
    // and port before the transport's own text.
    case FailureKind::certificate:
    case FailureKind::connection:
    case FailureKind::other:
        break;
    }
    // The transport's and the server's own words: "Could not open a connection to …:
    // Connection refused", "… Host … not found", "The certificate of … is not trusted (…)".
    return QStringLiteral("%1 server (%2): %3").arg(server, where, errorText(error));
}

QCoro::Task<std::optional<QString>> testAccountConnection(AccountConfig account,
                                                          ConnectionTestOptions options) {
    MailServerSettings server =
        MailServerSettings::forAccount(account, options.hosts, options.extraCaCertificates);
    // The hook runs before the timeouts are set, so it cannot override them.
    if (options.adjust) {
        options.adjust(server);
    }
    server.incoming.connectTimeout = options.limit;
    server.outgoing.connectTimeout = options.limit;
    QString accessToken;
    // With OAuth, a missing or empty token JSON ends the test before any network traffic happens.
    if (server.usesOAuth) {
        accessToken = oauthAccessToken(account.oauthTokenJson.value_or(QString()));
        if (accessToken.isEmpty()) {
            co_return QStringLiteral("The sign-in did not give a usable token. Sign in again.");
        }
    }

    mail::client::MailClientSettings incoming;
    incoming.protocol = server.protocol == IncomingProtocol::pop3
                            ? mail::client::MailProtocol::Pop3
                            : mail::client::MailProtocol::Imap;
    incoming.endpoint = server.incoming;
    incoming.username = server.username;
    // Under OAuth the password is left blank and only the access token is sent.
    incoming.password = server.usesOAuth ? QString() : account.password;
    incoming.accessToken = accessToken;
    incoming.logName = account.email;
    incoming.responseTimeout = options.limit;
    // errorOf captures an exception, including boundedWait's own timeout, as an outcome instead of
    // letting it escape. The label names the step for that timeout.
    QCoro::Task<TaskOutcome> incomingTry = errorOf(boundedWait(
        signInIncoming(std::move(incoming)), options.limit, QStringLiteral("incoming sign-in")));
    const TaskOutcome incomingOutcome = co_await std::move(incomingTry);
    // SMTP is tried only when the incoming sign-in succeeded, so at most one failure is ever
    // reported.
    if (incomingOutcome.error) {
        platform::logLine(QStringLiteral("olvane: connection test failed for ") + account.email +
                          QStringLiteral(": ") + errorText(incomingOutcome.error));
        co_return connectionFailureText(incomingOutcome.error, serverName(server),
                                        server.incoming.host, server.incoming.port, options.limit);
    }

    // SMTP reuses the same username and the same token or password as the incoming sign-in.
    const mail::sasl::Credentials credentials =
        server.usesOAuth ? mail::sasl::Credentials::withToken(server.username, accessToken)
                         : mail::sasl::Credentials::withPassword(server.username, account.password);
    QCoro::Task<TaskOutcome> outgoingTry = errorOf(boundedWait(
        signInOutgoing(server.outgoing, server.clientDomain, credentials, options.limit),
        options.limit, QStringLiteral("outgoing sign-in")));
    const TaskOutcome outgoingOutcome = co_await std::move(outgoingTry);
    if (outgoingOutcome.error) {
        platform::logLine(QStringLiteral("olvane: connection test failed for ") + account.email +
                          QStringLiteral(": ") + errorText(outgoingOutcome.error));
        co_return connectionFailureText(outgoingOutcome.error, QStringLiteral("SMTP"),
                                        server.outgoing.host, server.outgoing.port, options.limit);
    }
    co_return std::nullopt;
}

} // namespace wrenlow::app
