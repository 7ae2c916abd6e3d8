// Messages an account's session pushes (IDLE): merged into the Inbox, blocked senders moved
// to junk, the rest announced.
#include "app/models/thread/mailbox_address.h"
#include "app/models/thread/mailbox_message_index.h"
#include "app/services/mail_session/bounded_wait.h"
#include "app/services/mail_session/mail_session.h"
#include "app/state/mail_store.h"
#include "app/state/pool_keys.h"
#include "platform/async/spawn.h"

#include <chrono>

namespace wrenlow::app {

namespace {

QCoro::Task<> junkIncoming(MailStore::SessionPtr session, QList<mail::MessagePtr> messages,
                           MailboxInfo source, std::chrono::milliseconds limit) {
    QCoro::Task<std::optional<MailUndoAction>> moving =
        boundedWait(session->junk(messages, source), limit, QStringLiteral("junk"));
    co_await std::move(moving);
}

} // namespace

void MailStore::handleIncomingMessage(QString accountId, MessagePtr message) {
    if (disposed_ || !message) {
        return;
    }
    const AccountPtr account = accountById(accountId);
    if (!account) {
        return;
    }

    // 1. Into the Inbox pool, as a fresh page of one.
    bool isNew = false;
    const std::optional<MailboxInfo> inbox = boxFor(accountId, MailboxRole::Inbox);
    if (inbox) {
        const QString key = poolKeyFor(accountId, *inbox);
        // A message the user just moved or deleted here does not come back with a push.
        const QList<MessagePtr> one = pendingLocal_.applyTo(key, {message});
        if (one.isEmpty()) {
            return;
        }
        tagAccount(accountId, one);
        isNew = !MailboxMessageIndex(pools_.value(key)).equivalentTo(message);
        applyPendingInboxRead(key, one);
        cacheCompleteBodies(accountId, key, one);
        if (mergeFreshFolderPage(key, one)) {
            saveFolderCache(key, accountId, *inbox);
            notifyListeners();
        }
    }

    // 2. and 3. A blocked sender's new message goes to junk; other new mail is announced.
    const QString sender = fromEmail(*message).value_or(QString()).trimmed().toLower();
    if (isNew && !sender.isEmpty() && blockedSenders_.contains(sender)) {
        if (const SessionPtr session = sessions_.value(accountId)) {
            platform::spawn(junkIncoming(session, {message}, *inbox, options_.mailboxActionTimeout),
                            QStringLiteral("blocked sender junk move"));
        }
    } else if (isNew && !message->isSeen() && !isFromMe(*message, account->email)) {
        notifyNewMail(account, {message});
    }

    // 4. The shown mail catches up with whatever else arrived.
    bool shown = selectedAccountId_ == accountId;
    if (!shown && isUnified()) {
        for (const AccountPtr& scoped : scopedAccounts()) {
            shown = shown || scoped->id == accountId;
        }
    }
    if (!shown) {
        return;
    }
    if (!incomingSyncTimer_) {
        incomingSyncTimer_ = new QTimer(this);
        incomingSyncTimer_->setSingleShot(true);
        connect(incomingSyncTimer_, &QTimer::timeout, this, [this] {
            if (!disposed_) {
                incrementalSync(false);
            }
        });
    }
    incomingSyncTimer_->start(options_.incomingSyncDebounce);
}

} // namespace wrenlow::app
