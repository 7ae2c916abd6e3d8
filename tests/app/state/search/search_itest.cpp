// Search against the real test Dovecot: the server finds mail outside the loaded pages and it
// joins the list, results for an older text are dropped before they touch the pools, and the
// progress line counts the planned mailboxes.

#include "app/state/mail_store.h"
#include "app/state/pool_keys.h"
#include "support/fault_proxy.h"
#include "support/store_world.h"

#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

// Upper bound in milliseconds for every wait on the test server in this file, handed to runTask
// and waitUntil.
constexpr int kWaitMs = 30000;

QByteArray message(const QString& to, const QString& subject, int minutesAgo) {
    // The -60LL factor makes the multiplication 64-bit, the type addSecs takes.
    const QDateTime date = QDateTime::currentDateTimeUtc().addSecs(-60LL * minutesAgo);
    return "From: Filler <filler@example.test>\r\nTo: " + to.toUtf8() +
           "\r\nSubject: " + subject.toUtf8() +
           "\r\nDate: " + date.toString(Qt::RFC2822Date).toUtf8() + "\r\nMessage-ID: <" +
           QByteArray::number(minutesAgo) + "." + subject.toUtf8().replace(' ', '-') +
           "@search.test>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nPlain words\r\n";
}

// True as soon as any message of any thread has exactly this subject; the tests use it to tell
// whether a message reached the list the store publishes.
bool listed(const QList<EmailThread>& threads, const QString& subject) {
    for (const EmailThread& thread : threads) {
        for (const mail::MessagePtr& m : thread.messages()) {
            if (m->subject() == subject) {
                return true;
            }
        }
    }
    return false;
}

// Fixture holding a fresh server account with one message in Projects and three in INBOX; the
// store is only built when a test calls start().
struct SearchTest : ::testing::Test {
    StoreWorld world;
    TestAccount user;
    AccountConfig account;
    std::unique_ptr<MailStore> store;

    void SetUp() override {
        if (!TestServers::available()) {
            GTEST_SKIP() << "test servers not running";
        }
        user = TestServers::freshAccount(QStringLiteral("srch"));
        account = dovecotAccount(user);
        // The match lives in a folder the store never loads by itself.
        TestServers::createMailbox(user.email, QStringLiteral("Projects"));
        TestServers::save(user.email, QStringLiteral("Projects"),
                          message(user.email, QStringLiteral("Quarterly zebra report"), 500),
                          {QStringLiteral("\\Seen")});
        // Three INBOX fillers dated 400, 399 and 398 minutes ago, all newer than the 500-minute
        // Projects mail and all marked seen.
        for (int i = 0; i < 3; ++i) {
            TestServers::save(user.email, QStringLiteral("INBOX"),
                              message(user.email, QStringLiteral("Filler %1").arg(i), 400 - i),
                              {QStringLiteral("\\Seen")});
        }
    }

    // Pool key of the Projects mailbox, in the same "account id|path" form used for INBOX in
    // start().
    QString projectsKey() const { return account.id + QStringLiteral("|Projects"); }

    // Seeds the account, builds the store, runs init and waits until the three INBOX fillers sit
    // in its pool. Projects stays unloaded, which the search tests rely on.
    void start() {
        world.seed({account});
        store = world.make();
        runTask(store->init(), kWaitMs);
        ASSERT_TRUE(waitUntil(
            [&] { return store->pool(account.id + QStringLiteral("|INBOX")).size() == 3; },
            kWaitMs));
    }
};

} // namespace

// Two letters filter only what is loaded, so the Projects mail is absent; five letters start a
// server search that ends with every planned folder counted, the match in the thread list and one
// record in the Projects pool.
TEST_F(SearchTest, ServerFindsMailOutsideTheLoadedPages) {
    start();
    const QString subject = QStringLiteral("Quarterly zebra report");
    store->setSearch(QStringLiteral("ze"));
    EXPECT_FALSE(store->serverSearching()) << "two characters filter locally only";
    EXPECT_FALSE(listed(store->threads(), subject));

    store->setSearch(QStringLiteral("zebra"));
    EXPECT_TRUE(store->serverSearching());
    EXPECT_EQ(store->searchProgressDescription(), QStringLiteral("Checking connected accounts…"));
    ASSERT_TRUE(waitUntil([&] { return !store->serverSearching(); }, kWaitMs));
    EXPECT_GT(store->totalFolders(), 0);
    // Searched and total folders meet once searching stops, and the progress line switches to its
    // finished text.
    EXPECT_EQ(store->searchedFolders(), store->totalFolders());
    EXPECT_EQ(store->searchProgressDescription(),
              QStringLiteral("All available server folders searched."));
    EXPECT_TRUE(listed(store->threads(), subject));
    // The server hit is kept in the pool of the mailbox it came from.
    EXPECT_EQ(store->pool(projectsKey()).size(), 1);

    store->closeSearch();
    EXPECT_FALSE(store->searchOpen());
    EXPECT_TRUE(store->searchQuery().isEmpty());
}

TEST_F(SearchTest, ResultsForAnOlderTextAreDropped) {
    // Slow answers keep the first search in flight while the text changes.
    FaultProxy proxy(TestServers::imapsPort());
    // The account talks to the proxy's local port instead of the server's, and the assertion stops
    // the test if listen() gives back 0.
    account.incomingPort = proxy.listen();
    ASSERT_NE(account.incomingPort, 0);
    start();
    // The delay is set after start(), so the INBOX load runs at full speed and only the search
    // answers are slowed.
    proxy.setServerDelay(400);

    store->setSearch(QStringLiteral("zebra"));
    // Waits until the first search has planned its folders, so it is in flight when the text
    // changes.
    ASSERT_TRUE(waitUntil([&] { return store->totalFolders() > 0; }, kWaitMs));
    // The new text takes over; any zebra answers that come back from now on belong to an older
    // text.
    store->setSearch(QStringLiteral("nothing-matches-this"));
    ASSERT_TRUE(waitUntil([&] { return !store->serverSearching(); }, kWaitMs));
    proxy.setServerDelay(0);
    // Let any answer of the old search arrive; it must not reach the pool.
    store->setSearch(QStringLiteral("no-match-either"));
    ASSERT_TRUE(waitUntil([&] { return !store->serverSearching(); }, kWaitMs));
    // An empty Projects pool shows the zebra match was not stored, although the old search was in
    // flight when the text changed.
    EXPECT_TRUE(store->pool(projectsKey()).isEmpty());
}

// The plan leaves out Trash, Junk and the \Noselect parent, then orders Inbox, Sent, Drafts and
// the remaining mailboxes by name, Alpha before zeta. Once a mailbox with the All role is listed,
// the plan shrinks to that mailbox and Drafts.
TEST(SearchRules, PlanPrefersTheMailboxHoldingAllMail) {
    // Builds a listed mailbox with '/' as delimiter; its name is the last path segment, e.g. "a/b"
    // gives "b".
    auto box = [](const QString& path, MailboxRole role, QStringList flags = {}) {
        MailboxInfo b;
        b.path = path;
        b.name = path.section(QLatin1Char('/'), -1);
        b.delimiter = QLatin1Char('/');
        b.role = role;
        b.flags = flags;
        return b;
    };
    const QList<MailboxInfo> listed{
        box(QStringLiteral("INBOX"), MailboxRole::Inbox),
        box(QStringLiteral("Trash"), MailboxRole::Trash),
        box(QStringLiteral("zeta"), MailboxRole::None),
        box(QStringLiteral("Sent"), MailboxRole::Sent),
        box(QStringLiteral("Alpha"), MailboxRole::None),
        box(QStringLiteral("Spam"), MailboxRole::Junk),
        box(QStringLiteral("Parent"), MailboxRole::None, {QStringLiteral("\\Noselect")}),
        box(QStringLiteral("Drafts"), MailboxRole::Drafts),
    };
    QStringList plan;
    for (const MailboxInfo& b : MailStore::planServerSearchMailboxes(listed)) {
        plan.append(b.path);
    }
    EXPECT_EQ(plan, (QStringList{QStringLiteral("INBOX"), QStringLiteral("Sent"),
                                 QStringLiteral("Drafts"), QStringLiteral("Alpha"),
                                 QStringLiteral("zeta")}));

    QList<MailboxInfo> withAll = listed;
    withAll.append(box(QStringLiteral("All Mail"), MailboxRole::All));
    plan.clear();
    for (const MailboxInfo& b : MailStore::planServerSearchMailboxes(withAll)) {
        plan.append(b.path);
    }
    EXPECT_EQ(plan, (QStringList{QStringLiteral("All Mail"), QStringLiteral("Drafts")}));
}

// The query is trimmed and compared without case against sender and recipient names and addresses,
// the decoded subject and the body: "  café " hits the Q-encoded subject, "carol@" the Cc address,
// "budget" the text. An empty query matches.
TEST(SearchRules, LocalMatchCoversHeadersRecipientsAndText) {
    const mail::MessagePtr m = mail::MimeMessage::parse(
        "From: Ann Example <ann@example.test>\r\nTo: Bob Builder <bob@example.test>\r\n"
        "Cc: carol@example.test\r\nSubject: =?UTF-8?Q?Caf=C3=A9_plans?=\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n\r\nThe budget is attached.\r\n");
    struct Case {
        const char* query;
        bool matches;
    } cases[] = {{"", true},        {"  café ", true}, {"ANN EXAMPLE", true}, {"ann@example", true},
                 {"BUILDER", true}, {"carol@", true},  {"budget", true},      {"dinner", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(MailStore::messageMatchesSearch(*m, QString::fromUtf8(c.query)), c.matches)
            << c.query;
    }
}

// With many records the word index is read on the worker; the keystrokes before it is ready
// read the texts directly, and both give the same list.
TEST_F(SearchTest, TypingWhileTheIndexIsReadGivesTheSameList) {
    world.seed({account});
    MailStoreOptions options = world.options();
    // A threshold of 1 record makes even these three messages read the word index on the worker,
    // so the first search is issued before the index is ready.
    options.searchIndexInBackgroundFrom = 1;
    store = std::make_unique<MailStore>(options);
    runTask(store->init(), kWaitMs);
    ASSERT_TRUE(waitUntil(
        [&] { return store->pool(account.id + QStringLiteral("|INBOX")).size() == 3; }, kWaitMs));

    auto subjects = [&] {
        QStringList listed;
        for (const EmailThread& thread : store->threads()) {
            for (const mail::MessagePtr& m : thread.messages()) {
                listed.append(m->subject());
            }
        }
        listed.sort();
        return listed;
    };
    // Issued right after init, before waiting for the index, so this list can come from the texts
    // directly; only Filler 1 has both words.
    store->setSearch(QStringLiteral("FILLER 1"));
    const QStringList direct = subjects();
    EXPECT_EQ(direct, QStringList{QStringLiteral("Filler 1")});
    int notified = 0;
    // Connected after the first search, so only publications from then on are counted, such as the
    // one made when the index becomes ready.
    QObject::connect(store.get(), &MailStore::changed, [&] { ++notified; });
    ASSERT_TRUE(waitUntil([&] { return store->searchIndexReady(); }, kWaitMs));
    EXPECT_GT(notified, 0) << "the list is published again once the index is ready";
    EXPECT_EQ(subjects(), direct);
    // "plain wor" hits all three messages through their body "Plain words", so an unfinished last
    // word still matches.
    store->setSearch(QStringLiteral("plain wor"));
    EXPECT_EQ(subjects().size(), 3);

    store->closeSearch();
    // Closing the search also drops the ready index.
    EXPECT_FALSE(store->searchIndexReady());
}
