#include "app/services/account_bundle/account_bundle_import.h"

#include "app/services/account_bundle/account_bundle_service.h"
#include "app/services/account_store/account_store.h"

namespace wrenlow::app {

QCoro::Task<AccountBundleMergeResult>
importAccountBundle(QPointer<QObject> owner, std::shared_ptr<AccountStore> accountStore,
                    AccountBundleData data, QList<AccountConfig> presentAccounts,
                    QList<Workspace> presentWorkspaces, ApplyImportedConfiguration applyInMemory) {
    AccountBundleMergeResult result =
        AccountBundleService::merge(data, presentAccounts, presentWorkspaces);

    for (auto it = result.avatars.constBegin(); it != result.avatars.constEnd(); ++it) {
        const QString path = co_await accountStore->saveAccountAvatar(it.key(), it.value());
        if (!owner) {
            co_return result;
        }
        for (AccountConfig& account : result.accounts) {
            if (account.id == it.key()) {
                account.avatarUrl = path;
            }
        }
    }

    co_await accountStore->save(result.accounts);
    if (!owner) {
        co_return result;
    }
    accountStore->saveAccountOrder(result.accounts);
    accountStore->saveWorkspaces(result.workspaces);
    accountStore->setAllWorkspacesTheme(data.allWorkspacesTheme);
    co_await accountStore->setGmailClient(data.id, data.secret);
    if (!owner) {
        co_return result;
    }
    accountStore->setPersonalMembershipApplied();
    accountStore->setDemoDismissed(true);

    if (applyInMemory) {
        co_await applyInMemory(result, data);
    }
    co_return result;
}

} // namespace wrenlow::app
