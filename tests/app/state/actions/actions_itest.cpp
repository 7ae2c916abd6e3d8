// Conversation actions against the real test Dovecot: each changes the list at once and the
// server afterwards, and the last destructive one can be undone on the server.

#include "app/state/mail_store.h"
#include "support/store_world.h"

#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

// Upper bound in milliseconds for each wait on the server or the store.
constexpr int kWaitMs = 30000;

// Text for one saved message. The Message-ID is the subject with spaces turned into dots, so each
// subject has its own id, and the Date is the current time.
QByteArray message(const QString& from, const QString& to, const QString& subject) {
    return "From: " + from.toUtf8() + "\r\nTo: " + to.toUtf8() +
           "\r\nSubject: " + subject.toUtf8() +
           "\r\nDate: " + QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toUtf8() +
           "\r\nMessage-ID: <" + subject.toUtf8().replace(' ', '.') +
           "@actions.test>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nHi\r\n";
}

struct ActionsTest : ::testing::Test {
    StoreWorld world;
    TestAccount user;
    AccountConfig account;
    std::unique_ptr<MailStore> store;
    // One message per subject; distinct subjects give five threads, which SetUp waits for.
    const QStringList subjects{QStringLiteral("Archive me"), QStringLiteral("Delete me"),
                               QStringLiteral("Spam me"), QStringLiteral("Move me"),
                               QStringLiteral("Flag me")};

    void SetUp() override {
        if (!TestServers::available()) {
            GTEST_SKIP() << "test servers not running";
        }
        user = TestServers::freshAccount(QStringLiteral("act"));
        account = dovecotAccount(user);
        TestServers::createMailbox(user.email, QStringLiteral("Projects"));
        int n = 0;
        for (const QString& subject : subjects) {
            TestServers::save(user.email, QStringLiteral("INBOX"),
                              message(QStringLiteral("Sender %1 <s%1@example.test>").arg(++n),
                                      user.email, subject));
        }
        world.seed({account});
        store = world.make();
        runTask(store->init(), kWaitMs);
        ASSERT_TRUE(waitUntil([&] { return store->threads().size() == subjects.size(); }, kWaitMs))
            << store->threads().size();
    }

    // Finds a thread in the store's current list by the subject of its latest message; nullopt
    // means the list no longer shows it.
    std::optional<EmailThread> thread(const QString& subject) const {
        for (const EmailThread& t : store->threads()) {
            if (t.latest()->subject() == subject) {
                return t;
            }
        }
        return std::nullopt;
    }

    // Subjects of this fixture found in the server's copy of a mailbox, each matched as text
    // inside a stored header.
    QStringList serverSubjects(const QString& mailbox) const {
        QStringList found;
        for (const StoredMessage& m : TestServers::messages(user.email, mailbox)) {
            for (const QString& subject : subjects) {
                if (m.header.contains(subject.toUtf8())) {
                    found.append(subject);
                }
            }
        }
        return found;
    }

    // The first stored message whose header contains the subject, read from the server so its
    // flags can be checked.
    std::optional<StoredMessage> stored(const QString& subject) const {
        for (const StoredMessage& m : TestServers::messages(user.email)) {
            if (m.header.contains(subject.toUtf8())) {
                return m;
            }
        }
        return std::nullopt;
    }

    // Looks up the Projects folder created in SetUp; a missing folder records a failure and yields
    // an empty MailboxInfo.
    MailboxInfo projects() const {
        for (const MailboxInfo& b : store->mailboxesOf(account.id)) {
            if (b.path == QStringLiteral("Projects")) {
                return b;
            }
        }
        ADD_FAILURE() << "no Projects folder";
        return {};
    }
};

} // namespace

TEST_F(ActionsTest, DestructiveActionsReachTheServerAndTheLastOneCanBeUndone) {
    struct Case {
        QString subject;
        QString label;
        QString target;
    };
    const QList<Case> cases{
        {QStringLiteral("Archive me"), QStringLiteral("Archived"), QStringLiteral("Archive")},
        {QStringLiteral("Delete me"), QStringLiteral("Deleted"), QStringLiteral("Trash")},
        {QStringLiteral("Spam me"), QStringLiteral("Marked as spam"), QStringLiteral("Junk")},
        {QStringLiteral("Move me"), QStringLiteral("Moved to Projects"),
         QStringLiteral("Projects")},
    };
    // Each case runs its action, checks the list at once and the server later. The label is also
    // what lastUndo must report once the server work is done.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        const std::optional<EmailThread> t = thread(c.subject);
        ASSERT_TRUE(t);
        // The Projects target selects a move; otherwise the label selects archive, delete or junk.
        if (c.target == QStringLiteral("Projects")) {
            runTask(store->moveThreadTo(*t, account.id, projects()));
        } else if (c.label == QStringLiteral("Archived")) {
            runTask(store->archiveThread(*t));
        } else if (c.label == QStringLiteral("Deleted")) {
            runTask(store->deleteThread(*t));
        } else {
            runTask(store->junkThread(*t));
        }
        // The thread must leave the list when the call returns, before the server confirms.
        EXPECT_FALSE(thread(c.subject)) << "gone from the list at once";
        EXPECT_TRUE(
            waitUntil([&] { return serverSubjects(c.target).contains(c.subject); }, kWaitMs));
        // Once the target holds the message the Inbox must not, so the action is a move and not a
        // copy.
        EXPECT_FALSE(serverSubjects(QStringLiteral("INBOX")).contains(c.subject));
        // The server work finishes after the call returns; its undo then replaces the last.
        EXPECT_TRUE(waitUntil(
            [&] { return store->lastUndo() && store->lastUndo()->label == c.label; }, kWaitMs));
    }

    // Only the last action is undone: the moved message comes back to the Inbox.
    EXPECT_EQ(runTask(store->undoLast(), kWaitMs),
              std::optional(QStringLiteral("Moved to Projects")));
    // The undo's server work is complete when undoLast returns, so the server is checked without
    // waiting; the list needs a wait.
    EXPECT_TRUE(serverSubjects(QStringLiteral("INBOX")).contains(QStringLiteral("Move me")));
    EXPECT_FALSE(serverSubjects(QStringLiteral("Projects")).contains(QStringLiteral("Move me")));
    EXPECT_TRUE(waitUntil([&] { return thread(QStringLiteral("Move me")).has_value(); }, kWaitMs));
    // A second undo finds nothing, since only the last undo is kept.
    EXPECT_EQ(runTask(store->undoLast()), std::nullopt);
}

TEST_F(ActionsTest, FlagAndReadStateReachTheServer) {
    const QString subject = QStringLiteral("Flag me");
    // Flag state shows in the list as soon as the call returns; the server's \Flagged flag is
    // polled for.
    runTask(store->toggleThreadFlag(*thread(subject)), kWaitMs);
    EXPECT_TRUE(thread(subject)->isFlagged());
    EXPECT_TRUE(waitUntil(
        [&] { return stored(subject)->flags.contains(QStringLiteral("\\Flagged")); }, kWaitMs));
    runTask(store->toggleThreadFlag(*thread(subject)), kWaitMs);
    EXPECT_TRUE(waitUntil(
        [&] { return !stored(subject)->flags.contains(QStringLiteral("\\Flagged")); }, kWaitMs));

    // Read state works the same way, through the \Seen flag.
    runTask(store->markThreadSeen(*thread(subject)), kWaitMs);
    EXPECT_FALSE(thread(subject)->hasUnseen());
    EXPECT_TRUE(waitUntil([&] { return stored(subject)->flags.contains(QStringLiteral("\\Seen")); },
                          kWaitMs));
    runTask(store->markThreadUnseen(*thread(subject)), kWaitMs);
    EXPECT_TRUE(thread(subject)->hasUnseen());
    EXPECT_TRUE(waitUntil(
        [&] { return !stored(subject)->flags.contains(QStringLiteral("\\Seen")); }, kWaitMs));
}

TEST_F(ActionsTest, BlockingASenderHidesTheThreadAndMovesItToJunk) {
    const std::optional<EmailThread> t = thread(QStringLiteral("Archive me"));
    ASSERT_TRUE(t);
    runTask(store->blockSender(*t), kWaitMs);
    // The blocked address is the sender of Archive me; the thread leaves the list and the message
    // moves to Junk on the server.
    EXPECT_TRUE(store->blockedSenders().contains(QStringLiteral("s1@example.test")));
    EXPECT_FALSE(thread(QStringLiteral("Archive me")));
    EXPECT_TRUE(waitUntil(
        [&] {
            return serverSubjects(QStringLiteral("Junk")).contains(QStringLiteral("Archive me"));
        },
        kWaitMs));
    // Unblocking with surrounding spaces and different letter case still removes the entry.
    store->unblockSender(QStringLiteral(" S1@Example.test "));
    EXPECT_TRUE(store->blockedSenders().isEmpty());
}

TEST_F(ActionsTest, SnoozedThreadLeavesTheListUntilItsTime) {
    const std::optional<EmailThread> t = thread(QStringLiteral("Flag me"));
    ASSERT_TRUE(t);
    // Selecting first checks that snoozing clears the selection when it points at the snoozed
    // thread.
    store->selectThread(t->id());
    // 800 ms ahead, so the thread comes back well within the wait.
    store->snoozeThread(*t, QDateTime::currentDateTimeUtc().addMSecs(800));
    EXPECT_FALSE(store->selectedThreadId());
    EXPECT_FALSE(thread(QStringLiteral("Flag me")));
    EXPECT_TRUE(waitUntil([&] { return thread(QStringLiteral("Flag me")).has_value(); }, kWaitMs));
    // The wake timer drops the expired snooze and tells the screens.
    EXPECT_TRUE(waitUntil([&] { return store->snoozedThreads().isEmpty(); }, kWaitMs));
}
