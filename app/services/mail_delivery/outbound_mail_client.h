#pragma once

#include "app/services/mail_delivery/outbound_settings.h"
#include "mail/mime/mail_address.h"
#include "mail/mime/mime_message.h"
#include "mail/smtp/smtp_client.h"

#include <QCoroTask>
#include <QObject>
#include <chrono>
#include <memory>

namespace wrenlow::app {

// A client for exactly one delivery: made, connected, used once, disconnected.
class OutboundMailClient : public QObject {
    Q_OBJECT
public:
    explicit OutboundMailClient(OutboundSettings settings, QObject* parent = nullptr);
    ~OutboundMailClient() override;

    // Connects, greets, secures, signs in and hands `message` to the server with `from` as the
    // envelope sender; recipients are the message's To, Cc and Bcc (Bcc is not transmitted).
    // Completes when the server has accepted the message. Errors are mail::MailError-style
    // wrenlow::Error subclasses from the library, or Error with the failure's text.
    virtual QCoro::Task<> send(mail::MessagePtr message, mail::MailAddress from) = 0;

    // The SMTP connection of this client (its `lost` signal reports a dropped connection).
    virtual mail::smtp::SmtpClient* transport() const = 0;

    // Says goodbye (QUIT) and closes. A connection that is not open, or one whose delivery is
    // still waiting for the server (after a time-out), is dropped at once: a QUIT in the middle
    // of a transaction would only be taken for message data or answered out of turn. Callers
    // bound the wait for the QUIT reply.
    QCoro::Task<> closeConnection();

    const OutboundSettings& settings() const { return settings_; }

    // The envelope recipients of a message: every To, Cc and Bcc address, once each.
    static QStringList recipientsOf(const mail::MimeMessage& message);

protected:
    // Connect (TLS from the start, or plain with the STARTTLS rules of the endpoint's
    // security), EHLO, AUTH, then BDAT when CHUNKING is offered, else DATA. A connection that
    // ends after the data went out becomes MailDeliveryConnectionLost, a missing final reply
    // MailDeliveryTimeout; other library errors pass as they are, anything else becomes an
    // Error with its text.
    QCoro::Task<> deliverWith(mail::smtp::SmtpClient* smtp, mail::MessagePtr message,
                              mail::MailAddress from);

    OutboundSettings settings_;

private:
    bool delivering_ = false;
};

// The library's regular SMTP client (OAuth accounts).
class StandardOutboundMailClient : public OutboundMailClient {
    Q_OBJECT
public:
    explicit StandardOutboundMailClient(OutboundSettings settings, QObject* parent = nullptr);
    QCoro::Task<> send(mail::MessagePtr message, mail::MailAddress from) override;
    mail::smtp::SmtpClient* transport() const override { return smtp_; }

private:
    mail::smtp::SmtpClient* smtp_;
};

// A new client for one delivery: FragmentSafeOutboundMailClient when `settings.fragmentSafe`
// (password accounts), StandardOutboundMailClient otherwise. The object is deleted with
// deleteLater once the last owner lets go, so a coroutine of it may still unwind safely.
std::shared_ptr<OutboundMailClient> createOutboundMailClient(OutboundSettings settings);

} // namespace wrenlow::app
