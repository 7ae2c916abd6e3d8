// The outbox: messages wait out the undo window, go out through the account's session one
// after another, and show in the Sent view at once, to be replaced by the server's copy.
//
// Every change of the outbox or the drafts is written to the compose file before the caller
// hears back, so a queued message survives a crash. A message handed to the session is marked
// `sending` on disk first; once the server confirmed it, it leaves the outbox for good.
#include "app/models/thread/mailbox_message_index.h"
#include "app/models/thread/message_identity.h"
#include "app/services/mail_delivery/mail_delivery_errors.h"
#include "app/services/mail_session/bounded_wait.h"
#include "app/services/mail_session/mail_session.h"
#include "app/state/mail_store.h"
#include "app/state/pool_keys.h"
#include "platform/async/spawn.h"
#include "platform/error.h"
#include "platform/log.h"

#include <QCoroTimer>
#include <QTimer>
#include <QUuid>
#include <algorithm>

namespace wrenlow::app {

namespace {

// Sent-folder checks after a delivery, by attempt: at once, then 1, 3 and 8 seconds after
// the previous attempt ended.
constexpr std::array<std::chrono::milliseconds, 4> kReconcileDelays{
    std::chrono::milliseconds(0), std::chrono::milliseconds(1000), std::chrono::milliseconds(3000),
    std::chrono::milliseconds(8000)};

void sortBySendTime(QList<QueuedOutgoingMessage>& outbox) {
    // A stable sort keeps messages with equal send times in the order they were queued, so two
    // messages queued for the same moment go out in queue order; it runs after queueing and after
    // a retry moves a message's time.
    std::stable_sort(outbox.begin(), outbox.end(),
                     [](const QueuedOutgoingMessage& a, const QueuedOutgoingMessage& b) {
                         return a.sendAt < b.sendAt;
                     });
}

// A linear scan that returns -1 when no entry has the id; callers look the index up again after
// every await because the outbox may have changed meanwhile.
qsizetype indexOfOutgoing(const QList<QueuedOutgoingMessage>& outbox, const QString& id) {
    for (qsizetype i = 0; i < outbox.size(); ++i) {
        if (outbox[i].id == id) {
            return i;
        }
    }
    return -1;
}

// The truth about an unconfirmed delivery: it may have arrived, and where to look.
QString unconfirmedDeliveryText(const std::exception_ptr& error, bool copyKept) {
    // Only MailDeliveryTimeout counts as a timeout; any other error gives the text about the
    // closed connection.
    bool timedOut = false;
    try {
        std::rethrow_exception(error);
    } catch (const MailDeliveryTimeout&) {
        timedOut = true;
    } catch (...) {
    }
    const QString what =
        timedOut ? QStringLiteral("The server did not confirm delivery in time, so it may have "
                                  "delivered this message.")
                 : QStringLiteral("The mail server closed the connection before confirming "
                                  "delivery, so it may have delivered this message.");
    // The second sentence depends on whether the session managed to file an unconfirmed copy in
    // Sent, which tells the user where a retry will look.
    if (copyKept) {
        return what + QStringLiteral(" A copy marked as unconfirmed was put in Sent; Retry sends "
                                     "the message again only once no copy of it is in Sent.");
    }
    return what + QStringLiteral(" No copy could be put in Sent; Retry sends it again unless the "
                                 "server filed one there.");
}

} // namespace

QString MailStore::sentKeyFor(const QString& accountId) const {
    return sentPoolKeyFor(accountId);
}

QCoro::Task<> MailStore::saveCompose() {
    // Drafts and the outbox are written together in one save, so every caller below persists both
    // lists whichever one it changed.
    QCoro::Task<> save = composePersistence_->save(drafts_, outbox_);
    co_await std::move(save);
}

// ---- queueing --------------------------------------------------------------------------------

QCoro::Task<QString> MailStore::enqueueOutgoing(QString accountId, QString senderAddress,
                                                MessagePtr message,
                                                std::optional<QDateTime> sendAt) {
    // Each await below is followed by gone(guard); when it reports true, the coroutine returns
    // without calling scheduleOutbox or notifyListeners.
    Guard guard(this);
    if (!canonicalMessageId(*message)) {
        // RFC 5322 section 3.6.4: every message should have one; the outbox relies on it to
        // find out whether an unconfirmed delivery reached the server after all.
        const QString domain = senderAddress.section(QLatin1Char('@'), 1).trimmed();
        message->setHeader("Message-ID",
                           "<" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + "@" +
                               (domain.isEmpty() ? QByteArray("wrenlow.local") : domain.toUtf8()) +
                               ">");
    }
    QueuedOutgoingMessage queued;
    queued.id = newId();
    queued.accountId = accountId;
    // The MIME is rendered once here, Message-ID included; flushOutbox parses this stored text
    // back, so the id a later retry searches for is the one that was sent.
    queued.rawMime = QString::fromUtf8(message->render());
    queued.fromEmail = senderAddress;
    queued.createdAt = QDateTime::currentDateTimeUtc();
    // Without an explicit time the message waits out the undo window: queued at 12:00:00 with the
    // default 10000 ms, it is due at 12:00:10.
    queued.sendAt =
        sendAt ? sendAt->toUTC() : queued.createdAt.addMSecs(options_.outboxUndoWindow.count());
    queued.state = OutgoingState::waiting;
    outbox_.append(queued);
    sortBySendTime(outbox_);

    // Newest recipients first: the last one typed ends up at the front.
    QStringList typed;
    // Recipients of To, Cc and Bcc are collected in order, then reversed so the last typed comes
    // first, and the older list follows.
    for (const QList<mail::MailAddress>& list : {message->to(), message->cc(), message->bcc()}) {
        for (const mail::MailAddress& address : list) {
            typed.append(address.email);
        }
    }
    std::reverse(typed.begin(), typed.end());
    typed.append(recentRecipients_);
    QStringList recent;
    // Addresses are trimmed and lower-cased, entries without '@' are dropped, and the first
    // occurrence wins: new To a@x and Cc B@y with an old list [b@y, c@z] give [b@y, a@x, c@z].
    for (const QString& each : std::as_const(typed)) {
        const QString address = each.trimmed().toLower();
        if (address.contains(QLatin1Char('@')) && !recent.contains(address)) {
            recent.append(address);
        }
        // The limit is checked after each address, so the loop stops as soon as the list is full.
        if (recent.size() == AccountStore::recentRecipientsLimit) {
            break;
        }
    }
    recentRecipients_ = recent;
    accountStore_->saveRecentRecipients(recentRecipients_);

    // The outbox is saved before the timer is armed, so a due message is on disk before it can be
    // sent; if the store is gone, the id is still returned.
    co_await saveCompose();
    if (gone(guard)) {
        co_return queued.id;
    }
    scheduleOutbox();
    notifyListeners();
    QString id = queued.id;
    co_return id;
}

QCoro::Task<bool> MailStore::undoOutgoing(QString id) {
    const qsizetype index = indexOfOutgoing(outbox_, id);
    // A message already handed to the session cannot be undone; waiting and failed ones are
    // removed and true is returned.
    if (index < 0 || outbox_[index].state == OutgoingState::sending) {
        co_return false;
    }
    Guard guard(this);
    outbox_.removeAt(index);
    co_await saveCompose();
    if (gone(guard)) {
        co_return true;
    }
    scheduleOutbox();
    notifyListeners();
    co_return true;
}

QCoro::Task<> MailStore::retryOutgoing(QString id) {
    qsizetype index = indexOfOutgoing(outbox_, id);
    if (index < 0) {
        co_return;
    }
    Guard guard(this);
    // Only a failed message whose delivery was unconfirmed and whose Message-ID is known goes
    // through the Sent check; every other case is sent again directly.
    if (outbox_[index].deliveryUnknown && outbox_[index].messageId &&
        outbox_[index].state == OutgoingState::failed) {
        // It may have been delivered: send it again only when Sent holds no copy of it.
        const QString accountId = outbox_[index].accountId;
        const QString messageId = *outbox_[index].messageId;
        const SessionPtr session = sessions_.value(accountId);
        std::optional<QString> stay;
        bool delivered = false;
        // Without a connected session nothing is sent: the entry keeps its failed state with this
        // explanation.
        if (!session || !session->isConnected()) {
            stay = QStringLiteral("The server may have delivered this message. Retry checks Sent "
                                  "for it first, which needs the account to be connected.");
        } else if (!session->isPop()) {
            std::optional<MailSession::SentCopies> copies;
            try {
                QCoro::Task<MailSession::SentCopies> finding = session->findSentCopies(messageId);
                copies = co_await std::move(finding);
            } catch (...) {
                stay = QStringLiteral("The server may have delivered this message, and Sent "
                                      "could not be checked for it: ") +
                       errorText(std::current_exception());
            }
            if (gone(guard)) {
                co_return;
            }
            // A confirmed server copy means the message was delivered; only unconfirmed copies
            // keep the earlier error, read after the await by a fresh lookup. If the entry
            // vanished, value() yields a default entry and the index check below returns.
            if (copies && copies->confirmed() > 0) {
                delivered = true;
            } else if (copies && copies->unconfirmed > 0) {
                stay = outbox_.value(indexOfOutgoing(outbox_, id)).lastError;
            }
        }
        // The await above may have removed or moved the entry, so the index is found again.
        index = indexOfOutgoing(outbox_, id);
        if (index < 0) {
            co_return;
        }
        if (delivered) {
            // The server filed it in Sent: it was delivered; nothing is sent again.
            platform::logLine(QStringLiteral("olvane: an unconfirmed delivery is in Sent; not "
                                             "sending it again"));
            outbox_.removeAt(index);
        } else if (stay) {
            outbox_[index].lastError = stay;
        }
        // Either outcome ends the retry here; only when Sent held no copy, or the session is POP,
        // does the message get queued again below.
        if (delivered || stay) {
            co_await saveCompose();
            if (!gone(guard)) {
                scheduleOutbox();
                notifyListeners();
            }
            co_return;
        }
    }
    // The entry is reset to waiting and due now, so scheduleOutbox finds it due and, with a
    // connected session, spawns a flush at once.
    QueuedOutgoingMessage again = outbox_[index];
    again.state = OutgoingState::waiting;
    again.sendAt = QDateTime::currentDateTimeUtc();
    again.lastError.reset();
    again.deliveryUnknown = false;
    outbox_[index] = again;
    sortBySendTime(outbox_);
    co_await saveCompose();
    if (gone(guard)) {
        co_return;
    }
    scheduleOutbox();
    notifyListeners();
}

QCoro::Task<> MailStore::removeOutgoing(QString id) {
    Guard guard(this);
    // Removal ignores the state, and the compose file is saved even when no entry matched.
    outbox_.removeIf([&](const QueuedOutgoingMessage& m) { return m.id == id; });
    co_await saveCompose();
    if (gone(guard)) {
        co_return;
    }
    scheduleOutbox();
    notifyListeners();
}

QCoro::Task<> MailStore::saveDraft(SavedDraft draft) {
    Guard guard(this);
    // The same draft id is replaced; an empty draft only deletes the old copy, and a non-empty one
    // goes to the front.
    drafts_.removeIf([&](const SavedDraft& d) { return d.id == draft.id; });
    if (!draft.isEmpty()) {
        drafts_.prepend(draft);
    }
    co_await saveCompose();
    if (!gone(guard)) {
        notifyListeners();
    }
}

QCoro::Task<> MailStore::removeDraft(QString id) {
    // Nothing is saved or announced when no draft had the id.
    if (drafts_.removeIf([&](const SavedDraft& d) { return d.id == id; }) == 0) {
        co_return;
    }
    Guard guard(this);
    co_await saveCompose();
    if (!gone(guard)) {
        notifyListeners();
    }
}

// ---- sending ---------------------------------------------------------------------------------

void MailStore::scheduleOutbox() {
    // The timer is stopped first so at most one wake-up is pending, whatever this call decides.
    if (outboxTimer_) {
        outboxTimer_->stop();
    }
    if (disposed_) {
        return;
    }
    // A due message whose account has no connected session cannot go now: the connect (or
    // reconnect) flushes the outbox. Counting it as due here would start a flush that finds
    // nothing to send and schedules itself again at once, without end. A slow retry stays
    // armed in case a connect comes and goes between two flushes.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::optional<QDateTime> earliest;
    for (const QueuedOutgoingMessage& message : std::as_const(outbox_)) {
        // Sending and failed messages never arm the timer; a failed one waits for retryOutgoing.
        if (message.state != OutgoingState::waiting) {
            continue;
        }
        QDateTime at = message.sendAt;
        // A due message of an offline account is counted at now plus outboxOfflineRetry (30000 ms
        // by default) instead of now.
        if (at <= now) {
            const SessionPtr session = sessions_.value(message.accountId);
            if (!session || !session->isConnected()) {
                at = now.addMSecs(options_.outboxOfflineRetry.count());
            }
        }
        if (!earliest || at < *earliest) {
            earliest = at;
        }
    }
    if (!earliest) {
        return;
    }
    // A wait of zero or less means something can go now, so the flush starts without the timer.
    const qint64 wait = now.msecsTo(*earliest);
    if (wait <= 0) {
        platform::spawn(flushOutbox(), QStringLiteral("outbox flush"));
        return;
    }
    if (!outboxTimer_) {
        // The timer is made once, owned by the store, and reused by every later call.
        outboxTimer_ = new QTimer(this);
        outboxTimer_->setSingleShot(true);
        QObject::connect(outboxTimer_, &QTimer::timeout, this, [this] {
            if (!disposed_) {
                platform::spawn(flushOutbox(), QStringLiteral("outbox flush"));
            }
        });
    }
    // Long waits re-arm when they end; a QTimer cannot wait more than about 24 days.
    outboxTimer_->start(std::chrono::milliseconds(std::min(wait, qint64(24) * 3600 * 1000)));
}

QCoro::Task<> MailStore::flushOutbox() {
    // flushing_ keeps flushes from overlapping; a message that becomes due during a flush is found
    // by the scheduleOutbox call at its end.
    if (flushing_ || disposed_) {
        co_return;
    }
    Guard guard(this);
    flushing_ = true;
    std::exception_ptr unexpected;
    try {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The due ids are taken once at the start; messages are then sent one at a time, each send
        // awaited before the next.
        QStringList due;
        for (const QueuedOutgoingMessage& message : std::as_const(outbox_)) {
            if (message.state == OutgoingState::waiting && message.sendAt <= now) {
                due.append(message.id);
            }
        }
        for (const QString& id : std::as_const(due)) {
            qsizetype index = indexOfOutgoing(outbox_, id);
            if (index < 0 || outbox_[index].state != OutgoingState::waiting) {
                continue; // undone, removed or retried meanwhile
            }
            const QString accountId = outbox_[index].accountId;
            const SessionPtr session = sessions_.value(accountId);
            if (!session || !session->isConnected()) {
                continue; // sent when the account connects again
            }
            // The message is marked sending and saved before the session gets it, so after a crash
            // the compose file shows it was handed over.
            QueuedOutgoingMessage sending = outbox_[index];
            sending.state = OutgoingState::sending;
            sending.lastError.reset();
            outbox_[index] = sending;
            co_await saveCompose();
            if (gone(guard)) {
                co_return;
            }
            notifyListeners();

            const MessagePtr message = mail::MimeMessage::parse(sending.rawMime.toUtf8());
            mail::MailAddress from;
            // The sender is the account's current name and address; the address stored at queueing
            // time is used only when the account no longer exists.
            if (const AccountPtr account = accountById(accountId)) {
                from.name = account->displayName.trimmed();
                from.email = account->email;
            } else {
                from.email = sending.fromEmail;
            }
            QCoro::Task<> send = session->send(message, from);
            const TaskOutcome outcome = co_await errorOf(std::move(send));
            if (gone(guard)) {
                co_return;
            }
            // onMessageSent runs even if the entry was removed during the send, because the server
            // accepted the message.
            index = indexOfOutgoing(outbox_, id);
            if (!outcome.error) {
                onMessageSent(accountId, message);
                if (index >= 0) {
                    outbox_.removeAt(index);
                }
            } else if (deliveryOutcomeUnknown(outcome.error)) {
                // The server may have taken it: keep a copy where the user can see it, and let
                // a retry look for it before sending it a second time.
                QCoro::Task<bool> keeping = session->keepUnconfirmedCopy(message);
                const bool kept = co_await std::move(keeping);
                if (gone(guard)) {
                    co_return;
                }
                index = indexOfOutgoing(outbox_, id);
                if (index >= 0) {
                    QueuedOutgoingMessage failed = outbox_[index];
                    failed.state = OutgoingState::failed;
                    failed.deliveryUnknown = true;
                    failed.messageId = canonicalMessageId(*message);
                    failed.lastError = unconfirmedDeliveryText(outcome.error, kept);
                    outbox_[index] = failed;
                }
            } else if (index >= 0) {
                QueuedOutgoingMessage failed = outbox_[index];
                failed.state = OutgoingState::failed;
                failed.lastError = errorText(outcome.error);
                outbox_[index] = failed;
            }
            co_await saveCompose();
            if (gone(guard)) {
                co_return;
            }
            notifyListeners();
        }
    } catch (...) {
        // An unexpected error is held so flushing_ is reset and the timer re-armed before it is
        // rethrown; if the store is gone, it is dropped.
        unexpected = std::current_exception();
    }
    if (gone(guard)) {
        co_return;
    }
    flushing_ = false;
    scheduleOutbox();
    if (unexpected) {
        std::rethrow_exception(unexpected);
    }
}

// ---- after a delivery ------------------------------------------------------------------------

void MailStore::onMessageSent(const QString& accountId, MessagePtr message) {
    const AccountPtr account = accountById(accountId);
    if (!account || !message) {
        return;
    }
    // The sent message is shown at once: marked seen, put at the front of the Sent pool,
    // de-duplicated, cached and saved to the folder cache.
    message->setSeen(true);
    tagAccount(accountId, {message});
    const QString key = sentKeyFor(accountId);
    QList<MessagePtr> sent = pools_.value(key);
    sent.prepend(message);
    setPool(key, deduplicateMailboxMessages(sent));
    promoteCatalogMessages(key, {message});
    invalidateThreadIndex();
    cacheCompleteBodies(accountId, key, {message});
    saveFolderCache(key, accountId, boxFor(accountId, MailboxRole::Sent));
    notifyListeners();

    const SessionPtr session = sessions_.value(accountId);
    const std::optional<QString> messageId = canonicalMessageId(*message);
    // Reconciliation needs a non-POP session and a Message-ID; the counter returns to 0 and any
    // waiting timer is dropped, so each new send restarts the schedule with the immediate check.
    if (session && !session->isPop() && messageId) {
        pendingSentIds_[accountId].insert(*messageId);
        sentReconcileAttempts_.insert(accountId, 0);
        if (QTimer* timer = sentReconcileTimers_.take(accountId)) {
            timer->stop();
            timer->deleteLater();
        }
        queueSentReconciliation(accountId);
    }
}

void MailStore::queueSentReconciliation(const QString& accountId) {
    // While a check runs, this returns; the running check calls it again when it ends.
    if (disposed_ || reconcilingSent_.contains(accountId)) {
        return;
    }
    const int attempts = sentReconcileAttempts_.value(accountId, 0);
    // The schedule ends once every pending id was found on the server or all four attempts are
    // used, and its state is cleared.
    if (pendingSentIds_.value(accountId).isEmpty() || attempts >= int(kReconcileDelays.size())) {
        if (QTimer* timer = sentReconcileTimers_.take(accountId)) {
            timer->stop();
            timer->deleteLater();
        }
        sentReconcileAttempts_.remove(accountId);
        pendingSentIds_.remove(accountId);
        return;
    }
    sentReconcileAttempts_.insert(accountId, attempts + 1);
    // Attempt 0 runs now, attempts 1, 2 and 3 after 1000, 3000 and 8000 ms; since this is called
    // at the end of each check, each delay counts from when the previous check ended.
    const std::chrono::milliseconds delay = kReconcileDelays[size_t(attempts)];
    if (delay.count() == 0) {
        platform::spawn(reconcileSentProvider(accountId), QStringLiteral("Sent reconciliation"));
        return;
    }
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    sentReconcileTimers_.insert(accountId, timer);
    QObject::connect(timer, &QTimer::timeout, this, [this, accountId] {
        if (!disposed_) {
            platform::spawn(reconcileSentProvider(accountId),
                            QStringLiteral("Sent reconciliation"));
        }
    });
    timer->start(delay);
}

QCoro::Task<> MailStore::reconcileSentProvider(QString accountId) {
    // The timer that fired, or one pending, is taken out and deleted first, so the map holds at
    // most one timer per account.
    if (QTimer* timer = sentReconcileTimers_.take(accountId)) {
        timer->stop();
        timer->deleteLater();
    }
    if (disposed_ || reconcilingSent_.contains(accountId)) {
        co_return;
    }
    Guard guard(this);
    reconcilingSent_.insert(accountId);
    const AccountPtr account = accountById(accountId);
    const SessionPtr session = sessions_.value(accountId);
    if (account && session && !session->isPop()) {
        std::optional<MailboxInfo> sentBox = boxFor(accountId, MailboxRole::Sent);
        if (!sentBox) {
            // When the Sent mailbox is unknown, the session is asked for it; a failure is logged
            // and the refresh is skipped, but the attempt still counts.
            QCoro::Task<std::optional<MailboxInfo>> resolve = session->resolveSentMailbox(false);
            try {
                sentBox = co_await std::move(resolve);
            } catch (...) {
                platform::logLine(QStringLiteral("olvane: post-send Sent discovery failed: ") +
                                  errorText(std::current_exception()));
            }
        }
        if (gone(guard)) {
            co_return;
        }
        if (sentBox) {
            QCoro::Task<> refreshSent = refreshAccountFolder(account, *sentBox, false);
            const TaskOutcome outcome = co_await errorOf(std::move(refreshSent));
            Q_UNUSED(outcome); // logged by the refresh itself
            if (gone(guard)) {
                co_return;
            }
        }
        // A server copy has a UID or a sequence number; the copy put there after sending has
        // neither.
        QSet<QString>& pending = pendingSentIds_[accountId];
        // Only copies the server numbered and that lack the unconfirmed-delivery header clear a
        // pending id.
        for (const MessagePtr& message : pools_.value(sentKeyFor(accountId))) {
            if (!message->uid() && !message->sequenceId()) {
                continue;
            }
            if (message->hasHeader(kUnconfirmedDeliveryHeader)) {
                continue; // a copy this program filed without a confirmation proves nothing
            }
            if (const std::optional<QString> id = canonicalMessageId(*message)) {
                pending.remove(*id);
            }
        }
        notifyListeners();
    } else {
        // Without an account, a session or IMAP, the pending ids are dropped, so the next call
        // clears the remaining state.
        pendingSentIds_.remove(accountId);
    }
    // The flag is cleared before queueing the next attempt; otherwise queueSentReconciliation
    // would return at once.
    reconcilingSent_.remove(accountId);
    queueSentReconciliation(accountId);
}

} // namespace wrenlow::app
