// Account bundle import: merge, save, then apply to this window's store.
#include "app/services/account_bundle/account_bundle_import.h"
#include "app/state/mail_store.h"

#include <algorithm>

namespace wrenlow::app {

namespace {

// A task that completes at once. The apply callback returns it when the store is gone, so the
// import still has a task to await.
QCoro::Task<> nothingToApply() {
    co_return;
}

} // namespace

QCoro::Task<AccountBundleMergeResult> MailStore::importAccountBundle(AccountBundleData data) {
    // The merge starts from copies of the accounts held now. They are taken before the first
    // suspension, so later edits to accounts_ do not reach the list handed to the import.
    QList<AccountConfig> present;
    present.reserve(accounts_.size());
    for (const AccountPtr& account : accounts_) {
        present.append(*account);
    }
    // QPointer lets the callback tell whether the store was destroyed while the import was
    // running.
    QPointer<MailStore> self(this);
    ApplyImportedConfiguration apply = [self](AccountBundleMergeResult result,
                                              AccountBundleData bundle) -> QCoro::Task<> {
        // Not a coroutine itself: it hands back the member's task, so nothing it captures has
        // to outlive a suspension.
        if (!self) {
            return nothingToApply();
        }
        return self->applyImportedBundle(std::move(result), std::move(bundle));
    };
    co_return co_await app::importAccountBundle(this, accountStore_, std::move(data),
                                                std::move(present), workspaces_, std::move(apply));
}

QCoro::Task<> MailStore::applyImportedBundle(AccountBundleMergeResult result,
                                             AccountBundleData data) {
    // Outside configuration-only mode, the store reloads the saved configuration instead of
    // swapping in the merged lists directly.
    if (!configurationOnly()) {
        co_await reloadConfiguration();
        co_return;
    }
    QList<AccountPtr> accounts;
    accounts.reserve(result.accounts.size());
    for (AccountConfig& account : result.accounts) {
        accounts.append(std::make_shared<AccountConfig>(std::move(account)));
    }
    accounts_ = std::move(accounts);
    workspaces_ = std::move(result.workspaces);
    allWorkspaces().themeKey = data.allWorkspacesTheme;
    // An index of -1 (no workspace) stays -1. Otherwise the index is kept inside the new list: 4
    // with three workspaces becomes 2, and any index becomes -1 when no workspaces are left.
    if (currentWorkspaceIndex_ != -1) {
        currentWorkspaceIndex_ = workspaces_.isEmpty() ? -1
                                                       : std::clamp(currentWorkspaceIndex_, 0,
                                                                    int(workspaces_.size()) - 1);
    }
    applyCurrentTheme();
    notifyListeners();
}

} // namespace wrenlow::app
