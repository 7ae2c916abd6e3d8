/*
 * Workspace management for MailStore: most calls edit the workspaces_ list, persist it through
 * accountStore_, then refresh the theme, selection and listeners. When the resulting scope still
 * has accounts, they reopen the unified inbox. Index -1 stands for the all-workspaces view, which
 * selectWorkspace and setWorkspaceTheme accept but the other methods reject. An absent accountIds
 * list on a workspace means it covers every account.
 */
#include "app/state/mail_store.h"
#include "app/theme/olv.h"

namespace wrenlow::app {

void MailStore::saveWorkspaces() {
    accountStore_->saveWorkspaces(workspaces_);
}

QCoro::Task<> MailStore::selectWorkspace(int index) {
    // -1 is a valid target and selects the all-workspaces view; any other out-of-range index
    // leaves all state untouched.
    if (index < -1 || index >= workspaces_.size()) {
        co_return;
    }
    currentWorkspaceIndex_ = index;
    applyCurrentTheme();
    accountStore_->setCurrentWorkspace(index);
    // The selection is cleared before listeners are notified, so they never see a selection left
    // over from the previous workspace.
    clearSelection();
    notifyListeners();
    if (!scopedAccounts().isEmpty()) {
        // The unified inbox is opened only when the new scope contains at least one account.
        co_await selectUnified(MailboxRole::Inbox);
    }
}

QCoro::Task<> MailStore::addWorkspace(QString name, QString themeKey, QStringList accountIds,
                                      std::optional<QString> emoji) {
    workspaces_.append(Workspace{name, themeKey, emoji, accountIds});
    saveWorkspaces();
    // The new workspace is always last, so size()-1 is its index; with three existing workspaces
    // it is selected as index 3.
    co_await selectWorkspace(int(workspaces_.size()) - 1);
}

QCoro::Task<> MailStore::updateWorkspace(int index, QString name, QString themeKey,
                                         std::optional<QStringList> accountIds,
                                         std::optional<QString> emoji) {
    if (index < 0 || index >= workspaces_.size()) {
        co_return;
    }
    Workspace& workspace = workspaces_[index];
    workspace.name = name;
    workspace.themeKey = themeKey;
    workspace.accountIds = accountIds.value_or(QStringList());
    workspace.emoji = emoji;
    saveWorkspaces();
    // The theme and inbox reload only matter when the edited workspace is the one on screen; other
    // edits just notify listeners.
    const bool current = index == currentWorkspaceIndex_;
    if (current) {
        applyCurrentTheme();
    }
    notifyListeners();
    if (current && !scopedAccounts().isEmpty()) {
        co_await selectUnified(MailboxRole::Inbox);
    }
}

QCoro::Task<> MailStore::removeWorkspace(int index) {
    // At least one workspace must always remain, so removing the last one is ignored.
    if (workspaces_.size() < 2 || index < 0 || index >= workspaces_.size()) {
        co_return;
    }
    workspaces_.removeAt(index);
    saveWorkspaces();
    const int previous = currentWorkspaceIndex_;
    // The current index is kept only if it is still in range, otherwise the view falls back to -1.
    // For example, with three workspaces and current 2, any removal leaves size 2, so 2 is not
    // below 2 and -1 is selected.
    co_await selectWorkspace(previous < workspaces_.size() ? previous : -1);
}

QCoro::Task<> MailStore::setWorkspaceTheme(int index, QString themeKey) {
    if (index == -1) {
        // The all-workspaces theme lives outside workspaces_, so it is saved and applied to olv
        // directly instead of going through updateWorkspace.
        allWorkspaces().themeKey = themeKey;
        accountStore_->setAllWorkspacesTheme(themeKey);
        if (options_.olv) {
            options_.olv->setTheme(WorkspaceTheme::byKey(themeKey));
        }
        notifyListeners();
        co_return;
    }
    if (index < 0 || index >= workspaces_.size()) {
        co_return;
    }
    // A copy of the workspace passes its other fields to updateWorkspace unchanged, so only the
    // theme changes.
    const Workspace workspace = workspaces_[index];
    co_await updateWorkspace(index, workspace.name, themeKey, workspace.accountIds,
                             workspace.emoji);
}

QCoro::Task<> MailStore::moveAccountToWorkspace(QString accountId, int index) {
    if (index < 0 || index >= workspaces_.size() || !accountById(accountId)) {
        co_return;
    }
    // allIds is the expansion used for workspaces that have no explicit account list.
    QStringList allIds;
    for (const AccountPtr& account : std::as_const(accounts_)) {
        allIds.append(account->id);
    }
    bool changed = false;
    for (int i = 0; i < workspaces_.size(); ++i) {
        Workspace& workspace = workspaces_[i];
        // Turning an absent list into an explicit one counts as a change even when membership
        // stays the same.
        if (!workspace.accountIds) {
            changed = true;
        }
        QStringList working = workspace.accountIds.value_or(allIds);
        // The target gains the account and every other workspace drops it, so afterwards exactly
        // one workspace lists it.
        if (i == index) {
            if (!working.contains(accountId)) {
                working.append(accountId);
                changed = true;
            }
        } else if (working.removeAll(accountId) > 0) {
            changed = true;
        }
        workspace.accountIds = working;
    }
    if (!changed) {
        co_return;
    }
    saveWorkspaces();
    // The selection is dropped only when a specific other workspace is showing and the moved
    // account was the selected one.
    const bool leftScope = currentWorkspaceIndex_ != -1 && currentWorkspaceIndex_ != index &&
                           selectedAccountId_ == accountId;
    if (leftScope) {
        clearSelection();
    }
    notifyListeners();
    if (leftScope && !scopedAccounts().isEmpty()) {
        co_await selectUnified(MailboxRole::Inbox);
    }
}

} // namespace wrenlow::app
