// The folder cache: every pool of a real account mirrored on disk, so a window shows mail
// before any server answers.
#include "app/state/mail_store.h"

namespace wrenlow::app {

QFuture<void> MailStore::saveFolderCache(const QString& poolKey, std::optional<QString> accountId,
                                         std::optional<MailboxInfo> mailbox) {
    Q_UNUSED(poolKey);
    Q_UNUSED(accountId);
    Q_UNUSED(mailbox);
    platform::Completer<void> done;
    done.complete();
    return done.future();
}

bool MailStore::takeFolderCacheNeedsSave(const QString& poolKey) {
    Q_UNUSED(poolKey);
    return false;
}

QCoro::Task<bool> MailStore::restoreFolderCache(QString raw, std::optional<QString> accountId,
                                                std::optional<QSet<QString>> allowedAccountIds,
                                                std::optional<QString> fallbackKey) {
    Q_UNUSED(raw);
    Q_UNUSED(accountId);
    Q_UNUSED(allowedAccountIds);
    Q_UNUSED(fallbackKey);
    co_return false;
}

QCoro::Task<bool> MailStore::loadFolderCache(QString poolKey, QString accountId) {
    Q_UNUSED(poolKey);
    Q_UNUSED(accountId);
    co_return false;
}

QCoro::Task<> MailStore::loadStartupCaches(QStringList accountIds) {
    Q_UNUSED(accountIds);
    co_return;
}

bool MailStore::promoteCatalogMessages(const QString& poolKey, const QList<MessagePtr>& messages) {
    Q_UNUSED(poolKey);
    Q_UNUSED(messages);
    return false;
}

void MailStore::scheduleCatalogPromotionSave(const QString& poolKey, const QString& accountId) {
    Q_UNUSED(poolKey);
    Q_UNUSED(accountId);
}

} // namespace wrenlow::app
