// What the user does to conversations: flags, read state, archive, delete, spam, move, undo,
// snooze, blocking, and the short stay of a just-read thread in the unread-only list.
#include "app/state/mail_store.h"

namespace wrenlow::app {

QCoro::Task<> MailStore::toggleThreadFlag(EmailThread thread) {
    Q_UNUSED(thread);
    co_return;
}
QCoro::Task<> MailStore::markThreadSeen(EmailThread thread) {
    Q_UNUSED(thread);
    co_return;
}
QCoro::Task<> MailStore::markThreadUnseen(EmailThread thread) {
    Q_UNUSED(thread);
    co_return;
}
QCoro::Task<> MailStore::markMessageSeen(MessagePtr message) {
    Q_UNUSED(message);
    co_return;
}
QCoro::Task<> MailStore::archiveThread(EmailThread thread) {
    Q_UNUSED(thread);
    co_return;
}
QCoro::Task<> MailStore::deleteThread(EmailThread thread) {
    Q_UNUSED(thread);
    co_return;
}
QCoro::Task<> MailStore::junkThread(EmailThread thread) {
    Q_UNUSED(thread);
    co_return;
}
QCoro::Task<> MailStore::moveThreadTo(EmailThread thread, QString accountId, MailboxInfo target) {
    Q_UNUSED(thread);
    Q_UNUSED(accountId);
    Q_UNUSED(target);
    co_return;
}
QCoro::Task<std::optional<QString>> MailStore::undoLast() {
    co_return std::nullopt;
}
void MailStore::snoozeThread(const EmailThread& thread, QDateTime until) {
    Q_UNUSED(thread);
    Q_UNUSED(until);
}
QCoro::Task<> MailStore::blockSender(EmailThread thread) {
    Q_UNUSED(thread);
    co_return;
}
void MailStore::unblockSender(const QString& address) {
    Q_UNUSED(address);
}
QCoro::Task<> MailStore::setMessagesSeen(QList<MessagePtr> messages, bool seen) {
    Q_UNUSED(messages);
    Q_UNUSED(seen);
    co_return;
}
QList<MailStore::ProviderGroup>
MailStore::byProviderMailbox(const QList<MessagePtr>& messages) const {
    Q_UNUSED(messages);
    return {};
}
QCoro::Task<> MailStore::destructive(EmailThread thread, QString label, DestructiveAction action) {
    Q_UNUSED(thread);
    Q_UNUSED(label);
    Q_UNUSED(action);
    co_return;
}
QCoro::Task<> MailStore::finishDestructive(QList<ProviderGroup> groups, QString label,
                                           DestructiveAction action) {
    Q_UNUSED(groups);
    Q_UNUSED(label);
    Q_UNUSED(action);
    co_return;
}
void MailStore::removeThreadLocally(const EmailThread& thread) {
    Q_UNUSED(thread);
}
void MailStore::scheduleSnoozeWake() {}
void MailStore::clearUnreadRetirements() {}
void MailStore::scheduleUnreadRetirement(const QString& threadId) {
    Q_UNUSED(threadId);
}
void MailStore::cancelUnreadRetirement(const QString& threadId) {
    Q_UNUSED(threadId);
}
bool MailStore::unreadRetirementHolds(const QString& threadId) const {
    Q_UNUSED(threadId);
    return false;
}

} // namespace wrenlow::app
