// The store's folder caches: written on request (one write at a time per pool, later requests
// folded into one more write), read back at start-up before any server answers, older
// documents and their bodies carried over.

#include "app/models/thread/message_identity.h"
#include "app/services/mail_session/mail_session.h"
#include "app/state/folder_cache/folder_cache_codec.h"
#include "app/state/mail_store.h"
#include "app/state/pool_keys.h"
#include "mail/mime/mail_envelope.h"
#include "support/store_world.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace wrenlow::app {

// Reaches the store's folder-cache operations, which only the store itself calls.
class FolderCacheTestAccess {
public:
    // Forwards to saveFolderCache and returns its future. The account and mailbox default to empty
    // when a caller leaves them out.
    static QFuture<void> save(MailStore& s, const QString& key,
                              std::optional<QString> accountId = std::nullopt,
                              std::optional<MailboxInfo> mailbox = std::nullopt) {
        return s.saveFolderCache(key, std::move(accountId), std::move(mailbox));
    }
    // Resolves to true when the document on disk put something into the pool. It resolves to false
    // when nothing usable was found or no file exists, as the cases below expect.
    static QCoro::Task<bool> load(MailStore& s, QString key, QString accountId) {
        return s.loadFolderCache(std::move(key), std::move(accountId));
    }
    // Taking the flag clears it: the tests below expect a second call straight after the first to
    // return false.
    static bool takeNeedsSave(MailStore& s, const QString& key) {
        return s.takeFolderCacheNeedsSave(key);
    }
    // Returns true only when it changes something. Promoting the same messages again returns
    // false, as the burst of three below shows (true, false, false).
    static bool promote(MailStore& s, const QString& key, const QList<mail::MessagePtr>& m) {
        return s.promoteCatalogMessages(key, m);
    }
    static void schedulePromotionSave(MailStore& s, const QString& key, const QString& id) {
        s.scheduleCatalogPromotionSave(key, id);
    }
    // Writes the four private maps directly, so a test can stage page and sync bookkeeping without
    // fetching from a server. The save must then carry these values through to the next start.
    static void setPageState(MailStore& s, const QString& key, int page, bool exhausted,
                             qint64 uidValidity, qint64 modSequence) {
        s.pageCounts_.insert(key, page);
        s.exhausted_.insert(key, exhausted);
        s.uidValidities_.insert(key, uidValidity);
        s.highestModSequences_.insert(key, modSequence);
    }
    static std::optional<QString> keyForFlag(const MailStore& s, const QString& id,
                                             MailboxRole role) {
        return s.folderKeyForFlag(id, role);
    }
    // No save, migration or promotion timer pending for the key.
    static bool idle(const MailStore& s, const QString& key) {
        // A key with no entry in folderCacheSaves_ counts as idle, as does one whose entry has no
        // running write, migration or promotion timer.
        const auto saves = s.folderCacheSaves_.constFind(key);
        return saves == s.folderCacheSaves_.constEnd() ||
               (!saves->running && !saves->migration && !saves->promotionTimer);
    }
};

} // namespace wrenlow::app

using namespace wrenlow;
using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

// Time limit in milliseconds for store start-up and for the session to appear.
constexpr int kConnectMs = 20000;

// Wraps a QFuture in a coroutine so runTask can drive the event loop until the future finishes.
QCoro::Task<> awaitFuture(QFuture<void> future) {
    co_await future;
}

// Counts the files renamed into a folder: every atomic write of a folder cache is one.
class WriteCounter {
public:
    // Creates the folder first so the watch can be added before the first cache file exists. The
    // descriptor is non-blocking so draining the queue ends instead of waiting.
    explicit WriteCounter(const QString& dir) {
        QDir().mkpath(dir);
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0) {
            // Creations of the temporary files too: the kernel folds identical events in a row.
            inotify_add_watch(fd_, QFile::encodeName(dir).constData(), IN_MOVED_TO | IN_CREATE);
        }
    }
    ~WriteCounter() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // False when inotify_init1 failed. Tests assert this before relying on counts.
    bool ok() const { return fd_ >= 0; }
    // Drains every pending event and adds each rename to counts_, so the result is the running
    // total since construction, not since the last call. IN_CREATE events are read and skipped.
    int writesOf(const QString& path) {
        // Aligned so the records can be read in place through the inotify_event cast below.
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            // With IN_NONBLOCK an empty queue makes read return -1, which ends the loop.
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Only renames that carry a file name count as writes. Creations of temporary
                // files only keep consecutive renames from being folded into one event.
                if (event->len > 0 && (event->mask & IN_MOVED_TO)) {
                    ++counts_[QFile::decodeName(event->name)];
                }
                // Each record is the fixed header plus len bytes of padded name. A record with len
                // 16 advances the offset by sizeof(inotify_event) + 16.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        // Events name files relative to the watched folder, so the count is looked up by file name
        // alone.
        return counts_.value(QFileInfo(path).fileName());
    }

private:
    int fd_ = -1;
    QHash<QString, int> counts_;
};

mail::MessagePtr envelope(int n, const QByteArray& tag = "m") {
    mail::MailEnvelope e;
    e.subject = tag + " subject " + QByteArray::number(n);
    e.date = "Mon, 14 Dec 2026 10:00:00 +0000";
    e.messageId = "<" + tag + QByteArray::number(n) + "@example.test>";
    e.from = {{"Someone", "someone@example.test"}};
    e.to = {{"", "me@example.test"}};
    mail::MessagePtr m = mail::MimeMessage::fromEnvelope(e);
    m->setUid(quint32(n + 1));
    m->setSequenceId(quint32(n + 1));
    return m;
}

// Builds messages numbered 0 to count - 1. A count of 0 gives an empty list.
QList<mail::MessagePtr> envelopes(int count, const QByteArray& tag = "m") {
    QList<mail::MessagePtr> list;
    for (int n = 0; n < count; ++n) {
        list.append(envelope(n, tag));
    }
    return list;
}

// Returns an empty array when the file cannot be opened, so a missing file compares unequal to any
// written content.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds the raw header and body text of a cached entry. With envelopeOnly false, the entry
// carries a whole body without the envelope-only marker, as older documents did.
QByteArray entryMime(const QByteArray& from, const QByteArray& messageId,
                     bool envelopeOnly = true) {
    // A blank sender stands alone: no other address either.
    const QByteArray to = from == "<>" ? QByteArray("<>") : QByteArray("me@example.test");
    QByteArray raw = "From: " + from + "\r\nTo: " + to + "\r\nSubject: Cached\r\n" +
                     "Message-ID: " + messageId + "\r\n";
    if (envelopeOnly) {
        raw += "X-Wrenlow-Envelope-Only: 1\r\n";
    }
    return raw + "Content-Type: text/plain; charset=utf-8\r\n\r\nWhole body " + messageId + "\r\n";
}

// One cache entry as a JSON object holding the UID and the full MIME text.
QJsonObject entry(int uid, const QByteArray& mime) {
    return QJsonObject{{QStringLiteral("uid"), uid},
                       {QStringLiteral("mime"), QString::fromUtf8(mime)}};
}

// Builds a cache document with flag "inbox". Passing QJsonValue::Undefined as the version leaves
// the version member out entirely. QJsonObject orders its members by name, so entries is not last
// here.
QString document(const QJsonValue& version, const QString& key, const QString& accountId,
                 const QJsonArray& entries, int page = 1, bool exhausted = false) {
    QJsonObject o{{QStringLiteral("key"), key},
                  {QStringLiteral("accountId"), accountId},
                  {QStringLiteral("flag"), QStringLiteral("inbox")},
                  {QStringLiteral("page"), page},
                  {QStringLiteral("exhausted"), exhausted},
                  {QStringLiteral("entries"), entries}};
    if (!version.isUndefined()) {
        o.insert(QStringLiteral("version"), version);
    }
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// The Inbox mailbox used both for pool keys and for fetching from the server.
MailboxInfo inboxBox() {
    MailboxInfo box;
    box.path = QStringLiteral("INBOX");
    box.name = box.path;
    box.delimiter = QLatin1Char('/');
    box.role = MailboxRole::Inbox;
    return box;
}

// Each test gets a storage world and an offline account with a new id. The store exists only after
// start.
struct FolderCacheStoreTest : ::testing::Test {
    StoreWorld world;
    AccountConfig account = offlineAccount(MailStore::newId());
    std::unique_ptr<MailStore> store;

    QString inboxKey() const { return poolKeyFor(account.id, inboxBox()); }
    QString cacheFile(const QString& key) const {
        return world.storage()->folderCacheFilePath(key);
    }
    // Seeds the configured accounts, then runs init. Init is where saved folder caches are read
    // back, so anything written to storage beforehand is restored here.
    void start(const QList<AccountConfig>& accounts) {
        world.seed(accounts);
        store = world.make();
        runTask(store->init(), kConnectMs);
    }
    // Blocks until the save's write has finished. The mailbox defaults to the Inbox.
    void save(const QString& key, std::optional<MailboxInfo> box = inboxBox()) {
        runTask(awaitFuture(FolderCacheTestAccess::save(*store, key, account.id, box)));
    }
};

} // namespace

TEST_F(FolderCacheStoreTest, SavedPoolIsBackAtStartBeforeAnyConnection) {
    // Needs the live IMAP test servers. Without them the test is skipped.
    if (!TestServers::available()) {
        GTEST_SKIP() << "test servers not running";
    }
    // Real envelopes from Dovecot, as a folder load leaves them.
    const TestAccount user = TestServers::freshAccount(QStringLiteral("fcache"));
    for (int n = 0; n < 3; ++n) {
        TestServers::deliver(
            user.email, "From: Peer <peer@example.test>\r\nTo: " + user.email.toUtf8() +
                            "\r\nSubject: Cache me " + QByteArray::number(n) +
                            "\r\nMessage-ID: <c" + QByteArray::number(n) +
                            "@fcache.test>\r\nDate: Mon, 14 Dec 2026 1" + QByteArray::number(n) +
                            ":00:00 +0000\r\n\r\nHello there, number " + QByteArray::number(n) +
                            "\r\n");
    }
    const QList<StoredMessage> stored = TestServers::messages(user.email);
    ASSERT_EQ(stored.size(), 3);
    // Message 0 is marked seen and message 1 flagged, so exactly one restored message must be
    // seen.
    TestServers::addFlags(user.email, QStringLiteral("INBOX"), stored[0].uid,
                          {QStringLiteral("\\Seen")});
    TestServers::addFlags(user.email, QStringLiteral("INBOX"), stored[1].uid,
                          {QStringLiteral("\\Flagged")});
    account = dovecotAccount(user);
    start({account});
    // Waits until the account's session exists before fetching through it.
    ASSERT_TRUE(waitUntil([&] { return store->sessions().contains(account.id); }, kConnectMs));
    QList<mail::MessagePtr> fetched = runTask(
        store->sessionById(account.id)
            ->fetchMessages(inboxBox(), MailSession::FetchPreference::EnvelopeOnly, 1, true));
    ASSERT_EQ(fetched.size(), 3);
    // Closes the connected store before a second one uses the same storage.
    store.reset();

    // Saved by a store that does not refresh the pool meanwhile.
    AccountConfig unreachable = offlineAccount(account.id);
    // The same account id keeps the pool key, and so the cache file, identical across starts.
    start({unreachable});
    store->setPool(inboxKey(), fetched);
    // Page 2, exhausted, the server's UID validity and modification sequence 41: each is checked
    // after the restart.
    FolderCacheTestAccess::setPageState(*store, inboxKey(), 2, true,
                                        TestServers::uidValidity(user.email), 41);
    // Makes fetched[1] a catalog priority, which the restored pool must list last.
    FolderCacheTestAccess::promote(*store, inboxKey(), {fetched[1]});
    save(inboxKey());
    store.reset();
    // Bodies the first store cached would be put back over the envelopes at start.
    QDir(world.storage()->messageBodyCacheDirectory()).removeRecursively();

    // The next start cannot reach the server: everything shown comes from the cache.
    start({unreachable});
    // Prioritised messages are written last; compare message by message.
    QList<mail::MessagePtr> restored = store->pool(inboxKey());
    ASSERT_EQ(restored.size(), fetched.size());
    EXPECT_EQ(restored.last()->uid(), fetched[1]->uid());
    // The identity of the prioritised message, compared with the restored priorities list.
    const QString favourite = mailboxMessageIdentity(*fetched[1]);
    const auto byUid = [](const auto& a, const auto& b) {
        return a->uid() < b->uid();
    };
    // Both lists are sorted by UID because the restored order puts the priority last.
    std::sort(restored.begin(), restored.end(), byUid);
    std::sort(fetched.begin(), fetched.end(), byUid);
    for (int i = 0; i < fetched.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(restored[i]->uid(), fetched[i]->uid());
        EXPECT_EQ(restored[i]->sequenceId(), fetched[i]->sequenceId());
        EXPECT_EQ(restored[i]->size(), fetched[i]->size());
        // The size must have survived from the server fetch, not be missing or zero.
        EXPECT_TRUE(restored[i]->size().value_or(0) > 0);
        EXPECT_EQ(restored[i]->isSeen(), fetched[i]->isSeen());
        EXPECT_EQ(restored[i]->isFlagged(), fetched[i]->isFlagged());
        EXPECT_EQ(restored[i]->subject(), fetched[i]->subject());
        EXPECT_EQ(restored[i]->date(), fetched[i]->date());
        EXPECT_EQ(canonicalMessageId(*restored[i]), canonicalMessageId(*fetched[i]));
        EXPECT_EQ(restored[i]->rawHeader(mail::kEnvelopeOnlyHeader), QByteArray("1"));
        // The envelope-only marker means the body still has to be fetched after restore.
        EXPECT_TRUE(MailStore::messageNeedsContents(restored[i]));
        EXPECT_EQ(MailStore::accountIdOf(restored[i]), account.id);
    }
    EXPECT_EQ(std::count_if(restored.cbegin(), restored.cend(),
                            [](const auto& m) { return m->isSeen(); }),
              1);
    EXPECT_EQ(store->pageCountOf(inboxKey()), 2);
    EXPECT_TRUE(store->isExhausted(inboxKey()));
    EXPECT_EQ(store->uidValidityOf(inboxKey()), TestServers::uidValidity(user.email));
    EXPECT_EQ(store->highestModSequenceOf(inboxKey()), 41);
    EXPECT_EQ(store->catalogPrioritiesOf(inboxKey()), QStringList{favourite});
    EXPECT_EQ(FolderCacheTestAccess::keyForFlag(*store, account.id, MailboxRole::Inbox),
              inboxKey());
    // A restore from a current document leaves nothing to save.
    EXPECT_FALSE(FolderCacheTestAccess::takeNeedsSave(*store, inboxKey()));
}

TEST_F(FolderCacheStoreTest, StartUpRestoresOnlyConfiguredAccounts) {
    // An account that is not configured. Its document is on disk, but the store must not restore
    // it.
    const QString stranger = MailStore::newId();
    const QString strangerKey = stranger + QStringLiteral("|INBOX");
    {
        auto storage = world.storage();
        const QJsonArray entries{entry(1, entryMime("a@example.test", "<s1@x>"))};
        // Written through storage before any store exists, as a previous run would have left them.
        runTask(storage->saveFolderCache(inboxKey(), document(5, inboxKey(), account.id, entries)));
        runTask(storage->saveFolderCache(strangerKey, document(5, strangerKey, stranger, entries)));
    }
    start({account});
    EXPECT_EQ(store->pool(inboxKey()).size(), 1);
    EXPECT_FALSE(store->pools().contains(strangerKey));
    // Only the configured account's pool exists after start-up.
    EXPECT_EQ(store->poolKeys(), QStringList{inboxKey()});
    // The demo account is never cached, even when asked to.
    const QString demoKey = QStringLiteral("demo|INBOX");
    AccountConfig demo = AccountConfig::demo();
    store->setPool(poolKeyFor(demo.id, inboxBox()), envelopes(2));
    // The save completes without error, yet no file may appear for the demo account.
    runTask(awaitFuture(
        FolderCacheTestAccess::save(*store, poolKeyFor(demo.id, inboxBox()), demo.id, inboxBox())));
    EXPECT_FALSE(QFile::exists(cacheFile(poolKeyFor(demo.id, inboxBox()))));
}

TEST_F(FolderCacheStoreTest, DocumentsRestoreWithTheirPageBookkeeping) {
    start({account});
    QJsonArray many;
    for (int n = 0; n < 130; ++n) {
        many.append(
            entry(n + 1, entryMime("a@example.test", "<n" + QByteArray::number(n) + "@x>")));
    }
    const QJsonArray withBlank{entry(1, entryMime("a@example.test", "<b1@x>")),
                               entry(2, entryMime("<>", "<b2@x>"))};
    const QJsonArray one{entry(1, entryMime("a@example.test", "<o1@x>"))};
    const QString key = inboxKey();
    // Each case gives a document text and what loading it must leave: pool size, page count,
    // exhaustion and whether a re-save is requested.
    const struct {
        const char* name;
        QString text;
        int size;
        int pages;
        bool exhausted;
        bool needsSave;
    } cases[] = {
        {"130 entries on page 1", document(5, key, account.id, many, 1, true), 130, 3, true, false},
        {"more pages than entries", document(5, key, account.id, one, 7, false), 1, 7, false,
         false},
        {"a blank address was dropped", document(5, key, account.id, withBlank, 4, true), 1, 1,
         false, false},
        {"version 3 is not trusted", document(3, key, account.id, many, 4, true), 130, 1, false,
         true},
        {"no version", document(QJsonValue::Undefined, key, account.id, one, 4, true), 1, 1, false,
         true},
        {"bare array under the caller's key", QString::fromUtf8(QJsonDocument(one).toJson()), 1, 1,
         false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied first so each case's result is not mixed with the previous one.
        store->setPool(key, {});
        runTask(world.storage()->saveFolderCache(key, c.text));
        EXPECT_TRUE(runTask(FolderCacheTestAccess::load(*store, key, account.id)));
        EXPECT_EQ(store->pool(key).size(), c.size);
        EXPECT_EQ(store->pageCountOf(key), c.pages);
        EXPECT_EQ(store->isExhausted(key), c.exhausted);
        EXPECT_EQ(FolderCacheTestAccess::takeNeedsSave(*store, key), c.needsSave);
        EXPECT_FALSE(FolderCacheTestAccess::takeNeedsSave(*store, key));
        for (const auto& m : store->pool(key)) {
            // The test expects every restored entry to be seen and tied to the configured account,
            // since the entries carry no flags.
            EXPECT_TRUE(m->isSeen());
            EXPECT_EQ(MailStore::accountIdOf(m), account.id);
        }
    }
    // Nothing usable: nothing restored, the pool left alone.
    store->setPool(key, envelopes(2));
    // A truncated document, an empty array, and a document whose only entry is dropped for its
    // blank sender: each must yield false.
    for (const QString& text :
         {QStringLiteral("{\"version\":5,\"key\":"), QStringLiteral("[]"),
          document(5, key, account.id, {entry(1, entryMime("<>", "<z@x>"))})}) {
        runTask(world.storage()->saveFolderCache(key, text));
        EXPECT_FALSE(runTask(FolderCacheTestAccess::load(*store, key, account.id)));
        EXPECT_EQ(store->pool(key).size(), 2);
    }
    // A key with no file on disk yields false.
    EXPECT_FALSE(
        runTask(FolderCacheTestAccess::load(*store, QStringLiteral("x|none"), account.id)));
}

TEST_F(FolderCacheStoreTest, SavesRequestedDuringAWriteGiveExactlyOneMore) {
    start({account});
    // Created after start so only the writes made by this test are counted.
    WriteCounter counter(world.storage()->folderCacheDirectory());
    ASSERT_TRUE(counter.ok());
    const QString key = inboxKey();
    const QString file = cacheFile(key);
    auto subjects = [&] {
        // Reads back the subjects currently on disk, or an empty list when the file does not
        // decode.
        const auto decoded = decodeFolderCache(readFile(file), {}, {}, {});
        QStringList out;
        for (const auto& e : decoded ? decoded->entries : QList<DecodedFolderCacheEntry>{}) {
            out.append(e.message->subject());
        }
        return out;
    };

    // 300 envelopes make the first write large enough to still be running when the next requests
    // arrive.
    store->setPool(key, envelopes(300, "first"));
    QFuture<void> running = FolderCacheTestAccess::save(*store, key, account.id, inboxBox());
    ASSERT_FALSE(running.isFinished()); // the write happens on the worker
    store->setPool(key, envelopes(2, "second"));
    // Both requests come while the first write runs. They fold into one further write, which must
    // carry the latest pool.
    QFuture<void> again = FolderCacheTestAccess::save(*store, key, account.id, inboxBox());
    store->setPool(key, envelopes(3, "third"));
    QFuture<void> andAgain = FolderCacheTestAccess::save(*store, key, account.id, inboxBox());
    // Waiting for the last future is enough: the earlier futures must already be finished.
    runTask(awaitFuture(andAgain));
    EXPECT_TRUE(running.isFinished());
    EXPECT_TRUE(again.isFinished());
    EXPECT_TRUE(FolderCacheTestAccess::idle(*store, key));
    // Two writes: the 300-envelope one, then one with the three "third" messages.
    EXPECT_EQ(counter.writesOf(file), 2);
    EXPECT_EQ(subjects(),
              (QStringList{QStringLiteral("third subject 0"), QStringLiteral("third subject 1"),
                           QStringLiteral("third subject 2")}));

    // Once idle, a request is a write of its own.
    store->setPool(key, envelopes(1, "fourth"));
    save(key);
    // The idle save is a third write, containing only the fourth pool.
    EXPECT_EQ(counter.writesOf(file), 3);
    EXPECT_EQ(subjects(), QStringList{QStringLiteral("fourth subject 0")});

    // Promotions in a burst: one write after the pause.
    const QList<mail::MessagePtr> pool = store->pool(key);
    for (int n = 0; n < 3; ++n) {
        // Three promotions and three scheduled saves in a row produce one timer-driven write.
        EXPECT_EQ(FolderCacheTestAccess::promote(*store, key, pool), n == 0);
        FolderCacheTestAccess::schedulePromotionSave(*store, key, account.id);
    }
    // Waits up to 10 seconds for the fourth write, then for idleness. Checking exactly 4
    // afterwards rules out a further write.
    ASSERT_TRUE(waitUntil([&] { return counter.writesOf(file) >= 4; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return FolderCacheTestAccess::idle(*store, key); }));
    EXPECT_EQ(counter.writesOf(file), 4);
    // The written document marks promoted entries with a priority member.
    EXPECT_TRUE(readFile(file).contains("\"priority\":true"));
}

TEST_F(FolderCacheStoreTest, LegacyBodiesMoveToTheBodyCacheOrTheFileStaysAsItIs) {
    const QString key = inboxKey();
    // A version-4 document: one entry envelope-only, one carrying a whole body, stored as page 3
    // and exhausted.
    const QJsonArray entries{entry(1, entryMime("a@example.test", "<env@x>")),
                             entry(2, entryMime("b@example.test", "<full@x>", false))};
    const QString v4 = document(4, key, account.id, entries, 3, true);
    // The key the body cache would use for a Message-ID. UID validity is 0 because the document
    // records none.
    const auto bodyKeyOf = [&](const QString& messageId) {
        MessageBodyCacheKey k;
        k.accountId = account.id;
        k.poolKey = key;
        k.identity = QStringLiteral("message-id:") + messageId;
        k.uidValidity = 0;
        return k;
    };
    const struct {
        const char* name;
        bool bodyCacheBroken;
    } cases[] = {{"migration succeeds", false}, {"migration fails", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The old directory is removed and swapped for a fresh one, so each case starts with empty
        // storage.
        StoreWorld local;
        world.dir.remove();
        std::swap(world.dir, local.dir); // a fresh support directory per case
        const QString bodies = world.storage()->messageBodyCacheDirectory();
        // A plain file at the body cache's path makes every body write fail.
        if (c.bodyCacheBroken) {
            // A file where the cache's folder should be: no body can be written.
            QDir().mkpath(QFileInfo(bodies).path());
            QFile blocker(bodies);
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        runTask(world.storage()->saveFolderCache(key, v4));
        // Kept to show the file stays byte for byte when migration fails.
        const QByteArray before = readFile(cacheFile(key));
        start({account});
        // The whole-body entry becomes a priority. The page count drops from 3 to 1 for two
        // entries.
        ASSERT_EQ(store->pool(key).size(), 2);
        EXPECT_TRUE(store->catalogPrioritiesOf(key).contains(QStringLiteral("<full@x>")));
        EXPECT_EQ(store->pageCountOf(key), 1);
        // Waits for the migration to finish before checking its effects.
        ASSERT_TRUE(waitUntil([&] { return FolderCacheTestAccess::idle(*store, key); }));
        if (c.bodyCacheBroken) {
            // Nothing may overwrite the only copy of the body.
            save(key);
            store->setPool(key, envelopes(1));
            save(key);
            EXPECT_EQ(readFile(cacheFile(key)), before);
            EXPECT_TRUE(FolderCacheTestAccess::takeNeedsSave(*store, key));
        } else {
            // Only the entry that carried a body gets a body cache file.
            EXPECT_TRUE(
                QFile::exists(store->bodyCache().fileFor(bodyKeyOf(QStringLiteral("<full@x>")))));
            EXPECT_FALSE(
                QFile::exists(store->bodyCache().fileFor(bodyKeyOf(QStringLiteral("<env@x>")))));
            // The rewritten document is version 5. Every entry is envelope-only and the second
            // keeps its priority.
            const auto rewritten = decodeFolderCache(readFile(cacheFile(key)), {}, {}, {});
            ASSERT_TRUE(rewritten);
            EXPECT_EQ(rewritten->version, 5);
            ASSERT_EQ(rewritten->entries.size(), 2);
            for (const auto& e : rewritten->entries) {
                EXPECT_TRUE(e.message->hasHeader(mail::kEnvelopeOnlyHeader));
            }
            EXPECT_TRUE(rewritten->entries[1].priority);
            EXPECT_FALSE(FolderCacheTestAccess::takeNeedsSave(*store, key));
        }
        store.reset();
    }
}

TEST_F(FolderCacheStoreTest, UnifiedInboxIsListedBeforeOtherPoolsAreRead) {
    // An Inbox, a Sent pool and three other folders on disk: the window's first view (the
    // unified Inbox with the user's replies) must be listed from its own documents while
    // the other folders are still unread.
    const QString sentKey = sentPoolKeyFor(account.id);
    QStringList otherKeys;
    {
        auto storage = world.storage();
        // Writes one cache document of three entries for a key and flag.
        auto write = [&](const QString& key, const QJsonValue& flag, const QByteArray& tag) {
            QJsonArray entries;
            for (int n = 0; n < 3; ++n) {
                entries.append(entry(
                    n + 1, entryMime("a@example.test", "<" + tag + QByteArray::number(n) + "@x>")));
            }
            // Members in the order the program writes them (header first, entries last).
            const auto text = [](const QJsonValue& v) {
                // Renders one JSON value as text: "abc" becomes ["abc"] and then "abc" with its
                // quotes once the brackets are cut off.
                return QJsonDocument(QJsonArray{v})
                    .toJson(QJsonDocument::Compact)
                    .mid(1)
                    .chopped(1);
            };
            // Built by hand because QJsonObject would order members by name and put entries before
            // key.
            const QByteArray raw =
                "{\"version\":5,\"key\":" + text(key) + ",\"accountId\":" + text(account.id) +
                ",\"flag\":" + text(flag) +
                ",\"entries\":" + QJsonDocument(entries).toJson(QJsonDocument::Compact) + "}";
            runTask(storage->saveFolderCache(key, QString::fromUtf8(raw)));
        };
        for (int f = 0; f < 3; ++f) {
            // Names that sort before and after the Inbox's file.
            otherKeys.append(account.id + QStringLiteral("|A-Folder%1").arg(f));
            // The other folders get a null flag.
            write(otherKeys.back(), QJsonValue(), "f" + QByteArray::number(f));
        }
        write(inboxKey(), QStringLiteral("inbox"), "i");
        write(sentKey, QStringLiteral("sent"), "s");
    }
    // Seeded and made without start, so the listener is attached before init runs.
    world.seed({account});
    store = world.make();
    std::optional<QStringList> keysAtFirstList;
    // Records the pool keys at the first change that has threads to show.
    QObject::connect(store.get(), &MailStore::changed, [&] {
        if (!keysAtFirstList && !store->threads().isEmpty()) {
            keysAtFirstList = store->poolKeys();
        }
    });
    runTask(store->init(), kConnectMs);

    // Some change during init must have listed threads.
    ASSERT_TRUE(keysAtFirstList);
    EXPECT_TRUE(keysAtFirstList->contains(inboxKey()));
    EXPECT_TRUE(keysAtFirstList->contains(sentKey));
    for (const QString& key : otherKeys) {
        EXPECT_FALSE(keysAtFirstList->contains(key)) << key.toStdString();
        // The other folders are read later but are still fully restored by the end of init.
        EXPECT_EQ(store->pool(key).size(), 3) << key.toStdString();
    }
    EXPECT_EQ(store->pool(inboxKey()).size(), 3);
    EXPECT_EQ(store->pool(sentKey).size(), 3);
}
