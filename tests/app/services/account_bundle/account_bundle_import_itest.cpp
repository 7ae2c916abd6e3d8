// Export from one installation and import into another, through the real secure store
// (gnome-keyring on the test world's private D-Bus session).
#include "app/services/account_bundle/account_bundle_exception.h"
#include "app/services/account_bundle/account_bundle_import.h"
#include "app/services/account_bundle/account_bundle_service.h"
#include "app/services/account_store/account_store.h"
#include "platform/atomic_file.h"
#include "platform/secure_store.h"
#include "support/async_test.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

namespace wrenlow::app {
namespace {

using test::runTask;

// The password has ten characters, some outside ASCII, so it clears the eight-character minimum
// that encrypt enforces and also covers non-ASCII password input.
const QString kPassword = QStringLiteral("pässwörd-8");

// One installation: its own support directory, preferences file and keyring service.
struct Installation {
    // Each installation gets a fresh random secure-service name, so the two installations in one
    // test, and runs in parallel, do not share keyring items. The built-in Gmail client pair set
    // here is what setGmailClient later replaces.
    explicit Installation(const QString& root) {
        options.supportDirectory = root + QStringLiteral("/support");
        options.preferencesFile = root + QStringLiteral("/wrenlow.ini");
        options.secureService = QStringLiteral("WrenlowBundleTest-") +
                                QUuid::createUuid().toString(QUuid::WithoutBraces);
        options.defaultGmailClient = {QStringLiteral("built-in-id"),
                                      QStringLiteral("built-in-secret")};
        // The store is built last, after every option it is given has been set.
        store = std::make_shared<AccountStore>(options);
    }
    // The files go with the temporary directory, but the keyring items outlive it, so the
    // destructor deletes the accounts item and the Gmail secret item under this installation's
    // service.
    ~Installation() {
        platform::SecureStore secure(options.secureService);
        runTask(secure.remove(QString::fromLatin1(AccountStore::accountsItem)));
        runTask(secure.remove(QString::fromLatin1(AccountStore::gmailSecretItem)));
    }
    AccountStore::Options options;
    std::shared_ptr<AccountStore> store;
};

// Every account gets a password and a token derived from its id. The "pw-" prefix is what later
// checks search for to show that credentials stay out of the bundle file and the fallback file.
AccountConfig account(const QString& id, const QString& email) {
    AccountConfig a;
    a.id = id;
    a.displayName = id;
    a.email = email;
    a.incomingHost = QStringLiteral("imap.example.org");
    a.outgoingHost = QStringLiteral("smtp.example.org");
    a.password = QStringLiteral("pw-") + id;
    a.oauthTokenJson = QStringLiteral(R"({"refresh_token":"t"})");
    return a;
}

// Receives the in-memory step of an import, as the window's store would.
class StoreStandIn : public QObject {
public:
    // Serves as the apply callback that importAccountBundle is handed. It records the merge result
    // and the bundle's all-workspaces theme so the test can compare them with what the import
    // returns.
    QCoro::Task<> apply(AccountBundleMergeResult result, AccountBundleData data) {
        applied = std::move(result);
        theme = data.allWorkspacesTheme;
        co_return;
    }
    std::optional<AccountBundleMergeResult> applied;
    QString theme;
};

TEST(AccountBundleImport, RoundTripIntoAnEmptyInstallation) {
    // dir is declared before both installations, so they are destroyed, and their keyring items
    // removed, before the directory is deleted.
    QTemporaryDir dir;
    Installation source(dir.filePath(QStringLiteral("source")));
    Installation target(dir.filePath(QStringLiteral("target")));

    const QString portrait = dir.filePath(QStringLiteral("me.png"));
    {
        QFile f(portrait);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\x89PNG portrait bytes");
    }
    AccountConfig a = account(QUuid::createUuid().toString(QUuid::WithoutBraces),
                              QStringLiteral("ann@example.org"));
    // Only a points at a local portrait file, so only a carries portrait bytes through the bundle.
    a.avatarUrl = portrait;
    const AccountConfig b = account(QUuid::createUuid().toString(QUuid::WithoutBraces),
                                    QStringLiteral("bob@example.org"));
    runTask(source.store->save({a, b}));
    // The saved order b, a differs from the save order a, b, so the reread below can show that the
    // import keeps the exported order.
    source.store->saveAccountOrder({b, a});
    Workspace work{QStringLiteral("Work"), QStringLiteral("Ocean"), QStringLiteral("W"),
                   QStringList{a.id}};
    source.store->saveWorkspaces({work});
    source.store->setAllWorkspacesTheme(QStringLiteral("Ember"));
    runTask(source.store->setGmailClient(QStringLiteral("my-id"), QStringLiteral("my-secret")));

    // Export, as the transfer screen does it.
    const auto [clientId, clientSecret] = runTask(source.store->gmailClient());
    const AccountBundleData captured = AccountBundleService::capture(
        runTask(source.store->load()), source.store->allWorkspacesTheme(), clientId, clientSecret,
        source.store->workspaces());
    const QString file = runTask(AccountBundleService::encrypt(captured, kPassword));
    // The file holds the payload only in encrypted form, so neither an account password nor the
    // Gmail secret may appear in it.
    EXPECT_FALSE(file.contains(QStringLiteral("pw-")));
    EXPECT_FALSE(file.contains(QStringLiteral("my-secret")));

    // A wrong password changes nothing.
    EXPECT_THROW(runTask(AccountBundleService::decrypt(file, QStringLiteral("wrong password"))),
                 AccountBundleException);
    EXPECT_TRUE(runTask(target.store->load()).isEmpty());

    // Import into the empty installation.
    const AccountBundleData opened = runTask(AccountBundleService::decrypt(file, kPassword));
    StoreStandIn standIn;
    // importAccountBundle receives the context object, the target store, the opened bundle, the
    // target's current accounts and workspaces, and the callback for the in-memory step. It
    // returns the merge result.
    const AccountBundleMergeResult result = runTask(importAccountBundle(
        &standIn, target.store, opened, runTask(target.store->load()), target.store->workspaces(),
        [&standIn](AccountBundleMergeResult r, AccountBundleData d) {
            return standIn.apply(std::move(r), std::move(d));
        }));
    // Two accounts are added and none updated, because the target had no accounts to match
    // against.
    EXPECT_EQ(result.added, 2);
    EXPECT_EQ(result.updated, 0);
    ASSERT_TRUE(standIn.applied.has_value());
    EXPECT_EQ(standIn.applied->accounts, result.accounts);
    EXPECT_EQ(standIn.theme, QStringLiteral("Ember"));

    // A fresh store of the target sees everything, credentials from its keyring.
    AccountStore reread(target.options);
    const QList<AccountConfig> loaded = runTask(reread.load());
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[0].id, b.id); // the exported order
    EXPECT_EQ(loaded[1].id, a.id);
    EXPECT_EQ(loaded[1].password, QStringLiteral("pw-") + a.id);
    EXPECT_EQ(loaded[1].oauthTokenJson, a.oauthTokenJson);
    // b had no portrait, so its stored form equals exactly what export makes of it.
    EXPECT_EQ(loaded[0], AccountBundleService::exportedAccount(b));
    ASSERT_TRUE(loaded[1].avatarUrl.has_value());
    // The portrait is copied, with the same bytes, into the target's own avatar directory instead
    // of pointing at the source file.
    EXPECT_TRUE(loaded[1].avatarUrl->startsWith(reread.avatarDirectory()));
    EXPECT_EQ(platform::readWholeFile(*loaded[1].avatarUrl), QByteArray("\x89PNG portrait bytes"));
    EXPECT_EQ(reread.workspaces(), QList<Workspace>{work});
    EXPECT_EQ(reread.allWorkspacesTheme(), QStringLiteral("Ember"));
    EXPECT_EQ(runTask(reread.gmailClient()),
              std::make_pair(QStringLiteral("my-id"), QStringLiteral("my-secret")));
    EXPECT_TRUE(reread.personalMembershipApplied());
    EXPECT_TRUE(reread.demoDismissed());

    // The fallback file never holds the credentials.
    const QByteArray fallback = platform::readWholeFile(reread.fallbackFilePath());
    EXPECT_FALSE(fallback.contains("pw-"));
}

TEST(AccountBundleImport, ImportedPortraitLeavesOtherAccountsPortraitsAlone) {
    QTemporaryDir dir;
    Installation target(dir.filePath(QStringLiteral("target")));
    // A local account whose id begins with the id a bundle account happens to have.
    AccountConfig local = account(QStringLiteral("3f1c2b7a-9d2e-4f6a-8b1c-0123456789ab"),
                                  QStringLiteral("local@example.org"));
    // The local portrait is saved through the store under the long id before the account itself is
    // saved.
    local.avatarUrl = runTask(target.store->saveAccountAvatar(local.id, "local portrait"));
    runTask(target.store->save({local}));

    AccountBundleData bundle;
    bundle.createdAt = QDateTime::currentDateTimeUtc();
    bundle.accounts = {account(QStringLiteral("3f1c2b7a"), QStringLiteral("other@example.org"))};
    bundle.workspaces = {Workspace{QStringLiteral("Personal"), QStringLiteral("Aurora"),
                                   std::nullopt, QStringList{QStringLiteral("3f1c2b7a")}}};
    bundle.allWorkspacesTheme = QStringLiteral("Aurora");
    // The bundle's portrait is keyed by the short id that begins the local id, so any prefix match
    // on portrait files would hit the local file.
    bundle.avatars.insert(QStringLiteral("3f1c2b7a"), "imported portrait");

    QObject owner;
    const AccountBundleMergeResult result =
        runTask(importAccountBundle(&owner, target.store, bundle, runTask(target.store->load()),
                                    target.store->workspaces(), ApplyImportedConfiguration()));
    ASSERT_EQ(result.added, 1);
    ASSERT_EQ(result.accounts.size(), 2);
    // The imported account follows the local one in the merged list.
    EXPECT_EQ(result.accounts[1].id, QStringLiteral("3f1c2b7a"));
    ASSERT_TRUE(result.accounts[1].avatarUrl.has_value());
    EXPECT_EQ(platform::readWholeFile(*result.accounts[1].avatarUrl),
              QByteArray("imported portrait"));
    EXPECT_EQ(platform::readWholeFile(*local.avatarUrl), QByteArray("local portrait"));

    // Removing the imported account's portraits, as removing the account does, spares it too.
    runTask(target.store->removeAccountAvatar(QStringLiteral("3f1c2b7a")));
    EXPECT_FALSE(QFileInfo::exists(*result.accounts[1].avatarUrl));
    EXPECT_EQ(platform::readWholeFile(*local.avatarUrl), QByteArray("local portrait"));
}

} // namespace
} // namespace wrenlow::app
