/*
 * Unit tests of AccountStore's file-backed parts: decoding and ordering of the account document,
 * preference defaults, limits and normalisation, the folder cache files, account portrait files
 * and the pending inbox-read intents. Each test gets a temporary directory holding the support
 * folder and an ini preferences file. prefs is a second Preferences object on that same file, used
 * to plant raw values and to read back what the store wrote. Changes made through prefs reach the
 * store only after reloadPreferences(), and the store's writes reach prefs only after
 * prefs->reload(). Async operations are driven to their end with runTask.
 */
#include "app/services/account_store/account_store.h"
#include "app/services/account_store/storage_names.h"
#include "app/services/compose_persistence/iso_time.h"
#include "platform/log.h"
#include "support/async_test.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace wrenlow;
using namespace wrenlow::app;

namespace {

// The display name defaults to the id, so a second record with the same id can be told apart by
// passing a name.
AccountConfig account(const QString& id, const QString& name = QString()) {
    AccountConfig a;
    a.id = id;
    a.displayName = name.isEmpty() ? id : name;
    a.email = id + QStringLiteral("@example.org");
    a.incomingHost = QStringLiteral("imap.example.org");
    a.outgoingHost = QStringLiteral("smtp.example.org");
    a.password = QStringLiteral("pw-") + id;
    return a;
}

QStringList ids(const QList<AccountConfig>& accounts) {
    QStringList out;
    for (const auto& a : accounts) {
        out << a.id;
    }
    return out;
}

// Turns an ISO timestamp literal into a QDateTime for compact expected values.
QDateTime utc(const char* iso) {
    return *parseIsoDateTime(QString::fromLatin1(iso));
}

struct AccountStoreTest : ::testing::Test {
    QTemporaryDir dir;
    std::unique_ptr<AccountStore> store;
    std::unique_ptr<platform::Preferences> prefs; // a second view of the same file

    void SetUp() override {
        platform::clearRecentLogLines();
        AccountStore::Options o;
        o.supportDirectory = dir.filePath(QStringLiteral("support"));
        o.preferencesFile = dir.filePath(QStringLiteral("wrenlow.ini"));
        o.secureService = QStringLiteral("WrenlowUnitTest");
        o.defaultGmailClient = {QStringLiteral("built-in-id"), QStringLiteral("built-in-secret")};
        store = std::make_unique<AccountStore>(o);
        prefs = std::make_unique<platform::Preferences>(o.preferencesFile);
    }
    void writeFile(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // File names only, sorted by name, so list comparisons do not depend on directory order.
    QStringList cacheFiles() const {
        return QDir(store->folderCacheDirectory()).entryList(QDir::Files, QDir::Name);
    }
};

} // namespace

// The stored order b, x, a names an unknown id x. Decoding puts known ids in that order first (b,
// a), then the rest in document order (c), drops the repeated b, and writes the cleaned order
// back.
TEST_F(AccountStoreTest, OrderListPutsNamedAccountsFirstAndIsRewritten) {
    prefs->setStringList(QStringLiteral("accounts.order.v1"),
                         {QStringLiteral("b"), QStringLiteral("x"), QStringLiteral("a")});
    store->reloadPreferences();
    const QString doc = AccountConfig::encodeList(
        {account(QStringLiteral("a")), account(QStringLiteral("b")), account(QStringLiteral("c")),
         account(QStringLiteral("b"), QStringLiteral("second b"))});
    const QList<AccountConfig> ordered = store->decodeAndOrderAccounts(doc);
    EXPECT_EQ(ids(ordered),
              (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(ordered[0].displayName, QStringLiteral("b")); // the first record of an id wins
    prefs->reload();
    EXPECT_EQ(prefs->getStringList(QStringLiteral("accounts.order.v1")),
              (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}));

    // Demo ids never enter the order list.
    store->saveAccountOrder(
        {AccountConfig::demo(), account(QStringLiteral("c")), account(QStringLiteral("c"))});
    prefs->reload();
    // The repeated c collapses to one entry as well.
    EXPECT_EQ(prefs->getStringList(QStringLiteral("accounts.order.v1")),
              QStringList{QStringLiteral("c")});
}

// Truncated JSON, an object instead of an array, elements that are not objects, a numeric id and
// bytes that are not JSON all give an empty list, and nothing is logged.
TEST_F(AccountStoreTest, CorruptAccountsDocumentGivesNoAccountsSilently) {
    for (const char* text :
         {"[{\"id\":\"a\"", "{\"id\":\"a\"}", "[1,2]", "[{\"id\":5}]", "\xff\xfe"}) {
        EXPECT_TRUE(store->decodeAndOrderAccounts(QString::fromLatin1(text)).isEmpty()) << text;
    }
    EXPECT_TRUE(platform::recentLogLines().isEmpty());
    // An empty input list yields an empty result.
    EXPECT_TRUE(store->applyAccountOrder({}).isEmpty());
}

// With no stored preferences every reader returns its default. Setters clamp what they store, and
// readers clamp and validate what they find.
TEST_F(AccountStoreTest, PreferencesHaveTheirDefaultsAndLimits) {
    EXPECT_EQ(store->syncIntervalMinutes(), 5);
    EXPECT_TRUE(store->notificationsEnabled());
    EXPECT_FALSE(store->demoDismissed());
    EXPECT_EQ(store->currentWorkspace(), -1);
    EXPECT_EQ(store->allWorkspacesTheme(), QStringLiteral("Aurora"));
    EXPECT_FALSE(store->personalMembershipApplied());
    EXPECT_FALSE(store->sidebarHidden());
    EXPECT_FALSE(store->sidebarRight());
    EXPECT_DOUBLE_EQ(store->sidebarRowHeight(), 34);
    EXPECT_DOUBLE_EQ(store->htmlBubblePreviewHeight(), 150);
    EXPECT_EQ(store->htmlBubbleMode(), HtmlBubbleMode::textSnippet);
    EXPECT_TRUE(store->focusMessagesOnHover());
    EXPECT_EQ(store->conversationGrouping(), ConversationGrouping::participants);
    EXPECT_EQ(store->lastNotifiedUid(QStringLiteral("acc")), -1);
    EXPECT_EQ(store->workspaces(), Workspace::defaultList());
    EXPECT_EQ(store->workspaces()[0].name, QStringLiteral("Personal"));

    // 50 is above the row-height range and is stored as 42, the upper limit.
    store->setSidebarRowHeight(50);
    prefs->reload();
    EXPECT_DOUBLE_EQ(prefs->getDouble(QStringLiteral("ui.sidebarRowHeight"), 0), 42);
    // Planted values are out of range, unknown, wrongly cased, empty or not numbers, to exercise
    // each reader's fallback.
    prefs->setDouble(QStringLiteral("ui.sidebarRowHeight"), 10);
    prefs->setDouble(QStringLiteral("ui.htmlBubblePreviewHeight"), 1000);
    prefs->setString(QStringLiteral("ui.htmlBubbleMode"), QStringLiteral("fancy"));
    prefs->setString(QStringLiteral("ui.conversationGrouping"), QStringLiteral("subject"));
    prefs->setString(QStringLiteral("ui.sidebarSide"), QStringLiteral("Right"));
    prefs->setString(QStringLiteral("workspaces.v1"), QStringLiteral("[]"));
    prefs->setString(QStringLiteral("sync.intervalMinutes"), QStringLiteral("often"));
    store->reloadPreferences();
    // 10 reads as 30, the lower limit, and 1000 reads as 240; the unknown bubble mode keeps its
    // default, the empty workspace list falls back to the defaults, and the non-numeric interval
    // gives 5.
    EXPECT_DOUBLE_EQ(store->sidebarRowHeight(), 30);
    EXPECT_DOUBLE_EQ(store->htmlBubblePreviewHeight(), 240);
    EXPECT_EQ(store->htmlBubbleMode(), HtmlBubbleMode::textSnippet);
    EXPECT_EQ(store->conversationGrouping(), ConversationGrouping::subject);
    EXPECT_FALSE(store->sidebarRight()); // only "right" means right
    EXPECT_EQ(store->workspaces(), Workspace::defaultList());
    EXPECT_EQ(store->syncIntervalMinutes(), 5);

    store->setSidebarRight(true);
    store->setPersonalMembershipApplied();
    store->setHtmlBubbleMode(HtmlBubbleMode::htmlPreview);
    // 4000000000 does not fit in a 32-bit int, so the uid must be kept as a 64-bit value.
    store->setLastNotifiedUid(QStringLiteral("acc"), 4000000000LL);
    AccountStore::Options o;
    o.supportDirectory = store->supportDirectory();
    o.preferencesFile = prefs->filePath();
    // Built from only the directory and file, so its values can come only from what was written at
    // once.
    AccountStore other(o); // another window
    EXPECT_TRUE(other.sidebarRight());
    EXPECT_TRUE(other.personalMembershipApplied());
    EXPECT_EQ(other.htmlBubbleMode(), HtmlBubbleMode::htmlPreview);
    EXPECT_EQ(other.lastNotifiedUid(QStringLiteral("acc")), 4000000000LL);
}

// The first entry has no '@' and is dropped. Addresses are trimmed and lower-cased, repeats are
// dropped keeping the first, and the list is cut at 100: of user0 through user149, user0 through
// user99 remain.
TEST_F(AccountStoreTest, MailHandlingListsAreNormalisedAndCapped) {
    QStringList recipients{QStringLiteral("no-at-sign")};
    for (int i = 0; i < 150; ++i) {
        recipients << QStringLiteral(" User%1@Example.org ").arg(i);
    }
    recipients.insert(2, QStringLiteral("user0@example.org")); // repeat of the first
    store->saveRecentRecipients(recipients);
    const QStringList saved = store->recentRecipients();
    ASSERT_EQ(saved.size(), 100);
    EXPECT_EQ(saved.first(), QStringLiteral("user0@example.org"));
    EXPECT_EQ(saved.last(), QStringLiteral("user99@example.org"));

    // Blocked senders are trimmed, lower-cased and stripped of blanks, and are stored sorted, so b
    // comes before spam.
    store->setBlockedSenders(
        {QStringLiteral(" Spam@X.org"), QStringLiteral("b@x.org"), QStringLiteral("  ")});
    prefs->reload();
    EXPECT_EQ(prefs->getStringList(QStringLiteral("privacy.blockedSenders.v1")),
              (QStringList{QStringLiteral("b@x.org"), QStringLiteral("spam@x.org")}));
    prefs->setStringList(QStringLiteral("privacy.remoteContentSenders.v1"),
                         {QStringLiteral(" News@Shop.example "), QString()});
    store->reloadPreferences();
    EXPECT_EQ(store->trustedRemoteContentSenders(),
              QSet<QString>{QStringLiteral("news@shop.example")});

    // 510 entries one second apart; the cap of 500 drops the ten oldest, conv0 to conv9. As a key,
    // conv9 sorts after conv10, so its absence shows entries go by time, not by key order.
    QMap<QString, QDateTime> coverage;
    for (int i = 0; i < 510; ++i) {
        coverage.insert(QStringLiteral("conv%1").arg(i), utc("2026-01-01T00:00:00Z").addSecs(i));
    }
    store->saveConversationHistoryCoverage(coverage);
    const auto kept = store->conversationHistoryCoverage();
    EXPECT_EQ(kept.size(), 500);
    EXPECT_FALSE(kept.contains(QStringLiteral("conv9"))); // the oldest ten went
    EXPECT_TRUE(kept.contains(QStringLiteral("conv10")));

    // Times are written in UTC with milliseconds: 10:00 at +02:00 becomes 08:00:00.000Z.
    store->setSnoozedThreads({{QStringLiteral("t1"), utc("2026-05-01T10:00:00+02:00")}});
    prefs->reload();
    EXPECT_EQ(prefs->getString(QStringLiteral("mail.snoozedThreads.v1")),
              QStringLiteral(R"({"t1":"2026-05-01T08:00:00.000Z"})"));
    // On read, each entry whose value is not a parseable time is dropped on its own: t2 is text,
    // t3 a number.
    prefs->setString(QStringLiteral("mail.snoozedThreads.v1"),
                     QStringLiteral(R"({"t1":"2026-05-01T08:00:00Z","t2":"soon","t3":17})"));
    store->reloadPreferences();
    EXPECT_EQ(store->snoozedThreads().keys(), QStringList{QStringLiteral("t1")});
    // Unparseable JSON gives an empty map.
    prefs->setString(QStringLiteral("mail.snoozedThreads.v1"), QStringLiteral("{broken"));
    store->reloadPreferences();
    EXPECT_TRUE(store->snoozedThreads().isEmpty());
}

// A key of 100 characters gives the safe form of its first 72 characters ("acc-1_" plus 66 x), a
// dash, the first 16 hex digits of the full key's SHA-256 and ".json": 94 characters in all.
TEST_F(AccountStoreTest, FolderCacheFilesAreNamedWrittenAndReadAsDescribed) {
    const QString longKey = QStringLiteral("acc-1|") + QString(94, QLatin1Char('x'));
    ASSERT_EQ(longKey.size(), 100);
    const QString name = folderCacheFileName(longKey);
    EXPECT_EQ(name, QStringLiteral("acc-1_") + QString(66, QLatin1Char('x')) + QLatin1Char('-') +
                        sha256Hex(longKey).left(16) + QStringLiteral(".json"));
    // Each of '|', '/', space, 'Ä' and '.' becomes '_', while letters, digits and '-' stay.
    EXPECT_EQ(safeAccountId(QStringLiteral("a|INBOX/Sub Ä.1")), QStringLiteral("a_INBOX_Sub___1"));

    // A legacy file is read until the first save replaces it.
    const QString key = QStringLiteral("acc-1|INBOX");
    // The legacy name is the plain safe key, with no hash part.
    writeFile(store->folderCacheDirectory() + QStringLiteral("/acc-1_INBOX.json"), "legacy");
    EXPECT_EQ(test::runTask(store->loadFolderCache(key)),
              std::optional<QString>(QStringLiteral("legacy")));
    test::runTask(store->saveFolderCache(key, QStringLiteral("fresh ✓")));
    // Only the hashed name remains after the save, so the legacy file was removed.
    EXPECT_EQ(cacheFiles(), QStringList{folderCacheFileName(key)});
    EXPECT_EQ(test::runTask(store->loadFolderCache(key)),
              std::optional<QString>(QStringLiteral("fresh ✓")));
    EXPECT_EQ(test::runTask(store->loadFolderCache(QStringLiteral("acc-1|Other"))), std::nullopt);

    // The catalog reads finished files only.
    test::runTask(store->saveFolderCache(QStringLiteral("acc-2|INBOX"), QStringLiteral("two")));
    // A temporary leftover and a non-JSON file share the folder; the catalog counts only finished
    // .json files.
    writeFile(store->folderCacheDirectory() + QStringLiteral("/acc-1_x-0123.json.tmp-99-1"),
              "partial");
    writeFile(store->folderCacheDirectory() + QStringLiteral("/notes.txt"), "other");
    QStringList all = test::runTask(store->loadAllFolderCaches());
    all.sort();
    EXPECT_EQ(all, (QStringList{QStringLiteral("fresh ✓"), QStringLiteral("two")}));

    // The prefix "acc-1|" clears every cache of that account and leaves acc-2's.
    test::runTask(store->clearCache(QStringLiteral("acc-1|")));
    EXPECT_EQ(test::runTask(store->loadAllFolderCaches()), QStringList{QStringLiteral("two")});
    EXPECT_TRUE(platform::recentLogLines().isEmpty());
}

// A file stands where the cache directory should be, so the write and the catalog read both fail;
// each failure is logged once, in that order, and neither throws.
TEST_F(AccountStoreTest, FolderCacheFailuresAreLoggedNotRaised) {
    writeFile(store->folderCacheDirectory(), "a file where the directory should be");
    test::runTask(store->saveFolderCache(QStringLiteral("k"), QStringLiteral("t")));
    EXPECT_EQ(test::runTask(store->loadAllFolderCaches()), QStringList());
    const QStringList lines = platform::recentLogLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("olvane: cache write failed: ")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("olvane: cache catalog read failed: ")));
}

// Each save writes a new file named from the safe id, a dash and a suffix, ending in .png, and
// deletes that account's earlier file; other accounts' files stay.
TEST_F(AccountStoreTest, AvatarsKeepOnlyTheNewestPortraitPerAccount) {
    const QString first = test::runTask(store->saveAccountAvatar(QStringLiteral("id/1"), "png1"));
    const QString other = test::runTask(store->saveAccountAvatar(QStringLiteral("id-2"), "png2"));
    const QString second = test::runTask(store->saveAccountAvatar(QStringLiteral("id/1"), "png3"));
    EXPECT_TRUE(QFileInfo(second).fileName().startsWith(QStringLiteral("id_1-")));
    EXPECT_TRUE(second.endsWith(QStringLiteral(".png")));
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_EQ(platform::readWholeFile(second), QByteArray("png3"));
    test::runTask(store->removeAccountAvatar(QStringLiteral("id/1")));
    EXPECT_FALSE(QFileInfo::exists(second));
    EXPECT_TRUE(QFileInfo::exists(other));
}

// Among ids where one begins another, a portrait must match its own id exactly, not by prefix.
TEST_F(AccountStoreTest, PortraitsBelongToExactlyOneAccount) {
    // Ids where one is the start of another, as a bundle can bring them.
    const QString shortId = QStringLiteral("3f1c2b7a");
    const QString uuid = QStringLiteral("3f1c2b7a-9d2e-4f6a-8b1c-0123456789ab");
    const QString digitsTail = QStringLiteral("3f1c2b7a-1234");
    const QString mine = test::runTask(store->saveAccountAvatar(uuid, "uuid"));
    const QString tail = test::runTask(store->saveAccountAvatar(digitsTail, "tail"));
    const QString shortOne = test::runTask(store->saveAccountAvatar(shortId, "short"));
    // Files that merely look similar are nobody's portrait.
    const QString notes = store->avatarDirectory() + QStringLiteral("/3f1c2b7a-notes.png");
    const QString backup = store->avatarDirectory() + QStringLiteral("/3f1c2b7a-17.png.bak");
    writeFile(notes, "n");
    writeFile(backup, "b");

    // Saving or removing the short id's portrait leaves every other file alone.
    const QString shortAgain = test::runTask(store->saveAccountAvatar(shortId, "short 2"));
    EXPECT_FALSE(QFileInfo::exists(shortOne));
    test::runTask(store->removeAccountAvatar(shortId));
    EXPECT_FALSE(QFileInfo::exists(shortAgain));
    for (const QString& kept : {mine, tail, notes, backup}) {
        EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();
    }
    test::runTask(store->removeAccountAvatar(digitsTail));
    EXPECT_FALSE(QFileInfo::exists(tail));
    EXPECT_EQ(platform::readWholeFile(mine), QByteArray("uuid"));
}

// A 300-character id keeps 72 characters, then a dash, 16 hex digits of the whole id's SHA-256 and
// another dash, staying under 120 bytes. The twin shares the first 72 characters but hashes
// differently, so neither save or removal touches the other's file.
TEST_F(AccountStoreTest, LongAccountIdsGetShortPortraitNames) {
    const QString longId = QString(300, QLatin1Char('x'));
    const QString twin = QString(299, QLatin1Char('x')) + QLatin1Char('y'); // same first 72
    const QString path = test::runTask(store->saveAccountAvatar(longId, "long"));
    const QString twinPath = test::runTask(store->saveAccountAvatar(twin, "twin"));
    const QString name = QFileInfo(path).fileName();
    EXPECT_TRUE(name.startsWith(QString(72, QLatin1Char('x')) + QLatin1Char('-') +
                                sha256Hex(longId).left(16) + QLatin1Char('-')))
        << name.toStdString();
    EXPECT_TRUE(name.endsWith(QStringLiteral(".png")));
    EXPECT_LT(name.toUtf8().size(), 120);
    EXPECT_EQ(platform::readWholeFile(path), QByteArray("long"));
    EXPECT_EQ(platform::readWholeFile(twinPath), QByteArray("twin"));

    const QString again = test::runTask(store->saveAccountAvatar(longId, "long 2"));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(QFileInfo::exists(twinPath));
    test::runTask(store->removeAccountAvatar(longId));
    EXPECT_FALSE(QFileInfo::exists(again));
    EXPECT_TRUE(QFileInfo::exists(twinPath));
}

// Saving a map at once returns one path per id, replaces b's old file and keeps z's; the folder
// then holds exactly four files, for a, b, c/d and z.
TEST_F(AccountStoreTest, ManyPortraitsAreSavedAtOnce) {
    const QString old = test::runTask(store->saveAccountAvatar(QStringLiteral("b"), "old b"));
    const QString other = test::runTask(store->saveAccountAvatar(QStringLiteral("z"), "z"));
    QMap<QString, QByteArray> portraits;
    for (const char* id : {"a", "b", "c/d"}) {
        portraits.insert(QString::fromLatin1(id), QByteArray("new ") + id);
    }
    const QMap<QString, QString> paths = test::runTask(store->saveAccountAvatars(portraits));
    ASSERT_EQ(paths.keys(), portraits.keys());
    for (auto it = portraits.constBegin(); it != portraits.constEnd(); ++it) {
        EXPECT_EQ(platform::readWholeFile(paths.value(it.key())), it.value());
    }
    EXPECT_TRUE(QFileInfo(paths.value(QStringLiteral("c/d"))).fileName().startsWith("c_d-"));
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo::exists(other));
    // Nothing temporary is left behind.
    EXPECT_EQ(QDir(store->avatarDirectory()).entryList(QDir::Files).size(), 4);
}

// The saves are issued as first, second, third but driven as third, first, second. The stored
// result matches the third call, so saves apply in the order they were issued, not the order they
// are awaited. Within a call, intents for one account, mailbox and uid validity collapse to the
// later one, and an intent with no mailbox path is dropped.
TEST_F(AccountStoreTest, PendingInboxReadsAreNormalisedChainedAndReadInOlderForms) {
    PendingInboxReadIntent older{QStringLiteral("a"), QStringLiteral("INBOX"), 7, 100,
                                 utc("2026-01-01T00:00:00Z")};
    PendingInboxReadIntent newer{QStringLiteral("a"), QStringLiteral("INBOX"), 7, 120,
                                 utc("2026-01-02T00:00:00Z")};
    PendingInboxReadIntent invalid{QStringLiteral("a"), QString(), std::nullopt, std::nullopt,
                                   utc("2026-01-02T00:00:00Z")};
    auto first = store->savePendingInboxReadIntents({newer, older, invalid});
    auto second = store->savePendingInboxReadIntents({older});
    auto third = store->savePendingInboxReadIntents({newer, older});
    test::runTask(std::move(third));
    test::runTask(std::move(first));
    test::runTask(std::move(second));
    EXPECT_EQ(store->loadPendingInboxReadIntents(), QList<PendingInboxReadIntent>{newer});
    prefs->reload();
    // The stored form is a version 1 envelope whose times are written in UTC with milliseconds.
    EXPECT_EQ(
        prefs->getString(QStringLiteral("mail.pendingInboxReads.v1")),
        QStringLiteral(
            R"({"version":1,"intents":[{"accountId":"a","mailboxPath":"INBOX","uidValidity":7,"throughUid":120,"createdAt":"2026-01-02T00:00:00.000Z"}]})"));

    // An empty list removes the key instead of storing an empty envelope.
    test::runTask(store->savePendingInboxReadIntents({}));
    prefs->reload();
    EXPECT_FALSE(prefs->contains(QStringLiteral("mail.pendingInboxReads.v1")));

    // Older stored forms: a version 2 envelope is rejected; a "pending" list keeps only its
    // complete entry; a bare array with a string epoch in milliseconds is read; a string list
    // skips its unparseable item and reads a microsecond requestedAt; broken text gives nothing.
    // Each accepted time is the same instant, whether given in seconds, milliseconds or
    // microseconds.
    struct Case {
        QVariant stored;
        int expected;
    } cases[] = {
        {QStringLiteral(
             R"({"version":2,"intents":[{"accountId":"a","mailboxPath":"I","createdAt":"2026-01-01T00:00:00Z"}]})"),
         0},
        {QStringLiteral(
             R"({"pending":[{"account":"a","path":"I","timestamp":1767225600},{"account":"b"}]})"),
         1},
        {QStringLiteral(
             R"([{"accountId":"a","mailboxPath":"I","createdAtEpochMs":"1767225600000","through_uid":"9"}])"),
         1},
        {QStringList{
             QStringLiteral(
                 R"({"accountId":"a","mailboxPath":"I","createdAt":"2026-01-01T00:00:00Z"})"),
             QStringLiteral("not json"),
             QStringLiteral(
                 R"({"accountId":"b","mailboxPath":"I","requestedAt":1767225600000000})")},
         2},
        {QStringLiteral("{broken"), 0},
    };
    for (const auto& c : cases) {
        // A string list is stored as a list, since that older form is read from the list value
        // rather than from one string.
        if (c.stored.typeId() == QMetaType::QStringList) {
            prefs->setStringList(QStringLiteral("mail.pendingInboxReads.v1"),
                                 c.stored.toStringList());
        } else {
            prefs->setString(QStringLiteral("mail.pendingInboxReads.v1"), c.stored.toString());
        }
        store->reloadPreferences();
        const auto loaded = store->loadPendingInboxReadIntents();
        EXPECT_EQ(loaded.size(), c.expected) << c.stored.toString().toStdString();
        for (const auto& i : loaded) {
            EXPECT_EQ(i.createdAt, utc("2026-01-01T00:00:00Z"));
        }
    }
}
