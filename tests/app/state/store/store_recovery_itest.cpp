// Start-up over damaged or unusual saved state: an unreadable account item in the keyring,
// the demo account across a settings change, the compose file and pending reads of accounts
// that are gone.

#include "app/state/mail_store.h"
#include "platform/secure_store.h"
#include "support/store_world.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

struct StoreRecoveryTest : ::testing::Test {
    StoreWorld world;

    void corruptAccountItem() {
        const platform::SecureStore secure(world.service);
        runTask(secure.write(QString::fromLatin1(AccountStore::accountsItem),
                             QStringLiteral("[{\"id\": \"trunc")));
    }
};

} // namespace

TEST_F(StoreRecoveryTest, UnreadableKeyringItemDoesNotCostTheSavedAccounts) {
    const AccountConfig a = offlineAccount(QStringLiteral("a"));
    const AccountConfig b = offlineAccount(QStringLiteral("b"));
    world.seed({a, b});
    corruptAccountItem();

    auto store = world.make(true);
    runTask(store->initForSettings());
    // The accounts come back from the fallback file, without their passwords.
    ASSERT_EQ(idsOf(store->accountRecords()), QStringList({a.id, b.id}));
    EXPECT_TRUE(store->accountRecords()[0]->password.isEmpty());
    EXPECT_EQ(store->accountRecords()[0]->incomingPort, a.incomingPort);

    // Adding another account keeps the recovered ones in both stores.
    runTask(store->addAccount(offlineAccount(QStringLiteral("c"))));
    const QList<AccountConfig> saved = runTask(world.storage()->load());
    QStringList ids;
    for (const AccountConfig& account : saved) {
        ids.append(account.id);
    }
    EXPECT_EQ(ids, QStringList({a.id, b.id, QStringLiteral("c")}));
    QFile fallback(world.storage()->fallbackFilePath());
    ASSERT_TRUE(fallback.open(QIODevice::ReadOnly));
    const QByteArray file = fallback.readAll();
    EXPECT_TRUE(file.contains("\"a\"") && file.contains("\"b\"") && file.contains("\"c\""));
    EXPECT_FALSE(file.contains("secret-"));
}

TEST_F(StoreRecoveryTest, NothingSavedStartsWithTheDemoWhichSurvivesSettingsChanges) {
    auto main = world.make();
    runTask(main->init());
    ASSERT_EQ(main->accountRecords().size(), 1);
    EXPECT_EQ(main->accountRecords()[0]->id, QStringLiteral("demo"));

    // The settings window changes the theme: the demo stays in the main window.
    auto settings = world.make(true);
    runTask(settings->initForSettings());
    EXPECT_TRUE(settings->accountRecords().isEmpty());
    settings->toggleSidebar();
    runTask(main->reloadConfiguration());
    ASSERT_EQ(main->accountRecords().size(), 1);
    EXPECT_EQ(main->accountRecords()[0]->id, QStringLiteral("demo"));
    EXPECT_TRUE(main->sidebarHidden());

    // It adds a real account: the demo makes way.
    runTask(settings->addAccount(offlineAccount(QStringLiteral("real"))));
    runTask(main->reloadConfiguration());
    EXPECT_EQ(idsOf(main->accountRecords()), QStringList({QStringLiteral("real")}));
    EXPECT_FALSE(main->sessions().contains(QStringLiteral("demo")));

    // It removes that account again: an empty list and no dismissed demo bring the demo back.
    runTask(settings->removeAccount(QStringLiteral("real")));
    runTask(main->reloadConfiguration());
    EXPECT_EQ(idsOf(main->accountRecords()), QStringList({QStringLiteral("demo")}));
    EXPECT_EQ(main->selectedAccountId(), QStringLiteral("@all"));

    // Removing the demo dismisses it for good.
    runTask(main->removeAccount(QStringLiteral("demo")));
    EXPECT_TRUE(main->accountRecords().isEmpty());
    EXPECT_TRUE(world.storage()->demoDismissed());
    runTask(main->reloadConfiguration());
    EXPECT_TRUE(main->accountRecords().isEmpty());
    auto next = world.make();
    runTask(next->init());
    EXPECT_TRUE(next->accountRecords().isEmpty());
    EXPECT_EQ(next->selectedAccountId(), std::nullopt);

    // Asked for again, it comes back connected and selected.
    runTask(next->addDemoAccount());
    EXPECT_FALSE(world.storage()->demoDismissed());
    EXPECT_EQ(idsOf(next->accountRecords()), QStringList({QStringLiteral("demo")}));
    EXPECT_TRUE(next->sessions().contains(QStringLiteral("demo")));
    EXPECT_EQ(next->selectedAccountId(), QStringLiteral("demo"));
    ASSERT_TRUE(next->selectedMailbox().has_value());
    EXPECT_TRUE(mailboxHasRole(*next->selectedMailbox(), MailboxRole::Inbox));
    runTask(next->addDemoAccount()); // already there: no second demo
    EXPECT_EQ(next->accountRecords().size(), 1);
}

TEST_F(StoreRecoveryTest, StartUpKeepsOnlyWhatBelongsToExistingAccounts) {
    const AccountConfig a = offlineAccount(QStringLiteral("a"));
    world.seed({a});
    auto storage = world.storage();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    runTask(storage->savePendingInboxReadIntents(
        {PendingInboxReadIntent{a.id, QStringLiteral("INBOX"), 5, 10, now},
         PendingInboxReadIntent{QStringLiteral("gone"), QStringLiteral("INBOX"), 5, 10, now}}));
    SavedDraft kept;
    kept.id = QStringLiteral("d1");
    kept.accountId = a.id;
    kept.subject = QStringLiteral("kept");
    kept.updatedAt = now;
    SavedDraft orphan = kept;
    orphan.id = QStringLiteral("d2");
    orphan.accountId = QStringLiteral("gone");
    ComposePersistence compose(world.dir.filePath(QStringLiteral("support")));
    runTask(compose.save({kept, orphan}, {}));

    auto store = world.make();
    runTask(store->init());
    ASSERT_EQ(store->drafts().size(), 1);
    EXPECT_EQ(store->drafts()[0].accountId, a.id);
    ASSERT_EQ(store->pendingInboxReads().size(), 1);
    EXPECT_EQ(store->pendingInboxReads().first().accountId, a.id);
    EXPECT_EQ(store->pendingInboxReads().firstKey(), a.id + QChar(u'\0') + QStringLiteral("INBOX"));
    // The journal was saved again without the missing account's intent.
    EXPECT_EQ(world.storage()->loadPendingInboxReadIntents().size(), 1);
}
