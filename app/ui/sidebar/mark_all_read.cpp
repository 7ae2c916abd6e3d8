/*
 * Runs "Mark All as Read" on one or several Inboxes as a coroutine. It sums the unread counts,
 * lets precheck end the action early with a toast, asks for confirmation, calls the store's
 * markInboxesRead and reports the returned tally as a toast. The text builders are free functions
 * over plain values, so each case's wording needs no widget.
 */
#include "app/ui/sidebar/mark_all_read.h"

#include "app/ui/widgets/family_modal.h"
#include "app/ui/widgets/toast.h"

#include <QPointer>
#include <QWidget>

namespace wrenlow::app::mark_all_read {

namespace {

QString inboxes(int n) {
    return n == 1 ? QStringLiteral("1 Inbox") : QStringLiteral("%1 Inboxes").arg(n);
}

void show(QWidget* context, const Toast& toast) {
    ToastOptions options;
    options.error = toast.error;
    options.icon = toast.icon;
    showToast(context, toast.text, options);
}

} // namespace

QString labelFor(bool unified, const QString& accountName) {
    if (unified) {
        return QStringLiteral("Unified Inboxes");
    }
    const QString name = accountName.trimmed();
    // Whitespace around the name is trimmed, and U+2019 gives a typographic apostrophe: "Work"
    // becomes "Work’s Inbox".
    return name.isEmpty() ? QStringLiteral("Inbox") : name + QStringLiteral("\u2019s Inbox");
}

std::optional<Toast> precheck(bool unified, const QString& label, int accountCount,
                              int unseenTotal) {
    // The no-accounts check comes first, so an empty list reports the unavailable Inbox rather
    // than claiming everything is read.
    if (accountCount == 0) {
        return Toast{unified ? QStringLiteral("No connected Inboxes to update")
                             : QStringLiteral("Inbox is unavailable"),
                     false, std::nullopt};
    }
    if (unseenTotal == 0) {
        return Toast{label + (unified ? QStringLiteral(" are already read")
                                      : QStringLiteral(" is already read")),
                     false, std::nullopt};
    }
    return std::nullopt;
}

QString confirmationMessage(bool unified, const QString& label) {
    return QStringLiteral("Mark every unread message in ") + label +
           QStringLiteral(" as read? Wrenlow will update ") +
           (unified ? QStringLiteral("each connected provider")
                    : QStringLiteral("the mail provider")) +
           QStringLiteral(" when supported.");
}

Toast resultToast(const QString& label, const MailStore::InboxReadTally& tally) {
    // The cases are tested in this order, with ok = synced + pending: nothing was touched; nothing
    // failed but some are pending (sync icon); nothing failed; a mix of ok and failed (error toast
    // counting Inboxes); all failed. For example, synced 2, pending 1, failed 1 gives "Marked 3
    // Inboxes as read; 1 Inbox syncing in background; 1 couldn't be updated".
    const int ok = tally.synced + tally.pending;
    if (ok == 0 && tally.failed == 0) {
        return {QStringLiteral("No unread mail remains in ") + label, false, std::nullopt};
    }
    if (tally.failed == 0 && tally.pending > 0) {
        const QString syncing = tally.pending == 1
                                    ? QStringLiteral("1 Inbox is")
                                    : QStringLiteral("%1 Inboxes are").arg(tally.pending);
        return {label + QStringLiteral(" marked as read; ") + syncing +
                    QStringLiteral(" syncing in background"),
                false, IconKind::sync};
    }
    if (tally.failed == 0) {
        return {label + QStringLiteral(" marked as read"), false, std::nullopt};
    }
    if (ok > 0) {
        QStringList parts;
        if (tally.pending > 0) {
            parts.append(inboxes(tally.pending) + QStringLiteral(" syncing in background"));
        }
        parts.append(tally.failed == 1
                         ? QStringLiteral("1 couldn't be updated")
                         : QStringLiteral("%1 couldn't be updated").arg(tally.failed));
        return {QStringLiteral("Marked ") + inboxes(ok) + QStringLiteral(" as read; ") +
                    parts.join(QStringLiteral("; ")),
                true, std::nullopt};
    }
    return {QStringLiteral("Couldn't mark ") + label + QStringLiteral(" as read"), true,
            std::nullopt};
}

QCoro::Task<> run(QWidget* context, MailStore* store, QStringList accountIds, QString label,
                  bool unified) {
    // QPointers watch the context widget and the store across the awaits. The final toast goes to
    // `where` only if that widget still exists when the result arrives.
    QPointer<QWidget> where(context);
    QPointer<MailStore> guard(store);
    int unseen = 0;
    for (const QString& id : std::as_const(accountIds)) {
        unseen += store->unseenCountFor(id);
    }
    if (const std::optional<Toast> early =
            precheck(unified, label, int(accountIds.size()), unseen)) {
        show(context, *early);
        co_return;
    }
    const QString confirm = QStringLiteral("Mark All as Read");
    const QString title = QStringLiteral("Mark All as Read?");
    const QString message = confirmationMessage(unified, label);
    const bool confirmed = co_await showFamilyConfirmation(context, confirm, message, title);
    // During the confirmation the store may have been destroyed or disposed. In either case the
    // action stops without marking anything.
    if (!confirmed || !guard || guard->disposed()) {
        co_return;
    }
    MailStore::InboxReadTally tally;
    try {
        tally = co_await guard->markInboxesRead(accountIds);
    } catch (...) {
        // Nothing reached the server: reported as a failure of every Inbox.
        tally = MailStore::InboxReadTally{int(accountIds.size()), 0, 0};
    }
    if (where) {
        show(where, resultToast(label, tally));
    }
}

} // namespace wrenlow::app::mark_all_read
