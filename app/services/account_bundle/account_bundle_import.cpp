/*
 * Runs the whole import of a decrypted bundle as one coroutine, awaiting each step in turn. After
 * every wait it checks the QPointer owner, and it returns the merge result early once the owner is
 * gone. Later writes therefore never run after the window's store has been destroyed. Steps that
 * already finished stay written.
 */
#include "app/services/account_bundle/account_bundle_import.h"

#include "app/services/account_bundle/account_bundle_service.h"
#include "app/services/account_store/account_store.h"
#include "platform/worker.h"

namespace wrenlow::app {

namespace {

// Worker job: the merge of a large bundle is seconds of pure work.
AccountBundleMergeResult mergeBundle(AccountBundleData data, QList<AccountConfig> presentAccounts,
                                     QList<Workspace> presentWorkspaces) {
    // The parameters are taken by value, so the worker works on its own lists, apart from the
    // caller's.
    return AccountBundleService::merge(data, presentAccounts, presentWorkspaces);
}

} // namespace

QCoro::Task<AccountBundleMergeResult>
importAccountBundle(QPointer<QObject> owner, std::shared_ptr<AccountStore> accountStore,
                    AccountBundleData data, QList<AccountConfig> presentAccounts,
                    QList<Workspace> presentWorkspaces, ApplyImportedConfiguration applyInMemory) {
    // data is passed as a copy because it is still needed below, for the theme, the client pair
    // and applyInMemory.
    AccountBundleMergeResult result = co_await platform::runInWorker(
        mergeBundle, data, std::move(presentAccounts), std::move(presentWorkspaces));
    if (!owner) {
        co_return result;
    }

    if (!result.avatars.isEmpty()) {
        const QMap<QString, QString> paths =
            co_await accountStore->saveAccountAvatars(result.avatars);
        if (!owner) {
            co_return result;
        }
        // An account with no entry in the returned map keeps the avatarUrl that the merge gave it.
        for (AccountConfig& account : result.accounts) {
            const auto path = paths.constFind(account.id);
            if (path != paths.constEnd()) {
                account.avatarUrl = *path;
            }
        }
    }

    // Saved before the preferences write, so the account order written there names accounts that
    // are already saved.
    co_await accountStore->save(result.accounts);
    if (!owner) {
        co_return result;
    }
    co_await accountStore->saveImportedConfiguration(result.accounts, result.workspaces,
                                                     data.allWorkspacesTheme, data.id, data.secret);
    if (!owner) {
        co_return result;
    }

    // An empty std::function skips the in-memory step; the saved configuration stands either way.
    if (applyInMemory) {
        co_await applyInMemory(result, data);
    }
    co_return result;
}

} // namespace wrenlow::app
