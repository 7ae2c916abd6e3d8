// Filling and refreshing the pools: first pages, new mail above the highest UID, older pages,
// the history backfill and UIDVALIDITY resets.
#include "app/state/mail_store.h"

namespace wrenlow::app {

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

QCoro::Task<> MailStore::refresh(bool silent) {
    Q_UNUSED(silent);
    co_return;
}

QCoro::Task<> MailStore::refreshAccountFolder(AccountPtr account, MailboxInfo mailbox,
                                              bool recordConnectionError) {
    Q_UNUSED(account);
    Q_UNUSED(mailbox);
    Q_UNUSED(recordConnectionError);
    co_return;
}

bool MailStore::mergeFreshFolderPage(const QString& poolKey, QList<MessagePtr> fresh) {
    Q_UNUSED(poolKey);
    Q_UNUSED(fresh);
    return false;
}

void MailStore::recordMailboxState(const QString& poolKey, const MailboxInfo& mailbox) {
    Q_UNUSED(poolKey);
    Q_UNUSED(mailbox);
}

QFuture<void> MailStore::incrementalSync(bool priority) {
    Q_UNUSED(priority);
    platform::Completer<void> done;
    done.complete();
    return done.future();
}

QCoro::Task<bool> MailStore::runIncrementalSync(bool priority) {
    Q_UNUSED(priority);
    co_return false;
}

QCoro::Task<bool> MailStore::incrementalSyncAccount(AccountPtr account, bool priority) {
    Q_UNUSED(account);
    Q_UNUSED(priority);
    co_return false;
}

void MailStore::restartPollTimer() {}

QCoro::Task<> MailStore::manualRefresh() {
    co_return;
}

void MailStore::scheduleManualRefreshReconcile(QFuture<void> operation) {
    Q_UNUSED(operation);
}

bool MailStore::canLoadMore() const {
    return false;
}

QCoro::Task<> MailStore::loadMore() {
    co_return;
}

QCoro::Task<bool> MailStore::loadMoreFolder(AccountPtr account, MailboxInfo mailbox,
                                            bool envelopeOnly) {
    Q_UNUSED(account);
    Q_UNUSED(mailbox);
    Q_UNUSED(envelopeOnly);
    co_return false;
}

QCoro::Task<> MailStore::startHistoryBackfill(QString accountId) {
    Q_UNUSED(accountId);
    co_return;
}

QCoro::Task<> MailStore::backfillAccountHistory(AccountPtr account) {
    Q_UNUSED(account);
    co_return;
}

QCoro::Task<> MailStore::backfillMailbox(AccountPtr account, MailboxInfo mailbox, int targetPages) {
    Q_UNUSED(account);
    Q_UNUSED(mailbox);
    Q_UNUSED(targetPages);
    co_return;
}

QCoro::Task<> MailStore::ensureFolderAvailable(AccountPtr account, MailboxInfo mailbox) {
    Q_UNUSED(account);
    Q_UNUSED(mailbox);
    co_return;
}

} // namespace wrenlow::app
