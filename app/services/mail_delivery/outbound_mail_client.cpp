/*
 * Runs one SMTP delivery per client object: the concrete subclass supplies the SmtpClient, send
 * hands it to deliverWith, which connects, signs in and transfers the message while delivering_ is
 * set, and closeConnection reads that flag to choose between a QUIT and an immediate drop. Library
 * errors are translated into the app's delivery errors on the way out, and the factory picks the
 * subclass from settings.fragmentSafe and ties deletion to deleteLater.
 */
#include "app/services/mail_delivery/outbound_mail_client.h"

#include "app/services/mail_delivery/fragment_safe_outbound_mail_client.h"
#include "app/services/mail_delivery/mail_delivery_errors.h"
#include "mail/smtp/smtp_errors.h"

#include <QPointer>
#include <QSet>

namespace wrenlow::app {

OutboundMailClient::OutboundMailClient(OutboundSettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)) {}

OutboundMailClient::~OutboundMailClient() = default;

QStringList OutboundMailClient::recipientsOf(const mail::MimeMessage& message) {
    QStringList recipients;
    QSet<QString> seen;
    for (const auto& list : {message.to(), message.cc(), message.bcc()}) {
        for (const mail::MailAddress& address : list) {
            const QString email = address.email.trimmed();
            if (email.isEmpty() || seen.contains(email.toLower())) {
                continue;
            }
            seen.insert(email.toLower());
            recipients.append(email);
        }
    }
    return recipients;
}

QCoro::Task<> OutboundMailClient::deliverWith(mail::smtp::SmtpClient* smtp,
                                              mail::MessagePtr message, mail::MailAddress from) {
    if (!message) {
        throw Error(QStringLiteral("There is no message to send."));
    }
    // Either object may be deleted while the coroutine is suspended, so done and checkAlive test
    // these QPointers instead of using this or smtp directly.
    QPointer<OutboundMailClient> self(this);
    QPointer<mail::smtp::SmtpClient> guard(smtp);
    delivering_ = true;
    const auto done = [&self] {
        if (self) {
            self->delivering_ = false;
        }
    };
    const auto checkAlive = [&guard] {
        if (!guard) {
            throw MailDeliveryConnectionLost();
        }
    };
    // Everything needed from settings_ and the message is copied before the first co_await, so
    // later steps read no members of this object.
    mail::net::Endpoint endpoint = settings_.endpoint;
    endpoint.extraCaCertificates += settings_.extraCaCertificates;
    const QString clientDomain = settings_.clientDomain;
    const mail::sasl::Credentials credentials = settings_.credentials();
    const QStringList recipients = recipientsOf(*message);
    const QByteArray data = message->renderWithoutBcc();
    try {
        // Greets with EHLO; upgrades with STARTTLS when offered (greeting again, RFC 3207
        // §4.2) and refuses to go on in the clear when the account requires STARTTLS.
        co_await guard->connectToServer(std::move(endpoint), clientDomain);
        // A transport deleted during a step surfaces as MailDeliveryConnectionLost, which the
        // Error clause below rethrows unchanged.
        checkAlive();
        co_await guard->login(credentials);
        checkAlive();
        // The library uses BDAT when CHUNKING is offered (RFC 3030), else DATA.
        co_await guard->send(from.email, recipients, data);
    } catch (const mail::smtp::SmtpDeliveryLost&) {
        // The library's lost and time-out errors are caught ahead of the general Error clause so
        // they become the app's unknown-outcome errors; every exit path clears delivering_ first.
        done();
        throw MailDeliveryConnectionLost();
    } catch (const mail::smtp::SmtpDeliveryTimeout&) {
        done();
        throw MailDeliveryTimeout();
    } catch (const Error&) {
        done();
        throw;
    } catch (const std::exception& error) {
        done();
        throw Error(QString::fromUtf8(error.what()));
    }
    done();
}

QCoro::Task<> OutboundMailClient::closeConnection() {
    QPointer<mail::smtp::SmtpClient> smtp(transport());
    if (!smtp) {
        co_return;
    }
    if (!smtp->isConnected() || delivering_) {
        smtp->disconnectFromServer();
        co_return;
    }
    co_await smtp->quit();
}

StandardOutboundMailClient::StandardOutboundMailClient(OutboundSettings settings, QObject* parent)
    : OutboundMailClient(std::move(settings), parent), smtp_(new mail::smtp::SmtpClient(this)) {}

QCoro::Task<> StandardOutboundMailClient::send(mail::MessagePtr message, mail::MailAddress from) {
    return deliverWith(smtp_, std::move(message), std::move(from));
}

std::shared_ptr<OutboundMailClient> createOutboundMailClient(OutboundSettings settings) {
    OutboundMailClient* client = nullptr;
    if (settings.fragmentSafe) {
        client = new FragmentSafeOutboundMailClient(std::move(settings));
    } else {
        client = new StandardOutboundMailClient(std::move(settings));
    }
    return std::shared_ptr<OutboundMailClient>(client,
                                               [](OutboundMailClient* c) { c->deleteLater(); });
}

} // namespace wrenlow::app
