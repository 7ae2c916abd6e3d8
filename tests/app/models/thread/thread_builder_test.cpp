#include "app/models/thread/thread_builder.h"
#include "thread_test_messages.h"

#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using test::makeMessage;

namespace {

QString u(const char* text) {
    return QString::fromUtf8(text);
}

const QString kMe = u("me@example.org");
const QStringList kOwn{u("Me+work@Example.org"), u("second@gmail.com")};

QString date(int day, int hour = 9) {
    return u("Mon, %1 Jan 2025 %2:00:00 +0000").arg(day).arg(hour, 2, 10, QLatin1Char('0'));
}

QStringList ids(const QList<EmailThread>& threads) {
    QStringList out;
    for (const EmailThread& thread : threads) {
        out.append(thread.id());
    }
    return out;
}

QStringList emails(const QList<mail::MailAddress>& addresses) {
    QStringList out;
    for (const mail::MailAddress& address : addresses) {
        out.append(address.email);
    }
    return out;
}

} // namespace

TEST(BuildThreads, ParticipantGroupingIsTheSetOfOtherPeople) {
    const auto first = makeMessage({.messageId = u("<1@x>"),
                                    .from = u("Ann <ann@x.org>"),
                                    .to = kMe,
                                    .subject = u("Lunch"),
                                    .date = date(1)});
    const auto second = makeMessage({.messageId = u("<2@x>"),
                                     .from = kMe,
                                     .to = u("ANN@x.org"),
                                     .subject = u("Other topic"),
                                     .date = date(2)});
    const auto withCc = makeMessage({.messageId = u("<3@x>"),
                                     .from = u("ann@x.org"),
                                     .to = kMe,
                                     .cc = u("Carl <carl@y.org>"),
                                     .subject = u("Re: Lunch"),
                                     .date = date(3)});
    const QList<EmailThread> threads =
        buildThreads({first, second, withCc}, ConversationGrouping::participants, kOwn);
    ASSERT_EQ(threads.size(), 2);
    EXPECT_EQ(ids(threads), (QStringList{u("people:ann@x.org|carl@y.org"), u("people:ann@x.org")}));
    const EmailThread& pair = threads.at(1);
    EXPECT_EQ(pair.messages(), (QList<mail::MessagePtr>{first, second}));
    EXPECT_EQ(pair.subject(), u("Other topic"));
    EXPECT_EQ(pair.subjects(), (QStringList{u("Lunch"), u("Other topic")}));
    // The later record of a person replaces the earlier one.
    EXPECT_EQ(emails(pair.participants()), (QStringList{u("ANN@x.org")}));
    EXPECT_EQ(emails(threads.at(0).participants()), (QStringList{u("ann@x.org"), u("carl@y.org")}));
}

TEST(BuildThreads, MailOnlyBetweenOwnAddressesListsTheUser) {
    const auto note = makeMessage({.messageId = u("<n@x>"),
                                   .from = u("Me <me@example.org>"),
                                   .to = u("second@googlemail.com"),
                                   .date = date(1)});
    const QList<EmailThread> threads =
        buildThreads({note}, ConversationGrouping::participants, kOwn);
    ASSERT_EQ(threads.size(), 1);
    EXPECT_EQ(threads.first().id(), u("people:me@example.org|second@googlemail.com"));
    EXPECT_EQ(emails(threads.first().participants()),
              (QStringList{u("me@example.org"), u("second@googlemail.com")}));
    EXPECT_EQ(threads.first().subject(), u("(no subject)"));
    EXPECT_EQ(threads.first().subjects(), QStringList{u("(no subject)")});

    const auto nobody = makeMessage({.messageId = u("<Lonely@x>")});
    EXPECT_EQ(buildThreads({nobody}, ConversationGrouping::participants, kOwn).first().id(),
              u("people:unknown:<lonely@x>"));
}

TEST(BuildThreads, SubjectGroupingFollowsHeaderLinksAndSubjects) {
    const auto root = makeMessage({.messageId = u("<root@x>"),
                                   .from = u("ann@x.org"),
                                   .to = kMe,
                                   .subject = u("Plan"),
                                   .date = date(1)});
    // Joins through In-Reply-To although the subject changed and a person was added.
    const auto reply = makeMessage({.messageId = u("<reply@x>"),
                                    .from = u("bob@y.org"),
                                    .to = kMe,
                                    .cc = u("ann@x.org"),
                                    .subject = u("Changed"),
                                    .date = date(2),
                                    .inReplyTo = u("<root@x>")});
    // Joins through References only, via the reply.
    const auto deep = makeMessage({.messageId = u("<deep@x>"),
                                   .from = u("carl@z.org"),
                                   .to = kMe,
                                   .subject = u("Third"),
                                   .date = date(3),
                                   .references = u("<unknown@x> <reply@x>")});
    // Same normalised subject and same people: joins without links.
    const auto sameSubject = makeMessage({.messageId = u("<s1@x>"),
                                          .from = u("dan@w.org"),
                                          .to = kMe,
                                          .subject = u("Status"),
                                          .date = date(4)});
    const auto sameSubjectAgain = makeMessage({.messageId = u("<s2@x>"),
                                               .from = kMe,
                                               .to = u("dan@w.org"),
                                               .subject = u("RE: Status"),
                                               .date = date(5)});
    // Same subject, other people: a conversation of its own.
    const auto stranger = makeMessage({.messageId = u("<s3@x>"),
                                       .from = u("eve@v.org"),
                                       .to = kMe,
                                       .subject = u("Status"),
                                       .date = date(6)});
    const QList<EmailThread> threads =
        buildThreads({deep, root, reply, sameSubject, stranger, sameSubjectAgain},
                     ConversationGrouping::subject, kOwn);
    ASSERT_EQ(threads.size(), 3);
    EXPECT_EQ(ids(threads), (QStringList{u("<s3@x>"), u("<s1@x>"), u("<root@x>")}));
    EXPECT_EQ(threads.at(2).messages(), (QList<mail::MessagePtr>{root, reply, deep}));
    EXPECT_EQ(threads.at(2).subject(), u("Third"));
    EXPECT_EQ(threads.at(2).subjects(), (QStringList{u("Plan"), u("Changed"), u("Third")}));
    EXPECT_EQ(threads.at(1).messages(), (QList<mail::MessagePtr>{sameSubject, sameSubjectAgain}));
    EXPECT_EQ(threads.at(1).subjects(), QStringList{u("Status")});
}

TEST(BuildThreads, BlankMessageIdsDoNotJoinUnrelatedMail) {
    QList<mail::MessagePtr> messages;
    for (int i = 0; i < 3; ++i) {
        messages.append(makeMessage({.messageId = u("   "),
                                     .from = u("sender%1@x.org").arg(i),
                                     .to = kMe,
                                     .subject = u("Topic %1").arg(i),
                                     .date = date(i + 1),
                                     .sequence = quint32(i + 1)}));
    }
    const QList<EmailThread> threads = buildThreads(messages, ConversationGrouping::subject, kOwn);
    EXPECT_EQ(ids(threads), (QStringList{u("seq:3"), u("seq:2"), u("seq:1")}));
}

TEST(BuildThreads, OrdersMessagesByDateThenUidAndThreadsNewestFirst) {
    const auto later = makeMessage(
        {.messageId = u("<b@x>"), .from = u("ann@x.org"), .to = kMe, .date = date(5), .uid = 1});
    const auto tieHigh = makeMessage(
        {.messageId = u("<c@x>"), .from = u("ann@x.org"), .to = kMe, .date = date(2), .uid = 30});
    const auto tieLow = makeMessage(
        {.messageId = u("<d@x>"), .from = u("ann@x.org"), .to = kMe, .date = date(2), .uid = 20});
    const auto undated =
        makeMessage({.messageId = u("<e@x>"), .from = u("ann@x.org"), .to = kMe, .uid = 99});
    const auto other =
        makeMessage({.messageId = u("<f@x>"), .from = u("bob@x.org"), .to = kMe, .date = date(3)});
    const QList<EmailThread> threads = buildThreads({later, tieHigh, other, tieLow, undated},
                                                    ConversationGrouping::participants, kOwn);
    ASSERT_EQ(threads.size(), 2);
    EXPECT_EQ(threads.at(0).messages(), (QList<mail::MessagePtr>{undated, tieLow, tieHigh, later}));
    EXPECT_EQ(threads.at(0).latest(), later);
    EXPECT_EQ(threads.at(1).messages(), QList<mail::MessagePtr>{other});
}

TEST(BuildThreads, DropsCopiesOfOneMessageWithinAnAccountOnly) {
    const auto inbox = makeMessage({.messageId = u("<same@x>"),
                                    .from = u("ann@x.org"),
                                    .to = kMe,
                                    .date = date(1),
                                    .owner = u("a")});
    const auto archive = makeMessage({.messageId = u("<SAME@x>"),
                                      .from = u("ann@x.org"),
                                      .to = kMe,
                                      .date = date(1),
                                      .owner = u("a")});
    const auto otherAccount = makeMessage({.messageId = u("<same@x>"),
                                           .from = u("ann@x.org"),
                                           .to = kMe,
                                           .date = date(1),
                                           .owner = u("b")});
    const QList<EmailThread> threads =
        buildThreads({inbox, archive, otherAccount}, ConversationGrouping::participants, kOwn);
    ASSERT_EQ(threads.size(), 1);
    EXPECT_EQ(threads.first().messages(), (QList<mail::MessagePtr>{inbox, otherAccount}));
}

TEST(EmailThread, RowValuesAndListMessage) {
    const auto older = makeMessage({.messageId = u("<o@x>"),
                                    .from = u("ann@x.org"),
                                    .to = kMe,
                                    .subject = u("Re: Trip photos"),
                                    .date = date(1),
                                    .body = u("Here they are.\r\n\r\n> old quote\r\n"),
                                    .seen = true,
                                    .flagged = true});
    const auto newest = makeMessage({.messageId = u("<n@x>"),
                                     .from = kMe,
                                     .to = u("ann@x.org"),
                                     .subject = u(""),
                                     .date = date(2),
                                     .contentType = u("text/plain; charset=utf-8"),
                                     .body = u("\r\n> only a quote\r\n"),
                                     .seen = false});
    const QList<EmailThread> threads =
        buildThreads({older, newest}, ConversationGrouping::participants, kOwn);
    ASSERT_EQ(threads.size(), 1);
    const EmailThread& thread = threads.first();
    EXPECT_TRUE(thread.hasUnseen());
    EXPECT_TRUE(thread.isFlagged());
    EXPECT_FALSE(thread.hasAttachments());
    EXPECT_EQ(thread.rowMessage(), newest);
    EXPECT_EQ(thread.rowSubject(), u("(no subject)"));
    EXPECT_EQ(thread.rowPreview(), u("Open message to view contents"));

    const EmailThread listed = thread.withListMessage(older);
    EXPECT_EQ(listed.latest(), newest);
    EXPECT_EQ(listed.rowMessage(), older);
    EXPECT_EQ(listed.rowSubject(), u("Trip photos"));
    EXPECT_EQ(listed.rowPreview(), u("Here they are."));
    EXPECT_EQ(listed.id(), thread.id());
    EXPECT_EQ(&listed.messages(), &thread.messages()); // shared, not copied
    EXPECT_EQ(thread.rowPreview(), u("Open message to view contents"));
}
