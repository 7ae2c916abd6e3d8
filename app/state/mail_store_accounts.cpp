/*
 * Keeps the store's account list and everything hung on it: loading it (with a fallback recovery
 * when the store returns nothing), saving the whole list and its order, and adding, removing,
 * reordering and reloading accounts. Accounts live in accounts_ as shared records, so a reload can
 * update a record in place while its session keeps pointing at it. The mutating coroutines change
 * accounts_ first, then save, and check the guard after every await. After that they drop sessions
 * and per-account data found by pool-key prefix, then notify listeners and connect or select.
 * Order saves are chained through orderSaveTail_ so they reach the store in call order.
 */
#include "app/services/mail_session/mail_session.h"
#include "app/state/account_fingerprint.h"
#include "app/state/account_recovery.h"
#include "app/state/mail_store.h"
#include "app/state/pool_keys.h"
#include "platform/async/spawn.h"
#include "platform/log.h"

#include <QCoroFuture>

namespace wrenlow::app {

namespace {

bool isDemo(const AccountConfig& account) {
    return account.kind == AccountKind::demo;
}

// Removes every entry whose key starts with prefix; the per-account maps below are keyed by pool
// keys that begin with poolKeyPrefix(accountId).
template <typename T> void dropKeysWithPrefix(QHash<QString, T>& map, const QString& prefix) {
    map.removeIf([&prefix](const auto& entry) { return entry.key().startsWith(prefix); });
}

} // namespace

// Builds a list of value copies of the shared records; saveAccounts writes this snapshot.
QList<AccountConfig> MailStore::accounts() const {
    QList<AccountConfig> list;
    list.reserve(accounts_.size());
    for (const AccountPtr& account : accounts_) {
        list.append(*account);
    }
    return list;
}

// Linear search by id that returns the first match, or null when no record has that id.
MailStore::AccountPtr MailStore::accountById(const QString& id) const {
    for (const AccountPtr& account : accounts_) {
        if (account->id == id) {
            return account;
        }
    }
    return nullptr;
}

QCoro::Task<QList<AccountConfig>> MailStore::loadAccounts() {
    // The store pointer and options are copied into the coroutine before the first suspension, so
    // the store object stays alive until the load and any recovery finish.
    std::shared_ptr<AccountStore> store = accountStore_;
    const AccountStore::Options storeOptions = options_.accountStore;
    QList<AccountConfig> loaded = co_await store->load();
    // Only an empty load triggers recovery; whatever the recovery returns is passed on as is, and
    // it may also be empty.
    if (loaded.isEmpty()) {
        loaded = co_await recoverAccountsFromFallback(store, storeOptions);
    }
    co_return loaded;
}

// Never throws to the caller: a failed save is logged and the caller carries on with the list in
// memory.
QCoro::Task<> MailStore::saveAccounts() {
    std::shared_ptr<AccountStore> store = accountStore_;
    try {
        co_await store->save(accounts());
    } catch (...) {
        // Both the secure item and the file failed; the list in memory stands and the next
        // save writes it whole.
        platform::logLine(QStringLiteral("olvane: account save failed: ") +
                          errorText(std::current_exception()));
    }
}

QCoro::Task<> MailStore::persistAccountOrder() {
    // Chains order saves: the previous tail is taken and this call's future becomes the new tail
    // before the writer is spawned. If calls A then B come in, B's writer waits for A's done
    // before it writes. The order is snapshotted here, at call time.
    platform::Completer<void> done;
    QFuture<void> previous = orderSaveTail_;
    orderSaveTail_ = done.future();
    platform::spawn(writeAccountOrder(previous, accounts(), accountStore_, done),
                    QStringLiteral("account order save"));
    co_await done.future();
}

QCoro::Task<> MailStore::writeAccountOrder(QFuture<void> previous, QList<AccountConfig> order,
                                           std::shared_ptr<AccountStore> store,
                                           platform::Completer<void> done) {
    // On the first call the tail is a default future, which is invalid, so there is nothing to
    // wait for; a finished one is skipped as well.
    if (previous.isValid() && !previous.isFinished()) {
        try {
            co_await previous;
        } catch (...) {
            // The previous save's failure was logged by it.
        }
    }
    try {
        store->saveAccountOrder(order);
    } catch (...) {
        platform::logLine(QStringLiteral("olvane: account order save failed: ") +
                          errorText(std::current_exception()));
    }
    // Completes whether or not the write threw, so the next chained save and the awaiting
    // persistAccountOrder always resume.
    done.complete();
}

void MailStore::dropSession(const QString& accountId) {
    // The account's connect generation is raised before anything is torn down; removeAccount
    // relies on dropSession to cover a connect still under way.
    connectGenerations_[accountId] += 1;
    const QList<QMetaObject::Connection> connections = subscriptions_.values(accountId);
    for (const QMetaObject::Connection& connection : connections) {
        QObject::disconnect(connection);
    }
    subscriptions_.remove(accountId);
    // take() removes the entry and returns null when there is no session, so a call for an account
    // without a session only disconnects and bumps the generation.
    if (SessionPtr session = sessions_.take(accountId)) {
        session->dispose();
    }
}

void MailStore::dropAccountData(const QString& accountId) {
    // Clears cached mailboxes and every pool-keyed map for the account. poolOrder_ is a list, so
    // it is filtered separately. Sessions, connection errors, pending reads and bodies are left to
    // the callers.
    mailboxes_.remove(accountId);
    const QString prefix = poolKeyPrefix(accountId);
    dropKeysWithPrefix(pools_, prefix);
    poolOrder_.removeIf([&prefix](const QString& key) { return key.startsWith(prefix); });
    dropKeysWithPrefix(pageCounts_, prefix);
    dropKeysWithPrefix(exhausted_, prefix);
    dropKeysWithPrefix(uidValidities_, prefix);
    dropKeysWithPrefix(highestModSequences_, prefix);
    dropKeysWithPrefix(serverUnseen_, prefix);
    dropKeysWithPrefix(flagAliases_, prefix);
    dropKeysWithPrefix(catalogPriorities_, prefix);
}

void MailStore::clearAccountBodies(const QString& accountId) {
    // The cache runs its clears in call order with its other writes.
    platform::spawn(bodyCache_->clear(accountId), QStringLiteral("body cache clear"));
}

void MailStore::dropPendingInboxReadsOf(const QString& accountId) {
    bool dropped = false;
    // Erasing returns the next iterator, so the loop advances only when nothing was erased.
    for (auto it = pendingInboxReads_.begin(); it != pendingInboxReads_.end();) {
        if (it->accountId == accountId) {
            it = pendingInboxReads_.erase(it);
            dropped = true;
        } else {
            ++it;
        }
    }
    // The remaining intents are written only when one was actually removed, so a call for an
    // account with no pending reads does no write.
    if (dropped) {
        platform::spawn(accountStore_->savePendingInboxReadIntents(pendingInboxReads_.values()),
                        QStringLiteral("pending inbox reads save"));
    }
}

QCoro::Task<> MailStore::addAccount(AccountConfig account) {
    Guard guard(this);
    QList<AccountPtr> dropped;
    QList<AccountPtr> kept;
    // Any demo account is dropped when a real one is added, together with an earlier record that
    // has the same id.
    for (const AccountPtr& existing : std::as_const(accounts_)) {
        // A record with the same id is the same account: the new one replaces it.
        if (isDemo(*existing) || existing->id == account.id) {
            dropped.append(existing);
        } else {
            kept.append(existing);
        }
    }
    AccountPtr added = std::make_shared<AccountConfig>(std::move(account));
    kept.append(added);
    accounts_ = kept;
    co_await saveAccounts();
    // After each await the store may have been destroyed; gone(guard) then ends the coroutine
    // before it touches members.
    if (gone(guard)) {
        co_return;
    }
    co_await persistAccountOrder();
    if (gone(guard)) {
        co_return;
    }
    // The new account joins the first workspace's list. An unset list becomes a list holding only
    // the new id, since value_or gives an empty list that the id is appended to.
    if (!workspaces_.isEmpty()) {
        QStringList ids = workspaces_[0].accountIds.value_or(QStringList());
        if (!ids.contains(added->id)) {
            ids.append(added->id);
            workspaces_[0].accountIds = ids;
            saveWorkspaces();
        }
    }
    // Sessions of the dropped records are closed only after both saves. A record replaced under
    // the same id loses its session but keeps its mailboxes, pools and errors.
    for (const AccountPtr& old : std::as_const(dropped)) {
        dropSession(old->id);
        if (old->id != added->id) {
            // The demo's mailboxes and pools go with it: nothing may name a gone account.
            connectionErrors_.remove(old->id);
            dropAccountData(old->id);
            ++threadIndexRevision_;
        }
    }
    notifyListeners();
    // In configuration-only mode the account is saved and listed but never connected or selected.
    if (options_.configurationOnly) {
        co_return;
    }
    co_await connectAccount(added);
    if (gone(guard)) {
        co_return;
    }
    co_await selectAccount(added->id);
}

QCoro::Task<> MailStore::removeAccount(QString id) {
    Guard guard(this);
    // Looked up before the removal because it is needed afterwards; for an unknown id it is null,
    // and only the shared cleanup below runs.
    const AccountPtr removed = accountById(id);
    accounts_.removeIf([&id](const AccountPtr& account) { return account->id == id; });
    const bool wasDemo = removed && isDemo(*removed);
    // reloadConfiguration checks this flag, so a removed demo does not come back on the next
    // reload.
    if (wasDemo) {
        accountStore_->setDemoDismissed(true);
    }
    // Nothing may keep a session of a removed account, also not a connect still under way.
    dropSession(id);
    co_await saveAccounts();
    if (gone(guard)) {
        co_return;
    }
    co_await persistAccountOrder();
    if (gone(guard)) {
        co_return;
    }
    // Avatar, cache, bodies and background snapshot are cleaned only for a real account that
    // existed; the cleanup runs in the background.
    if (removed && !wasDemo) {
        platform::spawn(accountStore_->removeAccountAvatar(id), QStringLiteral("avatar cleanup"));
        platform::spawn(accountStore_->clearCache(poolKeyPrefix(id)),
                        QStringLiteral("cache clear"));
        clearAccountBodies(id);
        removeBackgroundSnapshot(id);
    }
    bool workspacesChanged = false;
    for (Workspace& workspace : workspaces_) {
        // removeAll returns how many ids it removed, so a workspace save happens only when some
        // list named the account.
        if (workspace.accountIds && workspace.accountIds->removeAll(id) > 0) {
            workspacesChanged = true;
        }
    }
    if (workspacesChanged) {
        saveWorkspaces();
    }
    // Repeated after the awaits, so that no session for the id is left when the coroutine ends,
    // even one registered while it was suspended.
    dropSession(id);
    connectionErrors_.remove(id);
    dropPendingInboxReadsOf(id);
    dropAccountData(id);
    ++threadIndexRevision_;
    // When the removed account was selected, the selection is cleared and, if scoped accounts
    // remain, the unified inbox is selected.
    if (selectedAccountId_ == id) {
        selectedAccountId_.reset();
        selectedMailbox_.reset();
        selectedThreadId_.reset();
        if (!scopedAccounts().isEmpty()) {
            co_await selectUnified(MailboxRole::Inbox);
            if (gone(guard)) {
                co_return;
            }
        }
    }
    notifyListeners();
}

// Moves one account within the scoped subset while every unscoped account keeps its place. With
// accounts_ [A,B,C,D] and scoped [B,D], moving 1 to 0 gives reordered [D,B]; walking accounts_
// puts D where B was and B where D was, giving [A,D,C,B].
void MailStore::reorderScopedAccounts(int from, int to) {
    const QList<AccountPtr> scoped = scopedAccounts();
    // Out-of-range indices and a move onto itself are ignored with no notification.
    if (from < 0 || to < 0 || from >= scoped.size() || to >= scoped.size() || from == to) {
        return;
    }
    QList<AccountPtr> reordered = scoped;
    const AccountPtr moved = reordered.takeAt(from);
    reordered.insert(to, moved);
    // Membership is tested by record address, so two records with equal contents are still told
    // apart.
    QSet<const AccountConfig*> inScope;
    for (const AccountPtr& account : scoped) {
        inScope.insert(account.get());
    }
    QList<AccountPtr> result;
    qsizetype next = 0;
    for (const AccountPtr& account : std::as_const(accounts_)) {
        result.append(inScope.contains(account.get()) ? reordered[next++] : account);
    }
    // QList equality compares the shared pointers, so an unchanged order causes no notification
    // and no save.
    if (result == accounts_) {
        return;
    }
    accounts_ = result;
    notifyListeners();
    // The order save runs in the background; the caller does not wait for it.
    platform::spawn(persistAccountOrder(), QStringLiteral("account order save"));
}

// Takes no argument: it saves whatever the shared records hold now, then notifies listeners.
QCoro::Task<> MailStore::updateAccount() {
    Guard guard(this);
    co_await saveAccounts();
    if (gone(guard)) {
        co_return;
    }
    notifyListeners();
}

QCoro::Task<> MailStore::addDemoAccount() {
    Guard guard(this);
    // Clears the dismissal first, so a later reload with no saved accounts keeps the demo again.
    accountStore_->setDemoDismissed(false);
    bool hasDemo = false;
    for (const AccountPtr& account : std::as_const(accounts_)) {
        hasDemo = hasDemo || isDemo(*account);
    }
    // At most one demo is added; when one already exists, only the selection below runs.
    if (!hasDemo) {
        AccountPtr demo = std::make_shared<AccountConfig>(AccountConfig::demo());
        accounts_.append(demo);
        notifyListeners();
        if (!options_.configurationOnly) {
            co_await connectAccount(demo);
            if (gone(guard)) {
                co_return;
            }
        }
    }
    if (!options_.configurationOnly) {
        co_await selectAccount(QString::fromLatin1(AccountConfig::demoId));
    }
}

QCoro::Task<> MailStore::reloadConfiguration() {
    Guard guard(this);
    // Preferences are re-read before the accounts, since demoDismissed and the settings read
    // further down come from them.
    accountStore_->reloadPreferences();
    QList<AccountConfig> loaded = co_await loadAccounts();
    if (gone(guard)) {
        co_return;
    }
    // The demo account is never saved. As at start-up it stays while there is no other
    // account and the user has not dismissed it; otherwise any settings change elsewhere
    // would make it vanish from this window.
    if (loaded.isEmpty() && !accountStore_->demoDismissed()) {
        // An existing demo record is kept with its current values rather than being replaced by a
        // fresh default.
        const AccountPtr oldDemo = accountById(QString::fromLatin1(AccountConfig::demoId));
        loaded.append(oldDemo ? *oldDemo : AccountConfig::demo());
    }

    QSet<QString> newIds;
    for (const AccountConfig& account : std::as_const(loaded)) {
        newIds.insert(account.id);
    }
    // An account missing from the loaded list is torn down completely: its session, error, pending
    // reads, pools and stored bodies all go.
    for (const AccountPtr& old : std::as_const(accounts_)) {
        if (!newIds.contains(old->id)) {
            dropSession(old->id);
            connectionErrors_.remove(old->id);
            pendingInboxReads_.removeIf(
                [&old](const auto& entry) { return entry.value().accountId == old->id; });
            dropAccountData(old->id);
            ++threadIndexRevision_;
            clearAccountBodies(old->id);
        }
    }

    QList<AccountPtr> next;
    QList<AccountPtr> toConnect;
    // There are three cases. A new id gets a fresh record and a connect. An unchanged connection
    // fingerprint keeps the old record, overwritten in place. A changed connection drops the
    // session and reconnects with a fresh record, and the mailbox data is dropped only when the
    // mailbox fingerprint changed too.
    for (const AccountConfig& account : std::as_const(loaded)) {
        const AccountPtr old = accountById(account.id);
        if (!old) {
            next.append(std::make_shared<AccountConfig>(account));
            toConnect.append(next.last());
            continue;
        }
        if (accountConnectionFingerprint(*old) == accountConnectionFingerprint(account)) {
            // Same connection: the session keeps its record, updated in place.
            *old = account;
            next.append(old);
            continue;
        }
        dropSession(account.id);
        connectionErrors_.remove(account.id);
        if (accountMailboxFingerprint(*old) != accountMailboxFingerprint(account)) {
            dropAccountData(account.id);
            ++threadIndexRevision_;
            clearAccountBodies(account.id);
        }
        next.append(std::make_shared<AccountConfig>(account));
        toConnect.append(next.last());
    }
    accounts_ = next;
    if (!options_.configurationOnly) {
        for (const AccountPtr& account : std::as_const(toConnect)) {
            // Connects are spawned and not awaited, so the reload does not wait for any server.
            platform::spawn(connectAccount(account), QStringLiteral("connect"));
        }
        if (gone(guard)) {
            co_return;
        }
    }

    readWorkspaceSettings();
    readDisplaySettings();
    // The sender lists and the notification switch are settings too: a settings window
    // changes them, and a stale copy here would be written back with the next change.
    trustedSenders_ = accountStore_->trustedRemoteContentSenders();
    blockedSenders_ = accountStore_->blockedSenders();
    notificationsEnabled_ = accountStore_->notificationsEnabled();
    applyShellGeometry();
    applyCurrentTheme();
    syncIntervalMinutes_ = accountStore_->syncIntervalMinutes();
    restartPollTimer();

    // A selection naming an account that no longer exists falls back to the unified view, with its
    // thread and mailbox cleared.
    if (selectedAccountId_ && *selectedAccountId_ != QLatin1String(unifiedId) &&
        !accountById(*selectedAccountId_)) {
        selectedAccountId_ = QString::fromLatin1(unifiedId);
        selectedThreadId_.reset();
        selectedMailbox_.reset();
    }
    notifyListeners();
}

} // namespace wrenlow::app
