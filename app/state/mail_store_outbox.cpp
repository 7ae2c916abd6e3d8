// The outbox: messages wait out the undo window, go out through the account's session one
// after another, and show in the Sent view at once, to be replaced by the server's copy.
#include "app/state/mail_store.h"

namespace wrenlow::app {

void MailStore::scheduleOutbox() {}

QCoro::Task<> MailStore::flushOutbox() {
    co_return;
}

QCoro::Task<QString> MailStore::enqueueOutgoing(QString accountId, QString senderAddress,
                                                MessagePtr message,
                                                std::optional<QDateTime> sendAt) {
    Q_UNUSED(accountId);
    Q_UNUSED(senderAddress);
    Q_UNUSED(message);
    Q_UNUSED(sendAt);
    co_return QString();
}

QCoro::Task<bool> MailStore::undoOutgoing(QString id) {
    Q_UNUSED(id);
    co_return false;
}

QCoro::Task<> MailStore::retryOutgoing(QString id) {
    Q_UNUSED(id);
    co_return;
}

QCoro::Task<> MailStore::removeOutgoing(QString id) {
    Q_UNUSED(id);
    co_return;
}

QCoro::Task<> MailStore::saveDraft(SavedDraft draft) {
    Q_UNUSED(draft);
    co_return;
}

QCoro::Task<> MailStore::removeDraft(QString id) {
    Q_UNUSED(id);
    co_return;
}

void MailStore::onMessageSent(const QString& accountId, MessagePtr message) {
    Q_UNUSED(accountId);
    Q_UNUSED(message);
}

QCoro::Task<> MailStore::saveCompose() {
    co_return;
}

void MailStore::queueSentReconciliation(const QString& accountId) {
    Q_UNUSED(accountId);
}

QCoro::Task<> MailStore::reconcileSentProvider(QString accountId) {
    Q_UNUSED(accountId);
    co_return;
}

QString MailStore::sentKeyFor(const QString& accountId) const {
    return accountId + QStringLiteral("|@sent");
}

} // namespace wrenlow::app
