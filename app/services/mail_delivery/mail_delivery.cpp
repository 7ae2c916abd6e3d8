/*
 * Runs one SMTP delivery with bounds on time and on connection loss, then tears the connection
 * down. deliverWithDisposableTransport feeds the delivery, a timer and the connection's lost
 * events into one Completer and awaits its future. It then stops the timer and listener and runs
 * disposal under its own limit, reporting cleanup errors instead of throwing them. Finally it
 * rethrows the delivery failure. deliverOverFreshConnection creates a new client per call and
 * disconnects its socket afterwards. sendWithBoundedSentCopy starts the Sent copy only after
 * delivery succeeds.
 */
#include "app/services/mail_delivery/mail_delivery.h"

#include "app/services/mail_delivery/mail_delivery_errors.h"
#include "app/services/mail_delivery/run_within.h"
#include "platform/async/completer.h"
#include "platform/async/spawn.h"
#include "platform/log.h"

#include <QCoroFuture>
#include <QPointer>
#include <QTimer>

namespace wrenlow::app {

namespace {

// Time-outs of the tear-down and the Sent copy (their texts only reach the log).
class CleanupTimeout : public Error {
public:
    using Error::Error;
};

// Completes the shared Completer with the work's outcome, so a failing send arrives at the same
// await as a timeout or a lost connection.
QCoro::Task<> completeWith(std::function<QCoro::Task<>()> work, platform::Completer<void> done) {
    try {
        co_await work();
        done.complete();
    } catch (...) {
        done.completeError(std::current_exception());
    }
}

// The message is already delivered at this point, so a failed or timed-out Sent copy is only
// handed to onError and never thrown.
QCoro::Task<> boundedSentCopy(std::function<QCoro::Task<>()> save,
                              std::function<void(std::exception_ptr)> onError,
                              std::chrono::milliseconds limit) {
    // Callables are named, never temporaries of the co_await expression: g++ 12 destroys such
    // temporaries twice.
    std::function<std::exception_ptr()> onTimeout = [] {
        return std::make_exception_ptr(
            CleanupTimeout(QStringLiteral("Saving the copy in Sent timed out")));
    };
    try {
        co_await runWithin(std::move(save), limit, std::move(onTimeout));
    } catch (...) {
        if (onError) {
            onError(std::current_exception());
        }
    }
}

// Takes the shared_ptr by value, so the coroutine frame keeps the client alive until
// closeConnection finishes.
QCoro::Task<> quitAndClose(std::shared_ptr<OutboundMailClient> client) {
    co_await client->closeConnection();
}

QCoro::Task<> sendOnce(std::shared_ptr<OutboundMailClient> client, mail::MessagePtr message,
                       mail::MailAddress from) {
    co_await client->send(std::move(message), std::move(from));
}

} // namespace

ConnectionLostEvents ConnectionLostEvents::of(mail::smtp::SmtpClient* client) {
    QPointer<mail::smtp::SmtpClient> source(client);
    // If the client is gone before listen is called, an empty Unsubscribe comes back, which listen
    // replaces with a no-op. The error callback is ignored, and the lost signal's text is dropped.
    return ConnectionLostEvents([source](OnLost onLost, OnError) -> Unsubscribe {
        if (!source) {
            return {};
        }
        const QMetaObject::Connection connection =
            QObject::connect(source.data(), &mail::smtp::SmtpClient::lost, source.data(),
                             [onLost](const QString&) { onLost(); });
        return [connection] {
            QObject::disconnect(connection);
        };
    });
}

ConnectionLostEvents::Unsubscribe ConnectionLostEvents::listen(OnLost onLost,
                                                               OnError onError) const {
    // listen always returns a callable, so callers can invoke it without checking.
    if (!listen_) {
        return [] {
        };
    }
    Unsubscribe stop = listen_(std::move(onLost), std::move(onError));
    return stop ? stop : [] {
    };
}

QCoro::Task<> deliverWithDisposableTransport(std::function<QCoro::Task<>()> dispose,
                                             ConnectionLostEvents connectionLost,
                                             std::function<QCoro::Task<>()> deliver,
                                             std::function<void(std::exception_ptr)> onCleanupError,
                                             std::chrono::milliseconds deliveryLimit,
                                             std::chrono::milliseconds disposeLimit) {
    platform::Completer<void> outcome;
    const ConnectionLostEvents::Unsubscribe stopListening = connectionLost.listen(
        [outcome]() mutable {
            outcome.completeError(std::make_exception_ptr(MailDeliveryConnectionLost()));
        },
        [outcome](std::exception_ptr error) mutable { outcome.completeError(error); });

    // The timer lives in the coroutine frame and is stopped right after the await, so it cannot
    // fire into a later stage.
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [outcome]() mutable {
        outcome.completeError(std::make_exception_ptr(MailDeliveryTimeout()));
    });
    timer.start(deliveryLimit);
    // The task is started but not awaited. The await on the Completer below decides when this
    // coroutine moves on, while the delivery task keeps running on its own.
    auto running = completeWith(std::move(deliver), outcome);
    Q_UNUSED(running);

    std::exception_ptr failure;
    try {
        co_await outcome.future();
    } catch (...) {
        failure = std::current_exception();
    }
    timer.stop();
    stopListening();

    // Disposal runs after success and failure alike. Its errors only reach onCleanupError, so the
    // caller always sees the delivery's own outcome.
    if (dispose) {
        std::function<std::exception_ptr()> onTimeout = [] {
            return std::make_exception_ptr(
                CleanupTimeout(QStringLiteral("Closing the SMTP connection timed out")));
        };
        try {
            co_await runWithin(std::move(dispose), disposeLimit, std::move(onTimeout));
        } catch (...) {
            if (onCleanupError) {
                onCleanupError(std::current_exception());
            }
        }
    }
    // For example, a delivery timeout followed by a QUIT timeout throws MailDeliveryTimeout to the
    // caller and logs the cleanup timeout.
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> sendWithBoundedSentCopy(std::function<QCoro::Task<>()> deliver,
                                      std::function<void(std::exception_ptr)> onSentCopyError,
                                      std::function<QCoro::Task<>()> saveSentCopy,
                                      std::chrono::milliseconds sentCopyLimit) {
    // If delivery throws, no Sent copy is attempted. The copy is started without awaiting, so this
    // task finishes when delivery does.
    co_await deliver();
    if (saveSentCopy) {
        auto running =
            boundedSentCopy(std::move(saveSentCopy), std::move(onSentCopyError), sentCopyLimit);
        Q_UNUSED(running);
    }
}

QCoro::Task<> deliverOverFreshConnection(OutboundSettings settings, mail::MessagePtr message,
                                         mail::MailAddress from, QString accountEmail,
                                         DeliveryLimits limits) {
    const std::shared_ptr<OutboundMailClient> client =
        createOutboundMailClient(std::move(settings));
    // A QPointer to the transport, which becomes null if the transport is destroyed before the
    // final disconnect.
    QPointer<mail::smtp::SmtpClient> smtp(client->transport());
    // Both callables capture the shared_ptr, so the client lives as long as either of them.
    std::function<QCoro::Task<>()> dispose = [client] {
        return quitAndClose(client);
    };
    std::function<QCoro::Task<>()> deliver = [client, message, from] {
        return sendOnce(client, message, from);
    };
    std::function<void(std::exception_ptr)> onCleanupError =
        [accountEmail](std::exception_ptr error) {
            platform::logLine(QStringLiteral("olvane: SMTP cleanup failed for ") + accountEmail +
                              QStringLiteral(": ") + errorText(error));
        };
    ConnectionLostEvents lostEvents = ConnectionLostEvents::of(smtp);
    std::exception_ptr failure;
    try {
        co_await deliverWithDisposableTransport(std::move(dispose), std::move(lostEvents),
                                                std::move(deliver), std::move(onCleanupError),
                                                limits.delivery, limits.teardown);
    } catch (...) {
        failure = std::current_exception();
    }
    // A delivery that timed out may still be waiting on the socket, and a QUIT that ran out of
    // time may not have closed it: drop the connection so nothing lingers.
    if (smtp) {
        smtp->disconnectFromServer();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// A timeout or a lost connection can strike after the server has already accepted the message, so
// for these two the outcome is unknown. Every other failure returns false.
bool deliveryOutcomeUnknown(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const MailDeliveryTimeout&) {
        return true;
    } catch (const MailDeliveryConnectionLost&) {
        return true;
    } catch (...) {
        return false;
    }
}

void logSentCopyFailure(const QString& accountEmail, std::exception_ptr error) {
    platform::logLine(QStringLiteral("olvane: sent-copy save failed for ") + accountEmail +
                      QStringLiteral(": ") + errorText(error));
}

} // namespace wrenlow::app
