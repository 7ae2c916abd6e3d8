// AccountStore against the real gnome-keyring of the test world's private D-Bus session.
#include "app/services/account_store/account_store.h"
#include "platform/log.h"
#include "platform/secure_store.h"
#include "support/async_test.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUuid>

using namespace wrenlow;
using namespace wrenlow::app;

namespace {

// Sets every field, both credentials included, so the tests can tell which storage carries what.
AccountConfig account(const QString& id) {
    AccountConfig a;
    a.id = id;
    a.displayName = id;
    a.email = id + QStringLiteral("@example.org");
    a.incomingHost = QStringLiteral("imap.example.org");
    a.outgoingHost = QStringLiteral("smtp.example.org");
    a.password = QStringLiteral("pw-") + id;
    a.oauthTokenJson = QStringLiteral(R"({"access_token":"tok"})");
    return a;
}

// Each test gets a fresh temporary directory and a unique service name, so keyring items from
// other tests or runs never mix. TearDown removes the two keyring items the store writes under
// that service, because the keyring outlives the directory.
struct AccountStoreKeyringTest : ::testing::Test {
    QTemporaryDir dir;
    QString service =
        QStringLiteral("WrenlowTest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::unique_ptr<AccountStore> store;
    // A second handle on the same keyring service, used to read and tamper with items behind the
    // store's back; it is built after service, which it reads.
    platform::SecureStore secure{service};

    void SetUp() override {
        // Cleared so each test sees only the log lines it causes.
        platform::clearRecentLogLines();
        store = std::make_unique<AccountStore>(options());
    }
    void TearDown() override {
        test::runTask(secure.remove(QString::fromLatin1(AccountStore::accountsItem)));
        test::runTask(secure.remove(QString::fromLatin1(AccountStore::gmailSecretItem)));
    }
    AccountStore::Options options() const {
        AccountStore::Options o;
        o.supportDirectory = dir.filePath(QStringLiteral("support"));
        o.preferencesFile = dir.filePath(QStringLiteral("wrenlow.ini"));
        o.secureService = service;
        o.defaultGmailClient = {QStringLiteral("built-in-id"), QStringLiteral("built-in-secret")};
        return o;
    }
    // Creates the support directory first, since the store may not have made it yet, then replaces
    // the fallback file with the given bytes.
    void writeFallback(const QByteArray& bytes) {
        QDir().mkpath(store->supportDirectory());
        QFile f(store->fallbackFilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

} // namespace

// A first run with neither a keyring item nor a file is not an error and logs nothing.
TEST_F(AccountStoreKeyringTest, NothingStoredLoadsNoAccounts) {
    EXPECT_TRUE(test::runTask(store->load()).isEmpty());
    EXPECT_TRUE(platform::recentLogLines().isEmpty());
}

// Loading through a new AccountStore shows the data came from storage, not from the instance that
// saved it. The fallback file keeps the account list but no password or token.
TEST_F(AccountStoreKeyringTest, SaveKeepsCredentialsInTheKeyringOnly) {
    test::runTask(store->save(
        {account(QStringLiteral("a")), AccountConfig::demo(), account(QStringLiteral("b"))}));
    const QList<AccountConfig> loaded = test::runTask(AccountStore(options()).load());
    ASSERT_EQ(loaded.size(), 2); // the demo account is never written
    EXPECT_EQ(loaded[0], account(QStringLiteral("a")));
    EXPECT_EQ(loaded[1].password, QStringLiteral("pw-b"));

    const QByteArray fallback = platform::readWholeFile(store->fallbackFilePath());
    EXPECT_FALSE(fallback.contains("pw-a"));
    EXPECT_FALSE(fallback.contains("password"));
    EXPECT_FALSE(fallback.contains("oauthTokenJson"));
    EXPECT_FALSE(fallback.contains("tok"));
    const QJsonArray array = QJsonDocument::fromJson(fallback).array();
    ASSERT_EQ(array.size(), 2);
    EXPECT_EQ(array[0].toObject().value(QStringLiteral("id")).toString(), QStringLiteral("a"));
}

// An empty keyring item counts as absent, so load reads the fallback file, which holds no
// credentials.
TEST_F(AccountStoreKeyringTest, EmptySecureItemFallsBackToTheFile) {
    test::runTask(store->save({account(QStringLiteral("a"))}));
    test::runTask(secure.write(QString::fromLatin1(AccountStore::accountsItem), QString()));
    const QList<AccountConfig> loaded = test::runTask(store->load());
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].id, QStringLiteral("a"));
    EXPECT_EQ(loaded[0].password, QString()); // the file holds no credentials

    // A file of an earlier version that still holds credentials is read as written.
    writeFallback(AccountConfig::encodeList({account(QStringLiteral("old"))}).toUtf8());
    // value(0) yields a default account if the list is empty, so the comparison fails instead of
    // crashing.
    EXPECT_EQ(test::runTask(store->load()).value(0).password, QStringLiteral("pw-old"));
}

// A keyring item holding unparseable text is still preferred over a valid file and gives no
// accounts; parse failures are not logged.
TEST_F(AccountStoreKeyringTest, CorruptAccountsDocumentStartsAsOnFirstRun) {
    test::runTask(secure.write(QString::fromLatin1(AccountStore::accountsItem),
                               QStringLiteral("[{\"id\":\"a\",\"email\":")));
    writeFallback(AccountConfig::encodeList({account(QStringLiteral("a"))}).toUtf8());
    // The secure item wins when it has text, even unreadable text.
    EXPECT_TRUE(test::runTask(store->load()).isEmpty());
    // A corrupt fallback file alone: the same neutral result.
    test::runTask(secure.remove(QString::fromLatin1(AccountStore::accountsItem)));
    writeFallback("\x00\x01garbage");
    EXPECT_TRUE(test::runTask(store->load()).isEmpty());
    EXPECT_TRUE(platform::recentLogLines().isEmpty());
}

TEST_F(AccountStoreKeyringTest, UnreadableFallbackIsLogged) {
    // A directory at the file's path makes the read fail, and that failure is logged once.
    QDir().mkpath(store->fallbackFilePath()); // a directory in the file's place
    EXPECT_TRUE(test::runTask(store->load()).isEmpty());
    ASSERT_EQ(platform::recentLogLines().size(), 1);
    EXPECT_TRUE(
        platform::recentLogLines()[0].startsWith(QStringLiteral("olvane: fallback read failed: ")));
    // Saving: the keyring write works, the fallback write fails: logged, not raised.
    test::runTask(store->save({account(QStringLiteral("a"))}));
    EXPECT_TRUE(platform::recentLogLines().last().startsWith(
        QStringLiteral("olvane: fallback write failed: ")));
    // The keyring copy written by the save above is what loads now.
    EXPECT_EQ(test::runTask(store->load()).size(), 1);
}

// With nothing stored, the built-in client pair comes back. Set values are trimmed, the secret is
// written to the keyring and not to the preferences file, and an empty secret removes the keyring
// item.
TEST_F(AccountStoreKeyringTest, GmailClientSecretLivesInTheKeyring) {
    EXPECT_EQ(test::runTask(store->gmailClient()),
              std::pair(QStringLiteral("built-in-id"), QStringLiteral("built-in-secret")));
    test::runTask(store->setGmailClient(QStringLiteral(" my-id "), QStringLiteral(" my-secret ")));
    EXPECT_EQ(test::runTask(store->gmailClient()),
              std::pair(QStringLiteral("my-id"), QStringLiteral("my-secret")));
    platform::Preferences prefs(options().preferencesFile);
    EXPECT_FALSE(platform::readWholeFile(prefs.filePath()).contains("my-secret"));
    test::runTask(store->setGmailClient(QStringLiteral("my-id"), QString()));
    EXPECT_EQ(test::runTask(secure.read(QString::fromLatin1(AccountStore::gmailSecretItem))),
              std::nullopt);

    // A secret an earlier version left among the preferences moves into the keyring once.
    prefs.setString(QStringLiteral("gmail.clientSecret"), QStringLiteral("legacy-secret"));
    // The secret was planted through another handle on the file, so the store must reload before
    // it can see it.
    store->reloadPreferences();
    EXPECT_EQ(test::runTask(store->gmailClient()).second, QStringLiteral("legacy-secret"));
    // After the move, the preferences file no longer holds the secret.
    prefs.reload();
    EXPECT_FALSE(prefs.contains(QStringLiteral("gmail.clientSecret")));
    EXPECT_EQ(test::runTask(secure.read(QString::fromLatin1(AccountStore::gmailSecretItem))),
              std::optional<QString>(QStringLiteral("legacy-secret")));
}
