/*
 * Tests a demo mail session that holds sample mailboxes and answers sent mail with canned replies.
 * The fixture makes a session for the demo account with three short durations and records every
 * message the session emits through newMessages, in order. The helpers build a mailbox info from a
 * name, run a full-content fetch of one page to completion, and compose a plain-text outgoing
 * message from the account. The tests cover the sample content, mailbox listing and paging,
 * replies to sent mail, moves with undo, marking read, and dispose stopping pending replies.
 */
#include "app/services/demo_mail/demo_mail_session.h"
#include "mail/mime/message_builder.h"
#include "support/async_test.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace wrenlow;
using namespace wrenlow::app;
using mail::MessagePtr;

namespace {

class DemoMailSessionTest : public ::testing::Test {
protected:
    DemoMailSessionTest()
        : account(std::make_shared<AccountConfig>(AccountConfig::demo())),
          session(account, DemoMailSessionOptions{10ms, 10ms, 50ms}) {
        // Published messages are kept in arrival order; the reply test relies on this to tell the
        // first reply from the second.
        QObject::connect(&session, &MailSession::newMessages,
                         [this](const MessagePtr& m) { published.append(m); });
    }

    MailSession::MailboxInfo box(const char* name) {
        MailSession::MailboxInfo info;
        // Only path and name are set; role, flags and delimiter keep their defaults.
        info.path = info.name = QString::fromLatin1(name);
        return info;
    }
    QList<MessagePtr> fetch(const char* name, int page = 1) {
        // The last argument is passed as false for every fetch in these tests.
        return test::runTask(
            session.fetchMessages(box(name), MailSession::FetchPreference::Full, page, false));
    }
    MessagePtr outgoing(const QString& to, const QString& subject) {
        mail::MessageBuilder builder;
        // The single recipient has an empty display name, matching the shape of the sender pair
        // passed to send.
        builder.setFrom({QStringLiteral("Demo"), account->email})
            .setTo({{QString(), to}})
            .setSubject(subject)
            .setText(QStringLiteral("hello"));
        return builder.build();
    }

    std::shared_ptr<AccountConfig> account;
    DemoMailSession session;
    QList<MessagePtr> published;
};

} // namespace

TEST_F(DemoMailSessionTest, SampleContentHasTheExpectedShape) {
    const QList<MessagePtr> inbox = fetch("Inbox");
    const QList<MessagePtr> sent = fetch("Sent");
    // The sample has 7 messages in Inbox, 2 in Sent, and none in Archive or Trash; the 2 unseen
    // match the unread tally below.
    ASSERT_EQ(inbox.size(), 7);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_TRUE(fetch("Archive").isEmpty());
    EXPECT_TRUE(fetch("Trash").isEmpty());
    EXPECT_EQ(session.inboxUnseenCount(), 2);

    QSet<quint32> uids;
    int unread = 0;
    int flagged = 0;
    int html = 0;
    for (const MessagePtr& m : inbox + sent) {
        ASSERT_TRUE(m->uid());
        // Each UID equals its sequence id and lies above kFirstUidCounter, and the set check below
        // makes all 9 distinct.
        EXPECT_EQ(m->uid(), m->sequenceId());
        EXPECT_GT(*m->uid(), DemoMailSession::kFirstUidCounter);
        uids.insert(*m->uid());
        EXPECT_TRUE(m->hasFullContent());
        EXPECT_TRUE(m->messageId().startsWith("<demo-"));
        EXPECT_TRUE(m->date().has_value());
        unread += m->isSeen() ? 0 : 1;
        flagged += m->isFlagged() ? 1 : 0;
        // Counts the messages that have an HTML part; two of the nine do.
        html += m->decodeTextHtmlPart() ? 1 : 0;
    }
    EXPECT_EQ(uids.size(), 9);
    EXPECT_EQ(unread, 2);
    EXPECT_EQ(flagged, 1);
    EXPECT_EQ(html, 2);

    // The unread ones: a conversation answer and the newsletter.
    for (const MessagePtr& m : inbox) {
        if (!m->isSeen()) {
            // Each unread inbox message is either a reply (it has In-Reply-To) or a list mail with
            // List-Unsubscribe.
            EXPECT_TRUE(!m->inReplyTo().isEmpty() || m->hasHeader("List-Unsubscribe"))
                << m->subject().toStdString();
        }
        if (m->isFlagged()) {
            // The single flagged message also carries an attachment.
            EXPECT_TRUE(m->hasAttachments());
        }
    }
    // Every sent message answers an inbox message, and one inbox message answers a sent one.
    QSet<QByteArray> inboxIds;
    for (const MessagePtr& m : inbox) {
        inboxIds.insert(m->messageId());
    }
    int answersToSent = 0;
    for (const MessagePtr& s : sent) {
        EXPECT_TRUE(inboxIds.contains(s->inReplyTo())) << s->subject().toStdString();
        // Each sent message's In-Reply-To names an inbox message and is also listed in its own
        // References.
        EXPECT_TRUE(s->references().contains(s->inReplyTo()));
        for (const MessagePtr& m : inbox) {
            if (m->inReplyTo() == s->messageId()) {
                ++answersToSent;
                // The inbox answer to a sent message also lists the sent message's parent, so its
                // References carry the thread from its start.
                EXPECT_TRUE(m->references().contains(s->inReplyTo())); // the whole chain
            }
        }
    }
    EXPECT_EQ(answersToSent, 1);
}

TEST_F(DemoMailSessionTest, MailboxesPagesAndConnection) {
    const QList<MailSession::MailboxInfo> boxes = test::runTask(session.listMailboxes());
    QStringList names;
    for (const auto& b : boxes) {
        names.append(b.name);
        EXPECT_EQ(b.delimiter, QLatin1Char('/'));
        // Each mailbox has '/' as its delimiter and exactly one flag.
        EXPECT_EQ(b.flags.size(), 1);
    }
    EXPECT_EQ(names, (QStringList{"Inbox", "Sent", "Archive", "Trash"}));
    EXPECT_EQ(boxes[0].role, mail::client::MailboxRole::Inbox);
    EXPECT_EQ(boxes[1].role, mail::client::MailboxRole::Sent);
    // resolveSentMailbox, called with true, gives the box named Sent.
    EXPECT_EQ(test::runTask(session.resolveSentMailbox(true))->name, QStringLiteral("Sent"));

    for (const char* name : {"Inbox", "Sent", "Archive", "Trash", "Elsewhere"}) {
        // Page 2 is empty for every box, so the whole sample fits on page 1. The unknown name also
        // gets an empty page 2.
        EXPECT_TRUE(fetch(name, 2).isEmpty()) << name;
    }
    EXPECT_EQ(fetch("Elsewhere").size(), 7); // unknown names read the inbox

    // The last inbox message has the highest UID h; asking for messages newer than h - 1 returns
    // only UID h, so the bound is exclusive.
    const qint64 highest = *fetch("Inbox").last()->uid();
    const QList<MessagePtr> newer =
        test::runTask(session.fetchNewMessages(box("Inbox"), highest - 1, false));
    ASSERT_EQ(newer.size(), 1);
    EXPECT_EQ(*newer[0]->uid(), highest);

    const auto result = test::runTask(session.searchMailbox(
        box("Inbox"), QStringLiteral("x"), MailSession::SearchKind::From, std::nullopt, 40));
    EXPECT_TRUE(result.messages.isEmpty());
    EXPECT_EQ(result.imap.pageSize, 40);

    // A new session reports itself disconnected until connect completes, and disconnect clears the
    // state again.
    EXPECT_FALSE(session.isConnected());
    test::runTask(session.connect());
    EXPECT_TRUE(session.isConnected());
    test::runTask(session.disconnect());
    EXPECT_FALSE(session.isConnected());
}

TEST_F(DemoMailSessionTest, SendingToSelfMakesNoReply) {
    // The recipient is the account address in upper case, yet it still counts as sending to self,
    // so no reply is queued.
    const MessagePtr message = outgoing(account->email.toUpper(), QStringLiteral("Note to self"));
    test::runTask(session.send(message, {QString(), account->email}));
    const QList<MessagePtr> sent = fetch("Sent");
    ASSERT_EQ(sent.size(), 3);
    // The sent object itself is appended to Sent as the third message, marked seen, with its UID
    // equal to its sequence id.
    EXPECT_EQ(sent.last(), message);
    EXPECT_TRUE(message->isSeen());
    EXPECT_EQ(message->uid(), message->sequenceId());
    EXPECT_EQ(session.pendingReplyCount(), 0);
}

TEST_F(DemoMailSessionTest, TwoSendsGetTwoCannedRepliesInTurn) {
    const MessagePtr first =
        outgoing(QStringLiteral("ana@elsewhere.example"), QStringLiteral("Plans"));
    // The first message already has References, which its reply must carry before the sent
    // message's id.
    first->setHeader("References", "<older@x.example>");
    const MessagePtr second =
        outgoing(QStringLiteral("ben@elsewhere.example"), QStringLiteral("RE: Tickets"));
    test::runTask(session.send(first, {QString(), account->email}));
    test::runTask(session.send(second, {QString(), account->email}));
    // Waits until both replies have been emitted through newMessages.
    ASSERT_TRUE(test::waitUntil([this] { return published.size() == 2; }));

    const auto& canned = DemoMailSession::cannedReplies();
    const MessagePtr replyA = published[0];
    const MessagePtr replyB = published[1];
    // A subject without a prefix gets "Re: "; one that already starts with "RE: " is kept as it
    // is.
    EXPECT_EQ(replyA->subject(), QStringLiteral("Re: Plans"));
    EXPECT_EQ(replyB->subject(), QStringLiteral("RE: Tickets"));
    // Canned texts are used in turn: the first reply gets canned[0] and the second gets canned[1].
    EXPECT_EQ(replyA->decodeTextPlainPart()->trimmed(), QString::fromUtf8(canned[0]));
    EXPECT_EQ(replyB->decodeTextPlainPart()->trimmed(), QString::fromUtf8(canned[1]));
    // The reply comes from the original recipient and goes to the account.
    EXPECT_EQ(replyA->from().value(0).email, QStringLiteral("ana@elsewhere.example"));
    EXPECT_EQ(replyA->to().value(0).email, account->email);
    EXPECT_EQ(replyA->inReplyTo(), first->messageId());
    // The header may be folded when written; compare the ids, not the whitespace.
    EXPECT_EQ(replyA->references().simplified(), "<older@x.example> " + first->messageId());
    // With no earlier References, the reply's References holds only the sent message's id.
    EXPECT_EQ(replyB->references().simplified(), second->messageId());
    // Replies arrive unseen and are appended to the end of the inbox, so the unseen count goes
    // from 2 to 4.
    EXPECT_FALSE(replyA->isSeen());
    EXPECT_EQ(fetch("Inbox").last(), replyB);
    EXPECT_EQ(session.inboxUnseenCount(), 4);
}

TEST_F(DemoMailSessionTest, MoveAndUndoRestoreTheInbox) {
    const QList<MessagePtr> inbox = fetch("Inbox");
    const MessagePtr first = inbox.first();
    // move returns an optional undo action; calling it puts the message back.
    const auto undo = test::runTask(session.move({first}, box("Archive"), box("Inbox")));
    ASSERT_TRUE(undo);
    EXPECT_EQ(fetch("Archive"), QList<MessagePtr>{first});
    EXPECT_EQ(fetch("Inbox").size(), 6);
    test::runTask((*undo)());
    EXPECT_TRUE(fetch("Archive").isEmpty());
    // Undo appends the message to the end of the inbox instead of returning it to its first
    // position.
    EXPECT_EQ(fetch("Inbox").last(), first); // back at the end

    // junk and delete go to Trash; a sent message comes back to Sent.
    const MessagePtr sent = fetch("Sent").first();
    // junk and deleteMessages both move into Trash; each undo returns its message to the box it
    // came from.
    const auto junkUndo = test::runTask(session.junk({inbox[1]}, box("Inbox")));
    const auto deleteUndo = test::runTask(session.deleteMessages({sent}, box("Sent")));
    EXPECT_EQ(fetch("Trash").size(), 2);
    test::runTask((*deleteUndo)());
    test::runTask((*junkUndo)());
    EXPECT_EQ(fetch("Sent").last(), sent);
    EXPECT_TRUE(fetch("Trash").isEmpty());
    EXPECT_EQ(fetch("Inbox").size(), 7);
}

TEST_F(DemoMailSessionTest, MarkMailboxReadUpToAUid) {
    const QList<MessagePtr> inbox = fetch("Inbox");
    // Finds the lowest unread UID and the highest UID in the inbox.
    qint64 lowestUnread = std::numeric_limits<qint64>::max();
    qint64 highest = 0;
    for (const MessagePtr& m : inbox) {
        highest = std::max<qint64>(highest, *m->uid());
        if (!m->isSeen()) {
            lowestUnread = std::min<qint64>(lowestUnread, *m->uid());
        }
    }
    // Up to just below the first unread: nothing changes.
    MailboxReadReceipt receipt =
        test::runTask(session.markMailboxRead(box("Inbox"), 7, lowestUnread - 1));
    // The receipt echoes the UID limit and the second argument 7, with true.
    EXPECT_EQ(receipt, (MailboxReadReceipt{lowestUnread - 1, 7, true}));
    // After the call the session's inbox unseen count is 0, yet the tally below still finds both
    // messages unseen, because no UID up to the limit was unread.
    EXPECT_EQ(session.inboxUnseenCount(), 0);
    int unread = 0;
    for (const MessagePtr& m : inbox) {
        unread += m->isSeen() ? 0 : 1;
    }
    EXPECT_EQ(unread, 2);
    // Without a limit: the highest UID, everything read.
    receipt = test::runTask(session.markMailboxRead(box("Inbox"), std::nullopt, std::nullopt));
    // Without limits the receipt reports the highest UID and an empty second field, and every
    // inbox message becomes seen.
    EXPECT_EQ(receipt, (MailboxReadReceipt{highest, std::nullopt, true}));
    for (const MessagePtr& m : inbox) {
        EXPECT_TRUE(m->isSeen());
    }
}

TEST_F(DemoMailSessionTest, FlagChangesAndDisposeStopsReplies) {
    const MessagePtr m = fetch("Inbox").first();
    test::runTask(session.markFlagged(m, true, box("Inbox")));
    test::runTask(session.markSeen(m, box("Inbox"), false));
    EXPECT_TRUE(m->isFlagged());
    EXPECT_FALSE(m->isSeen());
    // fetchContents gives back the same message object.
    EXPECT_EQ(test::runTask(session.fetchContents(m, std::nullopt)), m);

    test::runTask(session.send(outgoing(QStringLiteral("c@elsewhere.example"), QStringLiteral("x")),
                               {QString(), account->email}));
    // Sending to another address queues one pending reply. dispose drops it, nothing is emitted
    // within the 300 wait, and the inbox stays at 7.
    EXPECT_EQ(session.pendingReplyCount(), 1);
    session.dispose();
    EXPECT_EQ(session.pendingReplyCount(), 0);
    EXPECT_FALSE(test::waitUntil([this] { return !published.isEmpty(); }, 300));
    EXPECT_EQ(fetch("Inbox").size(), 7);
}
