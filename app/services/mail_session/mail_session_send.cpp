// Sending: one delivery at a time on the outgoing queue, each over its own SMTP connection,
// then a bounded Sent copy that never delays or fails the send.

#include "app/services/mail_delivery/mail_delivery.h"
#include "app/services/mail_delivery/mail_delivery_errors.h"
#include "app/services/mail_session/bounded_wait.h"
#include "app/services/mail_session/mail_session.h"
#include "app/services/mail_session/mail_session_queue.h"
#include "app/services/mail_session/oauth_refresh.h"
#include "mail/smtp/smtp_errors.h"
#include "platform/log.h"

namespace wrenlow::app {

using mail::MessagePtr;

// Builds fresh SMTP settings from the current server settings and account on each call. For OAuth
// accounts it throws before any connection is made when the stored token JSON is missing or blank;
// otherwise it passes an access token taken from that JSON and a refresher for renewing it.
OutboundSettings MailSession::outboundSettings() {
    const MailServerSettings server = serverSettings();
    OutboundSettings settings;
    settings.endpoint = server.outgoing;
    settings.username = server.username;
    settings.logName = account_->email + QStringLiteral(":smtp");
    settings.clientDomain = server.clientDomain;
    settings.extraCaCertificates = options_.extraCaCertificates;
    if (server.usesOAuth) {
        settings.fragmentSafe = false;
        if (!account_->oauthTokenJson || account_->oauthTokenJson->trimmed().isEmpty()) {
            throw Error(QStringLiteral("This account has no sign-in token. Sign in again."));
        }
        settings.accessToken = oauthAccessToken(*account_->oauthTokenJson);
        settings.refreshToken = makeTokenRefresher();
    } else {
        // Password accounts pass the stored password and set fragmentSafe, which OAuth accounts
        // leave false.
        settings.fragmentSafe = true;
        settings.password = account_->password;
    }
    return settings;
}

std::shared_ptr<OutboundMailClient> MailSession::createOutboundMailClient() {
    return app::createOutboundMailClient(outboundSettings());
}

QCoro::Task<> MailSession::send(MessagePtr message, mail::MailAddress from) {
    std::function<QCoro::Task<>()> action = [this, message, from]() {
        return sendAction(message, from);
    };
    // Placed at the back of the outgoing queue, so a send waits behind every send queued before
    // it.
    return outgoing_->run(std::move(action), MailActionQueue::Position::back);
}

namespace {

// Both wrappers take the client by value, so the shared client stays alive in the coroutine frame
// while the awaited call runs.
QCoro::Task<> closeOutbound(std::shared_ptr<OutboundMailClient> client) {
    co_await client->closeConnection();
}

QCoro::Task<> sendOutbound(std::shared_ptr<OutboundMailClient> client, MessagePtr message,
                           mail::MailAddress from) {
    co_await client->send(std::move(message), std::move(from));
}

// Whether the server may have taken the message decides the error: before the data was handed
// over a lost or silent link means "not sent" (safe to send again); afterwards the outcome is
// unknown.
[[noreturn]] void rethrowDeliveryError(const std::exception_ptr& error, bool handedOver) {
    // Each known timeout type sets timedOut and each lost-link type sets linkFailed; a certificate
    // error or any other exception sets neither.
    bool timedOut = false;
    bool linkFailed = false;
    try {
        std::rethrow_exception(error);
    } catch (const MailDeliveryTimeout&) {
        timedOut = true;
    } catch (const mail::smtp::SmtpDeliveryTimeout&) {
        timedOut = true;
    } catch (const MailDeliveryConnectionLost&) {
        linkFailed = true;
    } catch (const mail::smtp::SmtpDeliveryLost&) {
        linkFailed = true;
    } catch (const mail::net::CertificateError&) {
    } catch (const mail::net::ConnectionTimeout&) {
        timedOut = true;
    } catch (const mail::net::ConnectionLost&) {
        linkFailed = true;
    } catch (...) {
    }
    // Neither flag is set, so the original exception is rethrown unchanged.
    if (!timedOut && !linkFailed) {
        std::rethrow_exception(error);
    }
    // For example, a ConnectionTimeout before hand-over becomes MailDeliveryNotSent(true), while
    // an SmtpDeliveryLost after hand-over becomes MailDeliveryConnectionLost.
    if (!handedOver) {
        throw MailDeliveryNotSent(timedOut);
    }
    if (timedOut) {
        throw MailDeliveryTimeout();
    }
    throw MailDeliveryConnectionLost();
}

} // namespace

QCoro::Task<> MailSession::deliverOnce(std::shared_ptr<OutboundMailClient> client,
                                       MessagePtr message, mail::MailAddress from, QString email,
                                       DeliveryLimits limits) {
    // Held as a QPointer so that, after the awaits below, a destroyed transport reads as null
    // instead of dangling.
    QPointer<mail::smtp::SmtpClient> smtp(client->transport());
    std::function<QCoro::Task<>()> dispose = [client]() {
        return closeOutbound(client);
    };
    std::function<QCoro::Task<>()> deliver = [client, message, from]() {
        return sendOutbound(client, message, from);
    };
    std::function<void(std::exception_ptr)> onCleanupError = [email](std::exception_ptr error) {
        platform::logLine(QStringLiteral("olvane: SMTP cleanup failed for ") + email +
                          QStringLiteral(": ") + errorText(error));
    };
    // Delivery is bounded by limits.delivery and closeConnection by limits.teardown, and the
    // transport's connection-lost events are supplied. Cleanup failures go to onCleanupError,
    // which logs them, and a delivery error comes back in outcome instead of being thrown here.
    const TaskOutcome outcome = co_await errorOf(deliverWithDisposableTransport(
        std::move(dispose), ConnectionLostEvents::of(smtp), std::move(deliver),
        std::move(onCleanupError), limits.delivery, limits.teardown));
    // A delivery that timed out may still wait on the socket, and a QUIT that ran out of time
    // may not have closed it: drop the connection so nothing lingers.
    if (smtp) {
        smtp->disconnectFromServer();
    }
    if (outcome.error) {
        // When the SMTP object no longer exists, its hand-over state cannot be read, so the
        // message is treated as possibly taken (outcome unknown) rather than as not sent.
        rethrowDeliveryError(outcome.error, !smtp || smtp->messageHandedOver());
    }
}

// A null message is rejected first. createOutboundMailClient can also throw, for example when the
// sign-in token is missing, so that error reaches the caller before any delivery starts.
QCoro::Task<> MailSession::sendAction(MessagePtr message, mail::MailAddress from) {
    if (!message) {
        throw Error(QStringLiteral("No message to send."));
    }
    DeliveryLimits limits;
    limits.delivery = options_.deliveryTimeout;
    limits.teardown = options_.teardownTimeout;
    limits.sentCopy = options_.sentCopyTimeout;
    const QString email = account_->email;
    const std::shared_ptr<OutboundMailClient> client = createOutboundMailClient();
    // The email and limits are captured by value, so the delivery never reads account_ or options_
    // once it is running.
    std::function<QCoro::Task<>()> deliver = [client, message, from, email, limits]() {
        return deliverOnce(client, message, from, email, limits);
    };
    std::function<void(std::exception_ptr)> onSentCopyError = [email](std::exception_ptr error) {
        logSentCopyFailure(email, error);
    };
    // Google files a copy in Sent itself; POP3 has no Sent folder.
    std::function<QCoro::Task<>()> save;
    if (account_->kind != AccountKind::pop3 && account_->kind != AccountKind::gmail) {
        QPointer<MailSession> self(this);
        save = [self, message]() {
            return saveSentCopy(self, message);
        };
    }
    // Only a delivery error is rethrown here; failures of the Sent copy are handed to
    // onSentCopyError, which logs them.
    const TaskOutcome outcome = co_await errorOf(sendWithBoundedSentCopy(
        std::move(deliver), std::move(onSentCopyError), std::move(save), limits.sentCopy));
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
}

// Static and given a QPointer, it checks after each await that the session still exists and throws
// the closed-session error if it does not. It returns quietly when no Sent mailbox is resolved.
QCoro::Task<> MailSession::saveSentCopy(QPointer<MailSession> session, MessagePtr message) {
    if (!session) {
        throw sessionClosed();
    }
    const std::optional<MailboxInfo> sent = co_await session->resolveSentMailbox(true);
    if (!session) {
        throw sessionClosed();
    }
    if (!sent) {
        co_return;
    }
    // Directly on the reading connection, not through the queue: a long download must not
    // hold the copy back past its time limit.
    QPointer<mail::client::MailClient> client(&session->requireClient());
    // The copy is appended already flagged \Seen, so it does not show up as unread.
    const QStringList seen(1, QStringLiteral("\\Seen"));
    co_await client->append(sent->path, message->render(), seen);
}

} // namespace wrenlow::app

namespace wrenlow::app {

// Counts the Sent messages with this Message-ID, and how many of them also carry the
// unconfirmed-delivery header. For POP3, a missing client or a blank id, it returns an empty
// result without contacting the server.
QCoro::Task<MailSession::SentCopies> MailSession::findSentCopies(QString messageId) {
    QPointer<MailSession> self(this);
    SentCopies copies;
    if (isPop() || !client_ || messageId.trimmed().isEmpty()) {
        co_return copies;
    }
    const std::optional<MailboxInfo> sent = co_await resolveSentMailbox(false);
    if (!self) {
        throw sessionClosed();
    }
    if (!sent) {
        co_return copies;
    }
    std::function<QCoro::Task<SentCopies>()> action = [self, sent, messageId]() {
        return countSentCopies(self, *sent, messageId);
    };
    // The search itself runs through the incoming queue and reaches the caller as the result.
    co_return co_await withIncomingMailbox(std::move(action), true);
}

QCoro::Task<MailSession::SentCopies>
MailSession::countSentCopies(QPointer<MailSession> session, MailboxInfo sent, QString messageId) {
    if (!session) {
        throw sessionClosed();
    }
    QPointer<mail::client::MailClient> client(&session->requireClient());
    SentCopies copies;
    if (client->isMailboxOpen(sent.path)) {
        // Selected already: the server takes in what arrived since only between commands.
        co_await client->probe();
        if (!session || !client) {
            throw sessionClosed();
        }
    }
    QList<QPair<QByteArray, QString>> byId;
    byId.append({QByteArrayLiteral("Message-ID"), messageId});
    const QList<quint32> all = co_await client->searchHeaders(sent.path, byId);
    if (!session || !client) {
        throw sessionClosed();
    }
    copies.all = int(all.size());
    // The second search adds a header condition with an empty value, which in IMAP matches any
    // message that has that header. It is skipped when no copy exists, so unconfirmed keeps its
    // default. For example, three copies with one marked give all=3 and unconfirmed=1.
    if (copies.all > 0) {
        QList<QPair<QByteArray, QString>> marked = byId;
        marked.append({QByteArray(kUnconfirmedDeliveryHeader), QString()});
        const QList<quint32> unconfirmed = co_await client->searchHeaders(sent.path, marked);
        if (!session) {
            throw sessionClosed();
        }
        copies.unconfirmed = int(unconfirmed.size());
    }
    co_return copies;
}

// Returns false without trying for POP3, a missing client or a null message, and a failed or
// timed-out save is logged and also gives false. Otherwise it returns true, which includes the
// case where no Sent mailbox was resolved and nothing was stored. The save bypasses the queue and
// is bounded by sentCopyTimeout.
QCoro::Task<bool> MailSession::keepUnconfirmedCopy(mail::MessagePtr message) {
    if (isPop() || !client_ || !message) {
        co_return false;
    }
    // The message is cloned so that the caller's message keeps its headers; only the copy gets the
    // marker that countSentCopies searches for.
    mail::MessagePtr copy = message->clone();
    copy->setHeader(kUnconfirmedDeliveryHeader, "1");
    QPointer<MailSession> self(this);
    QCoro::Task<> saving = boundedWait(saveSentCopy(self, copy), options_.sentCopyTimeout,
                                       QStringLiteral("Unconfirmed Sent copy"));
    const TaskOutcome outcome = co_await errorOf(std::move(saving));
    if (outcome.error) {
        logSentCopyFailure(account_->email, outcome.error);
        co_return false;
    }
    co_return true;
}

} // namespace wrenlow::app
