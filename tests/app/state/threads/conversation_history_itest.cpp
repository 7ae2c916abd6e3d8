// Opening a conversation reaches back across the account's Inbox and Sent folders on the real
// test Dovecot: older messages outside the loaded pages join the thread, a second opening in
// the same store life asks nothing more, a conversation with only the user's own address
// reads older pages instead, and older search pages come on demand.

#include "app/services/mail_session/mail_session.h"
#include "app/state/mail_store.h"
#include "app/state/pool_keys.h"
#include "support/store_world.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

constexpr int kServerMs = 30000;

QByteArray letter(const QString& from, const QString& to, const QByteArray& id, QDate day,
                  const QByteArray& inReplyTo = {}) {
    const QDateTime date(day, QTime(9, 0), Qt::UTC);
    return "From: " + from.toUtf8() + "\r\nTo: " + to.toUtf8() +
           (inReplyTo.isEmpty() ? QByteArray()
                                : "\r\nIn-Reply-To: <" + inReplyTo + "@history.test>") +
           "\r\nSubject: Catching up\r\nDate: " + date.toString(Qt::RFC2822Date).toUtf8() +
           "\r\nMessage-ID: <" + id +
           "@history.test>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8"
           "\r\n\r\nHello " +
           id + "\r\n";
}

const QString kAlice = QStringLiteral("alice@example.test");
const QString kCarol = QStringLiteral("carol@example.test");

QString filler(int i) {
    return QStringLiteral("filler-%1@example.test").arg(i);
}

QString coverageKey(const QString& threadId) {
    return QString::fromLatin1(
        QCryptographicHash::hash(threadId.toUtf8(), QCryptographicHash::Sha256).toHex());
}

struct ConversationHistoryTest : ::testing::Test {
    StoreWorld world;
    TestAccount user;
    AccountConfig account;
    std::unique_ptr<MailStore> store;

    void SetUp() override {
        if (!TestServers::available()) {
            GTEST_SKIP() << "test servers not running";
        }
        user = TestServers::freshAccount(QStringLiteral("hist"));
        account = dovecotAccount(user);
    }

    // Two pages of later messages from strangers, dated more than a year back: the store's
    // own history backfill reads the second page and stops there, so everything that arrived
    // before them stays off the loaded pages.
    static constexpr int kFillers = 2 * MailSession::kPageSize;
    void fillInbox() {
        for (int i = 0; i < kFillers; ++i) {
            TestServers::deliver(user.email,
                                 letter(filler(i), user.email, "in-filler-" + QByteArray::number(i),
                                        QDate(2024, 6, 1).addDays(i)));
        }
    }
    // Delivered, then moved into Sent in one go (faster than saving them one by one), with
    // every message delivered before whose Message-ID begins with "sent-".
    void fillSent() {
        for (int i = 0; i < kFillers; ++i) {
            TestServers::deliver(user.email, letter(user.email, filler(1000 + i),
                                                    "sent-filler-" + QByteArray::number(i),
                                                    QDate(2024, 6, 1).addDays(i)));
        }
        TestServers::doveadm({QStringLiteral("move"), QStringLiteral("-u"), user.email,
                              QStringLiteral("Sent"), QStringLiteral("mailbox"),
                              QStringLiteral("INBOX"), QStringLiteral("header"),
                              QStringLiteral("Message-ID"), QStringLiteral("sent-")});
        ASSERT_GE(TestServers::mailboxMessageCount(user.email, QStringLiteral("Sent")), kFillers);
    }

    MailboxInfo box(MailboxRole role) const {
        for (const MailboxInfo& mailbox : store->mailboxesOf(account.id)) {
            if (mailboxHasRole(mailbox, role)) {
                return mailbox;
            }
        }
        ADD_FAILURE() << "no mailbox for the role";
        return {};
    }

    // Connects and waits until the unified Inbox shows the loaded pages of the Inbox and Sent.
    void start() {
        world.seed({account});
        store = world.make();
        runTask(store->init(), kServerMs);
        ASSERT_TRUE(waitUntil(
            [&] {
                return store->sessions().contains(account.id) &&
                       store->mailboxes().contains(account.id);
            },
            kServerMs));
        runTask(store->selectUnified(MailboxRole::Inbox), kServerMs);
        for (MailboxRole role : {MailboxRole::Inbox, MailboxRole::Sent}) {
            const QString key = poolKeyFor(account.id, box(role));
            ASSERT_TRUE(waitUntil(
                [&] { return store->isExhausted(key) || store->pageCountOf(key).value_or(0) >= 2; },
                kServerMs));
        }
    }

    std::optional<EmailThread> thread(const QString& id) const {
        for (const EmailThread& t : store->threads()) {
            if (t.id() == id) {
                return t;
            }
        }
        return std::nullopt;
    }
    QStringList messageIdsOf(const QString& id) const {
        QStringList ids;
        if (const auto t = thread(id)) {
            for (const mail::MessagePtr& m : t->messages()) {
                ids.append(QString::fromLatin1(m->messageId()));
            }
        }
        return ids;
    }
    int sizeOf(const QString& id) const {
        const auto t = thread(id);
        return t ? int(t->messages().size()) : 0;
    }
    bool covered(const QString& id) const {
        return store->conversationCoverage().contains(coverageKey(id));
    }
};

} // namespace

TEST_F(ConversationHistoryTest, OpeningGathersOlderInboxAndSentMessagesOnce) {
    TestServers::deliver(user.email, letter(kAlice, user.email, "a1", QDate(2026, 1, 5)));
    TestServers::save(user.email, QStringLiteral("Sent"),
                      letter(user.email, kAlice, "s1", QDate(2026, 1, 6)),
                      {QStringLiteral("\\Seen")});
    TestServers::deliver(user.email, letter(kAlice, user.email, "a2", QDate(2026, 1, 7)));
    TestServers::deliver(user.email, letter(kCarol, user.email, "c1", QDate(2026, 2, 1)));
    fillInbox();
    fillSent();
    TestServers::deliver(user.email, letter(kCarol, user.email, "c2", QDate(2026, 12, 1)));
    TestServers::deliver(user.email, letter(kAlice, user.email, "a3", QDate(2026, 12, 2)));
    start();
    const QString alice = QStringLiteral("people:") + kAlice;
    const QString carol = QStringLiteral("people:") + kCarol;
    ASSERT_EQ(messageIdsOf(alice), QStringList{QStringLiteral("<a3@history.test>")});
    ASSERT_EQ(sizeOf(carol), 1);

    store->selectThread(alice);
    EXPECT_TRUE(store->historyLoading());
    EXPECT_EQ(store->historyLoadingThreadId(), alice);
    ASSERT_TRUE(waitUntil([&] { return covered(alice); }, kServerMs));
    EXPECT_EQ(
        messageIdsOf(alice),
        (QStringList{QStringLiteral("<a1@history.test>"), QStringLiteral("<s1@history.test>"),
                     QStringLiteral("<a2@history.test>"), QStringLiteral("<a3@history.test>")}));
    EXPECT_FALSE(store->historyLoading());
    // The older messages joined their own pools.
    const QString sentKey = sentPoolKeyFor(account.id);
    const auto sentPool = store->pool(sentKey);
    EXPECT_TRUE(std::any_of(sentPool.cbegin(), sentPool.cend(), [](const mail::MessagePtr& m) {
        return m->messageId() == "<s1@history.test>";
    }));
    EXPECT_FALSE(store->conversationCanLoadMore(alice));

    // Another older message arrives; opening the conversation again in this store life asks
    // the server nothing (it may still come in as the Inbox's own new mail, which is not a
    // history search). Opening carol's conversation afterwards goes through the same
    // connection and shows when the server has been asked.
    TestServers::deliver(user.email, letter(kAlice, user.email, "a0", QDate(2026, 1, 2)));
    store->selectThread(std::nullopt);
    store->selectThread(alice);
    EXPECT_FALSE(store->historyLoading());
    store->selectThread(carol);
    ASSERT_TRUE(waitUntil([&] { return covered(carol); }, kServerMs));
    EXPECT_EQ(sizeOf(carol), 2);
    const QStringList aliceIds = messageIdsOf(alice);
    EXPECT_EQ(aliceIds.size() - aliceIds.count(QStringLiteral("<a0@history.test>")), 4);
    EXPECT_LE(aliceIds.count(QStringLiteral("<a0@history.test>")), 1);
}

TEST_F(ConversationHistoryTest, EveryParticipantIsSearchedInTheInboxAndInSent) {
    const QString dave = QStringLiteral("dave@example.test");
    const QString group = QStringLiteral("people:") + kAlice + QLatin1Char('|') + dave;
    // Each address finds something only its own search can: mail from it in the Inbox, mail
    // to it in Sent.
    TestServers::deliver(user.email, letter(kAlice, user.email, "from-alice", QDate(2026, 1, 1)));
    TestServers::deliver(user.email, letter(dave, user.email, "from-dave", QDate(2026, 1, 2)));
    TestServers::deliver(user.email, letter(kAlice, user.email + QStringLiteral(", ") + dave,
                                            "group-old", QDate(2026, 1, 3)));
    TestServers::deliver(user.email, letter(user.email, kAlice, "sent-alice", QDate(2026, 1, 4)));
    TestServers::deliver(user.email, letter(user.email, dave, "sent-dave", QDate(2026, 1, 5)));
    fillSent();
    fillInbox();
    TestServers::deliver(user.email, letter(dave, user.email + QStringLiteral(", ") + kAlice,
                                            "group-new", QDate(2026, 12, 1)));
    start();
    ASSERT_EQ(sizeOf(group), 1);

    store->selectThread(group);
    ASSERT_TRUE(waitUntil([&] { return covered(group); }, kServerMs));
    EXPECT_EQ(messageIdsOf(group), (QStringList{QStringLiteral("<group-old@history.test>"),
                                                QStringLiteral("<group-new@history.test>")}));
    auto holds = [&](const QString& key, const QByteArray& id) {
        const QList<mail::MessagePtr> pool = store->pool(key);
        return std::any_of(pool.cbegin(), pool.cend(), [&id](const mail::MessagePtr& m) {
            return m->messageId() == "<" + id + "@history.test>";
        });
    };
    const QString inboxKey = poolKeyFor(account.id, box(MailboxRole::Inbox));
    const QString sentKey = sentPoolKeyFor(account.id);
    EXPECT_TRUE(holds(inboxKey, "from-alice"));
    EXPECT_TRUE(holds(inboxKey, "from-dave"));
    EXPECT_TRUE(holds(sentKey, "sent-alice"));
    EXPECT_TRUE(holds(sentKey, "sent-dave"));
}

TEST_F(ConversationHistoryTest, InSubjectGroupingTheOpenConversationFollowsItsOlderStart) {
    // The thread is named after its oldest message: once the history brings the message the
    // newest one answers, the conversation has a new id and must stay open under it.
    TestServers::deliver(user.email, letter(kAlice, user.email, "start", QDate(2026, 1, 5)));
    fillInbox();
    TestServers::deliver(user.email,
                         letter(kAlice, user.email, "answer", QDate(2026, 12, 1), "start"));
    world.storage()->setConversationGrouping(ConversationGrouping::subject);
    start();
    const QString before = QStringLiteral("<answer@history.test>");
    const QString after = QStringLiteral("<start@history.test>");
    ASSERT_EQ(sizeOf(before), 1);

    store->selectThread(before);
    ASSERT_TRUE(waitUntil([&] { return covered(after); }, kServerMs));
    const std::optional<EmailThread> open = store->selectedThread();
    ASSERT_TRUE(open);
    EXPECT_EQ(open->id(), after);
    EXPECT_EQ(messageIdsOf(after), (QStringList{after, before}));
    // Opening it under the new id does not search again.
    store->selectThread(after);
    EXPECT_FALSE(store->historyLoading());
}

TEST_F(ConversationHistoryTest, OwnAddressOnlyConversationReadsOlderPagesInstead) {
    TestServers::deliver(user.email, letter(user.email, user.email, "note-old", QDate(2026, 1, 5)));
    fillInbox();
    TestServers::deliver(user.email,
                         letter(user.email, user.email, "note-new", QDate(2026, 12, 1)));
    start();
    const QString notes = QStringLiteral("people:") + user.email.toLower();
    ASSERT_EQ(sizeOf(notes), 1);
    const QString inboxKey = poolKeyFor(account.id, box(MailboxRole::Inbox));
    ASSERT_EQ(store->pool(inboxKey).size(), kFillers);

    store->selectThread(notes);
    // No one to search for: the second page of the Inbox comes instead.
    ASSERT_TRUE(waitUntil([&] { return sizeOf(notes) == 2; }, kServerMs));
    EXPECT_EQ(messageIdsOf(notes).first(), QStringLiteral("<note-old@history.test>"));
    EXPECT_TRUE(waitUntil([&] { return !store->historyLoading(); }, kServerMs));
    EXPECT_EQ(store->pageCountOf(inboxKey).value_or(0), 3);
    // Nothing answered a search, so the conversation does not count as looked up.
    EXPECT_FALSE(covered(notes));
}

TEST_F(ConversationHistoryTest, OlderSearchPagesComeOnDemandAtMostTwentyFiveAtATime) {
    constexpr int kOlder = 55;
    for (int i = 0; i < kOlder; ++i) {
        TestServers::deliver(user.email, letter(kAlice, user.email, "old-" + QByteArray::number(i),
                                                QDate(2026, 1, 1).addDays(i)));
    }
    fillInbox();
    TestServers::deliver(user.email, letter(kAlice, user.email, "newest", QDate(2026, 12, 1)));
    start();
    const QString alice = QStringLiteral("people:") + kAlice;
    ASSERT_EQ(sizeOf(alice), 1);

    store->selectThread(alice);
    ASSERT_TRUE(waitUntil([&] { return covered(alice); }, kServerMs));
    const int afterFirstPage = sizeOf(alice);
    EXPECT_GT(afterFirstPage, 1);
    EXPECT_LT(afterFirstPage, kOlder + 1);
    ASSERT_TRUE(store->conversationCanLoadMore(alice));

    // Each call fetches one more page of the search; the last one reports what was left.
    int total = afterFirstPage;
    QList<int> gains;
    while (store->conversationCanLoadMore(alice) && gains.size() < 10) {
        const int gained = runTask(store->loadMoreConversationHistory(alice), kServerMs);
        gains.append(gained);
        EXPECT_LE(gained, 25);
        EXPECT_EQ(sizeOf(alice), total + gained);
        total += gained;
        EXPECT_FALSE(store->historyLoading());
    }
    EXPECT_EQ(gains.value(0), 25);
    EXPECT_EQ(total, kOlder + 1);
    EXPECT_FALSE(store->conversationCanLoadMore(alice));
    EXPECT_EQ(runTask(store->loadMoreConversationHistory(alice), kServerMs), 0);
    EXPECT_EQ(
        runTask(store->loadMoreConversationHistory(QStringLiteral("people:nobody")), kServerMs), 0);
}
