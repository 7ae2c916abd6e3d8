#include "app/ui/composer/outgoing_message.h"

#include "app/state/mail_store.h"
#include "app/ui/composer/outgoing_text.h"
#include "mail/mime/message_builder.h"
#include "platform/async/completer.h"
#include "platform/async/spawn.h"
#include "platform/log.h"

#include <QCoroFuture>
#include <QFile>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace wrenlow::app {

namespace {

enum class ReadStatus { ok, unreadable, tooLarge, timedOut };

struct ReadOutcome {
    ReadStatus status = ReadStatus::unreadable;
    QByteArray bytes;
};

// Runs on the worker. Reads at most one byte beyond the budget, so a file that grows while it
// is read (or a device without a size) cannot exhaust memory.
ReadOutcome readFileWithin(const QString& path, qint64 budget) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {ReadStatus::unreadable, {}};
    }
    if (!file.isSequential() && file.size() > budget) {
        return {ReadStatus::tooLarge, {}};
    }
    QByteArray bytes;
    constexpr qint64 chunk = 1 << 20;
    while (true) {
        const qint64 want = qMin(chunk, budget + 1 - bytes.size());
        if (want <= 0) {
            return {ReadStatus::tooLarge, {}};
        }
        const QByteArray part = file.read(want);
        if (part.isEmpty()) {
            if (file.error() != QFileDevice::NoError) {
                return {ReadStatus::unreadable, {}};
            }
            break;
        }
        bytes.append(part);
    }
    if (bytes.size() > budget) {
        return {ReadStatus::tooLarge, {}};
    }
    return {ReadStatus::ok, std::move(bytes)};
}

// Attachment reads get threads of their own: a read that never returns (a pipe, a hung network
// mount) must not hold one of the few threads the rest of the program's background work shares.
// Never destroyed, so leaving the program does not wait for such a read.
QThreadPool* attachmentReaders() {
    static QThreadPool* pool = [] {
        auto* readers = new QThreadPool;
        readers->setMaxThreadCount(4);
        readers->setExpiryTimeout(30000);
        return readers;
    }();
    return pool;
}

QCoro::Task<> pumpRead(QFuture<ReadOutcome> future, platform::Completer<ReadOutcome> done) {
    ReadOutcome outcome;
    try {
        outcome = co_await future;
    } catch (...) {
        outcome = {ReadStatus::unreadable, {}};
    }
    done.complete(std::move(outcome));
}

std::optional<QString> queuedIdOf(const QList<QueuedOutgoingMessage>& outbox,
                                  const QString& messageId) {
    if (messageId.isEmpty()) {
        return std::nullopt;
    }
    for (const QueuedOutgoingMessage& queued : outbox) {
        if (queued.rawMime.contains(messageId)) {
            return queued.id;
        }
    }
    return std::nullopt;
}

QString quotedName(const QString& path) {
    return QStringLiteral("The attachment \u201C") + attachmentBaseName(path) +
           QStringLiteral("\u201D");
}

} // namespace

QCoro::Task<QByteArray> readAttachment(QString path, std::chrono::milliseconds limit,
                                       qint64 budget) {
    platform::Completer<ReadOutcome> done;
    // The read keeps going on the worker after a time-out (a blocked read cannot be
    // interrupted); its late result is dropped.
    platform::spawn(
        pumpRead(QtConcurrent::run(attachmentReaders(), readFileWithin, path, budget), done),
        QStringLiteral("attachment read"));
    QTimer::singleShot(limit, [done]() mutable {
        done.complete(ReadOutcome{ReadStatus::timedOut, {}});
    });
    ReadOutcome outcome = co_await done.future();
    switch (outcome.status) {
    case ReadStatus::ok:
        break;
    case ReadStatus::timedOut:
        throw ComposeError(quotedName(path) + QStringLiteral(" could not be read in time."));
    case ReadStatus::tooLarge:
        throw ComposeError(quotedName(path) + QStringLiteral(" is too large to send."));
    case ReadStatus::unreadable:
        throw ComposeError(quotedName(path) + QStringLiteral(" could not be read."));
    }
    co_return std::move(outcome.bytes);
}

QCoro::Task<mail::MessagePtr> buildOutgoingMessage(OutgoingCompose compose,
                                                   AttachmentLimits limits) {
    // Read first: nothing is built (or queued) unless every file arrived.
    QList<QByteArray> contents;
    qint64 used = 0;
    for (const QString& path : std::as_const(compose.attachmentPaths)) {
        // Made in a statement of its own: g++ 12 destroys the temporaries of a co_await
        // expression twice when an exception leaves it.
        QCoro::Task<QByteArray> read =
            readAttachment(path, limits.readTime, limits.totalBytes - used);
        QByteArray bytes = co_await std::move(read);
        used += bytes.size();
        contents.append(std::move(bytes));
    }

    const AccountAddress sender = compose.account.senderAddress();
    const mail::MailAddress from{sender.nameOrEmpty(), sender.email};
    mail::MessageBuilder builder;
    if (compose.replySource) {
        builder = mail::MessageBuilder::replyTo(*compose.replySource, from);
    } else if (compose.forwardSource) {
        builder = mail::MessageBuilder::forward(*compose.forwardSource, from);
    }
    builder.setFrom(from);
    builder.setTo(compose.to);
    builder.setCc(compose.cc);
    builder.setBcc(compose.bcc);
    builder.setSubject(compose.subject.trimmed());
    builder.setText(
        composeOutgoingText(compose.body, compose.account.signature, compose.quotedText));
    for (qsizetype i = 0; i < compose.attachmentPaths.size(); ++i) {
        const QString name = attachmentBaseName(compose.attachmentPaths.at(i));
        builder.addAttachment(name, attachmentMediaType(name), contents.at(i));
    }
    co_return builder.build();
}

QCoro::Task<QString> queueComposedMessage(QPointer<MailStore> store, OutgoingCompose compose,
                                          std::optional<QDateTime> sendAt, QString draftId,
                                          AttachmentLimits limits) {
    const QString accountId = compose.account.id;
    const QString senderAddress = compose.account.email;
    QCoro::Task<mail::MessagePtr> build = buildOutgoingMessage(std::move(compose), limits);
    mail::MessagePtr message = co_await std::move(build);
    if (!store || store->disposed()) {
        throw ComposeError(QStringLiteral("The window was closed."));
    }
    const QString messageId = QString::fromLatin1(message->messageId());
    QCoro::Task<QString> enqueue =
        store->enqueueOutgoing(accountId, senderAddress, message, sendAt);
    QString id;
    std::exception_ptr failure;
    try {
        id = co_await std::move(enqueue);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A failed write of the compose file leaves the message in the store's outbox, which
        // sends it and writes it with the next save. Reporting a failure here would invite a
        // second send of the same message.
        const std::optional<QString> queued =
            store ? queuedIdOf(store->outbox(), messageId) : std::nullopt;
        if (!queued) {
            std::rethrow_exception(failure);
        }
        platform::logLine(QStringLiteral("olvane: compose file save failed while queueing: ") +
                          wrenlow::errorText(failure));
        id = *queued;
    }
    if (store && !store->disposed()) {
        QCoro::Task<> forget = store->removeDraft(draftId);
        co_await std::move(forget);
    }
    co_return id;
}

} // namespace wrenlow::app
