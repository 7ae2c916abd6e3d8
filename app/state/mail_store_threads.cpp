// The thread list of the current view, its cache and filters, and the conversation history
// gathered from the server when a conversation is opened.
#include "app/state/mail_store.h"

namespace wrenlow::app {

struct MailStore::ConversationSearchCursor {};

QList<EmailThread> MailStore::threads() const {
    return {};
}

std::optional<EmailThread> MailStore::selectedThread() const {
    return std::nullopt;
}

void MailStore::selectThread(std::optional<QString> threadId) {
    selectedThreadId_ = std::move(threadId);
    notifyListeners();
}

QCoro::Task<int> MailStore::loadMoreConversationHistory(QString threadId) {
    Q_UNUSED(threadId);
    co_return 0;
}

bool MailStore::conversationCanLoadMore(const QString& threadId) const {
    Q_UNUSED(threadId);
    return false;
}

QList<MailStore::MessagePtr> MailStore::inFolder(const EmailThread& thread) const {
    Q_UNUSED(thread);
    return {};
}

quint64 MailStore::threadIndexSignature() const {
    return 0;
}

QList<EmailThread> MailStore::buildThreadIndex() const {
    return {};
}

QList<EmailThread> MailStore::sentAnchoredThreads(const QList<EmailThread>& threads,
                                                  const QSet<const mail::MimeMessage*>& ownSent) {
    Q_UNUSED(threads);
    Q_UNUSED(ownSent);
    return {};
}

QList<EmailThread> MailStore::applyUnreadFilter(const QList<EmailThread>& threads) const {
    return threads;
}

void MailStore::ensureConversationHistory(const EmailThread& thread) {
    Q_UNUSED(thread);
}

QCoro::Task<> MailStore::loadConversationHistory(EmailThread thread, QStringList accountIds,
                                                 bool recordCoverage) {
    Q_UNUSED(thread);
    Q_UNUSED(accountIds);
    Q_UNUSED(recordCoverage);
    co_return;
}

bool MailStore::mergeConversationMatches(const QString& accountId, const MailboxInfo& mailbox,
                                         QList<MessagePtr> matches) {
    Q_UNUSED(accountId);
    Q_UNUSED(mailbox);
    Q_UNUSED(matches);
    return false;
}

void MailStore::recordConversationCoverage(const QString& threadId) {
    Q_UNUSED(threadId);
}

QString MailStore::conversationCoverageKey(const QString& threadId) {
    Q_UNUSED(threadId);
    return {};
}

} // namespace wrenlow::app
