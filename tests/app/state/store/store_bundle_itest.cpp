// Importing an account bundle through the store: merged, saved, and applied in memory by a
// settings window's store.
#include "app/services/account_bundle/account_bundle_service.h"
#include "support/store_world.h"

#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using namespace wrenlow::test;

TEST(StoreBundleTest, ImportIntoASettingsStoreSavesAndAppliesTheBundle) {
    StoreWorld source;
    const AccountConfig a = offlineAccount(QStringLiteral("a"));
    const AccountConfig b = offlineAccount(QStringLiteral("b"));
    source.seed({a, b});
    auto exporter = source.make(true);
    runTask(exporter->initForSettings());
    QList<AccountConfig> accounts;
    for (const auto& record : exporter->accountRecords()) {
        accounts.append(*record);
    }
    AccountBundleData data = AccountBundleService::capture(
        accounts, QStringLiteral("mint"), QString(), QString(), exporter->workspaces());
    const QString file =
        runTask(AccountBundleService::encrypt(data, QStringLiteral("long enough")));
    const AccountBundleData opened =
        runTask(AccountBundleService::decrypt(file, QStringLiteral("long enough")));

    StoreWorld target;
    // The all-workspaces view is one object for the process: leave it as it was found.
    const QString themeBefore = MailStore::allWorkspaces().themeKey;
    struct Restore {
        QString key;
        ~Restore() { MailStore::allWorkspaces().themeKey = key; }
    } restore{themeBefore};
    auto store = target.make(true);
    runTask(store->initForSettings());
    int notifications = 0;
    QObject::connect(store.get(), &MailStore::changed, [&] { ++notifications; });
    const AccountBundleMergeResult result = runTask(store->importAccountBundle(opened));

    EXPECT_EQ(result.added, 2);
    EXPECT_EQ(idsOf(store->accountRecords()), QStringList({a.id, b.id}));
    EXPECT_EQ(store->accountRecords()[0]->password, a.password); // credentials travel
    EXPECT_EQ(MailStore::allWorkspaces().themeKey, QStringLiteral("mint"));
    EXPECT_GE(notifications, 1);
    // What the next start reads.
    const QList<AccountConfig> saved = runTask(target.storage()->load());
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved[1].id, b.id);
}
