// Start-up steps, timers and follow-ups whose work belongs to the sync, folder-cache,
// hydration, outbox, incoming-mail, notification and background-sync sides of the store.
// Until those are in place each of these is a no-op with a neutral result, so the callers
// already run them in their proper order.
#include "app/state/mail_store.h"

namespace wrenlow::app {

void MailStore::cancelTimers() {
    for (QTimer* timer : {pollTimer_, incomingSyncTimer_}) {
        if (timer) {
            timer->stop();
        }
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

} // namespace wrenlow::app
