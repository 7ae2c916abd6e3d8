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

void MailStore::scheduleSnoozeWake() {}

QCoro::Task<> MailStore::loadStartupCaches(QStringList accountIds) {
    Q_UNUSED(accountIds);
    co_return;
}

QCoro::Task<> MailStore::ingestBackgroundSnapshots() {
    co_return;
}

void MailStore::installNotificationHandlers() {}

void MailStore::drainNotificationRoutes() {}

void MailStore::restartPollTimer() {}

void MailStore::scheduleOutbox() {}

void MailStore::cancelTimers() {}

QCoro::Task<bool> MailStore::loadFolderCache(QString poolKey, QString accountId) {
    Q_UNUSED(poolKey);
    Q_UNUSED(accountId);
    co_return false;
}

QCoro::Task<> MailStore::refresh(bool silent) {
    Q_UNUSED(silent);
    co_return;
}

QCoro::Task<> MailStore::refreshAccountFolder(AccountPtr account, MailboxInfo mailbox) {
    Q_UNUSED(account);
    Q_UNUSED(mailbox);
    co_return;
}

QCoro::Task<> MailStore::ensureFolderAvailable(AccountPtr account, MailboxInfo mailbox) {
    Q_UNUSED(account);
    Q_UNUSED(mailbox);
    co_return;
}

QCoro::Task<> MailStore::retryPendingInboxReads(QString accountId) {
    Q_UNUSED(accountId);
    co_return;
}

QCoro::Task<> MailStore::flushOutbox() {
    co_return;
}

QCoro::Task<> MailStore::startHistoryBackfill(QString accountId) {
    Q_UNUSED(accountId);
    co_return;
}

void MailStore::handleIncomingMessage(QString accountId, MessagePtr message) {
    Q_UNUSED(accountId);
    Q_UNUSED(message);
}

void MailStore::removeBackgroundSnapshot(const QString& accountId) {
    Q_UNUSED(accountId);
}

void MailStore::clearUnreadRetirements() {}

void MailStore::closeSearch() {}

bool MailStore::searchOpen() const {
    return false;
}

} // namespace wrenlow::app
