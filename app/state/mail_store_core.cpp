/*
 * Runs the store's life cycle. The constructor builds the account store, compose persistence and
 * body cache. init reads saved settings, starts the notification and background services, and
 * loads accounts, drafts, the outbox and pending inbox reads. It then restores disk caches,
 * connects every account in parallel and selects the unified Inbox. initForSettings loads accounts
 * and settings without caches, connections or the first selection. dispose tears everything down
 * once and also runs from the destructor, after which notifyListeners stays silent.
 */
#include "app/models/account/account_id.h"
#include "app/services/mail_session/mail_session.h"
#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "platform/async/spawn.h"
#include "platform/log.h"

#include <algorithm>

namespace wrenlow::app {

MailStore::MailStore(MailStoreOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    // Collaborators in a fixed order, the body cache last: it lives in the account store's
    // support directory. None of them touches the disk before its first operation.
    accountStore_ = std::make_shared<AccountStore>(options_.accountStore);
    composePersistence_ = std::make_unique<ComposePersistence>(options_.composeDirectory);
    // The body cache holds its own reference to the account store and asks it for the directory
    // each time it needs one.
    std::shared_ptr<AccountStore> store = accountStore_;
    bodyCache_ = std::make_unique<MessageBodyCache>(
        [store] { return store->messageBodyCacheDirectory(); }, options_.bodyCacheLimits);
    // Defaults that readWorkspaceSettings replaces.
    workspaces_ = Workspace::defaultList();
    showUnreadOnly_ = new ObservableFlag(false, this);
}

MailStore::~MailStore() {
    dispose();
}

Workspace& MailStore::allWorkspaces() {
    // Function-local static: one instance is shared by every MailStore in the process, created on
    // the first call.
    static const std::shared_ptr<Workspace> instance = Workspace::makeAllWorkspaces();
    return *instance;
}

QString MailStore::newId() {
    return newAccountId();
}

void MailStore::notifyListeners() {
    if (!disposed_) {
        Q_EMIT changed();
    }
}

// ---- start-up ------------------------------------------------------------------------------

void MailStore::applyShellGeometry() {
    if (options_.olv) {
        options_.olv->setShellGeometry(accountStore_->sidebarRight(),
                                       accountStore_->sidebarRowHeight());
    }
}

void MailStore::applyCurrentTheme() {
    if (options_.olv) {
        options_.olv->setTheme(WorkspaceTheme::byKey(currentWorkspace().themeKey));
    }
}

void MailStore::readDisplaySettings() {
    conversationGrouping_ = accountStore_->conversationGrouping();
    focusMessagesOnHover_ = accountStore_->focusMessagesOnHover();
    htmlBubbleMode_ = accountStore_->htmlBubbleMode();
    htmlBubblePreviewHeight_ = accountStore_->htmlBubblePreviewHeight();
}

void MailStore::readWorkspaceSettings() {
    workspaces_ = accountStore_->workspaces();
    allWorkspaces().themeKey = accountStore_->allWorkspacesTheme();
    sidebarHidden_ = accountStore_->sidebarHidden();
    const int saved = accountStore_->currentWorkspace();
    // -1 means no workspace is chosen and is kept. A saved index beyond the list is clamped, so 7
    // with three workspaces gives 2.
    if (saved == -1 || workspaces_.isEmpty()) {
        currentWorkspaceIndex_ = -1;
    } else {
        currentWorkspaceIndex_ = std::clamp(saved, 0, int(workspaces_.size()) - 1);
    }
}

// Drafts and queued messages whose account no longer exists are left out in memory only; the file
// is not rewritten here.
void MailStore::loadComposeFile(const ComposeSnapshot& snapshot) {
    QSet<QString> ids;
    for (const AccountPtr& account : std::as_const(accounts_)) {
        ids.insert(account->id);
    }
    drafts_.clear();
    for (const SavedDraft& draft : snapshot.drafts) {
        if (ids.contains(draft.accountId)) {
            drafts_.append(draft);
        }
    }
    outbox_.clear();
    for (const QueuedOutgoingMessage& message : snapshot.outbox) {
        if (ids.contains(message.accountId)) {
            outbox_.append(message);
        }
    }
}

QCoro::Task<> MailStore::loadPendingInboxReads() {
    const QList<PendingInboxReadIntent> stored = accountStore_->loadPendingInboxReadIntents();
    QList<PendingInboxReadIntent> kept;
    pendingInboxReads_.clear();
    for (const PendingInboxReadIntent& intent : stored) {
        if (accountById(intent.accountId)) {
            kept.append(intent);
            pendingInboxReads_.insert(intent.mapKey(), intent);
        }
    }
    // The stored list is rewritten only when something was dropped. A failed save is logged, and
    // the in-memory map still leaves the dropped intents out.
    if (kept.size() != stored.size()) {
        try {
            co_await accountStore_->savePendingInboxReadIntents(kept);
        } catch (...) {
            platform::logLine(QStringLiteral("olvane: pending inbox reads save failed: ") +
                              errorText(std::current_exception()));
        }
    }
}

void MailStore::repairWorkspaceMembership() {
    QStringList realIds;
    for (const AccountPtr& account : std::as_const(accounts_)) {
        if (account->kind != AccountKind::demo) {
            realIds.append(account->id);
        }
    }
    // Workspaces that were never assigned get every real account.
    bool assigned = false;
    for (Workspace& workspace : workspaces_) {
        if (!workspace.accountIds) {
            workspace.accountIds = realIds;
            assigned = true;
        }
    }
    // Assigning any workspace resets the current selection to none, in memory and on disk.
    if (assigned) {
        currentWorkspaceIndex_ = -1;
        accountStore_->saveWorkspaces(workspaces_);
        accountStore_->setCurrentWorkspace(-1);
    }
    // Once per installation: the first workspace holds every account, the others none.
    if (!accountStore_->personalMembershipApplied() && !workspaces_.isEmpty()) {
        workspaces_[0].accountIds = realIds;
        for (qsizetype i = 1; i < workspaces_.size(); ++i) {
            workspaces_[i].accountIds = QStringList();
        }
        accountStore_->saveWorkspaces(workspaces_);
        accountStore_->setPersonalMembershipApplied();
    }
}

QCoro::Task<> MailStore::init() {
    Guard guard(this);
    applyShellGeometry();
    readDisplaySettings();
    readWorkspaceSettings();
    applyCurrentTheme();

    // The notification and background services are started first. Their results are stored only if
    // the store still exists after each await.
    const bool allowed = co_await startNotificationService();
    if (gone(guard)) {
        co_return;
    }
    systemNotificationsAllowed_ = allowed;
    const bool reliable = co_await startBackgroundReliability();
    if (gone(guard)) {
        co_return;
    }
    backgroundReliable_ = reliable;

    recentRecipients_ = accountStore_->recentRecipients();
    trustedSenders_ = accountStore_->trustedRemoteContentSenders();
    blockedSenders_ = accountStore_->blockedSenders();
    notificationsEnabled_ = accountStore_->notificationsEnabled();
    snoozedThreads_ = accountStore_->snoozedThreads();
    scheduleSnoozeWake();

    const QList<AccountConfig> loaded = co_await loadAccounts();
    if (gone(guard)) {
        co_return;
    }
    // The loaded accounts replace whatever list the store held.
    accounts_.clear();
    for (const AccountConfig& account : loaded) {
        accounts_.append(std::make_shared<AccountConfig>(account));
    }

    const ComposeSnapshot compose = co_await composePersistence_->load();
    if (gone(guard)) {
        co_return;
    }
    loadComposeFile(compose);

    co_await loadPendingInboxReads();
    if (gone(guard)) {
        co_return;
    }
    conversationCoverage_ = accountStore_->conversationHistoryCoverage();

    // The demo account is added only when no account is saved and the demo was not dismissed. It
    // is left out of realIds, so the caches and workspace membership never include it.
    if (accounts_.isEmpty() && !accountStore_->demoDismissed()) {
        accounts_.append(std::make_shared<AccountConfig>(AccountConfig::demo()));
    }
    repairWorkspaceMembership();

    QStringList realIds;
    for (const AccountPtr& account : std::as_const(accounts_)) {
        if (account->kind != AccountKind::demo) {
            realIds.append(account->id);
        }
    }
    // The window opens on the unified Inbox (selected below, once every account is
    // connecting). Chosen already, the first pools restored show as its thread list while
    // the others are still being read.
    if (!accounts_.isEmpty() && !selectedAccountId_) {
        selectedAccountId_ = QString::fromLatin1(unifiedId);
        unifiedFlag_ = MailboxRole::Inbox;
    }
    co_await loadStartupCaches(realIds);
    if (gone(guard)) {
        co_return;
    }
    co_await ingestBackgroundSnapshots();
    if (gone(guard)) {
        co_return;
    }
    applyCurrentTheme();
    installNotificationHandlers();

    // Every account connects at once and in parallel; none is waited for.
    for (const AccountPtr& account : std::as_const(accounts_)) {
        // Connections are spawned, not awaited. A failing account retries on its own and does not
        // hold up the others.
        platform::spawn(connectAccount(account), QStringLiteral("connect"));
    }
    if (gone(guard)) {
        co_return;
    }
    if (!accounts_.isEmpty()) {
        co_await selectUnified(MailboxRole::Inbox);
        if (gone(guard)) {
            co_return;
        }
    }
    // Marked initialized only after the first selection. From then on, each finished connect
    // drains notification routes itself.
    initialized_ = true;
    notifyListeners();
    drainNotificationRoutes();

    // Polling and the outbox schedule start last, once the store is fully set up.
    syncIntervalMinutes_ = accountStore_->syncIntervalMinutes();
    restartPollTimer();
    scheduleOutbox();
}

QCoro::Task<> MailStore::initForSettings() {
    Guard guard(this);
    applyShellGeometry();
    readDisplaySettings();
    readWorkspaceSettings();

    const QList<AccountConfig> loaded = co_await loadAccounts();
    if (gone(guard)) {
        co_return;
    }
    accounts_.clear();
    for (const AccountConfig& account : loaded) {
        accounts_.append(std::make_shared<AccountConfig>(account));
    }
    recentRecipients_ = accountStore_->recentRecipients();
    trustedSenders_ = accountStore_->trustedRemoteContentSenders();
    blockedSenders_ = accountStore_->blockedSenders();
    notificationsEnabled_ = accountStore_->notificationsEnabled();
    // Unlike init, this path does not start the notification service and sets no poll timer; it
    // only reads the sync interval.
    const bool reliable = co_await startBackgroundReliability();
    if (gone(guard)) {
        co_return;
    }
    backgroundReliable_ = reliable;
    snoozedThreads_ = accountStore_->snoozedThreads();
    scheduleSnoozeWake();
    syncIntervalMinutes_ = accountStore_->syncIntervalMinutes();
    applyCurrentTheme();
    initialized_ = true;
    notifyListeners();
}

void MailStore::dispose() {
    if (disposed_) {
        return;
    }
    // Set before any teardown, so handlers and notifyListeners reached during it already see the
    // store as disposed.
    disposed_ = true;
    cancelTimers();
    clearUnreadRetirements();
    for (const QMetaObject::Connection& connection : std::as_const(subscriptions_)) {
        QObject::disconnect(connection);
    }
    subscriptions_.clear();
    // sessions_ is emptied before the sessions are disposed, so nothing reached during their
    // dispose finds them in the map.
    const QHash<QString, SessionPtr> sessions = std::exchange(sessions_, {});
    for (const SessionPtr& session : sessions) {
        session->dispose();
    }
    showUnreadOnly_->dispose();
}

} // namespace wrenlow::app
