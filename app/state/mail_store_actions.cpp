// What the user does to conversations: flags, read state, archive, delete, spam, move, undo,
// snooze, blocking, and the short stay of a just-read thread in the unread-only list.
//
// Every action changes the local state first so the list reacts at once. Flag changes the
// server refuses are put back; moves that fail show as the account's error and a refresh
// brings the messages back where the server still has them.
#include "app/models/thread/mailbox_address.h"
#include "app/services/demo_mail/demo_mail_session.h"
#include "app/services/mail_session/bounded_wait.h"
#include "app/services/mail_session/mail_session.h"
#include "app/state/friendly_error.h"
#include "app/state/mail_store.h"
#include "platform/async/spawn.h"
#include "platform/error.h"
#include "platform/log.h"

#include <QCoroTimer>
#include <QTimer>
#include <algorithm>

namespace wrenlow::app {

namespace {

using Undo = std::function<QCoro::Task<>()>;

// How long a just-read thread stays in the unread-only list, and how long its row fades.
constexpr std::chrono::milliseconds kRetainRead{10000};
constexpr std::chrono::milliseconds kRetireFade{280};
// A QTimer cannot wait longer than about 24 days; a later wake simply re-arms.
constexpr qint64 kLongestWakeMs = 24LL * 60 * 60 * 1000;

// Built once on first use; finishDestructive compares against the same label to tell a delete from
// the other actions.
const QString& deletedLabel() {
    static const QString label = QStringLiteral("Deleted");
    return label;
}

// Runs the undos one after another, each finished before the next starts; an exception stops the
// rest and reaches the caller.
QCoro::Task<> runUndos(QList<Undo> undos) {
    for (const Undo& undo : undos) {
        QCoro::Task<> step = undo();
        co_await std::move(step);
    }
}

// Cache saves are awaited first and their failures ignored. Every operation is then awaited even
// after one fails, and only the first error is rethrown. With operations [ok, fails X, fails Y],
// all three run and X is thrown.
QCoro::Task<> awaitAll(QList<QFuture<void>> saves, std::vector<QCoro::Task<>> operations) {
    std::exception_ptr first;
    for (QFuture<void>& save : saves) {
        try {
            co_await save;
        } catch (...) {
            // A failed cache save is logged where it happens; the pool stays in memory.
        }
    }
    for (QCoro::Task<>& operation : operations) {
        const TaskOutcome outcome = co_await errorOf(std::move(operation));
        if (outcome.error && !first) {
            first = outcome.error;
        }
    }
    if (first) {
        std::rethrow_exception(first);
    }
}

} // namespace

// ---- flags and read state --------------------------------------------------------------------

QCoro::Task<> MailStore::toggleThreadFlag(EmailThread thread) {
    const QList<MessagePtr>& messages = thread.messages();
    if (messages.isEmpty()) {
        co_return;
    }
    // True only when no message is flagged, so a thread with any flagged message gets unflagged:
    // three messages with one flagged gives flagged == false.
    const bool flagged = std::none_of(messages.cbegin(), messages.cend(),
                                      [](const MessagePtr& m) { return m->isFlagged(); });
    const QList<MessagePtr> shown = inFolder(thread);
    // Only one message changes: the last one shown in the current folder, or the thread's last
    // message when none is shown.
    const MessagePtr target = shown.isEmpty() ? messages.last() : shown.last();
    const SessionPtr session = sessionForMessage(target);
    const std::optional<MailboxInfo> mailbox = mailboxForMessage(target);
    if (!session || !mailbox) {
        co_return;
    }
    // A message without its own account id is charged to the selected account.
    const std::optional<QString> accountId =
        accountIdOf(target) ? accountIdOf(target) : selectedAccountId_;
    const std::optional<QString> key = poolKeyForMessage(target);
    // Kept so that a refusal from the server can restore exactly this message's earlier state.
    const bool previous = target->isFlagged();

    Guard guard(this);
    target->setFlagged(flagged);
    // Until the server answers, a copy it reports keeps the user's flag.
    const PendingLocalChanges::Token token = pendingLocal_.flag(
        key.value_or(QString()), target, PendingLocalChanges::Flag::flagged, flagged);
    notifyListeners();
    if (accountId && key) {
        try {
            // The cache is written before the server call, so the local flag survives a restart
            // even if the call is slow; a failure here is ignored.
            QFuture<void> save = saveFolderCache(*key, *accountId, *mailbox);
            co_await save;
        } catch (...) {
            // Logged by the save.
        }
        if (gone(guard)) {
            co_return;
        }
    }
    // settleLocalChange ties the server call to the pending token taken above.
    QCoro::Task<> change =
        settleLocalChange(session->markFlagged(target, flagged, *mailbox), token);
    const TaskOutcome outcome = co_await errorOf(std::move(change));
    // Success, or a store that is gone, needs no rollback.
    if (!outcome.error || gone(guard)) {
        co_return;
    }
    // The server said no: the flag goes back, silently.
    target->setFlagged(previous);
    notifyListeners();
    if (accountId && key) {
        // The rolled-back state is written to the cache without waiting for the write.
        saveFolderCache(*key, *accountId, *mailbox);
    }
}

QCoro::Task<> MailStore::setMessagesSeen(QList<MessagePtr> messages, bool seen) {
    QList<QFuture<void>> saves;
    std::vector<QCoro::Task<>> operations;
    QSet<QString> poolsToSave;
    QList<std::tuple<QString, QString, MailboxInfo>> savePlan;
    bool changed = false;
    for (const MessagePtr& message : std::as_const(messages)) {
        // Messages already in the wanted state are skipped, so they cause no cache save and no
        // server call.
        if (message->isSeen() == seen) {
            continue;
        }
        const std::optional<QString> accountId =
            accountIdOf(message) ? accountIdOf(message) : selectedAccountId_;
        const std::optional<MailboxInfo> mailbox = mailboxForMessage(message);
        message->setSeen(seen);
        changed = true;
        if (accountId && mailbox) {
            const QString key = poolKeyFor(*accountId, *mailbox);
            // The inbox's server unseen count is adjusted only when it is known, and it never
            // drops below zero: 3 becomes 2 when a message is marked seen, while 0 stays 0.
            if (mailbox->role == MailboxRole::Inbox) {
                if (const std::optional<int> unseen = serverUnseenCount(key)) {
                    setServerUnseenCount(key, seen ? std::max(0, *unseen - 1) : *unseen + 1);
                }
            }
            // Each pool is saved once, however many of its messages changed.
            if (!poolsToSave.contains(key)) {
                poolsToSave.insert(key);
                savePlan.append({key, *accountId, *mailbox});
            }
        }
        // The pool key falls back to an empty account id when the message has none and no account
        // is selected.
        if (const SessionPtr session = sessionForMessage(message); session && mailbox) {
            // Until the server has it, a copy it reports stays as the user set it.
            const PendingLocalChanges::Token token =
                pendingLocal_.flag(poolKeyFor(accountId.value_or(QString()), *mailbox), message,
                                   PendingLocalChanges::Flag::seen, seen);
            operations.push_back(
                settleLocalChange(session->markSeen(message, *mailbox, seen), token));
        }
    }
    // With nothing changed there are no notifications, saves or server calls.
    if (!changed) {
        co_return;
    }
    notifyListeners();
    for (const auto& [key, accountId, mailbox] : std::as_const(savePlan)) {
        saves.append(saveFolderCache(key, accountId, mailbox));
    }
    // The local state stays as the user set it; a server failure reaches the caller.
    co_await awaitAll(std::move(saves), std::move(operations));
}

QCoro::Task<> MailStore::markThreadSeen(EmailThread thread) {
    // Only the messages shown in the current folder are marked.
    QCoro::Task<> task = setMessagesSeen(inFolder(thread), true);
    co_await std::move(task);
}

QCoro::Task<> MailStore::markThreadUnseen(EmailThread thread) {
    // Marking a thread unread cancels its stay-and-fade timer, so the row stays in the unread-only
    // list.
    cancelUnreadRetirement(thread.id());
    QCoro::Task<> task = setMessagesSeen(inFolder(thread), false);
    co_await std::move(task);
}

QCoro::Task<> MailStore::markMessageSeen(MessagePtr message) {
    // A null message is ignored.
    if (message) {
        QCoro::Task<> task = setMessagesSeen(QList<MessagePtr>{message}, true);
        co_await std::move(task);
    }
}

// ---- archive, delete, spam, move -------------------------------------------------------------

QList<MailStore::ProviderGroup>
MailStore::byProviderMailbox(const QList<MessagePtr>& messages) const {
    // Groups messages by session and mailbox path, in first-seen order. A message with no session
    // or mailbox is left out of every group. A message without an account id uses the selected
    // session.
    QList<ProviderGroup> groups;
    for (const MessagePtr& message : messages) {
        const std::optional<QString> accountId = accountIdOf(message);
        const SessionPtr session = accountId ? sessions_.value(*accountId) : selectedSession();
        const std::optional<MailboxInfo> mailbox = mailboxForMessage(message);
        if (!session || !mailbox) {
            continue;
        }
        auto group = std::find_if(groups.begin(), groups.end(), [&](const ProviderGroup& g) {
            return g.session == session && g.mailbox.path == mailbox->path;
        });
        if (group == groups.end()) {
            groups.append(ProviderGroup{session, *mailbox, {message}});
        } else {
            group->messages.append(message);
        }
    }
    return groups;
}

void MailStore::removeThreadLocally(const EmailThread& thread) {
    // Messages are matched by object address, so only these very records leave the pools.
    QSet<const mail::MimeMessage*> gone;
    for (const MessagePtr& message : thread.messages()) {
        gone.insert(message.get());
    }
    bool changed = false;
    for (auto it = pools_.begin(); it != pools_.end(); ++it) {
        const qsizetype removed =
            it->removeIf([&](const MessagePtr& message) { return gone.contains(message.get()); });
        changed = changed || removed > 0;
    }
    // The thread index is rebuilt only when some pool actually lost a message.
    if (changed) {
        invalidateThreadIndex();
    }
    if (selectedThreadId_ == thread.id()) {
        selectedThreadId_.reset();
    }
    // The pane, HTML reader and lightbox are closed when they show a message that was removed.
    if (paneMessage_ && gone.contains(paneMessage_.get())) {
        paneMessage_.reset();
        lightbox_.reset();
    }
    if (htmlReaderMessage_ && gone.contains(htmlReaderMessage_.get())) {
        htmlReaderMessage_.reset();
        readerSourceRect_.reset();
        lightbox_.reset();
    }
    notifyListeners();
}

QCoro::Task<> MailStore::destructive(EmailThread thread, QString label, DestructiveAction action) {
    QList<ProviderGroup> groups = byProviderMailbox(inFolder(thread));
    // When no message can reach a server, nothing is changed locally either.
    if (groups.isEmpty()) {
        co_return;
    }
    for (ProviderGroup& group : groups) {
        // Removal tokens are taken before the local removal, for finishDestructive to finish or
        // restore later.
        group.removal = markRemovalPending(group);
    }
    removeThreadLocally(thread);
    // Demo-only actions are awaited here; any other action is spawned, so the caller resumes as
    // soon as the thread is gone from the list.
    const bool allDemo = std::all_of(groups.cbegin(), groups.cend(), [](const ProviderGroup& g) {
        return dynamic_cast<DemoMailSession*>(g.session.get()) != nullptr;
    });
    QCoro::Task<> finish = finishDestructive(std::move(groups), label, std::move(action));
    if (allDemo) {
        co_await std::move(finish);
    } else {
        platform::spawn(std::move(finish), QStringLiteral("mail action"));
    }
}

QCoro::Task<> MailStore::finishDestructive(QList<ProviderGroup> groups, QString label,
                                           DestructiveAction action) {
    Guard guard(this);
    // Let the list repaint without the thread before any network work starts.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (gone(guard)) {
        co_return;
    }
    QList<Undo> undos;
    for (const ProviderGroup& group : std::as_const(groups)) {
        // For a POP session, any action other than delete makes no server call; its token is
        // simply finished.
        if (group.session->isPop() && label != deletedLabel()) {
            pendingLocal_.finish(group.removal);
            continue; // a POP3 mailbox can only delete
        }
        QCoro::Task<std::optional<Undo>> operation =
            action(group.session, group.mailbox, group.messages);
        // The action is bounded by options_.mailboxActionTimeout; anything it throws is caught
        // below as this group's failure.
        QCoro::Task<std::optional<Undo>> bounded = boundedWait(
            std::move(operation), options_.mailboxActionTimeout, QStringLiteral("Mailbox action"));
        std::exception_ptr failure;
        std::optional<Undo> undo;
        try {
            undo = co_await std::move(bounded);
        } catch (...) {
            failure = std::current_exception();
        }
        if (gone(guard)) {
            co_return;
        }
        if (undo) {
            undos.append(*undo);
        }
        if (failure) {
            // The error is recorded under every account id whose session is this group's session.
            for (auto it = sessions_.cbegin(); it != sessions_.cend(); ++it) {
                if (it.value() == group.session) {
                    connectionErrors_.insert(it.key(), friendlyConnectionError(failure));
                }
            }
            // The server still has what it refused to move: the records come back at once,
            // and the refresh after it removes whatever the server did move after all.
            restoreRemovedRecords(group.removal);
            platform::spawn(refresh(true), QStringLiteral("refresh after a failed action"));
        } else {
            pendingLocal_.finish(group.removal);
        }
    }
    // The undo from any earlier action is replaced here, and cleared when no group returned an
    // undo.
    if (undos.isEmpty()) {
        lastUndo_.reset();
    } else {
        lastUndo_ = LastUndo{label, [undos] {
                                 return runUndos(undos);
                             }};
    }
    notifyListeners();
}

PendingLocalChanges::Token MailStore::markRemovalPending(const ProviderGroup& group) {
    // The pool key uses the account of the group's first message, then the selected account, then
    // an empty id.
    const std::optional<QString> accountId =
        group.messages.isEmpty() ? std::nullopt : accountIdOf(group.messages.first());
    return pendingLocal_.removal(
        poolKeyFor(accountId.value_or(selectedAccountId_.value_or(QString())), group.mailbox),
        group.messages);
}

QCoro::Task<> MailStore::archiveThread(EmailThread thread) {
    QCoro::Task<> task =
        destructive(std::move(thread), QStringLiteral("Archived"),
                    [](SessionPtr session, MailboxInfo mailbox, QList<MessagePtr> messages) {
                        return session->archive(std::move(messages), std::move(mailbox));
                    });
    co_await std::move(task);
}

QCoro::Task<> MailStore::deleteThread(EmailThread thread) {
    QCoro::Task<> task =
        destructive(std::move(thread), deletedLabel(),
                    [](SessionPtr session, MailboxInfo mailbox, QList<MessagePtr> messages) {
                        return session->deleteMessages(std::move(messages), std::move(mailbox));
                    });
    co_await std::move(task);
}

QCoro::Task<> MailStore::junkThread(EmailThread thread) {
    QCoro::Task<> task =
        destructive(std::move(thread), QStringLiteral("Marked as spam"),
                    [](SessionPtr session, MailboxInfo mailbox, QList<MessagePtr> messages) {
                        return session->junk(std::move(messages), std::move(mailbox));
                    });
    co_await std::move(task);
}

QCoro::Task<> MailStore::moveThreadTo(EmailThread thread, QString accountId, MailboxInfo target) {
    QList<MessagePtr> messages;
    // Only messages of the given account are sent to the server, although the whole thread leaves
    // the list.
    for (const MessagePtr& message : inFolder(thread)) {
        if (accountIdOf(message) == accountId) {
            messages.append(message);
        }
    }
    const SessionPtr session = sessions_.value(accountId);
    const std::optional<MailboxInfo> source =
        messages.isEmpty() ? std::nullopt : mailboxForMessage(messages.first());
    if (!session || !source) {
        co_return;
    }
    QList<ProviderGroup> groups{ProviderGroup{session, *source, messages}};
    groups.first().removal = markRemovalPending(groups.first());
    removeThreadLocally(thread);
    DestructiveAction move = [target](SessionPtr s, MailboxInfo from, QList<MessagePtr> m) {
        return s->move(std::move(m), target, std::move(from));
    };
    // Unlike destructive, this is always spawned, demo sessions included.
    platform::spawn(finishDestructive(std::move(groups), QStringLiteral("Moved to ") + target.name,
                                      std::move(move)),
                    QStringLiteral("mail action"));
}

QCoro::Task<std::optional<QString>> MailStore::undoLast() {
    if (!lastUndo_) {
        co_return std::nullopt;
    }
    // The undo is taken and cleared before the first await, so a second call made meanwhile finds
    // nothing to undo.
    const LastUndo taken = *lastUndo_;
    lastUndo_.reset();
    Guard guard(this);
    QCoro::Task<> undo = taken.undo();
    const TaskOutcome outcome = co_await errorOf(std::move(undo));
    if (gone(guard)) {
        co_return std::nullopt;
    }
    if (outcome.error) {
        platform::logLine(QStringLiteral("olvane: undo failed: ") + errorText(outcome.error));
    }
    // A refresh follows even a failed undo; only a successful undo returns its label.
    co_await refresh(true);
    if (outcome.error) {
        co_return std::nullopt;
    }
    QString label = taken.label;
    co_return label;
}

// ---- snooze and blocking ---------------------------------------------------------------------

void MailStore::snoozeThread(const EmailThread& thread, QDateTime until) {
    // Stored in UTC, saved right away, and the wake timer re-armed for the new earliest time.
    snoozedThreads_.insert(thread.id(), until.toUTC());
    accountStore_->setSnoozedThreads(snoozedThreads_);
    scheduleSnoozeWake();
    if (selectedThreadId_ == thread.id()) {
        selectedThreadId_.reset();
    }
    notifyListeners();
}

void MailStore::scheduleSnoozeWake() {
    if (snoozeWakeTimer_) {
        snoozeWakeTimer_->stop();
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Due snoozes are dropped before the earliest one is chosen, so the timer never aims at a past
    // time.
    snoozedThreads_.removeIf([&](const auto& entry) { return entry.value() <= now; });
    if (snoozedThreads_.isEmpty()) {
        return;
    }
    QDateTime earliest = snoozedThreads_.first();
    for (const QDateTime& until : std::as_const(snoozedThreads_)) {
        earliest = std::min(earliest, until);
    }
    if (!snoozeWakeTimer_) {
        // Created once and owned by the store. On timeout it re-runs this method, which prunes the
        // woken threads, then saves the remaining snoozes.
        snoozeWakeTimer_ = new QTimer(this);
        snoozeWakeTimer_->setSingleShot(true);
        QObject::connect(snoozeWakeTimer_, &QTimer::timeout, this, [this] {
            if (disposed_) {
                return;
            }
            scheduleSnoozeWake();
            accountStore_->setSnoozedThreads(snoozedThreads_);
            notifyListeners();
        });
    }
    // One millisecond past the snooze time, so the woken thread counts as due.
    const qint64 wait = std::clamp(now.msecsTo(earliest) + 1, qint64(1), kLongestWakeMs);
    snoozeWakeTimer_->start(std::chrono::milliseconds(wait));
}

QCoro::Task<> MailStore::blockSender(EmailThread thread) {
    if (thread.messages().isEmpty()) {
        co_return;
    }
    // The latest message's sender, trimmed and lowercased; a thread without a usable sender blocks
    // nothing.
    const QString address = fromEmail(*thread.latest()).value_or(QString()).trimmed().toLower();
    if (address.isEmpty()) {
        co_return;
    }
    blockedSenders_.insert(address);
    accountStore_->setBlockedSenders(blockedSenders_);
    notifyListeners();
    // The sender is recorded before the junk move, so a failed move still leaves the block in
    // place.
    QCoro::Task<> task = junkThread(std::move(thread));
    co_await std::move(task);
}

void MailStore::unblockSender(const QString& address) {
    // Normalized the same way as in blockSender, so an address typed in a different case still
    // matches.
    if (blockedSenders_.remove(address.trimmed().toLower())) {
        accountStore_->setBlockedSenders(blockedSenders_);
        notifyListeners();
    }
}

// ---- unread retirement -----------------------------------------------------------------------

void MailStore::scheduleUnreadRetirement(const QString& threadId) {
    // This only takes effect in unread-only mode; an empty id is ignored.
    if (!showUnreadOnly_->value() || threadId.isEmpty()) {
        return;
    }
    // A thread already waiting starts over with a fresh full wait.
    cancelUnreadRetirement(threadId);
    retainedUnread_.insert(threadId);
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    retirementTimers_.insert(threadId, timer);
    // The timer fires twice. The first time starts the fade and restarts for kRetireFade; the
    // second clears all state for the thread. A timer that no longer matches the map entry does
    // nothing.
    QObject::connect(timer, &QTimer::timeout, this, [this, threadId, timer] {
        if (disposed_ || retirementTimers_.value(threadId) != timer) {
            return;
        }
        if (!retiringUnread_.contains(threadId)) {
            // Start the fade; the row goes when it ends.
            retiringUnread_.insert(threadId);
            notifyListeners();
            timer->start(kRetireFade);
            return;
        }
        retirementTimers_.remove(threadId);
        retiringUnread_.remove(threadId);
        retainedUnread_.remove(threadId);
        timer->deleteLater();
        notifyListeners();
    });
    timer->start(kRetainRead);
}

void MailStore::cancelUnreadRetirement(const QString& threadId) {
    // take() removes the map entry, so a timeout already queued fails the match check in the
    // handler.
    if (QTimer* timer = retirementTimers_.take(threadId)) {
        timer->stop();
        timer->deleteLater();
    }
    retainedUnread_.remove(threadId);
    retiringUnread_.remove(threadId);
}

void MailStore::clearUnreadRetirements() {
    for (QTimer* timer : std::as_const(retirementTimers_)) {
        timer->stop();
        timer->deleteLater();
    }
    retirementTimers_.clear();
    retainedUnread_.clear();
    retiringUnread_.clear();
}

// True for the whole stay, the fade included, since retainedUnread_ is cleared only at the end.
bool MailStore::unreadRetirementHolds(const QString& threadId) const {
    return retainedUnread_.contains(threadId);
}

} // namespace wrenlow::app
