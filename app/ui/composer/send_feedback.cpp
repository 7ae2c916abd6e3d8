/*
 * Announces a finished send with a toast and carries out its Undo. showSentToast takes the toast's
 * text and icon from the same moment. The toast's Undo action spawns runUndo, which awaits
 * undoSend. undoSend asks the store to pull the message from the outbox, saves the draft and
 * reopens a composer. The widget and the store are held by QPointer and checked again after each
 * await, since either may be gone by then.
 */
#include "app/ui/composer/send_feedback.h"

#include "app/ui/composer/outgoing_text.h"
#include "app/ui/widgets/icons.h"
#include "app/ui/widgets/toast.h"
#include "platform/async/spawn.h"

namespace wrenlow::app {

QString sentToastText(const std::optional<QDateTime>& sendAt, const QDateTime& now) {
    // A send time exactly 15 s ahead, or one in the past, still reads "Sending…".
    if (sendAt && now.secsTo(*sendAt) > kScheduledAfterSeconds) {
        return QStringLiteral("Scheduled ") + shortSendTime(*sendAt);
    }
    return QStringLiteral("Sending\u2026");
}

namespace {

QCoro::Task<> runUndo(QPointer<QWidget> context, QPointer<MailStore> store, QString outboxId,
                      SavedDraft draft, ComposeRequest request) {
    // Adapts undoSend to the Task<> that spawn takes; the bool result is dropped.
    QCoro::Task<bool> undo = undoSend(context, store, outboxId, draft, request);
    co_await std::move(undo);
}

} // namespace

void showSentToast(QPointer<QWidget> context, QPointer<MailStore> store,
                   const ComposeSession::SendOutcome& outcome, const ComposeRequest& request) {
    if (!context) {
        return;
    }
    const QDateTime now = QDateTime::currentDateTime();
    // Uses the same test and the same now as sentToastText, so the icon and the text agree.
    const bool scheduled = outcome.sendAt && now.secsTo(*outcome.sendAt) > kScheduledAfterSeconds;
    ToastOptions options;
    options.actionLabel = QStringLiteral("Undo");
    options.icon = scheduled ? IconKind::clock : IconKind::outbox;
    // Captures copies of everything the undo needs, because the toast action can run after outcome
    // and request are gone.
    options.onAction = [context, store, id = outcome.outboxId, draft = outcome.draft, request] {
        platform::spawn(runUndo(context, store, id, draft, request), QStringLiteral("undo send"));
    };
    showToast(context, sentToastText(outcome.sendAt, now), options);
}

QCoro::Task<bool> undoSend(QPointer<QWidget> context, QPointer<MailStore> store, QString outboxId,
                           SavedDraft draft, ComposeRequest request) {
    if (!store) {
        co_return false;
    }
    QCoro::Task<bool> undo = store->undoOutgoing(outboxId);
    const bool undone = co_await std::move(undo);
    if (!undone) {
        if (context) {
            showToast(context, QStringLiteral("The message is already on its way."),
                      ToastOptions{{}, true, std::nullopt, {}});
        }
        co_return false;
    }
    // The store is checked again because it may have been destroyed during the await.
    if (!store) {
        co_return true;
    }
    // A draft without an account is not saved, but it is still reopened.
    if (!draft.accountId.isEmpty()) {
        QCoro::Task<> keep = store->saveDraft(draft);
        co_await std::move(keep);
    }
    if (!context) {
        co_return true;
    }
    // Only the reply, reply-all and forward sources carry over from the original request; the
    // saved draft supplies the rest.
    ComposeRequest again;
    again.reply = request.reply;
    again.replyAll = request.replyAll;
    again.forward = request.forward;
    again.draft = draft;
    openComposer(context, again);
    co_return true;
}

} // namespace wrenlow::app
