/*
 * Checks that ThreadListUpdater always gives the same conversation list that buildThreads gives
 * for the same messages, and that it reports through lastWasIncremental whether it merged only the
 * new records or grouped everything again. The parameterised cases start from a list, put new
 * records in front of it and state which path they expect. Another test goes through changes that
 * must regroup everything: changed headers, a new UID and a removed record. A seeded random test
 * mixes arrivals, flag flips, removals and repeated Message-IDs. described turns a list into text
 * lines, so any mismatch shows up as a readable diff.
 */
#include "app/models/thread/thread_builder.h"
#include "app/models/thread/thread_list_updater.h"
#include "thread_test_messages.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using test::makeMessage;

namespace {

// Turns a UTF-8 literal into a QString.
QString u(const char* text) {
    return QString::fromUtf8(text);
}

// The own addresses passed to every update and to every whole build, so both sides group with the
// same input.
const QStringList kOwn{u("me@example.org")};

// Builds Date header text for a day of one fixed month. The hour and minute are padded to two
// digits, so minute 2 is written as 02.
QString date(int day, int hour = 9, int minute = 0) {
    return u("Mon, %1 Jan 2025 %2:%3:00 +0000")
        .arg(day)
        .arg(hour, 2, 10, QLatin1Char('0'))
        .arg(minute, 2, 10, QLatin1Char('0'));
}

// Everything a thread list shows of a conversation list, records by identity.
QStringList described(const QList<EmailThread>& threads) {
    // Messages are written as their record addresses in hex, so a conversation rebuilt from
    // different records with equal content still counts as different: the updater has to hand back
    // the same records.
    QStringList out;
    for (const EmailThread& thread : threads) {
        // Id, current subject, every subject joined with slashes, then the records and the
        // participants, each field closed off by a bar.
        QString line = thread.id() + u(" | ") + thread.subject() + u(" | ") +
                       thread.subjects().join(u'/') + u(" |");
        for (const mail::MessagePtr& message : thread.messages()) {
            line += u(" ") + QString::number(quintptr(message.get()), 16);
        }
        line += u(" |");
        for (const mail::MailAddress& person : thread.participants()) {
            line += u(" ") + person.email;
        }
        out.append(line);
    }
    return out;
}

// One parameterised case; its name also names the test instance.
struct Step {
    const char* name;
    ConversationGrouping grouping;
    std::vector<test::MessageSpec> before;
    std::vector<test::MessageSpec> added; // prepended, newest first as a sync merges them
    // The lastWasIncremental value expected from the second update.
    bool incremental;
};

class ThreadListUpdaterCases : public ::testing::TestWithParam<Step> {};

TEST_P(ThreadListUpdaterCases, NewMessagesGiveWhatAWholeBuildGives) {
    const Step& step = GetParam();
    QList<mail::MessagePtr> messages;
    for (const test::MessageSpec& spec : step.before) {
        messages.append(makeMessage(spec));
    }
    ThreadListUpdater updater;
    // The first update only gives the updater a list to work from; its result isn't checked.
    updater.update(messages, step.grouping, kOwn);
    for (const test::MessageSpec& spec : step.added) {
        // Each added record goes in front of everything already there, the way new mail arrives at
        // the head of the list.
        messages.prepend(makeMessage(spec));
    }
    const QList<EmailThread> updated = updater.update(messages, step.grouping, kOwn);
    // The path taken is checked before the result, so a case shows whether the updater chose the
    // path the case expects.
    EXPECT_EQ(updater.lastWasIncremental(), step.incremental);
    // The same message list goes into both sides, so any difference comes from the updater.
    EXPECT_EQ(described(updated), described(buildThreads(messages, step.grouping, kOwn)));
}

// Short names for the two groupings used in the cases below.
const ConversationGrouping kSubject = ConversationGrouping::subject;
const ConversationGrouping kPeople = ConversationGrouping::participants;

// The cases cover these situations: a reply whose references join two earlier conversations; a
// parent that arrives after its reply; a shared parent that was missing and then arrives;
// same-subject mail whose sender differs only in case; grouping by participants; a Message-ID seen
// again in the same account; and new conversations whose newest dates equal an old one's. Only the
// repeated message expects a full regroup. The last argument names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThreadListUpdaterCases,
    ::testing::Values(Step{"ReplyJoinsTwoConversations",
                           kSubject,
                           {{.messageId = u("<a@x>"),
                             .from = u("ann@x.org"),
                             .to = u("me@example.org"),
                             .subject = u("Plans"),
                             .date = date(1),
                             .uid = 1},
                            {.messageId = u("<b@x>"),
                             .from = u("bob@x.org"),
                             .to = u("me@example.org"),
                             .subject = u("Budget"),
                             .date = date(2),
                             .uid = 2},
                            {.messageId = u("<c@x>"),
                             .from = u("cy@x.org"),
                             .to = u("me@example.org"),
                             .subject = u("Other"),
                             .date = date(3),
                             .uid = 3}},
                           {{.messageId = u("<r@x>"),
                             .from = u("me@example.org"),
                             .to = u("ann@x.org, bob@x.org"),
                             .subject = u("Re: Plans"),
                             .date = date(4),
                             .inReplyTo = u("<a@x>"),
                             .references = u("<b@x> <a@x>"),
                             .uid = 4}},
                           true},
                      Step{"ParentArrivesAfterItsReply",
                           kSubject,
                           {{.messageId = u("<child@x>"),
                             .from = u("ann@x.org"),
                             .to = u("me@example.org"),
                             .subject = u("Re: Trip"),
                             .date = date(5),
                             .inReplyTo = u("<parent@x>"),
                             .uid = 1},
                            {.messageId = u("<lone@x>"),
                             .from = u("dee@x.org"),
                             .to = u("me@example.org"),
                             .subject = u("Lone"),
                             .date = date(6),
                             .uid = 2}},
                           {{.messageId = u("<parent@x>"),
                             .from = u("me@example.org"),
                             .to = u("ann@x.org"),
                             .subject = u("Trip"),
                             .date = date(4),
                             .uid = 3}},
                           true},
                      Step{"TwoRepliesShareAMissingParent",
                           kSubject,
                           {{.messageId = u("<r1@x>"),
                             .from = u("ann@x.org"),
                             .to = u("me@example.org"),
                             .subject = u("One"),
                             .date = date(5),
                             .references = u("<gone@x>"),
                             .uid = 1},
                            {.messageId = u("<r2@x>"),
                             .from = u("bob@x.org"),
                             .to = u("me@example.org"),
                             .subject = u("Two"),
                             .date = date(6),
                             .references = u("<gone@x>"),
                             .uid = 2}},
                           {{.messageId = u("<gone@x>"),
                             .from = u("cy@x.org"),
                             .to = u("me@example.org"),
                             .subject = u("Zero"),
                             .date = date(1),
                             .uid = 3}},
                           true},
                      Step{"SameSubjectSamePeopleJoin",
                           kSubject,
                           {{.messageId = u("<s1@x>"),
                             .from = u("ann@x.org"),
                             .to = u("me@example.org"),
                             .subject = u("Lunch"),
                             .date = date(1),
                             .uid = 1},
                            {.messageId = u("<s2@x>"),
                             .from = u("bob@x.org"),
                             .to = u("me@example.org"),
                             .subject = u("Lunch"),
                             .date = date(2),
                             .uid = 2}},
                           {{.messageId = u("<s3@x>"),
                             .from = u("Ann@X.org"),
                             .to = u("me@example.org"),
                             .subject = u("Re: lunch"),
                             .date = date(3),
                             .uid = 3},
                            {.messageId = u("<s4@x>"),
                             .from = u("me@example.org"),
                             .to = u("bob@x.org"),
                             .subject = u("Lunch"),
                             .date = date(4),
                             .uid = 4}},
                           true},
                      Step{"ParticipantsGrouping",
                           kPeople,
                           {{.messageId = u("<p1@x>"),
                             .from = u("ann@x.org"),
                             .to = u("me@example.org"),
                             .subject = u("One"),
                             .date = date(1),
                             .uid = 1},
                            {.messageId = u("<p2@x>"),
                             .from = u("bob@x.org"),
                             .to = u("me@example.org"),
                             .subject = u("Two"),
                             .date = date(2),
                             .uid = 2}},
                           {{.messageId = u("<p3@x>"),
                             .from = u("me@example.org"),
                             .to = u("ann@x.org"),
                             .subject = u("Three"),
                             .date = date(3),
                             .uid = 3},
                            {.messageId = u("<p4@x>"),
                             .from = u("cy@x.org"),
                             .to = u("me@example.org"),
                             .subject = u("Four"),
                             .date = date(4),
                             .uid = 4}},
                           true},
                      // The same message again in the same account: which record stays is the
                      // input's order, so the whole list is grouped again.
                      Step{"RepeatOfAKnownMessage",
                           kSubject,
                           {{.messageId = u("<d@x>"),
                             .from = u("ann@x.org"),
                             .to = u("me@example.org"),
                             .subject = u("Dup"),
                             .date = date(1),
                             .uid = 1}},
                           {{.messageId = u("<d@x>"),
                             .from = u("ann@x.org"),
                             .to = u("me@example.org"),
                             .subject = u("Dup"),
                             .date = date(1),
                             .uid = 9}},
                           false},
                      // A new conversation whose newest date equals another's: their order is that
                      // of their first records in the input.
                      Step{"EqualNewestDates",
                           kSubject,
                           {{.messageId = u("<e1@x>"),
                             .from = u("ann@x.org"),
                             .to = u("me@example.org"),
                             .subject = u("First"),
                             .date = date(1),
                             .uid = 1}},
                           {{.messageId = u("<e2@x>"),
                             .from = u("bob@x.org"),
                             .to = u("me@example.org"),
                             .subject = u("Second"),
                             .date = date(1),
                             .uid = 2},
                            {.messageId = u("<e3@x>"),
                             .from = u("cy@x.org"),
                             .to = u("me@example.org"),
                             .subject = u("Third"),
                             .date = date(1),
                             .uid = 3}},
                           true}),
    [](const auto& info) { return std::string(info.param.name); });

// One updater goes through four changes in a row; each result is checked against the path it
// should take, and some against a whole build.
TEST(ThreadListUpdater, ChangedHeadersOrLostRecordsRegroupEverything) {
    QList<mail::MessagePtr> messages{makeMessage({.messageId = u("<a@x>"),
                                                  .from = u("ann@x.org"),
                                                  .to = u("me@example.org"),
                                                  .subject = u("A"),
                                                  .date = date(1),
                                                  .uid = 1}),
                                     makeMessage({.messageId = u("<b@x>"),
                                                  .from = u("bob@x.org"),
                                                  .to = u("me@example.org"),
                                                  .subject = u("B"),
                                                  .date = date(2),
                                                  .uid = 2})};
    // The first update gives the updater its starting list.
    ThreadListUpdater updater;
    updater.update(messages, ConversationGrouping::subject, kOwn);

    // A flag changed in place: nothing to group again.
    messages[0]->setSeen(false);
    // Only a flag changed, so the updater stays on the cheap path. The conversation holding the
    // older record comes last and now shows unseen mail.
    QList<EmailThread> threads = updater.update(messages, ConversationGrouping::subject, kOwn);
    EXPECT_TRUE(updater.lastWasIncremental());
    EXPECT_TRUE(threads.last().hasUnseen());

    // A record's headers replaced (it now answers the other): everything is grouped again.
    messages[1]->setHeader("In-Reply-To", "<a@x>");
    // The second record now answers the first, so the two join into one conversation and the
    // updater must group everything again.
    threads = updater.update(messages, ConversationGrouping::subject, kOwn);
    EXPECT_FALSE(updater.lastWasIncremental());
    EXPECT_EQ(threads.size(), 1);
    EXPECT_EQ(described(threads),
              described(buildThreads(messages, ConversationGrouping::subject, kOwn)));

    // A new UID for a record.
    messages[0]->setUid(7);
    // A changed UID also forces a full regroup.
    threads = updater.update(messages, ConversationGrouping::subject, kOwn);
    EXPECT_FALSE(updater.lastWasIncremental());

    // A record gone.
    messages.removeFirst();
    // So does a record leaving the list; the result must still equal a whole build.
    threads = updater.update(messages, ConversationGrouping::subject, kOwn);
    EXPECT_FALSE(updater.lastWasIncremental());
    EXPECT_EQ(described(threads),
              described(buildThreads(messages, ConversationGrouping::subject, kOwn)));
}

// Random mail arriving into random places of the list, flags changing and now and then a
// record leaving or coming again: after every step the list equals a whole build.
TEST(ThreadListUpdater, RandomArrivalsMatchWholeBuilds) {
    // The own address is among the people, so some records are sent by or to the account itself.
    const char* const people[] = {"ann@x.org", "bob@x.org", "cy@x.org", "me@example.org"};
    // Subjects include a reply form of another subject and an empty one, so grouping by subject
    // has matches and blanks to handle.
    const char* const subjects[] = {"Plans", "Re: Plans", "Budget", "Lunch", ""};
    for (const ConversationGrouping grouping :
         {ConversationGrouping::subject, ConversationGrouping::participants}) {
        // Each grouping is run with twelve fixed seeds, so any failure can be repeated.
        for (quint32 seed = 1; seed <= 12; ++seed) {
            QRandomGenerator random(seed);
            // Counts the records made; it numbers the Message-IDs and the UIDs, so these are
            // unique among fresh records.
            int made = 0;
            // Makes the next random record; cc is set in about one in four.
            auto fresh = [&] {
                ++made;
                test::MessageSpec spec;
                spec.messageId = u("<m%1@x>").arg(made);
                spec.from = u(people[random.bounded(4)]);
                spec.to = u(people[random.bounded(4)]);
                if (random.bounded(4) == 0) {
                    spec.cc = u(people[random.bounded(4)]);
                }
                spec.subject = u(subjects[random.bounded(5)]);
                // Few distinct dates, so equal dates happen.
                spec.date = date(1 + random.bounded(20), 9, random.bounded(3));
                // Replies to earlier messages, to later ones and to ones never seen.
                if (random.bounded(3) == 0) {
                    // The reply target can be up to six numbers past the records made so far. For
                    // example, when made is 5, bounded(11) gives a target from 1 to 11, so some
                    // replies point at records that come later or never come.
                    spec.inReplyTo = u("<m%1@x>").arg(1 + random.bounded(made + 6));
                }
                if (random.bounded(5) == 0) {
                    // References name one numbered Message-ID and one of four ids that no record
                    // ever has.
                    spec.references = u("<m%1@x> <gone%2@x>")
                                          .arg(1 + random.bounded(made + 6))
                                          .arg(random.bounded(4));
                }
                spec.uid = quint32(made);
                // About one record in six belongs to a second owner; the rest share one owner with
                // the repeats made below.
                spec.owner = random.bounded(6) == 0 ? u("b") : u("a");
                return makeMessage(spec);
            };
            QList<mail::MessagePtr> messages;
            // Thirty records make up the starting list before the updater first sees it.
            for (int n = 0; n < 30; ++n) {
                messages.append(fresh());
            }
            ThreadListUpdater updater;
            updater.update(messages, grouping, kOwn);
            int incremental = 0;
            for (int step = 0; step < 40; ++step) {
                // Out of ten: seven mean one to three new records at random places, one means a
                // seen flag flips, one means a record is removed, and one means a repeat is added.
                const int kind = int(random.bounded(10));
                if (kind < 7) {
                    const int count = 1 + int(random.bounded(3));
                    for (int n = 0; n < count; ++n) {
                        messages.insert(random.bounded(messages.size() + 1), fresh());
                    }
                } else if (kind == 7) {
                    // The record is flipped in place; the list holds the same pointers.
                    const mail::MessagePtr& m = messages[random.bounded(messages.size())];
                    m->setSeen(!m->isSeen());
                } else if (kind == 8) {
                    messages.removeAt(random.bounded(messages.size()));
                } else {
                    // The same message in another folder of the account.
                    const mail::MessagePtr copy = makeMessage(
                        {.messageId = messages[random.bounded(messages.size())]->messageId(),
                         .from = u("ann@x.org"),
                         .subject = u("Copy"),
                         .date = date(3),
                         .uid = 1000,
                         .owner = u("a")});
                    messages.insert(random.bounded(messages.size() + 1), copy);
                }
                // Every step goes through the same updater, so it builds on what it did in earlier
                // steps.
                const QList<EmailThread> updated = updater.update(messages, grouping, kOwn);
                // Counts the steps that took the cheap path.
                incremental += updater.lastWasIncremental() ? 1 : 0;
                // A mismatch stops this seed at once and reports the seed and step.
                ASSERT_EQ(described(updated), described(buildThreads(messages, grouping, kOwn)))
                    << "seed " << seed << " step " << step;
            }
            // The cheap path is taken for most steps (the rest regroup everything).
            EXPECT_GT(incremental, 0) << "seed " << seed;
        }
    }
}

} // namespace
