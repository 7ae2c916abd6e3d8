// Filling and refreshing the pools: first pages, new mail above the highest UID, older pages,
// the history backfill and UIDVALIDITY resets.
#include "app/models/thread/mailbox_address.h"
#include "app/models/thread/mailbox_message_index.h"
#include "app/services/mail_session/mail_session.h"
#include "app/state/friendly_error.h"
#include "app/state/mail_store.h"
#include "app/state/pool_keys.h"
#include "platform/async/spawn.h"
#include "platform/error.h"
#include "platform/log.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <algorithm>
#include <chrono>
#include <exception>
#include <vector>

namespace wrenlow::app {

namespace {

using FetchPreference = mail::client::FetchPreference;

// The history backfill: pages per mailbox, where bodies stop being downloaded and where the
// backfill ends (its pace is an option).
constexpr int kBackfillTargetPages = 84;
// Messages whose dates lie more than this many days back are fetched without bodies during the
// backfill.
constexpr qint64 kEnvelopeOnlyAfterDays = 90;
// The backfill of a mailbox stops once its oldest held message is older than this many days.
constexpr qint64 kBackfillHorizonDays = 365;

// Only the header value "1", after surrounding whitespace is trimmed, marks a record as fetched
// without its body.
bool markedEnvelopeOnly(const mail::MimeMessage& message) {
    const std::optional<QByteArray> value =
        message.rawHeader(QByteArrayView(mail::kEnvelopeOnlyHeader));
    return value && value->trimmed() == "1";
}

// Not envelope-only, and its first text/plain part (else text/html part) decodes to a text.
bool hasBody(const mail::MimeMessage& message) {
    if (markedEnvelopeOnly(message)) {
        return false;
    }
    return message.decodeTextPlainPart().has_value() || message.decodeTextHtmlPart().has_value();
}

// 0 when no record has a UID. `syncNewMessages` treats that as having nothing to count from.
quint32 highestUid(const QList<mail::MessagePtr>& pool) {
    quint32 highest = 0;
    for (const mail::MessagePtr& message : pool) {
        if (message && message->uid()) {
            highest = std::max(highest, *message->uid());
        }
    }
    return highest;
}

// Records without a date or with an invalid one are skipped. The result is empty when no record
// has a usable date.
std::optional<QDateTime> oldestDate(const QList<mail::MessagePtr>& pool) {
    std::optional<QDateTime> oldest;
    for (const mail::MessagePtr& message : pool) {
        if (!message) {
            continue;
        }
        const std::optional<QDateTime> date = message->date();
        if (date && date->isValid() && (!oldest || *date < *oldest)) {
            oldest = date;
        }
    }
    return oldest;
}

bool samePath(const MailboxInfo& a, const MailboxInfo& b) {
    return a.path == b.path;
}

void logFailure(const QString& what, const std::exception_ptr& error) {
    platform::logLine(QStringLiteral("olvane: ") + what + QStringLiteral(": ") + errorText(error));
}

// Completes `finished` with true when `operation` ends, or with its error.
QCoro::Task<> forwardCompletion(QFuture<void> operation, platform::Completer<bool> finished) {
    // A failed operation completes `finished` with its error instead of a value.
    try {
        co_await operation;
        finished.complete(true);
    } catch (...) {
        finished.completeError(std::current_exception());
    }
}

// Awaits an eager task and hands back its error instead of throwing (see bounded_wait.h for
// why the throwing co_await is kept out of expressions with temporaries).
struct Outcome {
    std::exception_ptr error; // null on success
};
// Catching inside this coroutine lets `loadMore` collect each folder's error while still awaiting
// the remaining tasks.
QCoro::Task<Outcome> failureOf(QCoro::Task<bool> task) {
    Outcome outcome;
    try {
        co_await std::move(task);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

} // namespace

// ---- bookkeeping --------------------------------------------------------------------------------

std::optional<int> MailStore::pageCountOf(const QString& poolKey) const {
    const auto it = pageCounts_.constFind(poolKey);
    return it == pageCounts_.cend() ? std::nullopt : std::optional<int>(*it);
}

std::optional<qint64> MailStore::uidValidityOf(const QString& poolKey) const {
    const auto it = uidValidities_.constFind(poolKey);
    return it == uidValidities_.cend() ? std::nullopt : std::optional<qint64>(*it);
}

std::optional<qint64> MailStore::highestModSequenceOf(const QString& poolKey) const {
    const auto it = highestModSequences_.constFind(poolKey);
    return it == highestModSequences_.cend() ? std::nullopt : std::optional<qint64>(*it);
}

// `poolOrder_` gains a key only the first time it gets a pool, so replacing a pool keeps its place
// in that order.
void MailStore::replacePool(const QString& poolKey, QList<MessagePtr> messages) {
    if (!pools_.contains(poolKey)) {
        poolOrder_.append(poolKey);
    }
    pools_.insert(poolKey, std::move(messages));
}

// ---- first pages --------------------------------------------------------------------------------

QCoro::Task<> MailStore::refresh(bool silent) {
    // The busy state and its notification happen only for non-silent refreshes. Listeners are
    // notified at the end either way.
    Guard guard(this);
    if (!silent) {
        refreshing_ = true;
        notifyListeners();
    }
    if (isUnified()) {
        // Tasks start at once: all accounts refresh side by side.
        std::vector<QCoro::Task<>> running;
        for (const AccountPtr& account : realAccounts()) {
            if (const std::optional<MailboxInfo> box = boxFor(account->id, unifiedFlag_)) {
                running.push_back(refreshAccountFolder(account, *box));
            }
        }
        // Every task was started when created, so awaiting them one by one does not run them in
        // turn. It only waits for all of them.
        for (QCoro::Task<>& task : running) {
            co_await std::move(task);
        }
    } else {
        const AccountPtr account = selectedAccount();
        if (account && selectedSession() && selectedMailbox_) {
            QCoro::Task<> refreshing = refreshAccountFolder(account, *selectedMailbox_);
            co_await std::move(refreshing);
        }
    }
    if (gone(guard)) {
        co_return;
    }
    if (!silent) {
        refreshing_ = false;
    }
    notifyListeners();
}

QCoro::Task<> MailStore::refreshAccountFolder(AccountPtr account, MailboxInfo mailbox,
                                              bool recordConnectionError) {
    // Refreshes one mailbox and, for an Inbox on IMAP, the Sent mailbox too. A failed main refresh
    // is recorded as the account's connection error, or only logged when `recordConnectionError`
    // is false.
    Guard guard(this);
    const QString accountId = account->id;
    const SessionPtr session = sessions_.value(accountId);
    if (!session) {
        co_return;
    }
    std::exception_ptr failure;
    try {
        QCoro::Task<> inbox = refreshPool(account, session, mailbox);
        co_await std::move(inbox);
    } catch (...) {
        failure = std::current_exception();
    }
    if (gone(guard)) {
        co_return;
    }
    // When the main pool failed, Sent is not tried either.
    if (failure) {
        if (recordConnectionError) {
            connectionErrors_.insert(accountId, friendlyConnectionError(failure));
        } else {
            logFailure(QStringLiteral("post-send Sent reconciliation failed"), failure);
        }
        co_return;
    }

    if (session->isPop()) {
        co_return;
    }
    // The Inbox view threads the user's own replies, so Sent comes along.
    const bool inbox = mailboxHasRole(mailbox, MailboxRole::Inbox);
    std::exception_ptr sentFailure;
    try {
        std::optional<MailboxInfo> sent;
        if (inbox) {
            QCoro::Task<std::optional<MailboxInfo>> resolving = session->resolveSentMailbox(false);
            sent = co_await std::move(resolving);
            if (gone(guard)) {
                co_return;
            }
        }
        // Sent is refreshed only if it could be resolved and the session was not replaced while
        // resolving. A failure there is only logged.
        if (sent && sessions_.value(accountId) == session) {
            QCoro::Task<> refreshing = refreshPool(account, session, *sent);
            co_await std::move(refreshing);
        }
    } catch (...) {
        sentFailure = std::current_exception();
    }
    if (gone(guard)) {
        co_return;
    }
    if (sentFailure) {
        logFailure(QStringLiteral("sent-merge fetch failed"), sentFailure);
    }
    // New-mail watching (IDLE) goes back to the Inbox on its own once the connection is idle,
    // fetching what arrived meanwhile.
}

// Catches the pool up when it can. Otherwise it fetches page 1 of the mailbox and merges it into
// the pool.
QCoro::Task<> MailStore::refreshPool(AccountPtr account, SessionPtr session, MailboxInfo mailbox) {
    Guard guard(this);
    const QString accountId = account->id;
    const QString key = poolKeyFor(accountId, mailbox);
    // A pool that holds the mailbox's first page (from the server or the folder cache) only
    // needs what changed since: with QRESYNC one SELECT, else a comparison of its UIDs; the
    // first page again would not show deletions and flag changes further down.
    QCoro::Task<bool> catching = catchUpPool(account, session, mailbox, false);
    // A successful catch-up means the connection works, so the account's connection error is
    // cleared. No first page is fetched.
    if (co_await std::move(catching)) {
        if (!gone(guard) && sessions_.value(accountId) == session) {
            connectionErrors_.remove(accountId);
        }
        co_return;
    }
    if (gone(guard) || sessions_.value(accountId) != session) {
        co_return;
    }
    QCoro::Task<QList<MessagePtr>> fetching =
        session->fetchMessages(mailbox, FetchPreference::FullWhenWithinLimit, 1, false);
    QList<MessagePtr> page = co_await std::move(fetching);
    // A page of a session that was replaced (account removed or reconfigured) meanwhile
    // belongs to no pool any more.
    if (gone(guard) || sessions_.value(accountId) != session) {
        co_return;
    }
    tagAccount(accountId, page);
    // The mailbox state is recorded before the merge. On a UIDVALIDITY change the old pool is
    // dropped first, so the new page is not merged with UIDs of the previous generation.
    recordMailboxState(key, mailbox);
    cacheCompleteBodies(accountId, key, page);
    const bool changed = mergeFreshFolderPage(key, page);
    // The page count is set to 1 only for a pool seen for the first time. One already paged
    // further keeps its count.
    if (!pageCounts_.contains(key)) {
        pageCounts_.insert(key, 1);
    }
    // A first page shorter than `kPageSize` holds the whole mailbox, so there are no older pages
    // to load.
    if (page.size() < MailSession::kPageSize) {
        exhausted_.insert(key, true);
    }
    connectionErrors_.remove(accountId);
    if (changed || takeFolderCacheNeedsSave(key)) {
        saveFolderCache(key, accountId, mailbox);
    }
}

// Merges a freshly fetched page into a pool and returns whether the pool changed. The pool becomes
// the page's records in their order, followed by the rest of the existing records, deduplicated.
// Pending local changes and any pending "mark all read" are applied to the page before the merge.
bool MailStore::mergeFreshFolderPage(const QString& poolKey, QList<MessagePtr> fresh) {
    const QList<MessagePtr> existing = pools_.value(poolKey);
    const QString accountId = accountIdOfPoolKey(poolKey);
    // The user's changes still on their way to the server win over these copies.
    fresh = pendingLocal_.applyTo(poolKey, std::move(fresh));
    tagAccount(accountId, fresh); // whatever enters a pool belongs to the pool's account
    applyPendingInboxRead(poolKey, fresh);
    const AccountPtr account = accountById(accountId);
    const bool pop = account && account->kind == AccountKind::pop3;

    MailboxMessageIndex index(existing);
    QList<MessagePtr> result;
    result.reserve(fresh.size());
    bool changed = false;
    for (const MessagePtr& record : std::as_const(fresh)) {
        if (!record) {
            continue;
        }
        // `index` also gains each page record, so a later page record matching it is compared
        // against it rather than against the old pool.
        const MessagePtr old = index.equivalentTo(record);
        index.add(record);
        if (!old) {
            result.append(record);
            changed = true;
            continue;
        }
        // The same object is already in the pool, so there is nothing to reconcile.
        if (old == record) {
            result.append(record);
            continue;
        }
        if (pop) {
            // POP3 keeps no flags on the server: what the user did here wins.
            record->setSeen(old->isSeen());
        }
        // Any difference in UID, sequence id or either flag makes this count as a change, even
        // when the old record is kept.
        if ((record->uid() && record->uid() != old->uid()) ||
            (record->sequenceId() && record->sequenceId() != old->sequenceId()) ||
            record->isSeen() != old->isSeen() || record->isFlagged() != old->isFlagged()) {
            changed = true;
        }
        // The fresh record replaces the old one only when it brings a body the old one lacks.
        // Otherwise the old object is updated in place, so holders of that pointer see the new
        // flags.
        if (hasBody(*old) || !hasBody(*record)) {
            // The kept record carries its body, its account and the open thread's reference.
            if (record->uid()) {
                old->setUid(record->uid());
            }
            if (record->sequenceId()) {
                old->setSequenceId(record->sequenceId());
            }
            old->setSeen(record->isSeen());
            old->setFlagged(record->isFlagged());
            result.append(old);
        } else {
            result.append(record);
            changed = true;
        }
    }
    // An unchanged page leaves the pool and thread index as they are, and the caller skips saving
    // the cache.
    if (!changed) {
        return false;
    }
    // Existing records follow the page. Those matched above appear twice until
    // `deduplicateMailboxMessages` settles the overlap.
    result.append(existing);
    replacePool(poolKey, deduplicateMailboxMessages(result));
    invalidateThreadIndex();
    return true;
}

// Copies the session's UIDVALIDITY and mod-sequence for this mailbox into the pool's bookkeeping.
// It does nothing without a session or without state for the mailbox.
void MailStore::recordMailboxState(const QString& poolKey, const MailboxInfo& mailbox) {
    const QString accountId = accountIdOfPoolKey(poolKey);
    const SessionPtr session = sessions_.value(accountId);
    if (!session) {
        return;
    }
    const std::optional<MailboxSyncState> state = session->syncStateFor(mailbox);
    if (!state) {
        return;
    }
    const std::optional<qint64> previous = uidValidityOf(poolKey);
    if (state->uidValidity && previous && *state->uidValidity != *previous) {
        // RFC 3501 section 2.3.1.1: the old UIDs name nothing any more.
        platform::logLine(QStringLiteral("olvane: UIDVALIDITY changed for ") + mailbox.name +
                          QStringLiteral(", reloading it"));
        // After a generation change the pool is emptied. Paging restarts at 1 and the end mark is
        // cleared, so older pages can be loaded again.
        pools_.remove(poolKey);
        pageCounts_.insert(poolKey, 1);
        exhausted_.insert(poolKey, false);
        // The previous generation's value identifies which cached bodies to drop. The clear runs
        // on its own without being awaited.
        platform::spawn(bodyCache_->clearMailbox(accountId, poolKey, *previous),
                        QStringLiteral("body cache clear"));
        // All conversation coverage is reset and saved, not only the coverage of this mailbox.
        conversationCoverage_.clear();
        accountStore_->saveConversationHistoryCoverage(conversationCoverage_);
        invalidateThreadIndex();
    }
    if (state->uidValidity) {
        uidValidities_.insert(poolKey, *state->uidValidity);
    }
    // The mod-sequence is what the next QRESYNC selection counts from: taken only when every
    // change up to it reached the pool (the selection reported them against what the pool
    // holds), or the pool holds nothing that could be older.
    if (state->highestModSequence && (state->changesReported || pools_.value(poolKey).isEmpty())) {
        highestModSequences_.insert(poolKey, *state->highestModSequence);
    }
}

// ---- new mail -----------------------------------------------------------------------------------

QFuture<void> MailStore::incrementalSync(bool priority) {
    // Concurrent calls share one run. A second call while one is running gets the running future
    // and starts nothing.
    if (runningIncrementalSync_) {
        return *runningIncrementalSync_;
    }
    platform::Completer<void> done;
    // Each run gets a serial. A drive that ends after a newer run started does not clear the newer
    // run's future.
    const quint64 serial = ++incrementalSyncSerial_;
    runningIncrementalSync_ = done.future();
    platform::spawn(driveIncrementalSync(priority, serial, done),
                    QStringLiteral("incremental sync"));
    // The drive may already have ended (nothing to wait for) and forgotten itself.
    return done.future();
}

QCoro::Task<> MailStore::driveIncrementalSync(bool priority, quint64 serial,
                                              platform::Completer<void> done) {
    Guard guard(this);
    std::exception_ptr failure;
    try {
        QCoro::Task<bool> running = runIncrementalSync(priority);
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    // `runningIncrementalSync_` is touched only while the store exists and only by the run that
    // set it.
    if (guard && incrementalSyncSerial_ == serial) {
        runningIncrementalSync_.reset();
    }
    if (failure) {
        done.completeError(failure);
    } else {
        done.complete();
    }
}

// All accounts are started at once and awaited together. Listeners are notified once, only if any
// account changed.
QCoro::Task<bool> MailStore::runIncrementalSync(bool priority) {
    Guard guard(this);
    std::vector<QCoro::Task<bool>> running;
    for (const AccountPtr& account : allRealAccounts()) {
        running.push_back(incrementalSyncAccount(account, priority));
    }
    bool changed = false;
    for (QCoro::Task<bool>& task : running) {
        // The await comes before `||`, so every task is awaited even after one reported a change.
        changed = (co_await std::move(task)) || changed;
    }
    if (changed && !gone(guard)) {
        notifyListeners();
    }
    co_return changed;
}

// Syncs the Inbox, the selected mailbox and the unified view's mailbox of one connected account,
// each once by path. It returns whether any of them changed.
QCoro::Task<bool> MailStore::incrementalSyncAccount(AccountPtr account, bool priority) {
    Guard guard(this);
    const QString accountId = account->id;
    const SessionPtr session = sessions_.value(accountId);
    if (!session || !session->isConnected()) {
        co_return false;
    }
    QList<MailboxInfo> candidates;
    auto addCandidate = [&candidates](const std::optional<MailboxInfo>& box) {
        if (box && std::none_of(candidates.cbegin(), candidates.cend(),
                                [&box](const MailboxInfo& b) { return samePath(b, *box); })) {
            candidates.append(*box);
        }
    };
    addCandidate(boxFor(accountId, MailboxRole::Inbox));
    if (selectedAccountId_ == accountId) {
        addCandidate(selectedMailbox_);
    }
    if (isUnified()) {
        addCandidate(boxFor(accountId, unifiedFlag_));
    }

    bool changed = false;
    for (const MailboxInfo& mailbox : std::as_const(candidates)) {
        // Changes of what the pool holds first (cheap where the mailbox stays selected or
        // QRESYNC is offered), then the new mail.
        const int revision = threadIndexRevision_;
        try {
            QCoro::Task<bool> catching = catchUpPool(account, session, mailbox, priority);
            // A catch-up that ran already fetched new mail, so `syncNewMessages` is skipped for
            // this mailbox.
            if (co_await std::move(catching)) {
                if (gone(guard)) {
                    co_return false;
                }
                changed = changed || threadIndexRevision_ != revision;
                continue;
            }
        } catch (...) {
            if (gone(guard)) {
                co_return false;
            }
            // A failed catch-up is logged and the mailbox skipped. The other candidates still
            // sync.
            platform::logLine(QStringLiteral("olvane: incremental sync failed for ") +
                              mailbox.name + QStringLiteral(": ") +
                              errorText(std::current_exception()));
            continue;
        }
        if (gone(guard)) {
            co_return false;
        }
        // Reached only when the catch-up returned false, for example for a POP session.
        QCoro::Task<bool> syncing = syncNewMessages(account, session, mailbox, priority, false);
        const bool merged = co_await std::move(syncing);
        if (gone(guard)) {
            co_return false;
        }
        // A replaced session ends the loop. The remaining mailboxes belong to the new session.
        if (sessions_.value(accountId) != session) {
            co_return changed;
        }
        changed = merged || changed;
    }
    co_return changed;
}

// Fetches messages above the pool's highest UID, merges them and announces new unread Inbox mail.
// Errors are logged rather than thrown, and the result says whether the pool changed.
QCoro::Task<bool> MailStore::syncNewMessages(AccountPtr account, SessionPtr session,
                                             MailboxInfo mailbox, bool priority,
                                             bool fromEmptyPool) {
    Guard guard(this);
    const QString accountId = account->id;
    const QString key = poolKeyFor(accountId, mailbox);
    // With `fromEmptyPool` set, a loaded first page that found the mailbox empty makes 0 a valid
    // starting point. Everything above it is new.
    const quint32 highest = highestUid(pools_.value(key));
    // Without a UID to count from there is nothing to ask for, unless the first page was
    // loaded and found the mailbox empty (then everything is new). Never the whole mailbox.
    if (highest == 0 &&
        (!fromEmptyPool || !pageCounts_.contains(key) || !pools_.value(key).isEmpty())) {
        co_return false;
    }
    bool changed = false;
    std::exception_ptr failure;
    try {
        QCoro::Task<QList<MessagePtr>> fetching =
            session->fetchNewMessages(mailbox, qint64(highest), priority);
        QList<MessagePtr> fetched = co_await std::move(fetching);
        if (gone(guard) || sessions_.value(accountId) != session) {
            co_return false;
        }
        // UIDs above the old highest mean nothing in a new mailbox generation (and the server
        // may have nothing "above" it at all): load the first page afresh.
        const std::optional<MailboxSyncState> state = session->syncStateFor(mailbox);
        const std::optional<qint64> known = uidValidityOf(key);
        // A generation change seen during the fetch discards the fetched records and reloads the
        // first page instead.
        if (state && state->uidValidity && known && *state->uidValidity != *known) {
            QCoro::Task<> reloading = refreshAccountFolder(account, mailbox);
            co_await std::move(reloading);
            co_return !gone(guard);
        }
        // An empty result after pending local changes are applied means nothing to merge, so the
        // mailbox state is not recorded either.
        fetched = pendingLocal_.applyTo(key, std::move(fetched));
        if (fetched.isEmpty()) {
            co_return false;
        }
        recordMailboxState(key, mailbox);
        // The index is built from the pool before merging, so only records it did not hold count
        // as genuinely new and may be announced.
        MailboxMessageIndex index(pools_.value(key));
        QList<MessagePtr> genuinelyNew;
        for (const MessagePtr& message : std::as_const(fetched)) {
            if (message && index.add(message)) {
                genuinelyNew.append(message);
            }
        }
        tagAccount(accountId, fetched);
        applyPendingInboxRead(key, fetched);
        cacheCompleteBodies(accountId, key, fetched);
        if (!mergeFreshFolderPage(key, fetched)) {
            co_return false;
        }
        // Only the Inbox announces new mail, and only for unread messages not sent from the
        // account's own address.
        if (mailboxHasRole(mailbox, MailboxRole::Inbox)) {
            QList<MessagePtr> announce;
            for (const MessagePtr& message : std::as_const(genuinelyNew)) {
                if (!message->isSeen() && !isFromMe(*message, account->email)) {
                    announce.append(message);
                }
            }
            if (!announce.isEmpty()) {
                notifyNewMail(account, announce);
            }
        }
        saveFolderCache(key, accountId, mailbox);
        changed = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !gone(guard)) {
        logFailure(QStringLiteral("incremental sync failed for ") + mailbox.name, failure);
    }
    co_return changed;
}

// Does nothing once disposed or in configuration-only mode. Otherwise it creates the timer on
// first use and restarts it with the current interval.
void MailStore::restartPollTimer() {
    if (disposed_ || options_.configurationOnly) {
        return;
    }
    if (!pollTimer_) {
        pollTimer_ = new QTimer(this);
        connect(pollTimer_, &QTimer::timeout, this, [this] {
            if (!disposed_) {
                incrementalSync(false);
            }
        });
    }
    pollTimer_->stop();
    // A period of zero would poll without pause; one minute is the shortest.
    const int minutes = std::max(1, syncIntervalMinutes_);
    pollTimer_->start(std::chrono::minutes(minutes));
}

// The refresh button. The spinner stops when the new-mail check ends or when
// `manualRefreshIndicatorLimit` passes, whichever comes first. A second press while one runs does
// nothing.
QCoro::Task<> MailStore::manualRefresh() {
    Guard guard(this);
    if (manualRefreshRunning_) {
        co_return;
    }
    manualRefreshRunning_ = true;
    refreshing_ = true;
    notifyListeners();

    // `priority` is true for the user's request. The same future also feeds the later first-page
    // reconciliation.
    const QFuture<void> operation = incrementalSync(true);
    scheduleManualRefreshReconcile(operation);

    platform::Completer<bool> finished;
    platform::spawn(forwardCompletion(operation, finished), QStringLiteral("manual refresh"));
    // The timer completes the same completer with false, so the await ends at the limit even while
    // the sync continues.
    QTimer::singleShot(options_.manualRefreshIndicatorLimit,
                       [finished]() mutable { finished.complete(false); });
    std::exception_ptr failure;
    try {
        QFuture<bool> outcome = finished.future();
        const bool inTime = co_await outcome;
        if (!inTime) {
            platform::logLine(
                QStringLiteral("olvane: manual new-mail check is continuing without the spinner"));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // After the store is gone its fields are not touched, and the failure is dropped.
    if (!guard) {
        co_return;
    }
    manualRefreshRunning_ = false;
    refreshing_ = false;
    notifyListeners();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Only one reconciliation waits at a time. Presses while one is pending add none.
void MailStore::scheduleManualRefreshReconcile(QFuture<void> operation) {
    if (manualRefreshReconcilePending_) {
        return;
    }
    manualRefreshReconcilePending_ = true;
    platform::spawn(reconcileManualRefresh(operation), QStringLiteral("manual refresh reconcile"));
}

// After the manual check ends, the first pages are refreshed silently. The flag is cleared
// afterwards, even on failure.
QCoro::Task<> MailStore::reconcileManualRefresh(QFuture<void> operation) {
    Guard guard(this);
    std::exception_ptr failure;
    try {
        co_await operation;
        if (!gone(guard)) {
            // The first pages again: flag changes that the new-mail fetch cannot see.
            QCoro::Task<> refreshing = refresh(true);
            co_await std::move(refreshing);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard) {
        co_return;
    }
    manualRefreshReconcilePending_ = false;
    if (failure && !disposed_) {
        logFailure(QStringLiteral("manual refresh reconciliation failed"), failure);
    }
}

// ---- older pages --------------------------------------------------------------------------------

bool MailStore::canLoadMore() const {
    // A search of 3 or more characters, ignoring surrounding spaces, pages server search results
    // instead of folders.
    if (searchText_.trimmed().size() >= 3) {
        return serverSearchCanLoadMore();
    }
    if (isUnified()) {
        // In the unified view more can load while any account's mailbox is not exhausted.
        for (const AccountPtr& account : realAccounts()) {
            const std::optional<MailboxInfo> box = boxFor(account->id, unifiedFlag_);
            if (box && !isExhausted(poolKeyFor(account->id, *box))) {
                return true;
            }
        }
        return false;
    }
    return selectedSession() && selectedMailbox_ && !isExhausted(folderKey());
}

// Loads one more page of the search, or of every folder in view. The first error is logged, and
// the loading flag is cleared either way.
QCoro::Task<> MailStore::loadMore() {
    Guard guard(this);
    if (loadingMore_ || !canLoadMore()) {
        co_return;
    }
    loadingMore_ = true;
    notifyListeners();
    std::exception_ptr failure;
    if (searchText_.trimmed().size() >= 3) {
        try {
            QCoro::Task<> loading = loadMoreSearchResults();
            co_await std::move(loading);
        } catch (...) {
            failure = std::current_exception();
        }
    } else {
        std::vector<QCoro::Task<bool>> running;
        if (isUnified()) {
            for (const AccountPtr& account : realAccounts()) {
                if (const std::optional<MailboxInfo> box = boxFor(account->id, unifiedFlag_)) {
                    running.push_back(loadMoreFolder(account, *box));
                }
            }
        } else if (const AccountPtr account = selectedAccount(); account && selectedMailbox_) {
            running.push_back(loadMoreFolder(account, *selectedMailbox_));
        }
        for (QCoro::Task<bool>& task : running) {
            // Each task is awaited even after another failed. Only the first error is kept.
            const Outcome outcome = co_await failureOf(std::move(task));
            if (outcome.error && !failure) {
                failure = outcome.error;
            }
        }
    }
    if (gone(guard)) {
        co_return;
    }
    if (failure) {
        logFailure(QStringLiteral("loadMore failed"), failure);
    }
    loadingMore_ = false;
    notifyListeners();
}

// Fetches the page after the pool's current page count and appends the records the pool does not
// already hold. It returns true only when records were added. A mailbox already being paged or
// exhausted is skipped.
QCoro::Task<bool> MailStore::loadMoreFolder(AccountPtr account, MailboxInfo mailbox,
                                            bool envelopeOnly) {
    Guard guard(this);
    const QString accountId = account->id;
    const SessionPtr session = sessions_.value(accountId);
    if (!session) {
        co_return false;
    }
    const QString key = poolKeyFor(accountId, mailbox);
    if (isExhausted(key) || loadMoreInFlight_.contains(key)) {
        co_return false;
    }
    loadMoreInFlight_.insert(key);
    // Taken out again on every way out, failures included (unless the store is gone).
    struct InFlight {
        Guard store;
        QString key;
        // Runs when the coroutine finishes by any path, including exceptions, so the mailbox can
        // be paged again.
        ~InFlight() {
            if (store) {
                store->loadMoreInFlight_.remove(key);
            }
        }
    } inFlight{guard, key};

    // Example: a pool with no recorded count is treated as having page 1, so page 2 is fetched.
    const int next = pageCounts_.value(key, 1) + 1;
    QCoro::Task<QList<MessagePtr>> fetching = session->fetchMessages(
        mailbox,
        envelopeOnly ? FetchPreference::EnvelopeOnly : FetchPreference::FullWhenWithinLimit, next,
        false);
    QList<MessagePtr> page = co_await std::move(fetching);
    if (gone(guard) || sessions_.value(accountId) != session) {
        co_return false;
    }
    tagAccount(accountId, page);
    // The generation is read before `recordMailboxState`, so a change caused by this fetch shows
    // up in the comparison below.
    const std::optional<qint64> generation = uidValidityOf(key);
    recordMailboxState(key, mailbox);
    if (generation && uidValidityOf(key) != generation) {
        // Page `next` of a new generation would leave a gap behind the first page: start over
        // from the first page instead.
        platform::spawn(refreshAccountFolder(account, mailbox), QStringLiteral("folder reload"));
        co_return false;
    }
    // The end of the mailbox is judged by the page the server served. Pending local changes may
    // shrink the page afterwards.
    const qsizetype served = page.size();
    page = pendingLocal_.applyTo(key, std::move(page));
    applyPendingInboxRead(key, page);
    cacheCompleteBodies(accountId, key, page);

    QList<MessagePtr> existing = pools_.value(key);
    // The count advances even when all records were already held, so the next call asks for the
    // page after it.
    pageCounts_.insert(key, next);
    if (served < MailSession::kPageSize) {
        exhausted_.insert(key, true);
    }
    MailboxMessageIndex index(existing);
    QList<MessagePtr> added;
    for (const MessagePtr& message : std::as_const(page)) {
        if (message && index.add(message)) {
            added.append(message);
        }
    }
    // The count and the end mark changed, so the cache is saved even though no records were added.
    if (added.isEmpty()) {
        saveFolderCache(key, accountId, mailbox);
        co_return false;
    }
    existing.append(added);
    replacePool(key, std::move(existing));
    invalidateThreadIndex();
    saveFolderCache(key, accountId, mailbox);
    co_return true;
}

// ---- history backfill ---------------------------------------------------------------------------

QCoro::Task<> MailStore::startHistoryBackfill(QString accountId) {
    // Runs nothing for an unknown account or in configuration-only mode.
    const AccountPtr account = accountById(accountId);
    if (!account || options_.configurationOnly) {
        co_return;
    }
    QCoro::Task<> backfill = backfillAccountHistory(account);
    co_await std::move(backfill);
}

// The Inbox is backfilled first, then Sent, one after the other.
QCoro::Task<> MailStore::backfillAccountHistory(AccountPtr account) {
    Guard guard(this);
    if (const std::optional<MailboxInfo> inbox = boxFor(account->id, MailboxRole::Inbox)) {
        QCoro::Task<> inboxBackfill = backfillMailbox(account, *inbox, kBackfillTargetPages);
        co_await std::move(inboxBackfill);
        if (gone(guard)) {
            co_return;
        }
    }
    if (const std::optional<MailboxInfo> sent = boxFor(account->id, MailboxRole::Sent)) {
        // New-mail watching goes back to the Inbox on its own afterwards.
        QCoro::Task<> sentBackfill = backfillMailbox(account, *sent, kBackfillTargetPages);
        co_await std::move(sentBackfill);
    }
}

// Loads older pages one at a time, pausing `backfillPace` between them. It stops at `targetPages`,
// at the mailbox's end, when the oldest message passes the horizon, or when the account is
// removed.
QCoro::Task<> MailStore::backfillMailbox(AccountPtr account, MailboxInfo mailbox, int targetPages) {
    Guard guard(this);
    const QString key = poolKeyFor(account->id, mailbox);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime year = now.addDays(-kBackfillHorizonDays);
    const QDateTime quarter = now.addDays(-kEnvelopeOnlyAfterDays);
    int failures = 0;
    for (;;) {
        // The count check comes first, so a pool already at or past the target fetches nothing.
        if (gone(guard) || pageCounts_.value(key, 1) >= targetPages || isExhausted(key)) {
            co_return;
        }
        if (!accountById(account->id)) {
            co_return; // removed: its pools are gone and it never reconnects
        }
        std::optional<QDateTime> oldest = oldestDate(pools_.value(key));
        // Once the oldest held message is over 90 days old, later pages come without bodies. A
        // pool with no dated record fetches bodies.
        const bool envelopeOnly = oldest && *oldest < quarter;
        bool added = false;
        std::exception_ptr failure;
        try {
            QCoro::Task<bool> loading = loadMoreFolder(account, mailbox, envelopeOnly);
            added = co_await std::move(loading);
        } catch (...) {
            failure = std::current_exception();
        }
        if (gone(guard)) {
            co_return;
        }
        if (failure) {
            // The same page is asked for again later (page count and end mark are unchanged),
            // waiting longer after each failure in a row.
            logFailure(QStringLiteral("history page failed for ") + mailbox.name, failure);
            // The wait doubles up to a cap. The first five failures in a row wait 1, 2, 4, 8 and
            // 16 times `backfillRetryDelay`, and every later one 16 times.
            const auto wait = options_.backfillRetryDelay * (1 << std::min(failures, 4));
            ++failures;
            co_await QCoro::sleepFor(wait);
            continue;
        }
        failures = 0;
        if (added) {
            notifyListeners();
        }
        // The horizon is checked against the pool after the load, so the page that crosses it is
        // still kept.
        oldest = oldestDate(pools_.value(key));
        if (oldest && *oldest < year) {
            co_return;
        }
        co_await QCoro::sleepFor(options_.backfillPace);
    }
}

// Fills an empty pool from the folder cache first. It goes to the server only if the cache
// restored nothing and the account has a session. A pool with records is left alone.
QCoro::Task<> MailStore::ensureFolderAvailable(AccountPtr account, MailboxInfo mailbox) {
    Guard guard(this);
    const QString key = poolKeyFor(account->id, mailbox);
    if (!pools_.value(key).isEmpty()) {
        co_return;
    }
    QCoro::Task<bool> loading = loadFolderCache(key, account->id);
    const bool restored = co_await std::move(loading);
    if (gone(guard)) {
        co_return;
    }
    if (restored) {
        notifyListeners();
    }
    if (pools_.value(key).isEmpty() && sessions_.contains(account->id)) {
        QCoro::Task<> refreshing = refreshAccountFolder(account, mailbox);
        co_await std::move(refreshing);
        if (gone(guard)) {
            co_return;
        }
        notifyListeners();
    }
}

} // namespace wrenlow::app
