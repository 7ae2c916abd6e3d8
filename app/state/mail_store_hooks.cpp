// Start-up steps, timers and follow-ups whose work belongs to the sync, folder-cache,
// hydration, outbox, incoming-mail, notification and background-sync sides of the store.
// Until those are in place each of these is a no-op with a neutral result, so the callers
// already run them in their proper order.
#include "app/state/mail_store.h"

namespace wrenlow::app {

QCoro::Task<bool> MailStore::startNotificationService() {
    co_return false;
}

QCoro::Task<bool> MailStore::startBackgroundReliability() {
    co_return true;
}

QCoro::Task<> MailStore::ingestBackgroundSnapshots() {
    co_return;
}

void MailStore::installNotificationHandlers() {}

void MailStore::drainNotificationRoutes() {}

void MailStore::removeBackgroundSnapshot(const QString& accountId) {
    Q_UNUSED(accountId);
}

void MailStore::cancelTimers() {
    if (pollTimer_) {
        pollTimer_->stop();
    }
    for (QTimer* timer : std::as_const(inboxReadRetryTimers_)) {
        timer->stop();
    }
    for (QTimer* timer : std::as_const(sentReconcileTimers_)) {
        timer->stop();
    }
    for (QTimer* timer : std::as_const(retirementTimers_)) {
        timer->stop();
    }
    for (QTimer* timer : {outboxTimer_, snoozeWakeTimer_, searchDebounce_}) {
        if (timer) {
            timer->stop();
        }
    }
    for (auto& saves : folderCacheSaves_) {
        if (saves.promotionTimer) {
            saves.promotionTimer->stop();
        }
    }
}

void MailStore::notifyNewMail(const AccountPtr& account, const QList<MessagePtr>& messages) {
    Q_UNUSED(account);
    Q_UNUSED(messages);
}

} // namespace wrenlow::app
