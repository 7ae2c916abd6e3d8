// The store shows the server's truth, against the real test Dovecot: another IMAP client
// deletes messages, changes their flags or moves them while the store runs an 80-message
// Inbox (the first page and the older page), and the store follows by IDLE push, by a poll, by
// the manual refresh and after a restart, with QRESYNC and without it.

#include "app/services/mail_session/mail_session.h"
#include "app/state/mail_store.h"
#include "app/state/pool_keys.h"
#include "mailbox_fill.h"
#include "support/fault_proxy.h"
#include "support/store_world.h"

#include <QCoroFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

constexpr int kWaitMs = 30000;
// Eighty messages make a first page of 60 and an older page of 20, split at index 60 in the test
// below.
constexpr int kInboxSize = 80;

// The OlderPage variants pick their message from pool entries 60 to 79; the others pick from
// entries 0 to 59.
enum class Change { deleteFirstPage, deleteOlderPage, flagsFirstPage, flagsOlderPage, move };
enum class Path { push, poll, refresh, restart };

struct Case {
    Change change;
    Path path;
    bool qresync;
};

// Builds the test name from the enum positions, so the arrays must list the enumerators in
// declaration order. For example, {flagsOlderPage, poll, false} gives
// FlagsOlderPageByPollWithoutQresync.
std::string nameOf(const Case& c) {
    static const char* const changes[] = {"DeleteFirstPage", "DeleteOlderPage", "FlagsFirstPage",
                                          "FlagsOlderPage", "Move"};
    static const char* const paths[] = {"Push", "Poll", "Refresh", "Restart"};
    return std::string(changes[int(c.change)]) + "By" + paths[int(c.path)] +
           (c.qresync ? "WithQresync" : "WithoutQresync");
}

QCoro::Task<> awaitFuture(QFuture<void> future) {
    co_await future;
}

// Returns null when the UID is not in the pool; the checks read that as "gone".
mail::MessagePtr byUid(const QList<mail::MessagePtr>& pool, quint32 uid) {
    for (const auto& m : pool) {
        if (m->uid() == uid) {
            return m;
        }
    }
    return nullptr;
}

// Every filled message has its own subject ("Message i"), so 0 means the message is absent under
// any UID.
int countSubject(const QList<mail::MessagePtr>& pool, const QString& subject) {
    return int(std::count_if(pool.cbegin(), pool.cend(),
                             [&](const mail::MessagePtr& m) { return m->subject() == subject; }));
}

// Each case gets a fresh account. store is created by startStore, and a restart case replaces it.
class ServerTruth : public ::testing::TestWithParam<Case> {
protected:
    StoreWorld world;
    TestAccount user;
    AccountConfig account;
    std::unique_ptr<MailStore> store;

    // GTEST_SKIP in SetUp also skips the test body.
    void SetUp() override {
        if (!TestServers::available()) {
            GTEST_SKIP() << "test servers not running";
        }
        user = TestServers::freshAccount(QStringLiteral("truth"));
        account = dovecotAccount(user);
        // Message i is i hours old; every seventh is unread.
        fillMailbox(
            user, QStringLiteral("INBOX"), kInboxSize, [](int i) { return qint64(i + 1) * 3600; },
            [](int i) { return i % 7 == 3; });
        world.seed({account});
    }

    // A restart case resets store before the change and then creates a new one, so store can be
    // empty only if the test stopped in between.
    void TearDown() override {
        if (store) {
            store->dispose();
        }
    }

    MailStoreOptions options() const {
        MailStoreOptions o = world.options();
        // A fast backfill pace lets the older page arrive within the wait.
        o.backfillPace = std::chrono::milliseconds(20);
        o.session.useQresync = GetParam().qresync;
        // Only the push column watches with IDLE; the others must find the change themselves.
        o.session.useIdle = GetParam().path == Path::push;
        // The long poll interval keeps timed polls out of the test, so only the chosen path brings
        // the change.
        o.session.pollInterval = std::chrono::minutes(30);
        return o;
    }

    // Waits for a connected session, the account's folder list and a known Inbox page count. On
    // timeout, the account's connection error is printed.
    void startStore() {
        store = std::make_unique<MailStore>(options());
        runTask(store->init(), kWaitMs);
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto session = store->sessionById(account.id);
                return session && session->isConnected() &&
                       store->mailboxes().contains(account.id) &&
                       store->pageCountOf(inboxKey()).has_value();
            },
            kWaitMs))
            << store->connectionErrors().value(account.id).toStdString();
    }

    QString inboxKey() const { return account.id + QStringLiteral("|INBOX"); }
    QList<mail::MessagePtr> inbox() const { return store->pool(inboxKey()); }

    MailboxInfo box(MailboxRole role) const {
        for (const MailboxInfo& b : store->mailboxesOf(account.id)) {
            if (b.role == role) {
                return b;
            }
        }
        ADD_FAILURE() << "no mailbox for the role";
        return {};
    }

    // The folder cache on disk holds the whole Inbox with its mod-sequence (what a restart reads).
    bool cacheHoldsWholeInbox() const {
        // Returns an empty optional while no cache has been stored yet.
        const auto text = runTask(world.storage()->loadFolderCache(inboxKey()));
        if (!text) {
            return false;
        }
        const QJsonObject doc = QJsonDocument::fromJson(text->toUtf8()).object();
        // The cache counts as complete when it holds all 80 entries and, only with QRESYNC, a
        // numeric highestModSequence. JSON numbers read back as doubles.
        return doc.value(QStringLiteral("entries")).toArray().size() == kInboxSize &&
               (!GetParam().qresync || doc.value(QStringLiteral("highestModSequence")).isDouble());
    }
};

} // namespace

TEST_P(ServerTruth, StoreFollowsAChangeMadeElsewhere) {
    const Case c = GetParam();
    startStore();
    // The history backfill brings the older page.
    ASSERT_TRUE(waitUntil([&] { return inbox().size() == kInboxSize; }, kWaitMs));
    const QList<mail::MessagePtr> before = inbox();
    const bool older = c.change == Change::deleteOlderPage || c.change == Change::flagsOlderPage;
    const qsizetype from = older ? 60 : 0;
    const qsizetype to = older ? kInboxSize : 60;
    // A read message to change, and (for flags) an unread one to mark read.
    mail::MessagePtr target;
    mail::MessagePtr unread;
    for (qsizetype i = from; i < to; ++i) {
        // The target must be read and unflagged, so both clearing \Seen and adding \Flagged are
        // visible changes. Unread messages are those with i % 7 == 3, so both ranges hold one,
        // such as 66 in the older page.
        if (!target && before[i]->isSeen() && !before[i]->isFlagged()) {
            target = before[i];
        }
        if (!unread && !before[i]->isSeen()) {
            unread = before[i];
        }
    }
    ASSERT_TRUE(target && unread);
    const quint32 uid = *target->uid();
    const quint32 unreadUid = *unread->uid();
    const QString subject = target->subject();

    // For a restart, the store shuts down only after its cache holds the whole Inbox. The change
    // therefore happens while no store runs, and the next start must find it.
    if (c.path == Path::restart) {
        ASSERT_TRUE(waitUntil([&] { return cacheHoldsWholeInbox(); }, kWaitMs));
        store->dispose();
        store.reset();
    }
    {
        // The block closes the second client's session before the store is checked.
        SecondClient other(user);
        other.select(QStringLiteral("INBOX"));
        switch (c.change) {
        case Change::deleteFirstPage:
        case Change::deleteOlderPage:
            other.remove(uid);
            break;
        case Change::flagsFirstPage:
        case Change::flagsOlderPage:
            other.setFlags(uid, {QByteArray("\\Seen")}, false);
            other.setFlags(uid, {QByteArray("\\Flagged")}, true);
            // Marking the unread message read checks that an added flag is followed too, not only
            // removed ones.
            other.setFlags(unreadUid, {QByteArray("\\Seen")}, true);
            break;
        case Change::move:
            other.move(uid, QStringLiteral("Archive"));
            break;
        }
    }

    // For a delete or move, the pool must be one message smaller, with neither the UID nor the
    // subject under any new UID. For flags, all 80 messages must remain with both flag changes
    // applied.
    auto shown = [&] {
        const QList<mail::MessagePtr> pool = inbox();
        switch (c.change) {
        case Change::deleteFirstPage:
        case Change::deleteOlderPage:
        case Change::move:
            return pool.size() == kInboxSize - 1 && !byUid(pool, uid) &&
                   countSubject(pool, subject) == 0;
        case Change::flagsFirstPage:
        case Change::flagsOlderPage: {
            const auto changed = byUid(pool, uid);
            const auto read = byUid(pool, unreadUid);
            return pool.size() == kInboxSize && changed && !changed->isSeen() &&
                   changed->isFlagged() && read && read->isSeen();
        }
        }
        // Not reached for any listed Change; it keeps every path of the lambda returning a value.
        return false;
    };

    switch (c.path) {
    case Path::push:
        // Push is waited on because IDLE reports in its own time. Poll and refresh are awaited and
        // then checked at once.
        EXPECT_TRUE(waitUntil(shown, kWaitMs));
        break;
    case Path::poll:
        runTask(awaitFuture(store->incrementalSync()), kWaitMs);
        EXPECT_TRUE(shown());
        break;
    case Path::refresh:
        runTask(store->manualRefresh(), kWaitMs);
        EXPECT_TRUE(shown());
        break;
    case Path::restart:
        // The new store starts from the cache written before the change.
        startStore();
        EXPECT_TRUE(waitUntil(shown, kWaitMs));
        break;
    }
    EXPECT_TRUE(store->connectionErrors().isEmpty());

    if (c.change == Change::move) {
        // Once in its new folder, however often the store looks again.
        runTask(store->selectAccount(account.id), kWaitMs);
        runTask(store->selectMailbox(box(MailboxRole::Archive)), kWaitMs);
        const QString archiveKey = poolKeyFor(account.id, box(MailboxRole::Archive));
        // Archive was empty before the move, so its one record is the moved message.
        EXPECT_TRUE(waitUntil([&] { return store->pool(archiveKey).size() == 1; }, kWaitMs));
        runTask(awaitFuture(store->incrementalSync()), kWaitMs);
        runTask(store->refresh(true), kWaitMs);
        EXPECT_EQ(countSubject(store->pool(archiveKey), subject), 1);
        EXPECT_EQ(countSubject(inbox(), subject), 0);
    }
}

namespace {

// Generates all 2 × 5 × 4 = 40 combinations, with the QRESYNC cases first.
std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (bool qresync : {true, false}) {
        for (Change change : {Change::deleteFirstPage, Change::deleteOlderPage,
                              Change::flagsFirstPage, Change::flagsOlderPage, Change::move}) {
            for (Path path : {Path::push, Path::poll, Path::refresh, Path::restart}) {
                cases.push_back({change, path, qresync});
            }
        }
    }
    return cases;
}

} // namespace

// The name generator turns each parameter into a readable test name instead of the default index.
INSTANTIATE_TEST_SUITE_P(Table, ServerTruth, ::testing::ValuesIn(allCases()),
                         [](const auto& info) { return nameOf(info.param); });
