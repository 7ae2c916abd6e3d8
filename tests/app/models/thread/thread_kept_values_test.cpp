/*
 * Checks how a message record keeps the derived values set on it, and what a build does with them.
 * A replaced value stays alive next to the current one until the record's headers or envelope
 * change; then every kept value is dropped. A rebuild after a header change groups by the new
 * headers, not by values worked out earlier. The participant list of a built conversation is
 * worked out once and shared by every copy, even when several threads ask at the same time.
 * Counted shows through a shared counter how many derived values are still alive.
 */
#include "app/models/thread/thread_builder.h"
#include "thread_test_messages.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace wrenlow;
using namespace wrenlow::app;
using test::makeMessage;

namespace {

// Turns a UTF-8 literal into a QString so the cases below stay short.
QString u(const char* text) {
    return QString::fromUtf8(text);
}

// Passed as the account's own addresses to every build; the participant checks below never list
// this address.
const QStringList kOwn{u("me@example.org")};

// Keeps only the address part of each entry, in order, so the checks ignore display names.
QStringList emails(const QList<mail::MailAddress>& addresses) {
    QStringList out;
    for (const mail::MailAddress& address : addresses) {
        out.append(address.email);
    }
    return out;
}

// Counts the values of this kind alive.
class Counted final : public mail::MimeMessage::DerivedValues {
public:
    explicit Counted(int* alive) : alive_(alive) { ++*alive_; }
    ~Counted() override { --*alive_; }

private:
    int* alive_;
};

} // namespace

// A value read through derivedValuesView() may be in use on another thread when it is replaced,
// so the record keeps it until its headers change; then every kept value goes.
TEST(KeptValues, ReplacedValuesLiveUntilTheHeadersChange) {
    // Each case is one kind of change that must drop the record's current and kept values.
    struct Case {
        const char* name;
        void (*change)(mail::MimeMessage&);
    };
    const Case cases[] = {
        {"header",
         [](mail::MimeMessage& m) {
             m.setHeader("Subject", "Other");
         }},
        {"envelope",
         [](mail::MimeMessage& m) {
             m.setEnvelope(mail::MailEnvelope{});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record for each case, so values kept by one case can't reach the next.
        const mail::MessagePtr message = makeMessage({.messageId = u("<k@x>"), .from = u("a@x")});
        int alive = 0;
        message->setDerivedValues(std::make_shared<Counted>(&alive));
        // Kept only as an address, to check later that a new value took its place.
        const mail::MimeMessage::DerivedValues* first = message->derivedValuesView();
        message->setDerivedValues(std::make_shared<Counted>(&alive));
        // Two are alive: the replaced value is still kept beside the current one.
        EXPECT_EQ(alive, 2);
        EXPECT_NE(message->derivedValuesView(), first);
        // derivedValues() hands out the owning pointer of the value that derivedValuesView()
        // shows.
        EXPECT_EQ(message->derivedValues().get(), message->derivedValuesView());

        // Changing a header or the envelope drops the current value and the kept one, so the count
        // goes from 2 to 0 and both accessors return null.
        c.change(*message);
        EXPECT_EQ(alive, 0);
        EXPECT_EQ(message->derivedValuesView(), nullptr);
        EXPECT_EQ(message->derivedValues(), nullptr);
    }
}

// What a build keeps on a record follows the record's headers.
TEST(KeptValues, TheNextBuildSeesChangedHeaders) {
    const auto first = makeMessage({.messageId = u("<a1@x>"),
                                    .from = u("ann@x.org"),
                                    .to = u("me@example.org"),
                                    .subject = u("Plan"),
                                    .date = u("Mon, 1 Jan 2025 09:00:00 +0000")});
    const auto second = makeMessage({.messageId = u("<a2@x>"),
                                     .from = u("bob@x.org"),
                                     .to = u("me@example.org"),
                                     .subject = u("Re: Plan"),
                                     .date = u("Mon, 2 Jan 2025 09:00:00 +0000")});
    const QList<mail::MessagePtr> messages{first, second};
    // Grouped by participants, the two records have different senders, so they form two
    // conversations.
    QList<EmailThread> threads = buildThreads(messages, ConversationGrouping::participants, kOwn);
    ASSERT_EQ(threads.size(), 2);

    // After the sender and subject change, the second build must work from the new headers. Both
    // records now share one sender, so they form one conversation. Its subject is the newest
    // subject with the reply prefix removed, and the display name added to the sender doesn't
    // change its address.
    second->setHeader("From", "Ann <ann@x.org>");
    second->setHeader("Subject", "Re: Budget");
    threads = buildThreads(messages, ConversationGrouping::participants, kOwn);
    ASSERT_EQ(threads.size(), 1);
    EXPECT_EQ(threads.first().subject(), u("Budget"));
    EXPECT_EQ(threads.first().subjects(), (QStringList{u("Plan"), u("Budget")}));
    EXPECT_EQ(emails(threads.first().participants()), (QStringList{u("ann@x.org")}));
}

// The participants of a built conversation are worked out on first use, once for the
// conversation and every copy of it, whichever thread asks first.
TEST(KeptValues, ParticipantsAreWorkedOutOnceForEveryCopy) {
    const auto first = makeMessage({.messageId = u("<p1@x>"),
                                    .from = u("Ann <ann@x.org>"),
                                    .to = u("me@example.org"),
                                    .cc = u("carl@y.org"),
                                    .subject = u("Trip"),
                                    .date = u("Mon, 1 Jan 2025 09:00:00 +0000")});
    const auto reply = makeMessage({.messageId = u("<p2@x>"),
                                    .from = u("me@example.org"),
                                    .to = u("ANN@x.org, carl@y.org"),
                                    .subject = u("Re: Trip"),
                                    .date = u("Mon, 2 Jan 2025 09:00:00 +0000"),
                                    .inReplyTo = u("<p1@x>")});
    const QList<EmailThread> threads =
        buildThreads({first, reply}, ConversationGrouping::subject, kOwn);
    ASSERT_EQ(threads.size(), 1);
    // A plain copy and a copy made with withListMessage are two more views of the same built
    // conversation.
    const EmailThread copy = threads.first();
    const EmailThread listed = threads.first().withListMessage(first);

    // Eight threads, alternating between the two copies, each record the address of the
    // participant list they get back. Every address must equal the original's, which shows that
    // one list was worked out and shared.
    std::vector<const QList<mail::MailAddress>*> seen(8, nullptr);
    std::vector<std::thread> askers;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        askers.emplace_back([&, i] {
            const EmailThread& thread = i % 2 == 0 ? copy : listed;
            seen[i] = &thread.participants();
        });
    }
    for (std::thread& asker : askers) {
        asker.join();
    }
    for (const QList<mail::MailAddress>* participants : seen) {
        EXPECT_EQ(participants, &threads.first().participants());
    }
    // The sender's two spellings, which differ only in case, become one entry written as the reply
    // spells it, and the own address is left out.
    EXPECT_EQ(emails(threads.first().participants()),
              (QStringList{u("ANN@x.org"), u("carl@y.org")}));
}
