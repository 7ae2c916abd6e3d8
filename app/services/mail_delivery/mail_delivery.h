#pragma once

#include "app/services/mail_delivery/outbound_mail_client.h"
#include "app/services/mail_delivery/outbound_settings.h"
#include "mail/mime/mail_address.h"
#include "mail/mime/mime_message.h"
#include "mail/smtp/smtp_client.h"

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <exception>
#include <functional>

namespace wrenlow::app {

// The time limits of one send.
struct DeliveryLimits {
    // Connect, greeting, authentication and transfer together.
    std::chrono::milliseconds delivery{std::chrono::seconds(30)};
    // QUIT and close of the SMTP connection.
    std::chrono::milliseconds teardown{std::chrono::seconds(2)};
    // The copy in Sent, which runs after the send without being waited for.
    std::chrono::milliseconds sentCopy{std::chrono::seconds(8)};
};

// The connection-lost notifications of a transport.
class ConnectionLostEvents {
public:
    using Unsubscribe = std::function<void()>;
    using OnLost = std::function<void()>;
    using OnError = std::function<void(std::exception_ptr)>;
    using Listen = std::function<Unsubscribe(OnLost onLost, OnError onError)>;

    ConnectionLostEvents() = default;
    explicit ConnectionLostEvents(Listen listen) : listen_(std::move(listen)) {}

    // The `lost` signal of an SMTP client.
    static ConnectionLostEvents of(mail::smtp::SmtpClient* client);

    // Starts listening; the returned function stops it (an empty source gives a no-op).
    Unsubscribe listen(OnLost onLost, OnError onError) const;

private:
    Listen listen_;
};

// Runs one delivery on a transport that is thrown away afterwards:
//  - waits for `deliver` or a connection-lost event, whichever comes first, at most
//    `deliveryLimit`; a lost event fails with MailDeliveryConnectionLost, an error of the
//    event source with that error, the time limit with MailDeliveryTimeout; other errors of
//    `deliver` stay as they are;
//  - then, in every case, stops listening and runs `dispose` for at most `disposeLimit`; its
//    failure or time-out goes to `onCleanupError` and never changes the outcome.
QCoro::Task<> deliverWithDisposableTransport(
    std::function<QCoro::Task<>()> dispose, ConnectionLostEvents connectionLost,
    std::function<QCoro::Task<>()> deliver, std::function<void(std::exception_ptr)> onCleanupError,
    std::chrono::milliseconds deliveryLimit = std::chrono::seconds(30),
    std::chrono::milliseconds disposeLimit = std::chrono::seconds(2));

// Awaits `deliver`; then, when `saveSentCopy` is given, starts it without waiting, bounded by
// `sentCopyLimit`; its failure (also the time-out) goes to `onSentCopyError`. The send is
// complete once delivery is: a slow or failing Sent copy never delays or fails it.
QCoro::Task<>
sendWithBoundedSentCopy(std::function<QCoro::Task<>()> deliver,
                        std::function<void(std::exception_ptr)> onSentCopyError,
                        std::function<QCoro::Task<>()> saveSentCopy = {},
                        std::chrono::milliseconds sentCopyLimit = std::chrono::seconds(8));

// The whole delivery of one message over a fresh connection: makes the outbound client
// (createOutboundMailClient), listens to its SMTP client's lost events, and runs
// deliverWithDisposableTransport with dispose = QUIT and close; cleanup failures are logged
// as "olvane: SMTP cleanup failed for <email>: <error>". The connection is dropped at the end
// whatever happened.
QCoro::Task<> deliverOverFreshConnection(OutboundSettings settings, mail::MessagePtr message,
                                         mail::MailAddress from, QString accountEmail,
                                         DeliveryLimits limits = {});

// The log line of a failed Sent copy: "olvane: sent-copy save failed for <email>: <error>".
void logSentCopyFailure(const QString& accountEmail, std::exception_ptr error);

} // namespace wrenlow::app
