// The store's thread list over hand-built pools of two accounts that never connect: which
// pools feed each view, the Sent anchoring, the filters, the cache, and the coverage book.

#include "app/state/mail_store.h"
#include "app/state/pool_keys.h"
#include "support/store_world.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace wrenlow::app {

// Reaches the store's private state that only a connection or a user action would set.
class ThreadIndexTestAccess {
public:
    // Gives the account one Inbox-role and one Sent-role folder in mailboxes_, so views that
    // resolve a role or a folder per account have something to find without any connection.
    static void listMailboxes(MailStore& store, const QString& accountId) {
        store.mailboxes_.insert(accountId, {box(QStringLiteral("INBOX"), MailboxRole::Inbox),
                                            box(QStringLiteral("Sent"), MailboxRole::Sent)});
    }
    // Writes straight into blockedSenders_ with no rebuild, which works because filters are
    // applied on each read of threads() and not when the list is built (the cache test shows a
    // filter change costs no build).
    static void blockSender(MailStore& store, const QString& address) {
        store.blockedSenders_.insert(address);
    }
    // A thread stays hidden while its time is still ahead; a time already past shows it, as the
    // hal case with sixty seconds ago shows.
    static void snooze(MailStore& store, const QString& threadId, const QDateTime& until) {
        store.snoozedThreads_.insert(threadId, until);
    }
    // Stores under the hashed key from conversationCoverageKey, not the raw thread id, so the
    // entry matches what the store itself looks up.
    static void setCoverage(MailStore& store, const QString& threadId, const QDateTime& when) {
        store.conversationCoverage_.insert(MailStore::conversationCoverageKey(threadId), when);
    }
    // Replaces the whole book at once, bypassing recordConversationCoverage, so a test can start
    // from 600 entries without any trimming.
    static void setCoverageMap(MailStore& store, QMap<QString, QDateTime> map) {
        store.conversationCoverage_ = std::move(map);
    }
    // Goes through the store's own recording path, which stamps the entry, trims the book and
    // saves it, as the coverage test checks.
    static void recordCoverage(MailStore& store, const QString& threadId) {
        store.recordConversationCoverage(threadId);
    }
    // Remembers the open thread before merging and hands it to followSelectedThread afterwards, so
    // the selection survives even when the merge changes that thread's id; returns whether the
    // merge changed anything.
    static bool merge(MailStore& store, const QString& accountId, const MailboxInfo& mailbox,
                      QList<mail::MessagePtr> matches) {
        const std::optional<EmailThread> before = store.selectedThread();
        const bool changed = store.mergeConversationMatches(accountId, mailbox, std::move(matches));
        if (before) {
            store.followSelectedThread(*before);
        }
        return changed;
    }
    // The key is the SHA-256 hex digest of the thread id, as the coverage test checks.
    static QString coverageKey(const QString& threadId) {
        return MailStore::conversationCoverageKey(threadId);
    }
    // Builds a MailboxInfo whose first two fields both take the path, with '/' as separator; no
    // account is stored in it.
    static MailboxInfo box(const QString& path, MailboxRole role) {
        return MailboxInfo{path, path, QLatin1Char('/'), role, {}, true};
    }
};

} // namespace wrenlow::app

using namespace wrenlow;
using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

// Both accounts are seeded offline in SetUp, so no search or sync ever answers for either of them.
const QString kA = QStringLiteral("acct-a");
const QString kB = QStringLiteral("acct-b");

QString me(const QString& account) {
    return account + QStringLiteral("@example.test");
}
QString at(const char* local) {
    return QString::fromLatin1(local) + QStringLiteral("@example.test");
}

// One message between `from` and `to` on day `day` of November 2026.
mail::MessagePtr letter(const char* id, const QString& from, const QString& to, int day,
                        bool seen = true, const QByteArray& inReplyTo = {}) {
    // Each letter is dated at 10:00 UTC on its own day, so the day number alone decides which
    // message is newer and the newest-first order.
    const QDateTime date(QDate(2026, 11, day), QTime(10, 0), Qt::UTC);
    const QByteArray raw =
        "From: " + from.toUtf8() + "\r\nTo: " + to.toUtf8() +
        "\r\nSubject: Hello\r\nDate: " + date.toString(Qt::RFC2822Date).toUtf8() +
        (inReplyTo.isEmpty() ? QByteArray() : "\r\nIn-Reply-To: <" + inReplyTo + "@threads.test>") +
        "\r\nMessage-ID: <" + QByteArray(id) +
        "@threads.test>\r\nMIME-Version: 1.0\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n\r\nText of " +
        QByteArray(id) + "\r\n";
    mail::MessagePtr message = mail::MimeMessage::parse(raw);
    // Seen defaults to true, so only letters built with false count for the unread-only filter.
    message->setSeen(seen);
    return message;
}

QString people(const char* local) {
    return QStringLiteral("people:") + at(local);
}

// Keeps the order threads() returns, so comparing against an expected list also checks the
// newest-first order.
QStringList idsOfThreads(const QList<EmailThread>& threads) {
    QStringList ids;
    for (const EmailThread& thread : threads) {
        ids.append(thread.id());
    }
    return ids;
}

// Inbox pools are keyed "account|INBOX"; the Archive pool in the last test follows the same
// "account|path" form.
QString inboxKey(const QString& account) {
    return account + QStringLiteral("|INBOX");
}

struct ThreadIndexTest : ::testing::Test {
    StoreWorld world;
    std::unique_ptr<MailStore> store;

    // The mailboxes are inserted only after init has run.
    void SetUp() override {
        world.seed({offlineAccount(kA), offlineAccount(kB)});
        store = world.make();
        runTask(store->init());
        for (const QString& id : {kA, kB}) {
            ThreadIndexTestAccess::listMailboxes(*store, id);
        }
    }

    MailboxInfo inbox() const {
        return ThreadIndexTestAccess::box(QStringLiteral("INBOX"), MailboxRole::Inbox);
    }
    MailboxInfo sent() const {
        return ThreadIndexTestAccess::box(QStringLiteral("Sent"), MailboxRole::Sent);
    }

    // Searches only the current, filtered view, so nullopt also means a thread is hidden by a
    // block, snooze or unread filter.
    std::optional<EmailThread> find(const QString& id) const {
        for (const EmailThread& thread : store->threads()) {
            if (thread.id() == id) {
                return thread;
            }
        }
        return std::nullopt;
    }
};

} // namespace

// Own-only threads are those holding nothing but the user's Sent mail; a per-account Inbox drops
// them, while the unified Inbox keeps them.
TEST_F(ThreadIndexTest, InboxViewsAndTheUserOwnConversations) {
    // A wrote to bob (Sent only); carol wrote to A; dan wrote to B and B answered.
    store->setPool(sentPoolKeyFor(kA), {letter("a-to-bob", me(kA), at("bob"), 2)});
    // Days 2 to 5 give the newest-first order expected below: dan (4 and 5), carol (3), bob (2).
    store->setPool(inboxKey(kA), {letter("carol-1", at("carol"), me(kA), 3)});
    store->setPool(inboxKey(kB), {letter("dan-1", at("dan"), me(kB), 4)});
    store->setPool(sentPoolKeyFor(kB), {letter("b-to-dan", me(kB), at("dan"), 5)});

    struct Case {
        const char* view;
        std::function<void()> select;
        QStringList expected; // newest first
    };
    // Each case selects a view and then lists the ids it expects, newest thread first.
    const Case cases[] = {
        {"account A's Inbox leaves out the own-only conversation",
         [&] { runTask(store->selectAccount(kA)); },
         {people("carol")}},
        {"account B's Inbox threads the reply from Sent with dan's message",
         [&] { runTask(store->selectAccount(kB)); },
         {people("dan")}},
        {"the unified Inbox keeps the own-only conversation",
         [&] { runTask(store->selectUnified(MailboxRole::Inbox)); },
         {people("dan"), people("carol"), people("bob")}},
    };
    // SCOPED_TRACE labels any failure with the view being checked.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        c.select();
        EXPECT_EQ(idsOfThreads(store->threads()), c.expected);
    }
    // In the unified view dan's thread holds both dan-1 from B's Inbox and B's reply from B's
    // Sent.
    runTask(store->selectUnified(MailboxRole::Inbox));
    const std::optional<EmailThread> dan = find(people("dan"));
    ASSERT_TRUE(dan);
    EXPECT_EQ(dan->messages().size(), 2);
}

// A Sent view lists a thread only if the user wrote in it; eve's message filed in Sent does not
// bring in a thread of its own.
TEST_F(ThreadIndexTest, SentViewsListOnlyConversationsTheUserWroteIn) {
    const mail::MessagePtr first = letter("to-bob-1", me(kA), at("bob"), 1);
    const mail::MessagePtr second = letter("to-bob-2", me(kA), at("bob"), 3);
    const mail::MessagePtr reply = letter("bob-reply", at("bob"), me(kA), 4);
    // Filed in Sent, but written by someone else (a shared or imported folder).
    const mail::MessagePtr foreign = letter("eve-in-sent", at("eve"), me(kA), 2);
    // The foreign message sits between the user's two letters, on day 2.
    store->setPool(sentPoolKeyFor(kA), {first, foreign, second});
    store->setPool(inboxKey(kA), {reply, letter("carol-1", at("carol"), me(kA), 5)});

    const std::function<void()> views[] = {
        [&] { runTask(store->selectMailbox(sent())); },
        [&] { runTask(store->selectUnified(MailboxRole::Sent)); },
    };
    // selectMailbox receives only a MailboxInfo with no account in it, so account A is selected
    // first.
    runTask(store->selectAccount(kA));
    for (const auto& select : views) {
        select();
        // The trace is set after selecting, so it names the view being checked.
        SCOPED_TRACE(store->viewTitle().toStdString());
        const QList<EmailThread> threads = store->threads();
        ASSERT_EQ(idsOfThreads(threads), QStringList{people("bob")});
        // The whole conversation is there, and its row shows what the user last wrote.
        EXPECT_EQ(threads[0].messages().size(), 3);
        // latest is the newest message overall (bob's reply, day 4), while rowMessage is the
        // user's newest (day 3), not the older day-1 letter.
        EXPECT_EQ(threads[0].latest(), reply);
        EXPECT_EQ(threads[0].rowMessage(), second);
    }
}

// Blocks hide a thread only when the blocked sender wrote its newest message, and snoozes hide it
// until their time comes.
TEST_F(ThreadIndexTest, BlockedSendersAndSnoozesHideThreads) {
    // Eve's address is written in mixed case here but blocked in lower case below, so a match on
    // it has to ignore case.
    store->setPool(inboxKey(kA),
                   {
                       letter("eve-1", QStringLiteral("Eve <Eve@Example.test>"), me(kA), 1),
                       letter("frank-1", at("frank"), me(kA), 2),
                       letter("a-to-frank", me(kA), at("frank"), 3),
                       letter("gina-1", at("gina"), me(kA), 4),
                       letter("hal-1", at("hal"), me(kA), 5),
                   });
    runTask(store->selectAccount(kA));
    // Four threads come from five letters, because frank-1 and A's answer to frank share one
    // thread.
    ASSERT_EQ(store->threads().size(), 4);

    const QDateTime now = QDateTime::currentDateTimeUtc();
    ThreadIndexTestAccess::blockSender(*store, at("eve"));   // newest message is eve's
    ThreadIndexTestAccess::blockSender(*store, at("frank")); // but A wrote last
    ThreadIndexTestAccess::snooze(*store, people("gina"), now.addDays(1));
    ThreadIndexTestAccess::snooze(*store, people("hal"), now.addSecs(-60));
    // eve is hidden and gina is snoozed until tomorrow; hal's snooze has passed and frank's thread
    // stays because A wrote last; hal (day 5) comes before frank (day 3).
    EXPECT_EQ(idsOfThreads(store->threads()), (QStringList{people("hal"), people("frank")}));

    // A snooze whose time comes shows the thread again on the next read.
    ThreadIndexTestAccess::snooze(*store, people("gina"), now.addMSecs(300));
    // waitUntil keeps reading until the 300 ms pass, with nothing else changing in the store.
    EXPECT_TRUE(waitUntil([&] { return find(people("gina")).has_value(); }));
}

TEST_F(ThreadIndexTest, UnreadOnlyKeepsTheSelectedThread) {
    const mail::MessagePtr unread = letter("ivy-1", at("ivy"), me(kA), 1, false);
    store->setPool(inboxKey(kA), {unread, letter("jo-1", at("jo"), me(kA), 2),
                                  letter("kim-1", at("kim"), me(kA), 3, false)});
    runTask(store->selectAccount(kA));
    store->showUnreadOnly().setValue(true);
    // jo's letter is seen, so only kim and ivy pass the filter.
    EXPECT_EQ(idsOfThreads(store->threads()), (QStringList{people("kim"), people("ivy")}));

    store->selectThread(people("ivy"));
    ASSERT_TRUE(store->selectedThread());
    // The message is changed directly, with no call into the store.
    unread->setSeen(true); // read, as opening it does
    // ivy stays listed although nothing in it is unread any more, because it is the selected
    // thread.
    EXPECT_EQ(idsOfThreads(store->threads()), (QStringList{people("kim"), people("ivy")}));
    EXPECT_EQ(store->selectedThread()->id(), people("ivy"));

    store->showUnreadOnly().setValue(false);
    EXPECT_EQ(store->threads().size(), 3);
}

// Opening a thread clears the HTML reader, its source rectangle and the lightbox, and inFolder
// narrows the thread to the current folder.
TEST_F(ThreadIndexTest, SelectingClearsTheOpenViewsAndInFolderLeavesSentOut) {
    const mail::MessagePtr mine = letter("a-to-lee", me(kA), at("lee"), 1);
    const mail::MessagePtr theirs = letter("lee-1", at("lee"), me(kA), 2);
    store->setPool(sentPoolKeyFor(kA), {mine});
    store->setPool(inboxKey(kA), {theirs});
    runTask(store->selectAccount(kA));
    store->openHtmlReader(theirs, QRectF(1, 2, 3, 4));
    store->showLightbox(QStringLiteral("a.png"), QByteArray("png"));

    store->selectThread(people("lee"));
    EXPECT_FALSE(store->htmlReaderMessage());
    EXPECT_FALSE(store->readerSourceRect());
    EXPECT_FALSE(store->lightbox());
    const std::optional<EmailThread> thread = store->selectedThread();
    ASSERT_TRUE(thread);
    // A thread's messages run oldest first: the day-1 Sent letter before the day-2 reply.
    EXPECT_EQ(thread->messages(), (QList<mail::MessagePtr>{mine, theirs}));
    // Only the Inbox copy belongs to the selected Inbox folder; the Sent letter stays out.
    EXPECT_EQ(store->inFolder(*thread), QList<mail::MessagePtr>{theirs});

    store->selectThread(std::nullopt);
    EXPECT_FALSE(store->selectedThread());
}

// Each case applies a change and reads twice; the counter may rise by at most one per change, and
// only when the view, the grouping or a pool changes.
TEST_F(ThreadIndexTest, TheListIsBuiltOnlyWhenTheViewOrAPoolChanges) {
    store->setPool(inboxKey(kA), {letter("mo-1", at("mo"), me(kA), 1)});
    runTask(store->selectAccount(kA));
    const QList<EmailThread> first = store->threads();
    const int builds = store->threadIndexBuildCount();

    struct Case {
        const char* change;
        std::function<void()> apply;
        bool rebuilds;
    };
    const Case cases[] = {
        {"reading again", [] {}, false},
        {"a filter setting", [&] { ThreadIndexTestAccess::blockSender(*store, at("zed")); }, false},
        {"opening a conversation", [&] { store->selectThread(people("mo")); }, false},
        {"the grouping", [&] { store->setConversationGrouping(ConversationGrouping::subject); },
         true},
        {"the same grouping again",
         [&] { store->setConversationGrouping(ConversationGrouping::subject); }, false},
        {"a pool", [&] { store->setPool(inboxKey(kA), {letter("mo-2", at("mo"), me(kA), 2)}); },
         true},
        {"the view", [&] { runTask(store->selectUnified(MailboxRole::Sent)); }, true},
        {"the workspace", [&] { runTask(store->selectWorkspace(0)); }, true},
    };
    // Starts from the count after the first build, so only builds caused by the cases are counted.
    int expected = builds;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        c.apply();
        // Reading twice checks that the second read reuses the cached list.
        store->threads();
        store->threads();
        expected += c.rebuilds ? 1 : 0;
        EXPECT_EQ(store->threadIndexBuildCount(), expected);
    }
    // first was taken before any change and still holds one thread, so later builds do not reach a
    // list already returned.
    EXPECT_EQ(first.size(), 1);
}

// nia, looked up 6 days ago, gets no history lookup, while oz, looked up 8 days ago, does.
TEST_F(ThreadIndexTest, IndicatorOnlyForConversationsNotLookedUpRecently) {
    store->setPool(inboxKey(kA),
                   {letter("nia-1", at("nia"), me(kA), 1), letter("oz-1", at("oz"), me(kA), 2)});
    runTask(store->selectAccount(kA));
    ThreadIndexTestAccess::setCoverage(*store, people("nia"),
                                       QDateTime::currentDateTimeUtc().addDays(-6));
    ThreadIndexTestAccess::setCoverage(*store, people("oz"),
                                       QDateTime::currentDateTimeUtc().addDays(-8));
    // Snapshot taken so the end can check that failed lookups left the book unchanged.
    const QMap<QString, QDateTime> coverage = store->conversationCoverage();

    struct Case {
        QString thread;
        bool indicator;
    };
    const Case cases[] = {{people("nia"), false}, {people("oz"), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thread.toStdString());
        bool shown = false;
        // The indicator can appear and go again between two checks, so every changed signal is
        // watched and any moment showing this thread as loading is remembered.
        const QMetaObject::Connection watch =
            QObject::connect(store.get(), &MailStore::changed, store.get(), [&] {
                shown = shown ||
                        (store->historyLoading() && store->historyLoadingThreadId() == c.thread);
            });
        store->selectThread(c.thread);
        // Without a connection no search answers: the indicator goes again, and the
        // conversation does not count as looked up.
        EXPECT_TRUE(waitUntil([&] { return !store->historyLoading(); }));
        QObject::disconnect(watch);
        EXPECT_EQ(shown, c.indicator);
    }
    EXPECT_EQ(store->conversationCoverage(), coverage);
}

// Recording past 600 entries cuts the book to its newest 500, and the book is saved to storage.
TEST_F(ThreadIndexTest, CoverageKeepsTheNewestFiveHundredPastSixHundred) {
    EXPECT_EQ(ThreadIndexTestAccess::coverageKey(QStringLiteral("people:bob@example.test")),
              QString::fromLatin1(
                  QCryptographicHash::hash("people:bob@example.test", QCryptographicHash::Sha256)
                      .toHex()));
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-30);
    QMap<QString, QDateTime> map;
    // Keys are zero-padded to three digits and each entry is one second newer, so k000 is the
    // oldest and k599 the newest.
    for (int i = 0; i < 600; ++i) {
        map.insert(QStringLiteral("k%1").arg(i, 3, 10, QLatin1Char('0')), base.addSecs(i));
    }
    ThreadIndexTestAccess::setCoverageMap(*store, map);

    // 601 entries trigger the cut: the new entry plus k101 to k599 (499 entries) make 500, and
    // k000 to k100 go.
    ThreadIndexTestAccess::recordCoverage(*store, QStringLiteral("newest"));
    const QMap<QString, QDateTime> kept = store->conversationCoverage();
    ASSERT_EQ(kept.size(), 500);
    EXPECT_TRUE(kept.contains(ThreadIndexTestAccess::coverageKey(QStringLiteral("newest"))));
    EXPECT_TRUE(kept.contains(QStringLiteral("k599")));
    EXPECT_TRUE(kept.contains(QStringLiteral("k101")));
    EXPECT_FALSE(kept.contains(QStringLiteral("k100")));
    // Saved: the next start reads the same book.
    EXPECT_EQ(world.storage()->conversationHistoryCoverage().keys(), kept.keys());

    // At 600 nothing is dropped yet.
    map.remove(QStringLiteral("k000"));
    // Leaves 598 entries.
    map.remove(QStringLiteral("k001"));
    ThreadIndexTestAccess::setCoverageMap(*store, map);
    ThreadIndexTestAccess::recordCoverage(*store, QStringLiteral("another"));
    // 598 plus one is 599, still at or below 600, so nothing is cut.
    EXPECT_EQ(store->conversationCoverage().size(), 599);
}

// Merged history joins only new messages, tags them with their account and keeps the open thread
// open under its new id.
TEST_F(ThreadIndexTest, OlderMessagesJoinTheirPoolAndTheOpenConversationStaysOpen) {
    // Subject grouping names a thread after its oldest message, so history that reaches
    // further back renames the open conversation.
    store->setConversationGrouping(ConversationGrouping::subject);
    const mail::MessagePtr reply = letter("reply", at("bob"), me(kA), 5, true, "original");
    store->setPool(inboxKey(kA), {reply});
    runTask(store->selectAccount(kA));
    const QString replyId = QStringLiteral("<reply@threads.test>");
    store->selectThread(replyId);
    ASSERT_TRUE(store->selectedThread());

    const mail::MessagePtr original = letter("original", at("bob"), me(kA), 1);
    // A second parse of the same message, so duplicates must be recognised by message, not by
    // pointer; the pool keeps the first pointer.
    const mail::MessagePtr replyAgain = letter("reply", at("bob"), me(kA), 5, true, "original");
    EXPECT_TRUE(ThreadIndexTestAccess::merge(*store, kA, inbox(), {replyAgain, original}));
    // Only the new record joins the pool, at its end, tagged with its account.
    EXPECT_EQ(store->pool(inboxKey(kA)), (QList<mail::MessagePtr>{reply, original}));
    EXPECT_EQ(MailStore::accountIdOf(original), kA);
    const std::optional<EmailThread> open = store->selectedThread();
    ASSERT_TRUE(open);
    // The older message now names the thread, and the selection has followed it.
    EXPECT_EQ(open->id(), QStringLiteral("<original@threads.test>"));
    EXPECT_EQ(open->messages(), (QList<mail::MessagePtr>{original, reply}));

    // The same messages again change nothing; a pool that did not exist yet is created.
    const int revision = store->threadIndexRevision();
    ThreadIndexTestAccess::merge(*store, kA, inbox(), {letter("original", at("bob"), me(kA), 1)});
    EXPECT_EQ(store->pool(inboxKey(kA)).size(), 2);
    EXPECT_EQ(store->threadIndexRevision(), revision);
    // No Archive pool exists yet, so the merge creates "acct-a|Archive" and lists it in poolKeys.
    const mail::MessagePtr archived = letter("old-note", at("bob"), me(kA), 2);
    EXPECT_TRUE(ThreadIndexTestAccess::merge(
        *store, kA, ThreadIndexTestAccess::box(QStringLiteral("Archive"), MailboxRole::Archive),
        {archived}));
    EXPECT_EQ(store->pool(kA + QStringLiteral("|Archive")), QList<mail::MessagePtr>{archived});
    EXPECT_TRUE(store->poolKeys().contains(kA + QStringLiteral("|Archive")));
}
