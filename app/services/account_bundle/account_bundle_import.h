#pragma once

#include "app/services/account_bundle/account_bundle_data.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace wrenlow::app {

class AccountStore;

// Applies a decrypted bundle to an installation: merges it with `presentAccounts` and
// `presentWorkspaces` (on the background worker), saves the portraits with `accountStore` in
// one batch (each account's portrait address becomes its saved file), then saves the accounts,
// and then the account order, the workspaces, the all-workspaces theme, the Google client pair
// and the personal-membership and demo-dismissed flags in one write of the preferences.
// Finally it awaits `applyInMemory` with the merge result and the bundle, through which the
// window's store takes the new configuration. Returns the merge result.
//
// `owner` is the window's store; when it is destroyed during one of the waits, nothing
// more is written or applied. A failure while saving leaves what was saved up to then and
// reaches the caller.
using ApplyImportedConfiguration =
    std::function<QCoro::Task<>(AccountBundleMergeResult result, AccountBundleData data)>;

QCoro::Task<AccountBundleMergeResult>
importAccountBundle(QPointer<QObject> owner, std::shared_ptr<AccountStore> accountStore,
                    AccountBundleData data, QList<AccountConfig> presentAccounts,
                    QList<Workspace> presentWorkspaces, ApplyImportedConfiguration applyInMemory);

} // namespace wrenlow::app
