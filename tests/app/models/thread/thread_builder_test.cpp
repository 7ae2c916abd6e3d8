/*
 * Checks buildThreads, which groups message records into EmailThread values by the set of other
 * people or by header links plus subject, and the row values an EmailThread exposes. Small
 * hand-built mailboxes each pin one rule: the user's own addresses are left out of participant
 * sets, In-Reply-To and References join records, copies are dropped per account, messages are
 * ordered by date then UID, threads come newest first, and domain settings decide who is one
 * person. A seeded generator then builds a varied mailbox, and the full description of each
 * grouping is hashed and compared with fixed digests.
 */
#include "app/models/thread/thread_builder.h"
#include "thread_test_messages.h"

#include <QCryptographicHash>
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

// Builds a header date in January 2025 with a zero-padded hour, e.g. date(3) gives "Mon, 3 Jan
// 2025 09:00:00 +0000".
QString date(int day, int hour = 9) {
    return u("Mon, %1 Jan 2025 %2:00:00 +0000").arg(day).arg(hour, 2, 10, QLatin1Char('0'));
}

// Thread ids in result order, for comparing whole results in one assertion.
QStringList ids(const QList<EmailThread>& threads) {
    QStringList out;
    for (const EmailThread& thread : threads) {
        out.append(thread.id());
    }
    return out;
}

// Only the address part of each participant, ignoring display names.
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
    // Only the other people decide the group, so the Lunch message and the Other topic reply share
    // a thread despite their different subjects.
    const QList<EmailThread> threads =
        buildThreads({first, second, withCc}, ConversationGrouping::participants, kOwn);
    ASSERT_EQ(threads.size(), 2);
    // Ids are "people:" plus the lower-cased addresses joined by "|"; the thread with Carl comes
    // first because its latest message is newer.
    EXPECT_EQ(ids(threads), (QStringList{u("people:ann@x.org|carl@y.org"), u("people:ann@x.org")}));
    const EmailThread& pair = threads.at(1);
    EXPECT_EQ(pair.messages(), (QList<mail::MessagePtr>{first, second}));
    // The thread subject is the latest message's subject, and subjects lists each distinct one in
    // message order.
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
    // When every address belongs to the user, those addresses form the participant set rather than
    // an empty one.
    EXPECT_EQ(threads.first().id(), u("people:me@example.org|second@googlemail.com"));
    EXPECT_EQ(emails(threads.first().participants()),
              (QStringList{u("me@example.org"), u("second@googlemail.com")}));
    // A missing subject is shown as "(no subject)".
    EXPECT_EQ(threads.first().subject(), u("(no subject)"));
    EXPECT_EQ(threads.first().subjects(), QStringList{u("(no subject)")});

    const auto nobody = makeMessage({.messageId = u("<Lonely@x>")});
    // With no addresses at all, the id falls back to "people:unknown:" plus the normalised
    // Message-ID.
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
    // The input is shuffled so that joins cannot depend on input order.
    const QList<EmailThread> threads =
        buildThreads({deep, root, reply, sameSubject, stranger, sameSubjectAgain},
                     ConversationGrouping::subject, kOwn);
    ASSERT_EQ(threads.size(), 3);
    // Each id is the canonical Message-ID of its thread's earliest message; threads are ordered by
    // latest date: 6, then 5, then 3.
    EXPECT_EQ(ids(threads), (QStringList{u("<s3@x>"), u("<s1@x>"), u("<root@x>")}));
    EXPECT_EQ(threads.at(2).messages(), (QList<mail::MessagePtr>{root, reply, deep}));
    // Subject follows the latest message even when the earlier ones differ.
    EXPECT_EQ(threads.at(2).subject(), u("Third"));
    EXPECT_EQ(threads.at(2).subjects(), (QStringList{u("Plan"), u("Changed"), u("Third")}));
    EXPECT_EQ(threads.at(1).messages(), (QList<mail::MessagePtr>{sameSubject, sameSubjectAgain}));
    // "RE: Status" normalises to "Status", so the subject list holds one entry.
    EXPECT_EQ(threads.at(1).subjects(), QStringList{u("Status")});
}

TEST(BuildThreads, RepeatedAndSelfLinksJoinLikeSingleOnes) {
    const auto root = makeMessage({.messageId = u("<r@x>"),
                                   .from = u("ann@x.org"),
                                   .to = kMe,
                                   .subject = u("Plan"),
                                   .date = date(1)});
    // Names the root three times and itself once.
    const auto reply = makeMessage({.messageId = u("<reply@x>"),
                                    .from = u("bob@y.org"),
                                    .to = kMe,
                                    .subject = u("Other"),
                                    .date = date(2),
                                    .inReplyTo = u("<r@x>"),
                                    .references = u("<r@x> <reply@x>  <r@x>")});
    // Ids are compared as written: a differently spelt link joins nothing.
    const auto loose = makeMessage({.messageId = u("<loose@x>"),
                                    .from = u("carl@z.org"),
                                    .to = kMe,
                                    .subject = u("Third"),
                                    .date = date(3),
                                    .inReplyTo = u("<R@x>")});
    const QList<EmailThread> threads =
        buildThreads({loose, reply, root}, ConversationGrouping::subject, kOwn);
    // The self link and the repeated root links add nothing, and loose stays alone, so there are
    // two threads.
    ASSERT_EQ(threads.size(), 2);
    EXPECT_EQ(ids(threads), (QStringList{u("<loose@x>"), u("<r@x>")}));
    EXPECT_EQ(threads.at(1).messages(), (QList<mail::MessagePtr>{root, reply}));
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
    // "   " normalises to no id, so each record is known by its sequence number, nothing links,
    // and the three threads come newest first.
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
    // The undated record sorts first; the two records on day 2 are ordered by UID, 20 before 30.
    EXPECT_EQ(threads.at(0).messages(), (QList<mail::MessagePtr>{undated, tieLow, tieHigh, later}));
    // latest() is the newest dated message, not the last record of the input.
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
    // archive repeats inbox's id in account "a" with other case and is dropped; the copy owned by
    // "b" stays.
    EXPECT_EQ(threads.first().messages(), (QList<mail::MessagePtr>{inbox, otherAccount}));
}

// Which addresses are one person, and which are the user's, follows the domain settings.
TEST(BuildThreads, DomainSettingsDecideWhoIsTheSamePerson) {
    const auto first = makeMessage({.messageId = u("<d1@x>"),
                                    .from = u("A.Lee@Old.example"),
                                    .to = u("me@corp.example"),
                                    .subject = u("Plan"),
                                    .date = date(1)});
    const auto reply = makeMessage({.messageId = u("<d2@x>"),
                                    .from = u("alee+tag@corp.example"),
                                    .to = u("m.e@old.example"),
                                    .subject = u("Re: Plan"),
                                    .date = date(2),
                                    .inReplyTo = u("<d1@x>")});
    MailboxAddressSettings custom;
    custom.mainDomain = u("corp.example");
    custom.aliasDomain = u("old.example");
    struct Case {
        MailboxAddressSettings settings;
        QStringList participants;
    };
    const Case cases[] = {
        // The later record of the one person replaces the earlier; both spellings of the
        // user's address are left out.
        {custom, {u("alee+tag@corp.example")}},
        {MailboxAddressSettings::defaults(),
         {u("A.Lee@Old.example"), u("alee+tag@corp.example"), u("m.e@old.example")}},
    };
    for (const Case& c : cases) {
        // Labels failures by main domain, which tells the two cases apart.
        SCOPED_TRACE(c.settings.mainDomain.toStdString());
        const QList<EmailThread> threads =
            buildThreads({first, reply}, ConversationGrouping::subject, accountIdFromOwner,
                         {u("me@corp.example")}, c.settings);
        ASSERT_EQ(threads.size(), 1);
        EXPECT_EQ(emails(threads.first().participants()), c.participants);
    }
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
    // Unseen and flagged hold for the thread when any message has them: newest is unseen, older is
    // flagged.
    EXPECT_TRUE(thread.hasUnseen());
    EXPECT_TRUE(thread.isFlagged());
    EXPECT_FALSE(thread.hasAttachments());
    // By default the row shows the latest message.
    EXPECT_EQ(thread.rowMessage(), newest);
    EXPECT_EQ(thread.rowSubject(), u("(no subject)"));
    // newest's body is only a quote, so the preview falls back to a placeholder.
    EXPECT_EQ(thread.rowPreview(), u("Open message to view contents"));

    // withListMessage changes which record drives the row while latest, id and the message list
    // stay the same.
    const EmailThread listed = thread.withListMessage(older);
    EXPECT_EQ(listed.latest(), newest);
    EXPECT_EQ(listed.rowMessage(), older);
    EXPECT_EQ(listed.rowSubject(), u("Trip photos"));
    // The preview is older's body up to the quoted part, and its subject loses the "Re:" prefix.
    EXPECT_EQ(listed.rowPreview(), u("Here they are."));
    EXPECT_EQ(listed.id(), thread.id());
    EXPECT_EQ(&listed.messages(), &thread.messages()); // shared, not copied
    // The original thread is left as it was.
    EXPECT_EQ(thread.rowPreview(), u("Open message to view contents"));
}

namespace {

// A small deterministic generator, so that the mailbox below is the same on every platform.
class Lcg {
public:
    explicit Lcg(quint64 seed) : state_(seed) {}
    // Advances the 64-bit state by a multiply and add that wrap on overflow, then returns the high
    // bits from bit 33 reduced modulo n, a value in 0 to n-1; n must be positive.
    int below(int n) {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return int((state_ >> 33) % quint64(n));
    }
    // below(100) lies in 0 to 99, so chance(0) is never true and chance(100) always is.
    bool chance(int percent) { return below(100) < percent; }

private:
    quint64 state_;
};

// 2,000 records that exercise every rule at once: people written in several spellings (case,
// "+tags", the Gmail alias domain), the user's own addresses in every position, messages
// without addresses, dates missing, unparseable or equal, Message-IDs missing, blank, in other
// case or bare, copies of one message in two folders of one account and in a second account,
// links to unknown messages and across conversations, subjects with reply prefixes, case
// variants and none at all.
QList<mail::MessagePtr> generatedMailbox() {
    // The fixed seed fixes every draw; adding, removing or reordering any call to random changes
    // the mailbox and so the pinned counts and digests.
    Lcg random(42);
    const QStringList own{u("me@example.org"), u("Me+work@Example.org"), u("second@gmail.com"),
                          u("se.cond@googlemail.com")};
    // Includes a case variant of one topic, a doubled space and an empty topic.
    const QStringList topics{u("Budget"), u("lunch"),   u("Lunch"),  u("Trip  plans"),
                             u("Report"), u("invoice"), u("Weekly"), u("")};
    // Each call draws once, from six values; values 3 to 5 all take the default form, so it is the
    // most common. Person n's domain is Corp or corp plus n modulo 7.
    auto person = [&](int n) {
        switch (random.below(6)) {
        case 0:
            return u("Person %1 <Person%1@Corp%2.example>").arg(n).arg(n % 7);
        case 1:
            return u("person%1+news@corp%2.example").arg(n).arg(n % 7);
        case 2:
            return n % 5 == 0 ? u("p.e.r.s.o.n%1@googlemail.com").arg(n)
                              : u("person%1@corp%2.example").arg(n).arg(n % 7);
        default:
            return u("\"P%1\" <person%1@corp%2.example>").arg(n).arg(n % 7);
        }
    };
    QList<mail::MessagePtr> messages;
    QStringList allIds;
    quint32 uid = 0;
    int conversation = 0;
    while (messages.size() < 2000) {
        ++conversation;
        const QString topic = topics.at(random.below(int(topics.size())));
        QList<int> people;
        // One to three people, chosen once and shared by every message of the conversation.
        for (int i = 0, n = 1 + random.below(3); i < n; ++i) {
            people.append(random.below(60));
        }
        QString references;
        QString previous;
        // The owning account is also chosen once per conversation.
        const QString owner = random.chance(10) ? u("account-2") : u("account-1");
        for (int m = 0, length = 1 + random.below(6); m < length && messages.size() < 2000; ++m) {
            QString text;
            const QString id = u("<c%1.m%2@Mail.example>").arg(conversation).arg(m);
            // Of the 20 values, 0 writes no header, 1 a blank one, 2 the id upper-cased without
            // brackets, and the other 17 the id as generated.
            const int idForm = random.below(20);
            if (idForm == 0) {
                // no Message-ID at all
            } else if (idForm == 1) {
                text += u("Message-ID:    \r\n");
            } else if (idForm == 2) {
                text += u("Message-ID:  ") + id.mid(1, id.size() - 2).toUpper() + u("\r\n");
            } else {
                text += u("Message-ID: ") + id + u("\r\n");
            }
            // 0 writes an unparseable date, 1 writes none, and the rest share a day that changes
            // every 40 conversations, e.g. conversation 85 gives day 1 + 2 = 3, at hour 10, 11 or
            // 12.
            const int dateForm = random.below(25);
            if (dateForm == 0) {
                text += u("Date: not a date\r\n");
            } else if (dateForm != 1) {
                // Coarse times, so that equal dates are common.
                const int day = 1 + (conversation / 40) % 28;
                text += u("Date: Mon, %1 Feb 2025 %2:00:00 +0000\r\n")
                            .arg(day)
                            .arg(random.below(3) + 10);
            }
            const int me = random.below(int(own.size()));
            const bool mine = random.chance(30);
            QStringList others;
            for (const int p : people) {
                others.append(person(p));
            }
            // About 3 percent of messages get neither From nor To.
            if (!random.chance(3)) {
                text += u("From: ") + (mine ? own.at(me) : others.first()) + u("\r\n");
                text += u("To: ") + (mine ? others.join(u(", ")) : own.at(me)) + u("\r\n");
                if (random.chance(15)) {
                    text += u("Cc: ") + own.at(random.below(int(own.size()))) + u(", ") +
                            person(random.below(60)) + u("\r\n");
                }
            }
            // An empty topic gives no Subject header or, half the time, one of two spaces; only
            // later messages of a conversation get a prefix.
            if (!topic.isEmpty() || random.chance(50)) {
                const QStringList prefixes{u(""), u("Re: "), u("RE: "), u("Fwd: "), u("AW: ")};
                text += u("Subject: ") + (m > 0 ? prefixes.at(random.below(5)) : QString()) +
                        (topic.isEmpty() ? u("  ") : topic) + u("\r\n");
            }
            // Most replies name the previous message, sometimes as "<>", and carry the whole
            // chain; otherwise a few name an unknown id and any earlier message, possibly of
            // another conversation.
            if (!previous.isEmpty() && random.chance(80)) {
                text += u("In-Reply-To: ") + (random.chance(10) ? u("<>") : previous) + u("\r\n");
                text += u("References: ") + references + u("\r\n");
            } else if (!allIds.isEmpty() && random.chance(5)) {
                text += u("References: <unknown%1@x> ").arg(random.below(50)) +
                        allIds.at(random.below(int(allIds.size()))) + u("\r\n");
            }
            text += u("\r\n");
            mail::MessagePtr message = test::parseMail(text);
            // About 5 percent of records get no UID; the counter is shared with copies, so each
            // UID given is unique.
            if (!random.chance(5)) {
                message->setUid(++uid);
            }
            // Originals take their position plus one as sequence number; copies start above 10000
            // so their numbers stay apart.
            message->setSequenceId(quint32(messages.size() + 1));
            message->setOwnerId(owner);
            messages.append(message);
            // A copy parses the same text, so it carries the same headers; in its owner's account
            // it is a duplicate, under account-3 it is kept.
            if (random.chance(4)) { // the same message in another folder or account
                mail::MessagePtr copy = test::parseMail(text);
                copy->setUid(++uid);
                copy->setSequenceId(quint32(10000 + messages.size()));
                copy->setOwnerId(random.chance(50) ? owner : u("account-3"));
                messages.append(copy);
            }
            // Links always use the bracketed id, however this message's own header was written, so
            // later links may name an id that no record carries.
            references = references.isEmpty() ? id : references + u(" ") + id;
            previous = id;
            allIds.append(id);
        }
    }
    // Mailbox order is not conversation order.
    for (qsizetype i = messages.size() - 1; i > 0; --i) {
        messages.swapItemsAt(i, random.below(int(i + 1)));
    }
    return messages;
}

// Everything observable about a build, one line per thread, messages by input position.
QString describe(const QList<EmailThread>& threads, const QList<mail::MessagePtr>& input) {
    // Maps each record's address to its input index, so members are named by position rather than
    // by object.
    QHash<const mail::MimeMessage*, qsizetype> position;
    for (qsizetype i = 0; i < input.size(); ++i) {
        position.insert(input.at(i).get(), i);
    }
    QString out;
    for (const EmailThread& thread : threads) {
        QStringList members;
        for (const mail::MessagePtr& message : thread.messages()) {
            // -1 marks a member that is not in the input.
            members.append(QString::number(position.value(message.get(), -1)));
        }
        // A record without any id or address is known by its object number, which differs
        // from run to run.
        QString id = thread.id();
        if (id == u("people:unknown:") + objectIdentityNumber(*thread.messages().first())) {
            id = u("people:unknown:object");
        }
        // One line per thread: id, subject, member positions, participant addresses and subjects,
        // so any change in grouping or order changes the text.
        out += id + u(" | ") + thread.subject() + u(" | ") + members.join(u(",")) + u(" | ") +
               emails(thread.participants()).join(u(",")) + u(" | ") +
               thread.subjects().join(u("/")) + u("\n");
    }
    return out;
}

// SHA-256 of the UTF-8 text, as lower-case hex.
std::string digest(const QString& text) {
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

} // namespace

// The result of a build over a varied generated mailbox (ids, subjects, membership, message
// and thread order, participants) is pinned, so a faster builder must give the same answer.
TEST(BuildThreads, GeneratedMailboxGivesPinnedResult) {
    const QList<mail::MessagePtr> messages = generatedMailbox();
    // Only two of the generator's four own spellings are passed; the others must be recognised
    // through their canonical forms.
    const QStringList own{u("me@example.org"), u("se.cond@googlemail.com")};
    struct Case {
        ConversationGrouping grouping;
        qsizetype threads;
        const char* digest;
    };
    // The thread counts and digests hold only for this exact generator and describe format.
    const Case cases[] = {
        {ConversationGrouping::participants, 724,
         "8a90ca4a613e6f7e3226eb30d412f0efdce5b76782267b933961357d19834a28"},
        {ConversationGrouping::subject, 444,
         "178f5d89db6aadf8844d3431224e6c2e6cf6f2af2d4aebacf6073954ddf36930"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.grouping));
        // Twice: the second build runs on the values kept on the records.
        for (int round = 0; round < 2; ++round) {
            const QList<EmailThread> threads = buildThreads(messages, c.grouping, own);
            const QString text = describe(threads, messages);
            EXPECT_EQ(threads.size(), c.threads);
            // On a mismatch the start of the description is printed, to help find the first
            // differing thread.
            EXPECT_EQ(digest(text), c.digest) << text.left(3000).toStdString();
        }
    }
}
