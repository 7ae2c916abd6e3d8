// New-mail notifications, the routes the user's answers to them take back into the window,
// and the inbox snapshots background runs leave behind.
#include "app/models/thread/conversation_text.h"
#include "app/models/thread/mailbox_address.h"
#include "app/models/thread/mailbox_message_index.h"
#include "app/models/thread/message_identity.h"
#include "app/services/mail_session/mail_session.h"
#include "app/state/mail_store.h"
#include "app/state/pool_keys.h"
#include "platform/async/spawn.h"
#include "platform/error.h"
#include "platform/log.h"

#include <QSet>
#include <QTimer>
#include <algorithm>
#include <chrono>

namespace wrenlow::app {

namespace {

// A steady clock is used so that changes to the wall clock can't stretch or shrink the repeat
// window.
qint64 monotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Used only to build the repeat key. The value 1 gives markRead, 2 gives reply, and any other
// value gives open.
QString routeActionName(int action) {
    switch (action) {
    case 1:
        return QStringLiteral("markRead");
    case 2:
        return QStringLiteral("reply");
    default:
        return QStringLiteral("open");
    }
}

// Whether a record is the message a notification names: by canonical Message-ID, else by
// UID. A UID only names a message within its mailbox (RFC 3501 section 2.3.1.1), so it is
// compared only for records of the account's Inbox pool.
struct TargetMatcher {
    // Unset when the target's ID is empty after trimming, so a blank ID never matches anything.
    std::optional<QString> messageId; // trimmed, lower case, not empty
    std::optional<qint64> uid;
    // Compared by pointer identity. Only records that are this exact object in the Inbox pool may
    // match by UID.
    QSet<const mail::MimeMessage*> inboxRecords;

    TargetMatcher(const MailNotificationTarget& target, const QList<mail::MessagePtr>& inbox)
        : uid(target.uid) {
        const QString id = target.messageId.value_or(QString()).trimmed().toLower();
        if (!id.isEmpty()) {
            messageId = id;
        }
        for (const mail::MessagePtr& message : inbox) {
            inboxRecords.insert(message.get());
        }
    }

    // A null record never matches. A Message-ID match wins before the UID is looked at.
    bool operator()(const mail::MessagePtr& message) const {
        if (!message) {
            return false;
        }
        if (messageId && canonicalMessageId(*message) == messageId) {
            return true;
        }
        return uid && message->uid() && qint64(*message->uid()) == *uid &&
               inboxRecords.contains(message.get());
    }

    // Returns a null pointer when no message matches, which callers test before use.
    mail::MessagePtr firstIn(const QList<mail::MessagePtr>& messages) const {
        const auto found = std::find_if(messages.cbegin(), messages.cend(), *this);
        return found == messages.cend() ? mail::MessagePtr() : *found;
    }
};

// The result of showNewMail is discarded.
QCoro::Task<> postNewMail(NotificationService* service, QString preview, QString sender,
                          QString subject, MailNotificationTarget target) {
    // The service answers false for everything it could not post; nothing waits for it.
    co_await service->showNewMail(std::move(preview), std::move(sender), std::move(subject),
                                  std::move(target));
}

} // namespace

// ---- collaborators -------------------------------------------------------------------------

std::unique_ptr<NotificationService>
MailStore::makeNotificationService(const MailStoreOptions& options) {
    // Empty options leave the service's own defaults in place.
    NotificationServiceOptions service;
    if (!options.notificationService.isEmpty()) {
        service.service = options.notificationService;
    }
    if (!options.notificationPath.isEmpty()) {
        service.path = options.notificationPath;
    }
    return std::make_unique<NotificationService>(std::move(service));
}

std::unique_ptr<BackgroundInboxSnapshotStore> MailStore::makeBackgroundSnapshotStore() {
    // Resolved at each use: the account store is made after this member.
    return std::make_unique<BackgroundInboxSnapshotStore>([this] {
        // The option, when set, overrides the directory under the account store's support folder.
        if (!options_.backgroundSnapshotDirectory.isEmpty()) {
            return options_.backgroundSnapshotDirectory;
        }
        return accountStore_->supportDirectory() + QStringLiteral("/background_inbox");
    });
}

// ---- start-up ------------------------------------------------------------------------------

QCoro::Task<bool> MailStore::startNotificationService() {
    // The result is std::nullopt when the platform gives no answer.
    QCoro::Task<std::optional<bool>> starting = notifications_->init(true);
    const std::optional<bool> allowed = co_await std::move(starting);
    // No answer means the platform cannot tell; posting is then tried anyway.
    co_return allowed.value_or(true);
}

QCoro::Task<bool> MailStore::startBackgroundReliability() {
    // No background scheduler is registered on this desktop: there is nothing to be unreliable.
    co_return true;
}

QCoro::Task<> MailStore::ingestBackgroundSnapshots() {
    QCoro::Task<int> ingesting = ingestBackgroundInboxSnapshots();
    co_await std::move(ingesting);
}

// All three actions go through queueNotificationRoute, so the repeat filter and the single pending
// route apply to each.
void MailStore::installNotificationHandlers() {
    // The service is owned by the store, so the handlers never outlive it.
    notifications_->setMarkReadHandler([this](const MailNotificationTarget& target) {
        queueNotificationRoute(RouteAction::markRead, target);
    });
    notifications_->setReplyHandler([this](const MailNotificationTarget& target) {
        queueNotificationRoute(RouteAction::reply, target);
    });
    notifications_->setOnTap(
        [this](const MailNotificationTarget& target) { routeNotificationTap(target); });
}

void MailStore::removeBackgroundSnapshot(const QString& accountId) {
    // Not awaited. Errors are handled by spawn.
    platform::spawn(backgroundSnapshots_->removeAccount(accountId),
                    QStringLiteral("background Inbox snapshot removal"));
}

// ---- posting ---------------------------------------------------------------------------------

void MailStore::notifyNewMail(const AccountPtr& account, const QList<MessagePtr>& messages) {
    // Posting needs both the global switch and the account's switch to be on.
    if (disposed_ || !account || !notificationsEnabled_ || !account->notificationsEnabled) {
        return;
    }
    std::optional<qint64> highestUid;
    for (const MessagePtr& message : messages) {
        if (!message) {
            continue;
        }
        // Mail the user blocked never announces itself, whichever path brought it in.
        const QString sender = fromEmail(*message).value_or(QString()).trimmed().toLower();
        // A blocked sender's message also does not move the last notified UID forward.
        if (!sender.isEmpty() && blockedSenders_.contains(sender)) {
            continue;
        }
        notifyFor(account, message);
        if (message->uid()) {
            // The seed -1 lets the first UID win. For a batch listed as 205 then 201, highestUid
            // ends at 205.
            highestUid = std::max(highestUid.value_or(-1), qint64(*message->uid()));
        }
    }
    // The background run notifies only above this UID, so it must not go backwards because a
    // batch listed the newest message first.
    if (highestUid) {
        accountStore_->setLastNotifiedUid(account->id, *highestUid);
    }
}

void MailStore::notifyFor(const AccountPtr& account, const MessagePtr& message) {
    QString preview;
    QString subject;
    try {
        // If building the snippet or the subject throws, that part is left empty and the
        // notification is still posted.
        preview = notificationSnippet(*message);
    } catch (...) {
        preview.clear();
    }
    try {
        subject = message->subject();
    } catch (...) {
        subject.clear();
    }
    // The target holds the account, the canonical Message-ID and the UID, which TargetMatcher
    // later uses to find the message again.
    MailNotificationTarget target{account->id, canonicalMessageId(*message),
                                  message->uid() ? std::optional<qint64>(qint64(*message->uid()))
                                                 : std::nullopt};
    platform::spawn(postNewMail(notifications_.get(), std::move(preview), fromDisplay(*message),
                                std::move(subject), std::move(target)),
                    QStringLiteral("new-mail notification"));
}

// ---- routes ----------------------------------------------------------------------------------

void MailStore::routeNotificationTap(MailNotificationTarget target) {
    queueNotificationRoute(RouteAction::open, std::move(target));
}

MailStore::MessagePtr MailStore::takePendingNotificationReply() {
    // Hands out the reply target once and clears it, so a second call returns null.
    return std::exchange(pendingNotificationReply_, MessagePtr());
}

void MailStore::queueNotificationRoute(RouteAction action, MailNotificationTarget target) {
    if (disposed_) {
        return;
    }
    // The key joins action, account, Message-ID and UID. For example, "reply|a1|<id>|42". Two
    // routes match only when all four parts are equal.
    const QString key = QStringList{routeActionName(int(action)), target.accountId,
                                    target.messageId.value_or(QString()),
                                    target.uid ? QString::number(*target.uid) : QString()}
                            .join(QLatin1Char('|'));
    // The same route already waiting is ignored, whatever the time.
    if (pendingRoute_ && pendingRoute_->action == action && pendingRoute_->target == target) {
        return;
    }
    const qint64 now = monotonicMs();
    // Some notification servers deliver one click twice; a double click does the same.
    if (routeSerial_ > 0 && key == lastRouteKey_ &&
        now - lastRouteAtMs_ < qint64(options_.notificationRouteRepeatWindow.count())) {
        return;
    }
    lastRouteKey_ = key;
    lastRouteAtMs_ = now;
    ++routeSerial_;
    // Only one route waits at a time. A newer one replaces the one not yet handled, and the serial
    // tells them apart.
    pendingRoute_ = NotificationRoute{action, routeSerial_, std::move(target)};
    // Before initialization the route just waits. resumeFromBackground drains routes later.
    if (initialized_) {
        drainNotificationRoutes();
    }
}

void MailStore::drainNotificationRoutes() {
    // At most one drain runs at a time. Routes queued during a drain are picked up when it ends.
    if (disposed_ || !initialized_ || drainingRoutes_ || !pendingRoute_) {
        return;
    }
    platform::spawn(drainNotificationRoute(), QStringLiteral("notification route"));
}

QCoro::Task<> MailStore::drainNotificationRoute() {
    Guard guard(this);
    if (gone(guard) || drainingRoutes_ || !pendingRoute_) {
        co_return;
    }
    const NotificationRoute route = *pendingRoute_;
    drainingRoutes_ = true;
    std::exception_ptr failure;
    try {
        QCoro::Task<bool> opening = openNotificationTarget(route.target);
        const bool shown = co_await std::move(opening);
        // Not shown yet (the message is not loaded): the route waits for the next drain.
        if (shown && !gone(guard)) {
            // The route is cleared only if it is still the pending one. A newer route queued
            // during the open is kept.
            if (pendingRoute_ && pendingRoute_->serial == route.serial) {
                pendingRoute_.reset();
            }
            QCoro::Task<> applying = applyNotificationRoute(route.action, route.target);
            co_await std::move(applying);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // If the store was destroyed, the flag and any failure are dropped without touching members.
    if (!guard) {
        co_return;
    }
    drainingRoutes_ = false;
    if (!disposed_ && pendingRoute_ && pendingRoute_->serial != route.serial) {
        // A newer route that arrived while draining was refused by drainNotificationRoutes. It is
        // started on the next event-loop turn instead.
        QTimer::singleShot(0, this, [this] { drainNotificationRoutes(); });
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> MailStore::applyNotificationRoute(RouteAction action, MailNotificationTarget target) {
    // Acts on whichever thread is selected, which openNotificationTarget has just tried to set.
    const std::optional<EmailThread> thread = selectedThread();
    if (!thread || thread->messages().isEmpty()) {
        co_return;
    }
    QList<MessagePtr> inbox;
    if (const std::optional<QString> key = folderKeyForFlag(target.accountId, MailboxRole::Inbox)) {
        inbox = pools_.value(*key);
    }
    const TargetMatcher matches(target, inbox);
    MessagePtr chosen = matches.firstIn(thread->messages());
    // When the notified message is not in the thread, the thread's latest message is used instead.
    if (!chosen) {
        chosen = thread->latest();
    }
    switch (action) {
    case RouteAction::open:
        Q_EMIT notificationOpenRequested(chosen);
        break;
    case RouteAction::markRead: {
        // Marks the whole thread read, not just the chosen message.
        QCoro::Task<> marking = markThreadSeen(*thread);
        co_await std::move(marking);
        break;
    }
    case RouteAction::reply:
        // Kept for the window to pick up with takePendingNotificationReply after listeners are
        // notified.
        pendingNotificationReply_ = chosen;
        notifyListeners();
        break;
    }
}

QCoro::Task<bool> MailStore::openNotificationTarget(MailNotificationTarget target) {
    Guard guard(this);
    const AccountPtr account = accountById(target.accountId);
    if (!account) {
        // Nothing to show; the route's action applies to whatever thread is open.
        co_return true;
    }

    const QList<AccountPtr> scoped = scopedAccounts();
    const bool inScope = std::any_of(scoped.cbegin(), scoped.cend(),
                                     [&](const AccountPtr& a) { return a->id == account->id; });
    // An account outside the current scope switches to workspace -1 first.
    if (!inScope) {
        QCoro::Task<> switching = selectWorkspace(-1);
        co_await std::move(switching);
        if (gone(guard)) {
            co_return false;
        }
    }
    if (!isUnified() || unifiedFlag_ != MailboxRole::Inbox) {
        QCoro::Task<> selecting = selectUnified(MailboxRole::Inbox);
        co_await std::move(selecting);
        if (gone(guard)) {
            co_return false;
        }
    }

    // Reads the pool again on each call, because the awaits above and the fetch below can replace
    // it.
    auto inboxMessages = [&] {
        const std::optional<QString> key = folderKeyForFlag(account->id, MailboxRole::Inbox);
        return key ? pools_.value(*key) : QList<MessagePtr>();
    };
    MessagePtr found = TargetMatcher(target, inboxMessages()).firstIn(inboxMessages());

    // Not loaded yet: the Inbox is fetched once and the search repeated. Without a session or
    // Inbox the message stays not found.
    if (!found) {
        const std::optional<MailboxInfo> inbox = boxFor(account->id, MailboxRole::Inbox);
        const SessionPtr session = sessions_.value(account->id);
        if (inbox && session) {
            QCoro::Task<> fetching = fetchInboxForNotification(account, session, *inbox);
            co_await std::move(fetching);
            if (gone(guard)) {
                co_return false;
            }
            found = TargetMatcher(target, inboxMessages()).firstIn(inboxMessages());
        }
    }
    if (!found) {
        notifyListeners();
        // An account-only notification is served by showing that account's inbox.
        co_return !target.messageId && !target.uid;
    }

    // Threads are matched by pointer identity with the found record. If no thread holds it, the
    // result is false and the route stays pending.
    for (const EmailThread& thread : threads()) {
        const QList<MessagePtr>& messages = thread.messages();
        if (std::any_of(messages.cbegin(), messages.cend(),
                        [&](const MessagePtr& m) { return m.get() == found.get(); })) {
            selectThread(thread.id());
            openMessageInPane(found);
            co_return true;
        }
    }
    co_return false;
}

QCoro::Task<> MailStore::fetchInboxForNotification(AccountPtr account, SessionPtr session,
                                                   MailboxInfo inbox) {
    Guard guard(this);
    const QString key = poolKeyFor(account->id, inbox);
    std::exception_ptr failure;
    try {
        QCoro::Task<QList<MessagePtr>> fetching = session->fetchMessages(
            inbox, MailSession::FetchPreference::FullWhenWithinLimit, 1, true);
        QList<MessagePtr> fetched = co_await std::move(fetching);
        if (gone(guard)) {
            co_return;
        }
        // Null entries are dropped before tagging and merging.
        fetched.removeAll(MessagePtr());
        tagAccount(account->id, fetched);
        recordMailboxState(key, inbox);
        // Applied before the merge so that messages covered by a pending "mark all read" don't
        // show as unread again.
        applyPendingInboxRead(key, fetched);
        cacheCompleteBodies(account->id, key, fetched);
        // The fetched page and the current pool are combined and deduplicated, so messages already
        // loaded are not doubled.
        replacePool(key, deduplicateMailboxMessages(fetched + pools_.value(key)));
        invalidateThreadIndex();
        saveFolderCache(key, account->id, inbox);
    } catch (...) {
        failure = std::current_exception();
    }
    // The error is logged only while the store exists, and it is not rethrown. The caller just
    // searches again and may find nothing.
    if (failure && !gone(guard)) {
        platform::logLine(QStringLiteral("olvane: notification message fetch failed: ") +
                          errorText(failure));
    }
}

// ---- foreground and background ---------------------------------------------------------------

QCoro::Task<> MailStore::refreshSystemNotificationsAllowed() {
    Guard guard(this);
    QCoro::Task<std::optional<bool>> asking = notifications_->systemNotificationsEnabled();
    const std::optional<bool> allowed = co_await std::move(asking);
    if (gone(guard)) {
        co_return;
    }
    // No answer means the platform cannot tell; posting is then tried anyway.
    const bool value = allowed.value_or(true);
    // Listeners hear only about a real change.
    if (value != systemNotificationsAllowed_) {
        systemNotificationsAllowed_ = value;
        notifyListeners();
    }
}

QCoro::Task<> MailStore::resumeFromBackground() {
    Guard guard(this);
    if (gone(guard)) {
        co_return;
    }
    // Both read the preferences file again: a background run or another window may have
    // written it (last notified UIDs, the status record).
    accountStore_->reloadPreferences();
    // Both are reloaded before any await, so later steps see what the other process wrote.
    backgroundStatusStore_->load();

    QCoro::Task<std::optional<bool>> asking = notifications_->systemNotificationsEnabled();
    const std::optional<bool> allowed = co_await std::move(asking);
    if (gone(guard)) {
        co_return;
    }
    // Unlike refreshSystemNotificationsAllowed, this sets the value without checking for a change.
    // The single notifyListeners at the end covers it.
    systemNotificationsAllowed_ = allowed.value_or(true);

    QCoro::Task<bool> reliability = startBackgroundReliability();
    const bool reliable = co_await std::move(reliability);
    if (gone(guard)) {
        co_return;
    }
    backgroundReliable_ = reliable;

    QCoro::Task<int> ingesting = ingestBackgroundInboxSnapshots();
    co_await std::move(ingesting);
    if (gone(guard)) {
        co_return;
    }
    notifyListeners();
    // Routes that arrived while the app was in the background are handled once the snapshots are
    // merged.
    drainNotificationRoutes();
}

QCoro::Task<int> MailStore::ingestBackgroundInboxSnapshots() {
    Guard guard(this);
    QSet<QString> ids;
    for (const AccountPtr& account : std::as_const(accounts_)) {
        // Demo accounts have no snapshots to load. With only demo accounts, 0 is returned without
        // reading any files.
        if (account->kind != AccountKind::demo) {
            ids.insert(account->id);
        }
    }
    if (ids.isEmpty()) {
        co_return 0;
    }
    QCoro::Task<QList<BackgroundInboxSnapshot>> loading = backgroundSnapshots_->loadAll(ids);
    const QList<BackgroundInboxSnapshot> snapshots = co_await std::move(loading);
    if (gone(guard)) {
        co_return 0;
    }

    int changed = 0;
    for (const BackgroundInboxSnapshot& snapshot : snapshots) {
        const QString& accountId = snapshot.accountId;
        if (!accountById(accountId)) {
            continue; // removed while the files were read
        }
        // The pool key is built from the account prefix and the snapshot's mailbox path.
        const QString key = poolKeyPrefix(accountId) + snapshot.mailboxPath;
        const std::optional<qint64> known = uidValidityOf(key);
        // Compared only when both generations are known.
        if (known && snapshot.uidValidity && *known != *snapshot.uidValidity) {
            // Another mailbox generation: the pool's UIDs name nothing any more.
            replacePool(key, {});
            invalidateThreadIndex();
        }
        if (snapshot.uidValidity) {
            uidValidities_.insert(key, *snapshot.uidValidity);
        }
        if (snapshot.highestModSequence) {
            highestModSequences_.insert(key, *snapshot.highestModSequence);
        }
        tagAccount(accountId, snapshot.messages);
        cacheCompleteBodies(accountId, key, snapshot.messages);
        // Counts only snapshots whose merge changed the pool. For example, two snapshots where
        // just one adds mail give 1.
        if (mergeFreshFolderPage(key, snapshot.messages)) {
            ++changed;
        }
        // Paging state is set only when missing, so a pool that was already paged keeps its page
        // count and exhausted flag.
        if (!pageCounts_.contains(key)) {
            pageCounts_.insert(key, 1);
        }
        if (!exhausted_.contains(key)) {
            exhausted_.insert(key, false);
        }
        // Points the account's Inbox role alias at this snapshot's pool key.
        flagAliases_.insert(poolKeyPrefix(accountId) + mailboxRoleName(MailboxRole::Inbox), key);
    }
    co_return changed;
}

} // namespace wrenlow::app
