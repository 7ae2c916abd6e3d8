// What a row says (sender line, subjects chip), which page the list shows for the store's
// state, when a snoozed conversation comes back, and where a conversation can be moved.
#include "app/models/thread/thread_builder.h"
#include "app/ui/thread_list/folder_choice.h"
#include "app/ui/thread_list/load_more_footer.h"
#include "app/ui/thread_list/thread_row_rules.h"
#include "mail/mime/mail_envelope.h"
#include "mail/mime/mime_message.h"

#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;

// Lets googletest print a QString in a failed comparison as quoted text instead of raw bytes; it
// sits outside the anonymous namespace so the library's lookup can find it.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The user's own address: onlyThread passes it to buildThreads as the user's set, and the Address
// me below carries the same address.
const QString kMe = QStringLiteral("me@example.org");
using Address = mail::MailEnvelope::Address;

// Builds one message whose Message-ID and UID both come from the shared counter, so each is
// distinct. It is dated 2026-03-02 at 10:minute UTC, so a larger minute means a later message;
// minute must stay within 0 to 59 or the QTime is invalid.
mail::MessagePtr message(QList<Address> from, QList<Address> to, const QByteArray& subject,
                         int minute, QList<Address> cc = {}) {
    static int serial = 0;
    mail::MailEnvelope e;
    e.from = std::move(from);
    e.to = std::move(to);
    e.cc = std::move(cc);
    e.subject = subject;
    // Stored as RFC 2822 text in Latin-1 bytes, the form of a Date header; minute 2 gives the time
    // 10:02:00.
    e.date = QDateTime(QDate(2026, 3, 2), QTime(10, minute), Qt::UTC)
                 .toString(Qt::RFC2822Date)
                 .toLatin1();
    e.messageId = "<rule." + QByteArray::number(++serial) + "@example.test>";
    mail::MessagePtr m = mail::MimeMessage::fromEnvelope(e);
    m->setUid(quint32(serial));
    return m;
}

// Groups by participants with kMe as the user and returns the first thread; EXPECT_EQ records a
// failure for any other thread count but lets the test go on.
EmailThread onlyThread(const QList<mail::MessagePtr>& messages) {
    const QList<EmailThread> threads =
        buildThreads(messages, ConversationGrouping::participants, {kMe});
    EXPECT_EQ(threads.size(), 1);
    return threads.first();
}

// Its display name Me is what the sender line shows when the user is the only participant.
const Address me{"Me", "me@example.org"};

} // namespace

// The line takes the first word of each other person's name, falls back to the address before @,
// and adds the message count only from two messages up.
TEST(SenderLine, FirstWordsOfTheOtherPeopleAndTheMessageCount) {
    struct Case {
        const char* what;
        QList<mail::MessagePtr> messages;
        QString expected;
    };
    // Traced: the three people sorted by address a@, b.c@, c@ give Zoe, then b.c from the local
    // part since it has no name, then Ana, and three messages add · 3.
    const QList<Case> cases{
        {"one message shows no count",
         {message({{"Priya Raman", "priya@example.test"}}, {me}, "Hello", 1)},
         QStringLiteral("Priya")},
        {"two messages show the count",
         {message({{"Priya Raman", "priya@example.test"}}, {me}, "Hello", 1),
          message({me}, {{"Priya Raman", "priya@example.test"}}, "Re: Hello", 2)},
         QStringLiteral("Priya · 2")},
        {"no display name: the address before @, dots kept",
         {message({{"", "first.last@example.test"}}, {me}, "Hi", 1)},
         QStringLiteral("first.last")},
        {"a three-word name shows its first word",
         {message({{"  Ruth van Vogel ", "ruth@example.test"}}, {me}, "Hi", 1)},
         QStringLiteral("Ruth")},
        {"several people, sorted by address, joined with commas",
         {message({{"Zoe Adams", "a@example.test"}}, {me}, "Plan", 1,
                  {{"", "b.c@example.test"}, {"Ana Lima", "c@example.test"}}),
          message({{"Ana Lima", "c@example.test"}}, {me}, "Re: Plan", 2,
                  {{"Zoe Adams", "a@example.test"}, {"", "b.c@example.test"}}),
          message({me}, {{"Ana Lima", "c@example.test"}}, "Re: Plan", 3,
                  {{"Zoe Adams", "a@example.test"}, {"", "b.c@example.test"}})},
         QStringLiteral("Zoe, b.c, Ana · 3")},
        {"only the user's own address: the user is the participant",
         {message({me}, {me}, "Note to self", 1)},
         QStringLiteral("Me")},
        {"no addresses at all: the sender's display text",
         {message({}, {}, "Lost", 1)},
         QStringLiteral("Unknown")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(senderLine(onlyThread(c.messages)), c.expected);
    }
}

// The chip stays empty text for one subject and reads N subjects from two up; the second thread's
// three messages give N = 3.
TEST(SubjectsChip, CountsDistinctSubjectsOnlyWhenThereIsMoreThanOne) {
    const Address ana{"Ana Lima", "ana@example.test"};
    EXPECT_EQ(subjectsChipText(onlyThread(
                  {message({ana}, {me}, "Lunch", 1), message({me}, {ana}, "Re: lunch", 2)})),
              QString())
        << "equal subjects apart from case and Re: are one subject";
    EXPECT_EQ(subjectsChipText(onlyThread({message({ana}, {me}, "Lunch", 1),
                                           message({ana}, {me}, "Studio move", 2),
                                           message({ana}, {me}, "", 3)})),
              QStringLiteral("3 subjects"))
        << "an empty subject counts as (no subject)";
}

// The key is the view id, a hyphen, then the thread id, so @all and people:a@x give
// @all-people:a@x; the last check shows one thread id in two accounts yields two keys.
TEST(RowKey, NamesTheViewAndTheThread) {
    EXPECT_EQ(threadRowKey(QStringLiteral("@all"), QStringLiteral("people:a@x")),
              QStringLiteral("@all-people:a@x"));
    EXPECT_EQ(threadRowKey(QStringLiteral("acct-1"), QStringLiteral("<m@x>")),
              QStringLiteral("acct-1-<m@x>"));
    EXPECT_NE(threadRowKey(QStringLiteral("acct-1"), QStringLiteral("t")),
              threadRowKey(QStringLiteral("acct-2"), QStringLiteral("t")));
}

// Each case also sets inputs that would match later pages, so a wrong rule order fails a case; not
// initialized gives opening even with refreshing and threads set.
TEST(ListPage, FirstMatchingStateWins) {
    const std::optional<QString> all = QStringLiteral("@all");
    const std::optional<QString> account = QStringLiteral("acct");
    struct Case {
        const char* what;
        ListPageInputs in;
        ListPage expected;
    };
    // Builds the inputs positionally in the order initialized, refreshing, threads, query,
    // serverSearching, unread, mailbox, id, with the query read as UTF-8.
    auto in = [](bool initialized, bool refreshing, bool threads, const char* query,
                 bool serverSearching, bool unread, bool mailbox, std::optional<QString> id) {
        return ListPageInputs{initialized,     refreshing, threads, QString::fromUtf8(query),
                              serverSearching, unread,     mailbox, std::move(id)};
    };
    // Traced: ' abc ' trims to three characters with no server search running, so noResults wins
    // over the unread flag; '  ab  ' trims to two, typeMore; '   ' trims to nothing and counts as
    // no search, so the unread flag gives allCaughtUp; threads present beat a running search and
    // give rows.
    const QList<Case> cases{
        {"not started, even with threads", in(false, true, true, "", false, false, true, account),
         ListPage::opening},
        {"refreshing with nothing to show", in(true, true, false, "abc", true, true, true, all),
         ListPage::refreshing},
        {"refreshing with rows shows the rows", in(true, true, true, "", false, false, true, all),
         ListPage::rows},
        {"server search running", in(true, false, false, "abc", true, false, false, all),
         ListPage::searching},
        {"three characters, search done", in(true, false, false, " abc ", false, true, true, all),
         ListPage::noResults},
        {"two characters (trimmed)", in(true, false, false, "  ab  ", false, false, true, all),
         ListPage::typeMore},
        {"blank search text is no search", in(true, false, false, "   ", false, true, true, all),
         ListPage::allCaughtUp},
        {"unread only, nothing unread", in(true, false, false, "", false, true, false, account),
         ListPage::allCaughtUp},
        {"empty mailbox", in(true, false, false, "", false, false, true, account),
         ListPage::emptyFolder},
        {"empty unified view", in(true, false, false, "", false, false, false, all),
         ListPage::emptyFolder},
        {"an account without a mailbox", in(true, false, false, "", false, false, false, account),
         ListPage::selectFolder},
        {"nothing selected", in(true, false, false, "", false, false, false, std::nullopt),
         ListPage::selectFolder},
        {"rows during a search", in(true, false, true, "ab", true, true, true, all),
         ListPage::rows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(listPageFor(c.in), c.expected);
    }
}

// Inputs are positional: the query, four flags and the progress text; read from the cases, the
// flags mean a server search running, more loading, the unread filter and more results on the
// server.
TEST(LoadMoreFooter, ShowsWhatTheSearchAndTheLoadsAreDoing) {
    using Kind = LoadMoreFooter::Kind;
    const QString progress = QStringLiteral("Searched 1 of 4 server folders.");
    struct Case {
        const char* what;
        LoadMoreFooter::Inputs in;
        Kind kind;
        QString text;
    };
    // A query that trims to two characters, like ' ab ', shows the type-three note even with every
    // flag set; with no flags a finished search shows the progress text as a note, and older mail
    // loading shows a bare spinner unless the unread filter leaves the footer empty.
    const QList<Case> cases{
        {"two characters",
         {QStringLiteral(" ab "), true, true, false, true, progress},
         Kind::note,
         QStringLiteral("Type three characters to search the server.")},
        {"server search running",
         {QStringLiteral("abc"), true, false, false, true, progress},
         Kind::spinnerWithText,
         progress},
        {"more results loading",
         {QStringLiteral("abc"), false, true, false, true, progress},
         Kind::spinnerWithText,
         QStringLiteral("Loading more server results…")},
        {"more results on the server",
         {QStringLiteral("abc"), false, false, false, true, progress},
         Kind::button,
         QStringLiteral("Load more server results")},
        {"search finished",
         {QStringLiteral("abc"), false, false, false, false, progress},
         Kind::note,
         progress},
        {"older mail loading", {QString(), false, true, false, false, {}}, Kind::spinner, {}},
        {"older mail loading under the unread filter",
         {QString(), false, true, true, false, {}},
         Kind::empty,
         {}},
        {"idle", {QString(), false, false, false, true, {}}, Kind::empty, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LoadMoreFooter::Content content = LoadMoreFooter::contentFor(c.in);
        EXPECT_EQ(content.kind, c.kind);
        EXPECT_EQ(content.text, c.text);
    }
}

// Weekdays follow Qt's numbering, 1 for Monday to 7 for Sunday, so expectedDays[weekday - 1] reads
// 7 on a Monday, a full week ahead, down to 1 on a Sunday.
TEST(Snooze, NextMondayIsAWeekAheadOnAMondayAndTheNextDayOnASunday) {
    // 2026-03-02 is a Monday.
    const int expectedDays[] = {7, 6, 5, 4, 3, 2, 1};
    for (int weekday = 1; weekday <= 7; ++weekday) {
        SCOPED_TRACE(weekday);
        EXPECT_EQ(daysUntilNextMonday(weekday), expectedDays[weekday - 1]);
        // Built without a time spec, so now is local time like the expected result; the ASSERT
        // guards that adding weekday - 1 days to the Monday lands on that weekday.
        const QDateTime now(QDate(2026, 3, 2).addDays(weekday - 1), QTime(15, 40));
        ASSERT_EQ(now.date().dayOfWeek(), weekday);
        const QDateTime until = snoozeUntil(SnoozeChoice::monday, now);
        EXPECT_EQ(until.date().dayOfWeek(), Qt::Monday);
        EXPECT_EQ(now.date().daysTo(until.date()), expectedDays[weekday - 1]);
        EXPECT_EQ(until.time(), QTime(9, 0));
        EXPECT_EQ(until.timeSpec(), Qt::LocalTime);
    }
}

// 31 December makes both choices cross a year boundary: tomorrow is 2027-01-01 at 09:00 at every
// time of day, and an hour after 23:50 is 00:50 on the new day.
TEST(Snooze, AnHourLaterAndTomorrowMorning) {
    // Late in the evening "tomorrow" is still the next calendar day, early in the morning too.
    for (const QTime time : {QTime(0, 5), QTime(8, 59), QTime(23, 50)}) {
        const QDateTime now(QDate(2026, 12, 31), time);
        SCOPED_TRACE(time.toString().toStdString());
        EXPECT_EQ(snoozeUntil(SnoozeChoice::hour, now), now.addSecs(3600));
        EXPECT_EQ(snoozeUntil(SnoozeChoice::tomorrow, now),
                  QDateTime(QDate(2027, 1, 1), QTime(9, 0)));
    }
    // Parsing is case-sensitive: only the exact lowercase values map to a choice, so Monday gives
    // nullopt.
    EXPECT_EQ(snoozeChoiceFromValue(QStringLiteral("hour")), SnoozeChoice::hour);
    EXPECT_EQ(snoozeChoiceFromValue(QStringLiteral("tomorrow")), SnoozeChoice::tomorrow);
    EXPECT_EQ(snoozeChoiceFromValue(QStringLiteral("monday")), SnoozeChoice::monday);
    EXPECT_EQ(snoozeChoiceFromValue(QStringLiteral("Monday")), std::nullopt);
}

TEST(MoveDestinations, EveryFolderButTheInboxAndSent) {
    auto box = [](const char* path, MailboxRole role, QStringList attributes = {}) {
        MailboxInfo b;
        b.path = QString::fromUtf8(path);
        b.name = b.path;
        b.role = role;
        b.flags = std::move(attributes);
        return b;
    };
    // The helper copies the path into name and the attributes into flags. INBOX is dropped
    // although its role is None, Sent Items only through its \Sent attribute, Sent by its role,
    // and the other folders keep their listed order.
    const QList<MailboxInfo> listed{
        box("INBOX", MailboxRole::None), // the Inbox by its reserved name
        box("Sent Items", MailboxRole::None, {QStringLiteral("\\Sent")}),
        box("Archive", MailboxRole::Archive),
        box("Projects", MailboxRole::None),
        box("Sent", MailboxRole::Sent),
        box("Trash", MailboxRole::Trash),
    };
    QStringList paths;
    for (const MailboxInfo& b : moveDestinations(listed)) {
        paths.append(b.path);
    }
    EXPECT_EQ(paths, QStringList({QStringLiteral("Archive"), QStringLiteral("Projects"),
                                  QStringLiteral("Trash")}));
    EXPECT_TRUE(moveDestinations({box("INBOX", MailboxRole::Inbox), box("Sent", MailboxRole::Sent)})
                    .isEmpty())
        << "an account with only an Inbox and a Sent folder has nowhere to move to";
}
