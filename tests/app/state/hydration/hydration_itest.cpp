// Bodies of envelope-only records against the real test Dovecot: replaced in every pool and
// cached, shared between two overlapping callers, served from the body cache without a
// server, and a message the server no longer has.

#include "app/services/mail_session/mail_session.h"
#include "app/state/mail_store.h"
#include "app/state/pool_keys.h"
#include "support/fault_proxy.h"
#include "support/store_world.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

constexpr int kConnectMs = 20000;

QByteArray message(const QString& to, const QByteArray& messageId, const QByteArray& body) {
    QByteArray raw = "From: Sender <sender@example.test>\r\nTo: " + to.toUtf8() +
                     "\r\nSubject: Body test\r\nDate: Mon, 14 Dec 2026 10:00:00 +0000\r\n";
    if (!messageId.isEmpty()) {
        raw += "Message-ID: " + messageId + "\r\n";
    }
    raw += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n";
    return raw;
}

QString plainText(const mail::MessagePtr& m) {
    return m ? m->decodeTextPlainPart().value_or(QString()).trimmed() : QString();
}

struct HydrationTest : ::testing::Test {
    StoreWorld world;
    TestAccount user;
    AccountConfig account;
    std::unique_ptr<MailStore> store;

    void SetUp() override {
        if (!TestServers::available()) {
            GTEST_SKIP() << "test servers not running";
        }
        user = TestServers::freshAccount(QStringLiteral("hyd"));
        account = dovecotAccount(user);
    }

    void start() {
        world.seed({account});
        store = world.make();
        runTask(store->init(), kConnectMs);
        ASSERT_TRUE(waitUntil(
            [&] {
                return store->sessions().contains(account.id) &&
                       store->mailboxes().contains(account.id);
            },
            kConnectMs));
        // The store's own first page is in, so it does not reorder the pool a test sets.
        ASSERT_TRUE(
            waitUntil([&] { return store->pageCountOf(inboxKey()).has_value(); }, kConnectMs));
    }

    MailboxInfo inbox() const {
        for (const MailboxInfo& box : store->mailboxesOf(account.id)) {
            if (box.role == MailboxRole::Inbox) {
                return box;
            }
        }
        return MailboxInfo{QStringLiteral("INBOX"),
                           QStringLiteral("INBOX"),
                           QLatin1Char('/'),
                           MailboxRole::Inbox,
                           {},
                           true};
    }
    QString inboxKey() const { return poolKeyFor(account.id, inbox()); }

    // Envelopes of the Inbox, oldest first, as a folder load that skipped bodies leaves them.
    QList<mail::MessagePtr> envelopes() { return envelopes(inbox()); }
    QList<mail::MessagePtr> envelopes(const MailboxInfo& box) {
        auto session = store->sessionById(account.id);
        QList<mail::MessagePtr> list = runTask(
            session->fetchMessages(box, MailSession::FetchPreference::EnvelopeOnly, 1, true));
        std::sort(list.begin(), list.end(),
                  [](const auto& a, const auto& b) { return a->uid() < b->uid(); });
        return list;
    }

    bool cached(const MessageBodyCacheKey& key) {
        return QFile::exists(store->bodyCache().fileFor(key));
    }
};

} // namespace

TEST_F(HydrationTest, EnvelopeIsReplacedInEveryPoolAndCached) {
    TestServers::deliver(user.email, message(user.email, "<first@hyd.test>", "First body"));
    TestServers::deliver(user.email, message(user.email, {}, "Body without an id"));
    start();
    const QList<mail::MessagePtr> env = envelopes();
    ASSERT_EQ(env.size(), 2);
    ASSERT_TRUE(MailStore::messageNeedsContents(env[0]));
    const QString sent = sentPoolKeyFor(account.id);
    store->setPool(inboxKey(), env);
    store->setPool(sent, {env[0]}); // the same record in a second pool
    const auto firstKey = store->bodyCacheKeyFor(env[0]);
    const auto secondKey = store->bodyCacheKeyFor(env[1]);
    ASSERT_TRUE(firstKey && secondKey);
    EXPECT_EQ(firstKey->identity, QStringLiteral("message-id:<first@hyd.test>"));
    EXPECT_EQ(secondKey->identity.left(4), QStringLiteral("uid:"));

    QSignalSpy changes(store.get(), &MailStore::changed);
    const int revision = store->threadIndexRevision();
    runTask(store->ensureContentsBatch(env), kConnectMs);
    EXPECT_GE(changes.count(), 1); // the live store may announce its own work too
    EXPECT_GT(store->threadIndexRevision(), revision);
    EXPECT_EQ(store->bodyFetchesInFlight(), 0);

    const QList<mail::MessagePtr> pool = store->pool(inboxKey());
    ASSERT_EQ(pool.size(), 2);
    EXPECT_NE(pool[0], env[0]);
    EXPECT_EQ(plainText(pool[0]), QStringLiteral("First body"));
    EXPECT_EQ(plainText(pool[1]), QStringLiteral("Body without an id"));
    EXPECT_EQ(store->pool(sent), QList<mail::MessagePtr>({pool[0]}));
    EXPECT_EQ(MailStore::accountIdOf(pool[0]), account.id);
    EXPECT_FALSE(MailStore::messageNeedsContents(pool[0]));
    EXPECT_FALSE(pool[0]->hasHeader(mail::kHydrationFailedHeader));

    // Both bodies reach the body cache (written without being awaited).
    EXPECT_TRUE(waitUntil([&] { return cached(*firstKey) && cached(*secondKey); }));

    // Nothing is left to do: no download starts.
    QCoro::Task<> again = store->ensureContentsBatch(pool);
    EXPECT_EQ(store->bodyFetchesInFlight(), 0);
    runTask(std::move(again));
}

TEST_F(HydrationTest, CachedBodyNeedsNoServerAndAMismatchIsDiscarded) {
    TestServers::deliver(user.email, message(user.email, "<kept@hyd.test>", "Cached body"));
    TestServers::deliver(user.email, message(user.email, "<other@hyd.test>", "Second"));
    start();
    const QList<mail::MessagePtr> env = envelopes();
    ASSERT_EQ(env.size(), 2);
    QList<mail::MessagePtr> copies{env[0]->clone(), env[1]->clone()};
    store->setPool(inboxKey(), env);
    runTask(store->ensureContentsBatch({env[0]}), kConnectMs);
    const auto keptKey = store->bodyCacheKeyFor(store->pool(inboxKey())[0]);
    ASSERT_TRUE(keptKey);
    ASSERT_TRUE(waitUntil([&] { return cached(*keptKey); }));
    // A body filed under the second message that is really another message.
    const auto wrongKey = store->bodyCacheKeyFor(env[1]);
    ASSERT_TRUE(wrongKey);
    runTask(store->bodyCache().writeMany(
        {{*wrongKey, message(user.email, "<intruder@hyd.test>", "Wrong body")}}));
    ASSERT_TRUE(cached(*wrongKey));
    const QString key = inboxKey();
    store.reset();

    // Next start: the account's server refuses every connection.
    AccountConfig offline = offlineAccount(account.id);
    world.seed({offline});
    store = world.make();
    runTask(store->init(), kConnectMs);
    ASSERT_FALSE(store->sessions().contains(account.id));
    store->setPool(key, copies);
    runTask(store->ensureContentsBatch(copies), kConnectMs);

    const QList<mail::MessagePtr> pool = store->pool(key);
    ASSERT_EQ(pool.size(), 2);
    EXPECT_EQ(plainText(pool[0]), QStringLiteral("Cached body"));
    EXPECT_EQ(pool[0]->uid(), copies[0]->uid());
    // The wrong body is not used and leaves the cache; without a session the envelope stays,
    // unmarked, for a later try.
    EXPECT_EQ(pool[1], copies[1]);
    EXPECT_TRUE(MailStore::messageNeedsContents(pool[1]));
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(store->bodyCache().fileFor(*wrongKey)); }));
}

TEST_F(HydrationTest, OverlappingCallersShareOneDownload) {
    // A body large enough that a second download would show in the bytes on the wire.
    QByteArray body;
    const char* alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int line = 0; line < 6000; ++line) {
        for (int c = 0; c < 70; ++c) {
            body += alphabet[QRandomGenerator::global()->bounded(62)];
        }
        body += "\r\n";
    }
    TestServers::deliver(user.email, message(user.email, "<big@hyd.test>", body));
    FaultProxy proxy(TestServers::imapsPort());
    account.incomingPort = proxy.listen();
    ASSERT_NE(account.incomingPort, 0);
    start();
    const QList<mail::MessagePtr> env = envelopes();
    ASSERT_EQ(env.size(), 1);
    store->setPool(inboxKey(), env);
    auto wireBytes = [&] {
        qint64 sum = 0;
        for (int i = 0; i < proxy.connectionCount(); ++i) {
            sum += proxy.serverBytes(i);
        }
        return sum;
    };
    const qint64 before = wireBytes();

    QCoro::Task<> first = store->ensureContentsBatch(env);
    EXPECT_EQ(store->bodyFetchesInFlight(), 1);
    QCoro::Task<mail::MessagePtr> second = store->ensureContents(env[0]);
    runTask(std::move(first), kConnectMs);
    const mail::MessagePtr seenBySecond = runTask(std::move(second), kConnectMs);

    const qint64 transferred = wireBytes() - before;
    EXPECT_GT(transferred, body.size());
    EXPECT_LT(transferred, body.size() * 3 / 2);
    const mail::MessagePtr inPool = store->pool(inboxKey()).value(0);
    EXPECT_EQ(seenBySecond, inPool);
    EXPECT_NE(inPool, env[0]);
    EXPECT_TRUE(plainText(inPool).startsWith(QString::fromLatin1(body.left(70))));
    EXPECT_EQ(store->bodyFetchesInFlight(), 0);
}

TEST_F(HydrationTest, MessageGoneFromServerKeepsItsEnvelopeAndIsNotAskedAgain) {
    // A folder the store does not load or watch by itself, so only this test changes its pool.
    const QString folder = QStringLiteral("Kept");
    TestServers::createMailbox(user.email, folder);
    TestServers::save(user.email, folder, message(user.email, "<stays@hyd.test>", "Still here"));
    TestServers::save(user.email, folder, message(user.email, "<gone@hyd.test>", "Deleted"));
    start();
    std::optional<MailboxInfo> box;
    for (const MailboxInfo& b : store->mailboxesOf(account.id)) {
        if (b.path == folder) {
            box = b;
        }
    }
    ASSERT_TRUE(box);
    const QString key = poolKeyFor(account.id, *box);
    const QList<mail::MessagePtr> env = envelopes(*box);
    ASSERT_EQ(env.size(), 2);
    store->setPool(key, env);
    TestServers::doveadm({QStringLiteral("expunge"), QStringLiteral("-u"), user.email,
                          QStringLiteral("mailbox"), folder, QStringLiteral("header"),
                          QStringLiteral("Message-ID"), QStringLiteral("<gone@hyd.test>")});
    ASSERT_EQ(TestServers::mailboxMessageCount(user.email, folder), 1);

    QSignalSpy changes(store.get(), &MailStore::changed);
    runTask(store->ensureContentsBatch(env), kConnectMs); // does not fail
    EXPECT_GE(changes.count(), 1);
    const QList<mail::MessagePtr> pool = store->pool(key);
    ASSERT_GE(pool.size(), 1);
    EXPECT_EQ(plainText(pool[0]), QStringLiteral("Still here"));
    if (pool.size() == 1) {
        // The selection for the download reported the expunge (VANISHED or the UID
        // comparison) and the pool followed the server: nothing is left to ask for.
        EXPECT_EQ(pool[0]->messageId(), QByteArray("<stays@hyd.test>"));
        return;
    }
    ASSERT_EQ(pool.size(), 2);
    EXPECT_EQ(pool[1], env[1]);
    EXPECT_EQ(pool[1]->rawHeader(mail::kHydrationFailedHeader), QByteArray("1"));
    EXPECT_FALSE(MailStore::messageNeedsContents(pool[1]));

    // Not asked for again: no download starts.
    QList<mail::MessagePtr> again{pool[1]};
    QCoro::Task<> second = store->ensureContentsBatch(again);
    EXPECT_EQ(store->bodyFetchesInFlight(), 0);
    runTask(std::move(second));
    EXPECT_EQ(store->pool(key).value(1), env[1]);
}
