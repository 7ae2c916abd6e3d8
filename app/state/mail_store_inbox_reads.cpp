// "Mark all read" on Inboxes: shown at once, kept as an intent that survives restarts, and
// sent to the server until it confirms. While an intent exists every load of that Inbox shows
// the messages it covers as read, so a refresh from a server that has not caught up yet does
// not bring the unread marks back.
#include "app/services/mail_session/mail_session.h"
#include "app/state/mail_store.h"
#include "platform/async/spawn.h"
#include "platform/error.h"
#include "platform/log.h"

#include <QTimer>

namespace wrenlow::app {

namespace {

// Whether the intent reads this message: by UID within its generation, else by date (a
// message without a readable date counts as older).
bool covers(const PendingInboxReadIntent& intent, const mail::MimeMessage& message) {
    // The UID test is used only when both the intent and the message carry a UID. With throughUid
    // 120, UID 118 is covered and UID 121 is not, because it arrived after the cutoff was taken.
    // Otherwise the message's date decides.
    if (intent.throughUid && message.uid()) {
        return qint64(*message.uid()) <= *intent.throughUid;
    }
    const std::optional<QDateTime> date = message.date();
    if (!date || !date->isValid()) {
        return true;
    }
    // Both sides are converted to UTC so that time zones don't skew the comparison. A message
    // dated exactly at createdAt counts as covered.
    return date->toUTC() <= intent.createdAt.toUTC();
}

// The highest UID known to exist in the Inbox.
std::optional<qint64> inboxReadCutoff(const QList<mail::MessagePtr>& pool) {
    // Stays empty when no message in the pool has a UID. The intent then has no throughUid, and
    // covers() falls back to dates for every message.
    std::optional<qint64> cutoff;
    for (const mail::MessagePtr& message : pool) {
        if (message->uid() && (!cutoff || qint64(*message->uid()) > *cutoff)) {
            cutoff = qint64(*message->uid());
        }
    }
    return cutoff;
}

// Builds a throwaway intent with only the account and path set, so the lookup key comes from the
// same mapKey() that stored intents use.
QString intentKey(const QString& accountId, const QString& path) {
    return PendingInboxReadIntent{accountId, path, {}, {}, {}}.mapKey();
}

// One link of the save chain: waits for the previous save, writes, reports to its caller.
QCoro::Task<> writeIntents(QFuture<void> previous, QList<PendingInboxReadIntent> intents,
                           std::shared_ptr<AccountStore> store, platform::Completer<void> done) {
    // Each save waits for the one started before it, so journal writes reach the store in the
    // order persistPendingInboxReads was called. An invalid or finished future means there is
    // nothing to wait for.
    if (previous.isValid() && !previous.isFinished()) {
        try {
            co_await previous;
        } catch (...) {
            // Logged by that save; the chain goes on.
        }
    }
    try {
        // Writes the whole list as it was snapshotted when the save was queued, not the map as it
        // is now.
        co_await store->savePendingInboxReadIntents(intents);
        done.complete();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        platform::logLine(QStringLiteral("olvane: pending Inbox-read journal save failed: ") +
                          errorText(error));
        // The error reaches whoever awaits this save's future, for example markMailboxRead, which
        // then rolls back.
        done.completeError(error);
    }
}

} // namespace

// The pool key is split at its first '|'. For example, "a1|INBOX" gives account "a1" and path
// "INBOX". A missing bar or a leading bar (empty account) is rejected, and so is a trailing bar
// (empty path). Returns true only if at least one message was switched to seen.
bool MailStore::applyPendingInboxRead(const QString& poolKey, const QList<MessagePtr>& messages) {
    const qsizetype bar = poolKey.indexOf(QLatin1Char('|'));
    if (bar <= 0 || bar + 1 >= poolKey.size()) {
        return false;
    }
    const auto found =
        pendingInboxReads_.constFind(intentKey(poolKey.left(bar), poolKey.mid(bar + 1)));
    if (found == pendingInboxReads_.cend()) {
        return false;
    }
    // Copied out because discardPendingInboxRead below removes the map entry that found points to.
    const PendingInboxReadIntent intent = *found;
    const auto recorded = uidValidities_.constFind(poolKey);
    // Compared only when both the intent and the store have a UID validity. If either is unknown,
    // the intent still applies.
    if (intent.uidValidity && recorded != uidValidities_.cend() &&
        *recorded != *intent.uidValidity) {
        // The mailbox was recreated: the UIDs of the request name other messages now.
        discardPendingInboxRead(intent);
        return false;
    }
    bool changed = false;
    for (const MessagePtr& message : messages) {
        if (!message->isSeen() && covers(intent, *message)) {
            message->setSeen(true);
            changed = true;
        }
    }
    return changed;
}

// Replaces the unread count with a local count of the pool's unseen messages. This keeps the badge
// consistent with the read marks that were just applied.
void MailStore::recountUnseen(const QString& poolKey) {
    int unseen = 0;
    for (const MessagePtr& message : pools_.value(poolKey)) {
        unseen += message->isSeen() ? 0 : 1;
    }
    setServerUnseenCount(poolKey, unseen);
}

QCoro::Task<MailStore::InboxReadTally> MailStore::markInboxesRead(QStringList accountIds) {
    Guard guard(this);
    // Duplicates are removed so that the same account is not marked twice in one call.
    accountIds.removeDuplicates();
    std::vector<QCoro::Task<MailboxReadSyncOutcome>> running;
    for (const QString& id : std::as_const(accountIds)) {
        const std::optional<MailboxInfo> inbox = boxFor(id, MailboxRole::Inbox);
        // Accounts without an Inbox, or with no unread mail, get no task and appear in no tally
        // field.
        if (inbox && unseenCountFor(id) > 0) {
            running.push_back(markMailboxRead(id, *inbox)); // starts at once
        }
    }
    InboxReadTally tally;
    // The tasks already run side by side. They are awaited in list order only to collect the
    // outcomes. An exception counts as failed, pending counts as pending, and synced or localOnly
    // count as synced.
    for (auto& task : running) {
        try {
            const MailboxReadSyncOutcome outcome = co_await std::move(task);
            if (outcome == MailboxReadSyncOutcome::pending) {
                ++tally.pending;
            } else {
                ++tally.synced;
            }
        } catch (...) {
            ++tally.failed;
        }
    }
    co_return tally;
}

QCoro::Task<MailboxReadSyncOutcome> MailStore::markMailboxRead(QString accountId,
                                                               MailboxInfo mailbox) {
    // Only Inboxes use the intent mechanism. Any other mailbox returns without any local change.
    if (mailbox.role != MailboxRole::Inbox) {
        co_return MailboxReadSyncOutcome::localOnly;
    }
    Guard guard(this);
    const QString key = poolKeyFor(accountId, mailbox);
    const QString ikey = intentKey(accountId, mailbox.path);
    // The messages flipped here, the previous count and any earlier intent are kept so the catch
    // path can restore exactly this state.
    QList<MessagePtr> marked;
    for (const MessagePtr& message : pools_.value(key)) {
        if (!message->isSeen()) {
            marked.append(message);
        }
    }
    const std::optional<int> previousUnseen = serverUnseenCount(key);
    const std::optional<PendingInboxReadIntent> previous =
        pendingInboxReads_.contains(ikey) ? std::optional(pendingInboxReads_.value(ikey))
                                          : std::nullopt;
    for (const MessagePtr& message : std::as_const(marked)) {
        message->setSeen(true);
    }
    setServerUnseenCount(key, 0);
    invalidateThreadIndex();
    notifyListeners();

    const SessionPtr session = sessionById(accountId);
    const AccountPtr account = accountById(accountId);
    const bool pop = session ? session->isPop() : (account && account->kind == AccountKind::pop3);
    if (pop) {
        // POP3 has no \Seen on the server: the folder cache is where read state lives.
        saveFolderCache(key, accountId, mailbox);
        co_return MailboxReadSyncOutcome::localOnly;
    }

    PendingInboxReadIntent intent;
    intent.accountId = accountId;
    intent.mailboxPath = mailbox.path;
    intent.createdAt = QDateTime::currentDateTimeUtc();
    if (session) {
        if (const std::optional<MailboxSyncState> state = session->syncStateFor(mailbox)) {
            intent.uidValidity = state->uidValidity;
        }
    }
    if (!intent.uidValidity) {
        // Falls back to the UID validity last recorded for the pool when the session has no sync
        // state, or has no session at all.
        intent.uidValidity = uidValidityOf(key);
    }
    // The cutoff is the highest UID loaded now. Mail that arrives later with a higher UID stays
    // unread.
    intent.throughUid = inboxReadCutoff(pools_.value(key));

    std::exception_ptr failure;
    try {
        // The new intent replaces any earlier one for this Inbox. The journal is awaited before
        // the cache and the server call, so a failed journal write rolls everything back before
        // anything else is saved.
        pendingInboxReads_.insert(ikey, intent);
        QFuture<void> journal = persistPendingInboxReads();
        co_await journal;
        // If the store was destroyed during the await, nothing more is touched. The intent stays
        // in the journal for the next start.
        if (gone(guard)) {
            co_return MailboxReadSyncOutcome::pending;
        }
        QFuture<void> cache = saveFolderCache(key, accountId, mailbox);
        co_await cache;
        if (gone(guard)) {
            co_return MailboxReadSyncOutcome::pending;
        }
        // A definitive server failure is rethrown here and reaches the rollback below. A transient
        // one comes back as pending.
        const MailboxReadSyncOutcome outcome = co_await syncPendingInboxRead(intent);
        co_return outcome;
    } catch (...) {
        failure = std::current_exception();
    }
    // With the store gone its members can't be touched, so the failure is passed on without a
    // rollback.
    if (gone(guard)) {
        std::rethrow_exception(failure);
    }
    // Put everything back as it was before the request.
    for (const MessagePtr& message : std::as_const(marked)) {
        message->setSeen(false);
    }
    setServerUnseenCount(key, previousUnseen);
    if (previous) {
        pendingInboxReads_.insert(ikey, *previous);
        // The earlier intent is applied again, so messages it covered stay read even though this
        // request's marks were undone.
        applyPendingInboxRead(key, pools_.value(key));
    } else {
        pendingInboxReads_.remove(ikey);
    }
    // Neither save is awaited. Their failures are logged inside those saves.
    persistPendingInboxReads();
    saveFolderCache(key, accountId, mailbox);
    invalidateThreadIndex();
    notifyListeners();
    std::rethrow_exception(failure);
}

QCoro::Task<MailboxReadSyncOutcome> MailStore::syncPendingInboxRead(PendingInboxReadIntent intent,
                                                                    bool retry) {
    const QString key = intent.mapKey();
    const auto stored = pendingInboxReads_.constFind(key);
    // An intent that is no longer stored has already been confirmed or discarded, so there is
    // nothing left to send.
    if (stored == pendingInboxReads_.cend()) {
        co_return MailboxReadSyncOutcome::synced;
    }
    // At most one server call per Inbox is in flight. A second caller returns pending and leaves
    // the work to the running call.
    if (inboxReadsInFlight_.contains(key)) {
        co_return MailboxReadSyncOutcome::pending;
    }
    // Works from the stored copy rather than the argument, which may be an older snapshot, for
    // example from retryPendingInboxReads.
    const PendingInboxReadIntent current = *stored;
    Guard guard(this);
    inboxReadsInFlight_.insert(key);
    // Removes the in-flight mark on every exit path, including early co_returns and exceptions,
    // but only while the store still exists.
    struct InFlight {
        Guard guard;
        QString key;
        ~InFlight() {
            if (guard) {
                guard->inboxReadsInFlight_.remove(key);
            }
        }
    } inFlight{guard, key};

    const SessionPtr session = sessionById(current.accountId);
    std::optional<MailboxInfo> mailbox;
    for (const MailboxInfo& each : mailboxes_.value(current.accountId)) {
        if (each.path == current.mailboxPath) {
            mailbox = each;
            break;
        }
    }
    // An unknown mailbox, a missing session or a closed connection is treated as transient: a
    // retry is scheduled and no error is raised.
    if (!session || !mailbox || !session->isConnected()) {
        scheduleInboxReadRetry(current);
        co_return MailboxReadSyncOutcome::pending;
    }
    const QString poolKey = poolKeyFor(current.accountId, *mailbox);

    std::exception_ptr failure;
    MailboxReadReceipt receipt;
    try {
        // The UID validity and cutoff bound the request, so messages from another generation or
        // above the cutoff are not marked.
        receipt =
            co_await session->markMailboxRead(*mailbox, current.uidValidity, current.throughUid);
    } catch (...) {
        failure = std::current_exception();
    }
    if (gone(guard)) {
        co_return MailboxReadSyncOutcome::pending;
    }

    if (!failure) {
        const auto now = pendingInboxReads_.find(key);
        if (now == pendingInboxReads_.end()) {
            co_return MailboxReadSyncOutcome::synced;
        }
        // The intents are matched by creation time.
        if (now->createdAt.toUTC() != current.createdAt.toUTC()) {
            // A newer request replaced this one while the server worked; it has its own turn.
            co_return MailboxReadSyncOutcome::pending;
        }
        // The server's receipt may report a different UID validity or cutoff. The stored intent
        // takes those values before it is applied once more.
        PendingInboxReadIntent confirmed = current;
        if (receipt.uidValidity) {
            confirmed.uidValidity = receipt.uidValidity;
        }
        if (receipt.throughUid) {
            confirmed.throughUid = receipt.throughUid;
        }
        *now = confirmed;
        applyPendingInboxRead(poolKey, pools_.value(poolKey));
        recountUnseen(poolKey);
        saveFolderCache(poolKey, current.accountId, *mailbox);
        // Now that the map holds confirmed, the equality check inside discard passes, so the
        // intent, its timer and its attempt count are removed.
        discardPendingInboxRead(confirmed);
        invalidateThreadIndex();
        notifyListeners();
        co_return receipt.localOnly ? MailboxReadSyncOutcome::localOnly
                                    : MailboxReadSyncOutcome::synced;
    }

    MailboxReadFailureKind kind = MailboxReadFailureKind::transient;
    try {
        // A MailboxReadFailure carries both its kind and a partial receipt. Any other exception is
        // classified by classifyMailboxReadFailure.
        std::rethrow_exception(failure);
    } catch (const MailboxReadFailure& readFailure) {
        kind = readFailure.kind();
        const auto now = pendingInboxReads_.find(key);
        // The receipt is merged only if the stored intent is still this request, not a newer one.
        if (now != pendingInboxReads_.end() &&
            now->createdAt.toUTC() == current.createdAt.toUTC()) {
            if (readFailure.receipt().uidValidity) {
                now->uidValidity = readFailure.receipt().uidValidity;
            }
            if (readFailure.receipt().throughUid) {
                now->throughUid = readFailure.receipt().throughUid;
            }
        }
    } catch (...) {
        kind = classifyMailboxReadFailure(failure);
    }
    // On a first attempt a definitive failure goes back to markMailboxRead, which undoes the
    // request. On a retry it falls through and is scheduled again like a transient failure.
    if (kind == MailboxReadFailureKind::definitive && !retry) {
        std::rethrow_exception(failure);
    }
    // Applied again so that messages the intent covers stay read while the server is behind.
    applyPendingInboxRead(poolKey, pools_.value(poolKey));
    recountUnseen(poolKey);
    try {
        QFuture<void> journal = persistPendingInboxReads();
        co_await journal;
        if (gone(guard)) {
            co_return MailboxReadSyncOutcome::pending;
        }
        QFuture<void> cache = saveFolderCache(poolKey, current.accountId, *mailbox);
        co_await cache;
    } catch (...) {
        // Both are logged where they failed; the intent stays in memory and is retried.
    }
    if (gone(guard)) {
        co_return MailboxReadSyncOutcome::pending;
    }
    if (const auto now = pendingInboxReads_.constFind(key); now != pendingInboxReads_.cend()) {
        // Uses the stored version, which may hold receipt values merged above.
        scheduleInboxReadRetry(*now);
    }
    invalidateThreadIndex();
    notifyListeners();
    co_return MailboxReadSyncOutcome::pending;
}

void MailStore::scheduleInboxReadRetry(const PendingInboxReadIntent& intent) {
    const QString key = intent.mapKey();
    // No-op when the store is disposed or the intent is gone. It is also a no-op when a timer is
    // already waiting for this key, so each Inbox has at most one timer.
    if (disposed_ || !pendingInboxReads_.contains(key) || inboxReadRetryTimers_.contains(key)) {
        return;
    }
    const int attempts = inboxReadAttempts_.value(key, 0);
    inboxReadAttempts_.insert(key, attempts + 1);
    // The attempt count picks the delay: 0 gives the first delay, 1 the second, and 2 or more the
    // later one. The count is reset only by discardPendingInboxRead.
    const std::chrono::milliseconds delay = attempts == 0   ? options_.inboxReadRetryFirst
                                            : attempts == 1 ? options_.inboxReadRetrySecond
                                                            : options_.inboxReadRetryLater;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    inboxReadRetryTimers_.insert(key, timer);
    const QString accountId = intent.accountId;
    QObject::connect(timer, &QTimer::timeout, this, [this, key, accountId, timer] {
        // retryPendingInboxReads may already have taken this timer, and a new one may be in the
        // map, so only this exact timer is removed.
        if (inboxReadRetryTimers_.value(key) == timer) {
            inboxReadRetryTimers_.remove(key);
        }
        // deleteLater is used because the timer is still emitting its own signal.
        timer->deleteLater();
        if (!disposed_) {
            // The retry covers every intent of the account, not only this key.
            platform::spawn(retryPendingInboxReads(accountId),
                            QStringLiteral("pending Inbox-read retry"));
        }
    });
    timer->start(delay);
}

void MailStore::discardPendingInboxRead(const PendingInboxReadIntent& intent) {
    const QString key = intent.mapKey();
    const auto stored = pendingInboxReads_.constFind(key);
    // Does nothing if the stored intent differs from the given one. This way a newer request that
    // replaced it is never dropped by a stale caller.
    if (stored == pendingInboxReads_.cend() || !(*stored == intent)) {
        return;
    }
    pendingInboxReads_.remove(key);
    if (QTimer* timer = inboxReadRetryTimers_.take(key)) {
        timer->stop();
        timer->deleteLater();
    }
    inboxReadAttempts_.remove(key);
    persistPendingInboxReads();
}

QFuture<void> MailStore::persistPendingInboxReads() {
    platform::Completer<void> done;
    // The new completer becomes the tail, so the next call chains onto this save.
    const QFuture<void> previous = inboxReadSaveTail_;
    inboxReadSaveTail_ = done.future();
    platform::spawn(writeIntents(previous, pendingInboxReads_.values(), accountStore_, done),
                    QStringLiteral("pending Inbox-read journal save"));
    return done.future();
}

// Works from a snapshot of the account's intents, because each sync awaits and may change the map.
QCoro::Task<> MailStore::retryPendingInboxReads(QString accountId) {
    if (disposed_) {
        co_return;
    }
    Guard guard(this);
    QList<PendingInboxReadIntent> intents;
    for (const PendingInboxReadIntent& intent : std::as_const(pendingInboxReads_)) {
        if (intent.accountId == accountId) {
            intents.append(intent);
        }
    }
    for (const PendingInboxReadIntent& intent : std::as_const(intents)) {
        const QString key = intent.mapKey();
        // Any waiting timer is cancelled so this pass is not repeated by the timer firing
        // afterwards.
        if (QTimer* timer = inboxReadRetryTimers_.take(key)) {
            timer->stop();
            timer->deleteLater();
        }
        try {
            co_await syncPendingInboxRead(intent, true);
        } catch (...) {
            platform::logLine(QStringLiteral("olvane: pending Inbox-read retry deferred: ") +
                              errorText(std::current_exception()));
            if (gone(guard)) {
                co_return;
            }
            const auto now = pendingInboxReads_.constFind(key);
            // Falls back to the snapshot copy if the intent is gone. scheduleInboxReadRetry then
            // ignores it.
            scheduleInboxReadRetry(now != pendingInboxReads_.cend() ? *now : intent);
        }
        if (gone(guard)) {
            co_return;
        }
    }
}

} // namespace wrenlow::app
