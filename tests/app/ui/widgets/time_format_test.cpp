/*
 * Checks the text helpers for message times. friendlyTime labels a time against a given "now" as a
 * clock time, "Yesterday", a short weekday, a month and day, or a numeric date, depending on how
 * many calendar days lie between them. fullTime spells out the weekday, date and clock time in
 * local time, and withUndoHint appends the undo shortcut. Each table row carries a label that is
 * streamed into its failure, so a failing row names itself.
 */
#include "app/ui/widgets/time_format.h"
#include "app/ui/widgets/undo_hint.h"
#include "widget_test_support.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace wrenlow::app;

namespace {

// No zone is given, so the value is local time; the noon default keeps cases away from midnight
// unless they set the hour.
QDateTime local(int y, int m, int d, int h = 12, int min = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

// One table row: `what` names the row in failures, and `time` is formatted against `now` and
// compared with `expected` exactly.
struct FriendlyCase {
    const char* what;
    QDateTime time;
    QDateTime now;
    QString expected;
};

} // namespace

TEST(FriendlyTime, Table) {
    // Tuesday 2025-03-18, 09:30 local time.
    const QDateTime now = local(2025, 3, 18, 9, 30);
    // The rows move outward from now: the same day gives the clock time, the previous calendar day
    // gives "Yesterday" at any hour, and two to six days back give the weekday. Seven or more days
    // back in the same year give month and day, and other years give a numeric date. For example,
    // 2025-03-11 is seven days before 2025-03-18, so it shows "Mar 11", not "Tue".
    const QList<FriendlyCase> cases{
        {"earlier today", local(2025, 3, 18, 8, 5), now, QStringLiteral("8:05 AM")},
        {"this afternoon (clock ahead)", local(2025, 3, 18, 15, 7), now, QStringLiteral("3:07 PM")},
        {"just after midnight", local(2025, 3, 18, 0, 1), now, QStringLiteral("12:01 AM")},
        {"yesterday evening", local(2025, 3, 17, 23, 55), now, QStringLiteral("Yesterday")},
        {"yesterday just after midnight", local(2025, 3, 17, 0, 0), now,
         QStringLiteral("Yesterday")},
        {"two days ago", local(2025, 3, 16, 9, 0), now, QStringLiteral("Sun")},
        {"four days ago", local(2025, 3, 14, 18, 0), now, QStringLiteral("Fri")},
        {"six days ago", local(2025, 3, 12, 1, 0), now, QStringLiteral("Wed")},
        {"seven days ago", local(2025, 3, 11, 23, 0), now, QStringLiteral("Mar 11")},
        {"last month", local(2025, 2, 4, 10, 0), now, QStringLiteral("Feb 4")},
        {"new year's day", local(2025, 1, 1, 0, 0), now, QStringLiteral("Jan 1")},
        {"last year", local(2024, 3, 4, 10, 0), now, QStringLiteral("3/4/2024")},
        {"last week across the year", local(2024, 12, 31, 23, 59), local(2025, 1, 2, 8, 0),
         QStringLiteral("Tue")},
        {"last december", local(2024, 12, 20, 9, 0), local(2025, 1, 2, 8, 0),
         QStringLiteral("12/20/2024")},
        {"yesterday across the year", local(2024, 12, 31, 23, 59), local(2025, 1, 1, 0, 1),
         QStringLiteral("Yesterday")},
        // A clock running ahead of ours must not turn into last week's weekday.
        {"tomorrow", local(2025, 3, 19, 9, 0), now, QStringLiteral("Mar 19")},
        {"a year ahead", local(2026, 3, 17, 9, 0), now, QStringLiteral("3/17/2026")},
    };
    for (const FriendlyCase& c : cases) {
        EXPECT_EQ(friendlyTime(c.time, c.now), c.expected) << c.what;
    }
    // An absent value and an invalid QDateTime both give an empty string.
    EXPECT_EQ(friendlyTime(std::nullopt, now), QString());
    EXPECT_EQ(friendlyTime(QDateTime(), now), QString());
}

TEST(FriendlyTime, CountsCalendarDaysAcrossDaylightSavingChanges) {
    const QTimeZone newYork("America/New_York");
    ASSERT_TRUE(newYork.isValid());
    // Clocks went forward at 02:00 on Sunday 2025-03-09: that night was 23 hours long.
    const QDateTime mondayMorning(QDate(2025, 3, 10), QTime(0, 30), newYork);
    const QDateTime sundayNight(QDate(2025, 3, 9), QTime(0, 10), newYork);
    // Saturday 23:50 to Monday 00:30 is only 23 h 40 min across the short night, yet it is two
    // calendar days back, so dividing elapsed seconds by a day would wrongly give "Yesterday".
    const QDateTime saturdayNight(QDate(2025, 3, 8), QTime(23, 50), newYork);
    EXPECT_EQ(friendlyTime(sundayNight, mondayMorning), QStringLiteral("Yesterday"));
    EXPECT_EQ(friendlyTime(saturdayNight, mondayMorning), QStringLiteral("Sat"));
    // Back an hour at 02:00 on Sunday 2025-11-02: a 25-hour night.
    const QDateTime novemberMonday(QDate(2025, 11, 3), QTime(23, 30), newYork);
    // From Sunday 00:00 to Monday 23:30 is 48 h 30 min with the extra hour, but only one calendar
    // day.
    const QDateTime novemberSunday(QDate(2025, 11, 2), QTime(0, 0), newYork);
    EXPECT_EQ(friendlyTime(novemberSunday, novemberMonday), QStringLiteral("Yesterday"));
    // The same instant given in UTC is read in the zone of "now".
    EXPECT_EQ(friendlyTime(sundayNight.toUTC(), mondayMorning), QStringLiteral("Yesterday"));
    // The UTC date here is the 10th, the same as now's date, so reading it without converting to
    // New York time would wrongly give a clock time.
    EXPECT_EQ(
        friendlyTime(QDateTime(QDate(2025, 3, 10), QTime(3, 0), QTimeZone::utc()), mondayMorning),
        QStringLiteral("Yesterday")); // 23:00 on Sunday in New York
}

// Expects "Weekday, Mon D, YYYY · h:mm AM/PM" on a 12-hour clock: 00:05 shows as 12:05 AM and noon
// as 12:00 PM.
TEST(FullTime, UsEnglishPattern) {
    EXPECT_EQ(fullTime(local(2025, 3, 4, 15, 7)), QStringLiteral("Tue, Mar 4, 2025 · 3:07 PM"));
    EXPECT_EQ(fullTime(local(2024, 12, 31, 0, 5)), QStringLiteral("Tue, Dec 31, 2024 · 12:05 AM"));
    EXPECT_EQ(fullTime(local(2024, 7, 14, 12, 0)), QStringLiteral("Sun, Jul 14, 2024 · 12:00 PM"));
    EXPECT_EQ(fullTime(std::nullopt), QString());
    // Another zone's instant is shown in local time.
    const QDateTime utc = local(2025, 3, 4, 15, 7).toUTC();
    // The UTC copy gives the same text, so fullTime converts to local time before formatting.
    EXPECT_EQ(fullTime(utc), QStringLiteral("Tue, Mar 4, 2025 · 3:07 PM"));
}

// The message is kept unchanged, followed by an em dash and "Ctrl+Z to undo".
TEST(UndoHint, AppendsTheShortcut) {
    EXPECT_EQ(withUndoHint(QStringLiteral("Archived")),
              QStringLiteral("Archived — Ctrl+Z to undo"));
    EXPECT_EQ(withUndoHint(QStringLiteral("Moved 3 conversations to Trash")),
              QStringLiteral("Moved 3 conversations to Trash — Ctrl+Z to undo"));
}
