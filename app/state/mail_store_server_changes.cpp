// Staying true to the server: what the server reports of a mailbox (messages expunged or moved
// away, flags changed elsewhere) reaches the pools at once, pools catch up after a reconnect
// or a restart with one QRESYNC selection (or a UID comparison where that is missing), and
// the user's own changes win until the server has answered them.
#include "app/models/thread/mailbox_message_index.h"
#include "app/services/mail_session/mail_session.h"
#include "app/state/friendly_error.h"
#include "app/state/mail_store.h"
#include "app/state/pool_keys.h"
#include "platform/async/spawn.h"
#include "platform/error.h"
#include "platform/log.h"

#include <QCoroFuture>
#include <QTimer>
#include <algorithm>

namespace wrenlow::app {

namespace {

// True when any entry equals `name` ignoring case, so "\seen" and "\SEEN" both count as "\Seen".
bool hasFlagNamed(const QStringList& flags, const QString& name) {
    return std::any_of(flags.cbegin(), flags.cend(), [&name](const QString& flag) {
        return flag.compare(name, Qt::CaseInsensitive) == 0;
    });
}

// Records without a UID are skipped, so the result is 0 for an empty pool or one holding only
// UID-less records. `catchUpPool` reads 0 as "nothing to count from".
quint32 highestUidOf(const QList<mail::MessagePtr>& pool) {
    quint32 highest = 0;
    for (const mail::MessagePtr& message : pool) {
        if (message && message->uid()) {
            highest = std::max(highest, *message->uid());
        }
    }
    return highest;
}

} // namespace

// ---- where a mailbox's reports go -----------------------------------------------------------

QString MailStore::poolKeyForPath(const QString& accountId, const QString& path) const {
    // The first listed mailbox with exactly this path wins, and its pool key is the one
    // `poolKeyFor` builds for it.
    for (const MailboxInfo& box : mailboxes_.value(accountId)) {
        if (box.path == path) {
            return poolKeyFor(accountId, box);
        }
    }
    // Not listed yet (the Inbox is selected while connecting): the path's own pool.
    return poolKeyPrefix(accountId) + path;
}

// The reverse of `poolKeyForPath`. Returns nothing for the fallback key of an unlisted path, so
// callers such as `saveFolderCache` get no mailbox in that case.
std::optional<MailboxInfo> MailStore::mailboxForPoolKey(const QString& accountId,
                                                        const QString& poolKey) const {
    for (const MailboxInfo& box : mailboxes_.value(accountId)) {
        if (poolKeyFor(accountId, box) == poolKey) {
            return box;
        }
    }
    return std::nullopt;
}

// Returns nothing once disposed, or when the pool has no UIDVALIDITY recorded or a value of 0 or
// below. A session then has no generation to compare against. A stored mod-sequence below 0 is
// sent as 0.
std::optional<mail::client::MailboxKnowledge> MailStore::knowledgeFor(const QString& accountId,
                                                                      const QString& path) const {
    if (disposed_) {
        return std::nullopt;
    }
    const QString key = poolKeyForPath(accountId, path);
    const auto validity = uidValidities_.constFind(key);
    if (validity == uidValidities_.cend() || *validity <= 0) {
        return std::nullopt;
    }
    mail::client::MailboxKnowledge known;
    known.uidValidity = quint32(*validity);
    known.highestModSeq = quint64(std::max<qint64>(0, highestModSequences_.value(key, 0)));
    const QList<MessagePtr> pool = pools_.value(key);
    known.knownUids.reserve(pool.size());
    for (const MessagePtr& message : pool) {
        if (message && message->uid()) {
            known.knownUids.append(*message->uid());
        }
    }
    if (known.knownUids.isEmpty()) {
        // Nothing held to bring up to date: a report since the mod-sequence would have
        // nothing to apply to.
        known.highestModSeq = 0;
    }
    return known;
}

// ---- applying the server's reports ----------------------------------------------------------

void MailStore::applyMailboxChange(const QString& accountId,
                                   const mail::client::MailboxChange& change) {
    // An empty report changes nothing, and an unknown-change marker on an empty report schedules
    // no check either.
    if (disposed_ || change.isEmpty()) {
        return;
    }
    const QString key = poolKeyForPath(accountId, change.mailbox);
    // The server said something changed without saying what. A debounced `catchUpPool` is queued,
    // and any vanished or flag entries in the same report are still applied below.
    if (change.unknown) {
        scheduleMailboxCheck(accountId, change.mailbox);
    }
    QList<MessagePtr> pool = pools_.value(key);
    // With nothing loaded for this mailbox there are no records to remove or update. A check
    // scheduled just above still runs later.
    if (pool.isEmpty()) {
        return;
    }
    bool changed = false;
    int unseenDelta = 0;
    if (!change.vanished.isEmpty()) {
        // The set of vanished UIDs is built once, so each record in the pool is looked up in
        // constant time rather than scanned against the list.
        const QSet<quint32> gone(change.vanished.cbegin(), change.vanished.cend());
        QSet<const mail::MimeMessage*> removed;
        pool.removeIf([&](const MessagePtr& message) {
            if (message && message->uid() && gone.contains(*message->uid())) {
                removed.insert(message.get());
                // Each unread record that disappears lowers the server unseen count by one. Read
                // records leave it alone.
                unseenDelta -= message->isSeen() ? 0 : 1;
                return true;
            }
            return false;
        });
        if (!removed.isEmpty()) {
            changed = true;
            // A message gone from the server closes where it was shown on its own.
            if (paneMessage_ && removed.contains(paneMessage_.get())) {
                paneMessage_.reset();
                lightbox_.reset();
            }
            if (htmlReaderMessage_ && removed.contains(htmlReaderMessage_.get())) {
                htmlReaderMessage_.reset();
                readerSourceRect_.reset();
                lightbox_.reset();
            }
        }
    }
    if (!change.flags.isEmpty()) {
        // Only records with a UID can be matched. Flag reports name messages by UID alone.
        QHash<quint32, MessagePtr> byUid;
        byUid.reserve(pool.size());
        for (const MessagePtr& message : std::as_const(pool)) {
            if (message && message->uid()) {
                byUid.insert(*message->uid(), message);
            }
        }
        QList<MessagePtr> touched;
        for (const mail::client::MessageFlagsChange& update : change.flags) {
            const MessagePtr message = byUid.value(update.uid);
            // Reports for UIDs outside the pool, such as older pages not loaded, are ignored.
            if (!message) {
                continue;
            }
            // A report carries the full flag list. A missing "\Seen" therefore means unread, not
            // "unchanged".
            bool seen = hasFlagNamed(update.flags, QStringLiteral("\\Seen"));
            bool flagged = hasFlagNamed(update.flags, QStringLiteral("\\Flagged"));
            // The user's change the server has not confirmed yet wins over its older state.
            seen = pendingLocal_.pendingFlag(key, message, PendingLocalChanges::Flag::seen)
                       .value_or(seen);
            flagged = pendingLocal_.pendingFlag(key, message, PendingLocalChanges::Flag::flagged)
                          .value_or(flagged);
            // Example: a record held as unread that is reported with "\Seen" gives a delta of -1.
            // A read record reported without it gives +1.
            if (message->isSeen() != seen) {
                unseenDelta += seen ? -1 : 1;
                message->setSeen(seen);
                touched.append(message);
            }
            if (message->isFlagged() != flagged) {
                message->setFlagged(flagged);
                touched.append(message);
            }
        }
        if (!touched.isEmpty()) {
            changed = true;
            // "Mark all read" still waiting for the server keeps its messages read.
            for (const MessagePtr& message : std::as_const(touched)) {
                // A record is in `touched` twice when both flags changed. On its second pass
                // `before` is already true, so a pending "mark all read" lowers the count only
                // once.
                const bool before = message->isSeen();
                applyPendingInboxRead(key, {message});
                if (!before && message->isSeen()) {
                    unseenDelta -= 1;
                }
            }
        }
    }
    // A report that matched nothing in the pool leaves cache, thread index and listeners
    // untouched.
    if (!changed) {
        return;
    }
    replacePool(key, std::move(pool));
    // The count is adjusted only when the server's figure is known, and it never drops below 0.
    // Example: 3 unseen and a delta of -5 gives 0.
    if (const std::optional<int> unseen = serverUnseenCount(key); unseen && unseenDelta != 0) {
        setServerUnseenCount(key, std::max(0, *unseen + unseenDelta));
    }
    invalidateThreadIndex();
    // The pool goes to the folder cache after `replacePool`, so the cache holds the updated
    // records.
    saveFolderCache(key, accountId, mailboxForPoolKey(accountId, key));
    notifyListeners();
}

// ---- catching up ----------------------------------------------------------------------------

QCoro::Task<bool> MailStore::catchUpPool(AccountPtr account, SessionPtr session,
                                         MailboxInfo mailbox, bool priority) {
    // Returns false when the pool cannot be caught up and the caller must load the first page
    // instead. Returns true when the catch-up ran, or when the store or the session went away
    // meanwhile, so no caller then fetches through a dead session.
    Guard guard(this);
    const QString accountId = account->id;
    const QString key = poolKeyFor(accountId, mailbox);
    // All four conditions are needed for a resync: an IMAP session, a loaded first page, a known
    // generation and at least one UID the server can report against.
    if (session->isPop() || !pageCounts_.contains(key) || !uidValidities_.contains(key) ||
        highestUidOf(pools_.value(key)) == 0) {
        co_return false;
    }
    QCoro::Task<MailboxResync> resyncing = session->resyncMailbox(mailbox, priority);
    const MailboxResync resync = co_await std::move(resyncing);
    // The session in `sessions_` changes when an account is reconfigured. A result from the old
    // one is dropped without touching the pool.
    if (gone(guard) || sessions_.value(accountId) != session) {
        co_return true;
    }
    // With neither a generation nor a completed resync, the session could not bring the mailbox up
    // to date, and the caller falls back to a first page.
    if (!resync.uidValidity && !resync.complete) {
        co_return false; // a session that cannot bring mailboxes up to date
    }
    recordMailboxState(key, mailbox); // a new generation drops the pool here
    // An empty pool here means `recordMailboxState` dropped it because the generation changed.
    if (pools_.value(key).isEmpty()) {
        // The old UIDs name nothing any more: the new generation's first page.
        QCoro::Task<> reloading = refreshAccountFolder(account, mailbox);
        co_await std::move(reloading);
        co_return true;
    }
    // The mod-sequence is kept only when the resync finished and stayed in the generation the pool
    // belongs to. A later QRESYNC then counts from a state the pool really reflects.
    if (resync.complete && resync.highestModSequence &&
        (!resync.uidValidity || uidValidityOf(key) == resync.uidValidity)) {
        highestModSequences_.insert(key, *resync.highestModSequence);
    }
    // Messages above the highest held UID come last, after expunges and flag changes were applied.
    // The result is awaited only for completion.
    QCoro::Task<bool> arrivals = syncNewMessages(account, session, mailbox, priority, false);
    co_await std::move(arrivals);
    if (gone(guard)) {
        co_return true;
    }
    // Saves only when an earlier step marked the cache as needing it. `takeFolderCacheNeedsSave`
    // is read once here.
    if (takeFolderCacheNeedsSave(key)) {
        saveFolderCache(key, accountId, mailbox);
    }
    co_return true;
}

// Runs after a reconnect and catches up each mailbox in turn on the same session. The order is the
// Inbox first, then the selected mailbox, then the unified view's mailbox, then every listed
// mailbox whose pool holds records. The account's connection error is set or cleared at the end.
QCoro::Task<> MailStore::catchUpAccount(QString accountId) {
    Guard guard(this);
    const AccountPtr account = accountById(accountId);
    const SessionPtr session = sessions_.value(accountId);
    if (!account || !session || session->isPop()) {
        co_return;
    }
    // The Inbox first, then every other mailbox the store holds or shows.
    QList<MailboxInfo> boxes;
    // Duplicates are recognised by path, so a mailbox that is both the Inbox and selected is
    // caught up once. A missing mailbox is skipped.
    auto add = [&boxes](const std::optional<MailboxInfo>& box) {
        if (box && std::none_of(boxes.cbegin(), boxes.cend(),
                                [&box](const MailboxInfo& b) { return b.path == box->path; })) {
            boxes.append(*box);
        }
    };
    add(boxFor(accountId, MailboxRole::Inbox));
    if (selectedAccountId_ == accountId) {
        add(selectedMailbox_);
    }
    if (isUnified()) {
        add(boxFor(accountId, unifiedFlag_));
    }
    for (const MailboxInfo& box : mailboxes_.value(accountId)) {
        if (!pools_.value(poolKeyFor(accountId, box)).isEmpty()) {
            add(box);
        }
    }
    // The first exception stops the loop. Mailboxes after it are not caught up in this round.
    std::exception_ptr failure;
    for (const MailboxInfo& box : std::as_const(boxes)) {
        try {
            QCoro::Task<bool> catching = catchUpPool(account, session, box, false);
            const bool caughtUp = co_await std::move(catching);
            if (gone(guard) || sessions_.value(accountId) != session) {
                co_return;
            }
            if (!caughtUp) {
                // Nothing held yet (a first sync cut off): its first page, as on connect.
                QCoro::Task<> refreshing = refreshAccountFolder(account, box);
                co_await std::move(refreshing);
                if (gone(guard) || sessions_.value(accountId) != session) {
                    co_return;
                }
            }
        } catch (...) {
            failure = std::current_exception();
            break;
        }
    }
    // A failure replaces the account's connection error. Without one, the error is cleared only
    // while the session still reports itself connected.
    if (failure) {
        platform::logLine(QStringLiteral("olvane: catching up after reconnect failed for ") +
                          account->email + QStringLiteral(": ") + errorText(failure));
        connectionErrors_.insert(accountId, friendlyConnectionError(failure));
    } else if (session->isConnected()) {
        connectionErrors_.remove(accountId);
    }
    invalidateThreadIndex();
    notifyListeners();
}

// Queues a catch-up of one mailbox. Nothing is queued once disposed or in configuration-only mode.
void MailStore::scheduleMailboxCheck(const QString& accountId, const QString& path) {
    if (disposed_ || options_.configurationOnly) {
        return;
    }
    // The due set holds "accountId|path" entries. Repeated reports for one mailbox before the
    // timer fires collapse into a single check.
    mailboxChecksDue_.insert(accountId + QLatin1Char('|') + path);
    if (!mailboxCheckTimer_) {
        // The timer is created on first use and parented to the store, which owns it from then on.
        mailboxCheckTimer_ = new QTimer(this);
        mailboxCheckTimer_->setSingleShot(true);
        connect(mailboxCheckTimer_, &QTimer::timeout, this, [this] {
            if (!disposed_) {
                platform::spawn(runMailboxChecks(), QStringLiteral("mailbox check"));
            }
        });
    }
    // Restarting the single-shot timer pushes the round back. It runs only after
    // `mailboxCheckDebounce` passes with no new report.
    mailboxCheckTimer_->start(options_.mailboxCheckDebounce);
}

// Works through the due set one entry at a time. Entries queued while a catch-up is awaited are
// picked up by the same loop.
QCoro::Task<> MailStore::runMailboxChecks() {
    Guard guard(this);
    if (mailboxChecksRunning_) {
        co_return; // the running round picks up what is due when it ends
    }
    mailboxChecksRunning_ = true;
    while (!gone(guard) && !mailboxChecksDue_.isEmpty()) {
        // Any one entry is taken and removed before its catch-up. A report arriving meanwhile for
        // the same mailbox queues it again.
        const QString due = *mailboxChecksDue_.cbegin();
        mailboxChecksDue_.remove(due);
        const QString accountId = accountIdOfPoolKey(due);
        // The path is what follows the account id and its single separator character.
        const QString path = due.mid(accountId.size() + 1);
        const AccountPtr account = accountById(accountId);
        const SessionPtr session = sessions_.value(accountId);
        const std::optional<MailboxInfo> box =
            mailboxForPoolKey(accountId, poolKeyForPath(accountId, path));
        // An entry whose account, session or listed mailbox is missing, or whose session is not
        // connected, is dropped for good. It was already removed above.
        if (!account || !session || !box || !session->isConnected()) {
            continue;
        }
        try {
            QCoro::Task<bool> catching = catchUpPool(account, session, *box, false);
            if (co_await std::move(catching) && !gone(guard)) {
                notifyListeners();
            }
        } catch (...) {
            if (!gone(guard)) {
                platform::logLine(QStringLiteral("olvane: mailbox check failed for ") + box->name +
                                  QStringLiteral(": ") + errorText(std::current_exception()));
            }
        }
    }
    // The running flag is cleared only while the store exists, since the guard says whether it may
    // still be touched.
    if (guard) {
        mailboxChecksRunning_ = false;
    }
}

// ---- local changes until the server answers -------------------------------------------------

QCoro::Task<> MailStore::settleLocalChange(QCoro::Task<> operation,
                                           PendingLocalChanges::Token token) {
    // Awaits a local change being sent to the server. Its pending entry is finished whether the
    // send succeeded or failed, so later server reports stop being overridden by it. The failure
    // is then rethrown to the caller.
    Guard guard(this);
    std::exception_ptr failure;
    try {
        co_await std::move(operation);
    } catch (...) {
        failure = std::current_exception();
    }
    if (guard) {
        pendingLocal_.finish(token);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Puts back records that a pending local change had removed from their pools, for example when
// that change is abandoned. The token is finished first, so later merges no longer apply it.
void MailStore::restoreRemovedRecords(PendingLocalChanges::Token token) {
    const QList<std::pair<QString, MessagePtr>> removed = pendingLocal_.removedRecords(token);
    pendingLocal_.finish(token);
    QSet<QString> keys;
    for (const auto& [key, record] : removed) {
        QList<MessagePtr> pool = pools_.value(key);
        // A record the pool already holds, such as one a sync brought back, is not inserted a
        // second time.
        if (MailboxMessageIndex(pool).equivalentTo(record)) {
            continue; // back already
        }
        // Newest first: before the first record with a lower UID.
        const quint32 uid = record->uid().value_or(0);
        // Example: for a pool with UIDs [50, 40, 30] and a record with UID 35, the record is
        // inserted at index 2, before 30. With no lower UID, or for a UID-less record read as 0,
        // it goes at the end.
        qsizetype at = pool.size();
        for (qsizetype i = 0; i < pool.size(); ++i) {
            if (pool[i]->uid().value_or(0) < uid) {
                at = i;
                break;
            }
        }
        pool.insert(at, record);
        replacePool(key, std::move(pool));
        keys.insert(key);
    }
    // Nothing was put back, so the thread index, caches and listeners are left alone.
    if (keys.isEmpty()) {
        return;
    }
    invalidateThreadIndex();
    // Each touched pool is saved under its own account, found from the key.
    for (const QString& key : std::as_const(keys)) {
        const QString accountId = accountIdOfPoolKey(key);
        saveFolderCache(key, accountId, mailboxForPoolKey(accountId, key));
    }
    notifyListeners();
}

// ---- the link ---------------------------------------------------------------------------------

void MailStore::onConnectionLost(const QString& accountId, const QString& reason) {
    // Only records the error for display. Reconnecting and catching up are left to
    // `catchUpAccount`.
    if (disposed_) {
        return;
    }
    platform::logLine(QStringLiteral("olvane: connection lost for ") + accountId +
                      QStringLiteral(": ") + reason);
    // The passed flag marks the text as a lost link rather than a failed connection attempt.
    connectionErrors_.insert(accountId, friendlyConnectionErrorText(reason, true));
    notifyListeners();
}

} // namespace wrenlow::app
