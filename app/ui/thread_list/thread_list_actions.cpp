// The thread list's actions: the context menu and its snooze menu, moving to a folder, swipes,
// the bulk action bar and pull to refresh.
#include "app/state/mail_store.h"
#include "app/ui/shell/screen_slots.h"
#include "app/ui/thread_list/folder_choice.h"
#include "app/ui/thread_list/row_states.h"
#include "app/ui/thread_list/thread_list.h"
#include "app/ui/thread_list/thread_list_model.h"
#include "app/ui/thread_list/thread_list_view.h"
#include "app/ui/thread_list/thread_row_delegate.h"
#include "app/ui/widgets/store_updates.h"
#include "app/ui/widgets/toast.h"
#include "app/ui/widgets/undo_hint.h"
#include "platform/async/spawn.h"
#include "platform/error.h"

namespace wrenlow::app {

namespace {

// Wraps one context-menu choice: `value` is what showOlvaneMenu hands back when the entry is
// picked and what runMenuChoice compares against. It returns an optional so it sits in the same
// list as the std::nullopt items placed between groups.
std::optional<MenuEntry> entry(const char* value, const char* label, IconKind icon,
                               std::optional<QColor> colour = std::nullopt) {
    return MenuEntry{QString::fromLatin1(value), QString::fromUtf8(label), icon, colour};
}

// Default toast options with only the error flag set, shared by showFailure and the "no
// destination folders" toast.
ToastOptions errorToast() {
    ToastOptions options;
    options.error = true;
    return options;
}

} // namespace

// The first two entries follow the thread's state, but each pair shares one value ("read",
// "flag"). runMenuChoice therefore tells "Mark as read" from "Mark as unread" by the unread flag
// captured when the menu opened, not by the value.
MenuEntries ThreadList::contextMenuEntries(const EmailThread& thread) {
    const bool unread = thread.hasUnseen();
    const bool flagged = thread.isFlagged();
    return {
        unread ? entry("read", "Mark as read", IconKind::markRead)
               : entry("read", "Mark as unread", IconKind::markUnread),
        flagged ? entry("flag", "Unflag", IconKind::flag)
                : entry("flag", "Flag", IconKind::flagFilled),
        entry("snooze", "Snooze…", IconKind::snooze),
        std::nullopt,
        entry("reply", "Reply", IconKind::replyAll),
        entry("forward", "Forward", IconKind::forward),
        std::nullopt,
        entry("archive", "Archive", IconKind::archive),
        entry("move", "Move to folder…", IconKind::move),
        entry("junk", "Mark as spam", IconKind::junk),
        entry("block", "Block sender", IconKind::block),
        entry("delete", "Delete", IconKind::trash, QColor::fromRgba(ThreadRowDelegate::deleteRed)),
    };
}

// These values go to snoozeChoiceFromValue in snooze; a value it cannot map ends the snooze
// without acting.
MenuEntries ThreadList::snoozeMenuEntries() {
    return {entry("hour", "In one hour", IconKind::clock),
            entry("tomorrow", "Tomorrow morning", IconKind::snooze),
            entry("monday", "Next Monday", IconKind::calendar)};
}

// Produces messages such as "Archive failed: " followed by errorText's description of the
// exception.
void ThreadList::showFailure(const QString& action, std::exception_ptr error) {
    showToast(this, action + QStringLiteral(" failed: ") + errorText(error), errorToast());
}

// Rows outside [0, threadCount()) are ignored, including the footer row the model adds after the
// last thread. The thread is copied before the await, so later model updates cannot change what
// the chosen action works on.
QCoro::Task<> ThreadList::showContextMenu(int row, QPoint globalPos) {
    if (row < 0 || row >= model_->threadCount()) {
        co_return;
    }
    const EmailThread thread = model_->threadAt(row);
    const bool unread = thread.hasUnseen();
    const QPoint windowPos = window()->mapFromGlobal(globalPos);
    QPointer<ThreadList> self(this);
    const std::optional<QString> chosen =
        co_await showOlvaneMenu(this, windowPos, contextMenuEntries(thread));
    // Nothing when the menu was dismissed or the list has left the screen meanwhile.
    if (!self || !chosen || !self->isVisible()) {
        co_return;
    }
    co_await self->runMenuChoice(*chosen, thread, unread, windowPos);
}

// Takes its arguments by value because the coroutine outlives the caller. `store` is bound before
// any await so it stays usable even after `this` is destroyed. `failed` names the action for the
// error toast.
QCoro::Task<> ThreadList::runMenuChoice(QString choice, EmailThread thread, bool unread,
                                        QPoint windowPos) {
    QPointer<ThreadList> self(this);
    MailStore& store = store_;
    QString failed;
    try {
        // `unread` is the state when the menu opened, so the action matches the label the user saw
        // even if the thread changed meanwhile.
        if (choice == QLatin1String("read")) {
            failed = unread ? QStringLiteral("Mark as read") : QStringLiteral("Mark as unread");
            // (One co_await per call: a conditional between two tasks miscompiles in g++ 12.)
            if (unread) {
                co_await store.markThreadSeen(thread);
            } else {
                co_await store.markThreadUnseen(thread);
            }
        } else if (choice == QLatin1String("flag")) {
            failed = QStringLiteral("Flag");
            co_await store.toggleThreadFlag(thread);
        } else if (choice == QLatin1String("snooze")) {
            co_await snooze(thread, windowPos);
        } else if (choice == QLatin1String("reply")) {
            ComposeRequest request;
            request.reply = thread.latest();
            request.replyAll = true;
            openComposer(this, std::move(request));
        } else if (choice == QLatin1String("forward")) {
            ComposeRequest request;
            request.forward = thread.latest();
            openComposer(this, std::move(request));
        } else if (choice == QLatin1String("archive")) {
            failed = QStringLiteral("Archive");
            co_await store.archiveThread(thread);
            // After each await the list may be gone; the store action has still run, only the
            // toast is skipped.
            if (self) {
                showToast(self, withUndoHint(QStringLiteral("Archived")));
            }
        } else if (choice == QLatin1String("move")) {
            co_await moveToFolder(thread);
        } else if (choice == QLatin1String("junk")) {
            failed = QStringLiteral("Mark as spam");
            co_await store.junkThread(thread);
            if (self) {
                showToast(self, withUndoHint(QStringLiteral("Marked as spam")));
            }
        } else if (choice == QLatin1String("block")) {
            failed = QStringLiteral("Block sender");
            co_await store.blockSender(thread);
            if (self) {
                showToast(self, QStringLiteral("Sender blocked"));
            }
        } else if (choice == QLatin1String("delete")) {
            failed = QStringLiteral("Delete");
            co_await store.deleteThread(thread);
            if (self) {
                showToast(self, withUndoHint(QStringLiteral("Deleted")));
            }
        }
    } catch (...) {
        // Snooze, move, reply and forward leave `failed` empty, so their raw value (e.g. "snooze")
        // names the failure instead.
        if (self) {
            self->showFailure(failed.isEmpty() ? choice : failed, std::current_exception());
        }
    }
}

// Opens a second menu at the same window position as the context menu, with the same dismissal and
// visibility checks.
QCoro::Task<> ThreadList::snooze(EmailThread thread, QPoint windowPos) {
    QPointer<ThreadList> self(this);
    const std::optional<QString> chosen =
        co_await showOlvaneMenu(this, windowPos, snoozeMenuEntries());
    if (!self || !chosen || !self->isVisible()) {
        co_return;
    }
    const std::optional<SnoozeChoice> choice = snoozeChoiceFromValue(*chosen);
    if (!choice) {
        co_return;
    }
    // snoozeThread is not awaited here, so "Snoozed" is shown right after the call returns.
    self->store_.snoozeThread(thread, snoozeUntil(*choice, QDateTime::currentDateTime()));
    showToast(self, QStringLiteral("Snoozed"));
}

QCoro::Task<> ThreadList::moveToFolder(EmailThread thread) {
    // A thread whose row message has no account id ends silently, with no menu and no toast.
    const std::optional<QString> accountId = MailStore::accountIdOf(thread.rowMessage());
    if (!accountId) {
        co_return;
    }
    // moveDestinations picks the possible targets from the account's mailboxes; none left means an
    // error toast instead of an empty chooser.
    const QList<MailboxInfo> folders = moveDestinations(store_.mailboxesOf(*accountId));
    if (folders.isEmpty()) {
        showToast(this, QStringLiteral("No destination folders available"), errorToast());
        co_return;
    }
    QPointer<ThreadList> self(this);
    const std::optional<MailboxInfo> target = co_await chooseFolder(this, folders);
    if (!self || !target) {
        co_return;
    }
    // The failure is reported and the coroutine ends, so the "Moved to" toast only follows a move
    // that completed.
    try {
        co_await self->store_.moveThreadTo(thread, *accountId, *target);
    } catch (...) {
        if (self) {
            self->showFailure(QStringLiteral("Move"), std::current_exception());
        }
        co_return;
    }
    if (self) {
        // A folder with an empty display name is shown by its path.
        const QString name = target->name.isEmpty() ? target->path : target->name;
        showToast(self, withUndoHint(QStringLiteral("Moved to ") + name));
    }
}

// The thread is looked up by id at swipe time. If it has already left the list, the swipe is just
// reset.
QCoro::Task<> ThreadList::swipe(QString threadId, bool archive) {
    const std::optional<EmailThread> thread = threadById(threadId);
    QPointer<ThreadList> self(this);
    if (!thread) {
        view_->clearSwipe(threadId);
        co_return;
    }
    try {
        if (archive) {
            co_await store_.archiveThread(*thread);
        } else {
            co_await store_.deleteThread(*thread);
        }
    } catch (...) {
        if (self) {
            self->showFailure(archive ? QStringLiteral("Archive") : QStringLiteral("Delete"),
                              std::current_exception());
        }
    }
    // Runs after both success and failure. A failed action leaves the thread in the store's list,
    // so its row slides back and only the error toast shows; a removed thread gets the undo toast.
    if (!self) {
        co_return;
    }
    // The store has taken the row out by now; a conversation it could not act on slides back.
    self->view_->clearSwipe(threadId);
    const QList<EmailThread> listed = self->store_.threads();
    const bool gone =
        std::none_of(listed.cbegin(), listed.cend(),
                     [&threadId](const EmailThread& t) { return t.id() == threadId; });
    if (gone) {
        showToast(self,
                  withUndoHint(archive ? QStringLiteral("Archived") : QStringLiteral("Deleted")));
    }
}

// A second call while a batch runs returns at once. The targets are collected before any await, so
// updates that reorder or remove rows during the batch do not change which threads are acted on.
QCoro::Task<> ThreadList::runBulkAction(BulkActionBar::Action action) {
    if (bulkRunning_) {
        co_return;
    }
    // The selected conversations in list order, as they are now.
    QList<EmailThread> targets;
    for (int row = 0; row < model_->threadCount(); ++row) {
        const EmailThread& thread = model_->threadAt(row);
        if (states_->isMultiSelected(thread.id())) {
            targets.append(thread);
        }
    }
    QPointer<ThreadList> self(this);
    // The QPointer stops the loop if the store object is destroyed, and disposed() stops it once
    // the store is shut down; the remaining threads are skipped.
    MailStore* store = &store_;
    QPointer<MailStore> storeGuard(store);
    bulkRunning_ = true;
    // Called after setting bulkRunning_ so the bar can show that a batch is running.
    updateBulkBar();
    std::exception_ptr failure;
    for (const EmailThread& thread : targets) {
        if (!storeGuard || store->disposed()) {
            break;
        }
        try {
            switch (action) {
            case BulkActionBar::Action::markRead:
                co_await store->markThreadSeen(thread);
                break;
            case BulkActionBar::Action::archive:
                co_await store->archiveThread(thread);
                break;
            case BulkActionBar::Action::remove:
                co_await store->deleteThread(thread);
                break;
            }
        } catch (...) {
            // Only the last failure is kept, so a batch shows at most one error toast.
            failure = std::current_exception(); // the others still go ahead
        }
    }
    if (!self) {
        co_return;
    }
    // The selection is cleared even when some actions failed or the loop stopped early.
    self->bulkRunning_ = false;
    self->clearMultiSelection();
    if (failure) {
        self->showFailure(action == BulkActionBar::Action::markRead  ? QStringLiteral("Mark read")
                          : action == BulkActionBar::Action::archive ? QStringLiteral("Archive")
                                                                     : QStringLiteral("Delete"),
                          failure);
    }
}

// The refresh runs detached under the name "manual refresh". schedule() queues the per-frame
// update pass that applies store changes to the list.
void ThreadList::startPullRefresh() {
    pullRefreshing_ = true;
    view_->setPullRefreshing(true);
    platform::spawn(store_.manualRefresh(), QStringLiteral("manual refresh"));
    updates_->schedule();
}

} // namespace wrenlow::app
