// Body downloads within the size limits: whole messages in bounded batches, and for larger
// messages only their text parts, rebuilt into a readable partial message.

#include "app/services/mail_session/bounded_wait.h"
#include "app/services/mail_session/mail_body_download.h"
#include "app/services/mail_session/mail_session.h"
#include "app/services/mail_session/mail_session_queue.h"
#include "platform/log.h"

#include <QSet>

namespace wrenlow::app {

using mail::MessagePtr;
using mail::client::MailClient;

namespace {

// Picks the mailbox path in this order: the caller's mailbox, then the client's selected one, then
// the literal "INBOX".
QString mailboxPathFor(const std::optional<MailSession::MailboxInfo>& mailbox,
                       const MailClient& client) {
    if (mailbox) {
        return mailbox->path;
    }
    if (const auto selected = client.selectedMailbox()) {
        return selected->path;
    }
    return QStringLiteral("INBOX");
}

// One message shared by every path below whose download yields nothing usable.
Error notDownloaded() {
    return Error(QStringLiteral("The message could not be downloaded from the server."));
}

} // namespace

// Queues fetchContentsAction on the incoming queue with the priority flag set. The lambda copies
// the message pointer and mailbox, so they outlive this call.
QCoro::Task<MessagePtr> MailSession::fetchContents(MessagePtr message,
                                                   std::optional<MailboxInfo> mailbox) {
    std::function<QCoro::Task<MessagePtr>()> action = [this, message, mailbox]() {
        return fetchContentsAction(message, mailbox);
    };
    return withIncomingMailbox(std::move(action), true);
}

QCoro::Task<MessagePtr> MailSession::fetchContentsAction(MessagePtr message,
                                                         std::optional<MailboxInfo> mailbox) {
    // The session or client can be destroyed while the coroutine is suspended. Each QPointer then
    // becomes null, so they are checked after every co_await.
    QPointer<MailSession> self(this);
    if (!message) {
        throw Error(QStringLiteral("No message to download."));
    }
    QPointer<MailClient> client(&requireClient());
    const QString path = mailboxPathFor(mailbox, *client);
    // Only IMAP with an explicit mailbox selects it. POP has a single mailbox, and with no mailbox
    // the fallback path is used as it is.
    if (!client->isPop() && mailbox) {
        co_await client->selectMailbox(path);
        if (!self || !client) {
            throw sessionClosed();
        }
    }
    const QList<MessagePtr> one(1, message);
    // The body structure is resolved first, so that a message above the automatic limit can fall
    // back to its text parts in fetchBoundedContents.
    co_await resolveBodyStructures(path, one);
    if (!self) {
        throw sessionClosed();
    }
    MessagePtr result = co_await fetchBoundedContents(path, message);
    if (!self) {
        throw sessionClosed();
    }
    // The selected mailbox is recorded only when the caller named one.
    if (mailbox) {
        captureSelectedMailbox(*mailbox);
    }
    co_return result;
}

QCoro::Task<QByteArray>
MailSession::fetchPart(MessagePtr message, std::optional<MailboxInfo> mailbox, QByteArray section) {
    std::function<QCoro::Task<QByteArray>()> action = [this, message, mailbox, section]() {
        return fetchPartAction(message, mailbox, section);
    };
    return withIncomingMailbox(std::move(action), true);
}

QCoro::Task<QByteArray> MailSession::fetchPartAction(MessagePtr message,
                                                     std::optional<MailboxInfo> mailbox,
                                                     QByteArray section) {
    QPointer<MailSession> self(this);
    if (!message || section.isEmpty()) {
        throw Error(QStringLiteral("No attachment to download."));
    }
    QPointer<MailClient> client(&requireClient());
    // POP has no addressable sections, so a single part cannot be fetched there.
    if (client->isPop()) {
        throw notDownloaded();
    }
    const QString path = mailboxPathFor(mailbox, *client);
    const QByteArray raw = co_await client->fetchSection(path, message, section);
    if (!self || !client) {
        throw sessionClosed();
    }
    // A null array marks a failed fetch; an empty but non-null one still goes on to decoding.
    if (raw.isNull()) {
        throw notDownloaded();
    }
    // The record now holds the section; decoding follows its transfer encoding.
    std::optional<QByteArray> decoded = message->decodedPartContent(section);
    if (!decoded) {
        throw notDownloaded();
    }
    co_return *decoded;
}

QCoro::Task<QList<MessagePtr>> MailSession::fetchContentsBatch(std::optional<MailboxInfo> mailbox,
                                                               QList<MessagePtr> messages) {
    // Null pointers are dropped before queuing. An empty list returns at once without touching the
    // queue or the client.
    messages.removeAll(MessagePtr());
    if (messages.isEmpty()) {
        co_return QList<MessagePtr>{};
    }
    std::function<QCoro::Task<QList<MessagePtr>>()> action = [this, mailbox, messages]() {
        return fetchContentsBatchAction(mailbox, messages);
    };
    co_return co_await withIncomingMailbox(std::move(action), true);
}

QCoro::Task<QList<MessagePtr>>
MailSession::fetchContentsBatchAction(std::optional<MailboxInfo> mailbox,
                                      QList<MessagePtr> messages) {
    QPointer<MailSession> self(this);
    QPointer<MailClient> client(&requireClient());
    const QString path = mailboxPathFor(mailbox, *client);
    const bool pop = client->isPop();
    if (!pop && mailbox) {
        co_await client->selectMailbox(path);
        if (!self || !client) {
            throw sessionClosed();
        }
    }
    QList<MessagePtr> result;
    QList<MessagePtr> pending;
    // Messages whose body is already held go straight into the result, and only the rest are
    // downloaded. The result therefore lists held messages first, then fetched ones in download
    // order.
    for (const MessagePtr& message : std::as_const(messages)) {
        (hasHydratedMailBody(*message) ? result : pending).append(message);
    }

    // POP downloads one message at a time. A refusal (unknown or oversized) is logged and that
    // message is left out; any other error ends the whole call.
    if (pop) {
        for (const MessagePtr& message : std::as_const(pending)) {
            try {
                result.append(co_await fetchBoundedContents(path, message));
            } catch (const MailBodyDownloadRefused& refused) {
                platform::logLine(QStringLiteral("olvane: skipped POP body: ") +
                                  refused.userText());
            }
            if (!self) {
                throw sessionClosed();
            }
        }
        co_return result;
    }

    // Holds the identities of messages already put into a batch, so neither the second round nor
    // the final pass handles them again.
    QSet<QString> attempted;
    auto notAttempted = [&attempted](const QList<MessagePtr>& list) {
        QList<MessagePtr> out;
        for (const MessagePtr& message : list) {
            if (!attempted.contains(serverMessageIdentity(*message))) {
                out.append(message);
            }
        }
        return out;
    };
    // A message of a failed batch is not tried again in this call.
    for (int round = 0; round < 2; ++round) {
        // Round 0 plans batches from what is already known. Round 1 first fetches body structures
        // for the messages not yet tried, then plans again. A failed preflight is only logged, so
        // round 1 still plans and fetches.
        if (round == 1) {
            try {
                co_await resolveBodyStructures(path, notAttempted(pending));
            } catch (const std::exception&) {
                platform::logLine(QStringLiteral("olvane: body structure preflight failed: ") +
                                  errorText(std::current_exception()));
            }
            if (!self) {
                throw sessionClosed();
            }
        }
        // Identities are recorded before the fetch. A batch that throws is therefore logged, and
        // its messages are neither retried nor returned.
        for (const QList<MessagePtr>& batch : planFullBodyFetchBatches(notAttempted(pending))) {
            for (const MessagePtr& message : batch) {
                attempted.insert(serverMessageIdentity(*message));
            }
            try {
                result.append(co_await fetchFullBatch(path, batch));
            } catch (const std::exception&) {
                platform::logLine(QStringLiteral("olvane: bounded body batch failed: ") +
                                  errorText(std::current_exception()));
            }
            if (!self) {
                throw sessionClosed();
            }
        }
    }
    // Whatever no batch plan took goes through fetchBoundedContents one by one. Refusals and other
    // errors are logged and that message is omitted, so one bad message does not fail the call.
    for (const MessagePtr& message : notAttempted(pending)) {
        try {
            result.append(co_await fetchBoundedContents(path, message));
        } catch (const MailBodyDownloadRefused& refused) {
            platform::logLine(QStringLiteral("olvane: skipped oversized body: ") +
                              refused.userText());
        } catch (const std::exception&) {
            platform::logLine(QStringLiteral("olvane: bounded text-body fetch failed: ") +
                              errorText(std::current_exception()));
        }
        if (!self) {
            throw sessionClosed();
        }
    }
    if (mailbox) {
        captureSelectedMailbox(*mailbox);
    }
    co_return result;
}

// Does nothing on POP. Messages already hydrated, or whose known size is within the automatic
// limit, are skipped because they are downloaded whole. Only unknown-size or oversized messages
// need a structure.
QCoro::Task<> MailSession::resolveBodyStructures(QString mailbox, QList<MessagePtr> messages) {
    QPointer<MailSession> self(this);
    if (isPop()) {
        co_return;
    }
    QList<MessagePtr> withUid;
    QList<MessagePtr> withoutUid;
    for (const MessagePtr& message : std::as_const(messages)) {
        if (hasHydratedMailBody(*message)) {
            continue;
        }
        const auto size = message->size();
        if (size && *size <= kAutomaticBodyDownloadLimit) {
            continue;
        }
        (message->uid() ? withUid : withoutUid).append(message);
    }
    // Messages with and without a UID go to separate fetchBodyStructures calls, one per non-empty
    // group. Each call is bounded by the body structure timeout.
    const QList<QList<MessagePtr>> groups = {withUid, withoutUid};
    for (const QList<MessagePtr>& group : groups) {
        if (group.isEmpty()) {
            continue;
        }
        QPointer<MailClient> client(&requireClient());
        co_await boundedWait(client->fetchBodyStructures(mailbox, group),
                             options_.bodyStructureTimeout, QStringLiteral("Body structure fetch"));
        if (!self) {
            throw sessionClosed();
        }
    }
}

// Downloads the batch whole, passing the automatic limit to the client, and fails with a timeout
// after options_.transferTimeout.
QCoro::Task<QList<MessagePtr>> MailSession::fetchFullBatch(QString mailbox,
                                                           QList<MessagePtr> batch) {
    QPointer<MailClient> client(&requireClient());
    co_return co_await boundedWait(client->fetchFull(mailbox, batch, kAutomaticBodyDownloadLimit),
                                   options_.transferTimeout, QStringLiteral("Message download"));
}

QCoro::Task<MessagePtr> MailSession::fetchBoundedContents(QString mailbox, MessagePtr message) {
    QPointer<MailSession> self(this);
    // An already hydrated message is returned unchanged, with no request.
    if (hasHydratedMailBody(*message)) {
        co_return message;
    }
    QPointer<MailClient> client(&requireClient());
    const auto size = message->size();
    // A negative size counts as unknown, the same as no size at all.
    const bool sized = size && *size >= 0;
    // POP can only download whole messages. An unknown size, or one above the limit, is refused
    // outright instead of being partly fetched.
    if (client->isPop()) {
        if (!sized) {
            throw MailBodyDownloadRefused(MailBodyDownloadRefused::popSizeUnknownText());
        }
        if (*size > kAutomaticBodyDownloadLimit) {
            throw MailBodyDownloadRefused(MailBodyDownloadRefused::popTooLargeText());
        }
    }
    if (sized && *size <= kAutomaticBodyDownloadLimit) {
        const QList<MessagePtr> one(1, message);
        const QList<MessagePtr> fetched = co_await fetchFullBatch(mailbox, one);
        if (!self) {
            throw sessionClosed();
        }
        // The fetch may return other records. The one with the same server identity wins; failing
        // that, a single returned record is accepted as it is; anything else is a failure.
        const QString identity = serverMessageIdentity(*message);
        for (const MessagePtr& candidate : fetched) {
            if (serverMessageIdentity(*candidate) == identity) {
                co_return candidate;
            }
        }
        if (fetched.size() == 1) {
            co_return fetched.first();
        }
        throw notDownloaded();
    }
    // On IMAP with a size beyond the limit or unknown, only the text parts planned from the body
    // structure are fetched. An empty plan refuses the message.
    const auto structure = message->bodyStructure();
    const QList<mail::BodyPart> plan = planBoundedTextBodyParts(structure.get());
    if (plan.isEmpty()) {
        throw MailBodyDownloadRefused(MailBodyDownloadRefused::noTextBodyText());
    }
    QList<FetchedTextPart> parts;
    for (const mail::BodyPart& part : plan) {
        if (!client) {
            throw sessionClosed();
        }
        const QByteArray content =
            co_await boundedWait(client->fetchSection(mailbox, message, part.section),
                                 options_.transferTimeout, QStringLiteral("Body part download"));
        if (!self) {
            throw sessionClosed();
        }
        // A part whose fetch returned null is still recorded, flagged as not fetched, and passed
        // on to buildRenderablePartial with the rest.
        parts.append(FetchedTextPart{part, content, !content.isNull()});
    }
    co_return buildRenderablePartial(*message, parts);
}

} // namespace wrenlow::app
