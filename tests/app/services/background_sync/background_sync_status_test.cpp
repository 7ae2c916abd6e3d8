// The background status record: its stored JSON, the reading rules, copies, and the store that
// sees other processes' writes.
#include "app/services/background_sync/background_sync_status.h"
#include "app/services/background_sync/background_sync_status_store.h"
#include "platform/preferences.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;

namespace {

// Builds that hour on one fixed day in UTC, so the expected timestamps in the JSON text are the
// same on any machine.
QDateTime utc(int hour) {
    return QDateTime(QDate(2026, 3, 1), QTime(hour, 0), Qt::UTC);
}

// The default record writes every key: null for the absent times, permission and error, and 0 for
// the counts. The order of keys in the text is checked too, so reordering the writes in toJsonText
// fails this test.
TEST(BackgroundSyncStatus, WritesEveryKeyInOrder) {
    EXPECT_EQ(BackgroundSyncStatus().toJsonText(),
              QStringLiteral(R"({"version":1,"scheduled":false,"lastStartedAt":null,)"
                             R"("lastCompletedAt":null,"successfulAccounts":0,"failedAccounts":0,)"
                             R"("cachedMessages":0,"postedNotifications":0,)"
                             R"("systemNotificationsAllowed":null,"lastError":null})"));
    BackgroundSyncStatus full;
    full.scheduled = true;
    full.lastStartedAt = utc(9);
    full.lastCompletedAt = utc(10);
    full.successfulAccounts = 2;
    full.failedAccounts = 1;
    full.cachedMessages = 120;
    full.postedNotifications = 3;
    // An engaged false must be written as false, not null, so it stays distinct from an absent
    // value.
    full.systemNotificationsAllowed = false;
    full.lastError = QStringLiteral("No Inbox was reported for a@b.");
    // Times are written as UTC ISO strings with milliseconds and a Z, so utc(9) becomes
    // 2026-03-01T09:00:00.000Z.
    EXPECT_EQ(
        full.toJsonText(),
        QStringLiteral(
            R"({"version":1,"scheduled":true,"lastStartedAt":"2026-03-01T09:00:00.000Z",)"
            R"("lastCompletedAt":"2026-03-01T10:00:00.000Z","successfulAccounts":2,)"
            R"("failedAccounts":1,"cachedMessages":120,"postedNotifications":3,)"
            R"("systemNotificationsAllowed":false,"lastError":"No Inbox was reported for a@b."})"));
    // Reading back the written text must give an equal record, so every field that is written is
    // also read.
    EXPECT_EQ(BackgroundSyncStatus::fromJsonText(full.toJsonText()), full);
}

// Each case reads text with fromJsonText and checks a predicate on the result. In the first five
// cases (empty, malformed, a non-object, version 2 and no version) the whole record stays at its
// defaults, so failedAccounts 4 is dropped rather than half read.
TEST(BackgroundSyncStatus, ReadingRules) {
    const BackgroundSyncStatus defaults;
    struct Case {
        const char* name;
        QString text;
        std::function<bool(const BackgroundSyncStatus&)> holds;
    };
    const Case cases[] = {
        {"empty", QString(),
         [&](const auto& s) {
             return s == defaults;
         }},
        {"broken", QStringLiteral("{\"version\":1,"),
         [&](const auto& s) {
             return s == defaults;
         }},
        {"array", QStringLiteral("[1]"),
         [&](const auto& s) {
             return s == defaults;
         }},
        {"version 2", QStringLiteral(R"({"version":2,"failedAccounts":4})"),
         [&](const auto& s) {
             return s == defaults;
         }},
        {"no version", QStringLiteral(R"({"failedAccounts":4})"),
         [&](const auto& s) {
             return s == defaults;
         }},
        {"scheduled only for true", QStringLiteral(R"({"version":1,"scheduled":"true"})"),
         [](const auto& s) {
             // The string "true" is not the JSON boolean, so scheduled stays false.
             return !s.scheduled;
         }},
        {"unreadable time is absent",
         QStringLiteral(R"({"version":1,"lastStartedAt":"soon","lastCompletedAt":5})"),
         [](const auto& s) {
             // A non-date string and a number each leave only that time absent; the rest of the
             // record is still read.
             return !s.lastStartedAt && !s.lastCompletedAt;
         }},
        {"time kept in local time",
         QStringLiteral(R"({"version":1,"lastStartedAt":"2026-03-01T09:00:00+02:00"})"),
         [](const auto& s) {
             // The offset is applied: 09:00 at +02:00 is the same instant as 07:00 UTC. The value
             // comes back with a local time spec and still compares equal to utc(7).
             return s.lastStartedAt == utc(7) && s.lastStartedAt->timeSpec() == Qt::LocalTime;
         }},
        {"counts truncated, others 0",
         QStringLiteral(R"({"version":1,"successfulAccounts":2.9,"failedAccounts":"3",)"
                        R"("cachedMessages":-1.5})"),
         [](const auto& s) {
             // Numbers are truncated toward zero and negatives are kept (2.9 gives 2, -1.5 gives
             // -1). A string "3" gives 0, and so does a missing key.
             return s.successfulAccounts == 2 && s.failedAccounts == 0 && s.cachedMessages == -1 &&
                    s.postedNotifications == 0;
         }},
        {"wrong types are absent",
         QStringLiteral(R"({"version":1,"systemNotificationsAllowed":"yes","lastError":7})"),
         [](const auto& s) {
             // A string for the boolean and a number for the error both leave those optionals
             // empty.
             return !s.systemNotificationsAllowed && !s.lastError;
         }},
    };
    for (const auto& c : cases) {
        // The case name goes into the failure message, so a failing case can be told apart.
        EXPECT_TRUE(c.holds(BackgroundSyncStatus::fromJsonText(c.text))) << c.name;
    }
}

// copyWith takes only the fields set in Changes; every other field, scheduled included, comes from
// base.
TEST(BackgroundSyncStatus, CopyKeepsScheduledAndHandlesTheLastError) {
    BackgroundSyncStatus base;
    base.scheduled = true;
    base.lastError = QStringLiteral("old");
    base.failedAccounts = 3;

    // Only successfulAccounts is set here, so lastError keeps "old" and failedAccounts keeps 3.
    BackgroundSyncStatus::Changes keep;
    keep.successfulAccounts = 5;
    const auto kept = base.copyWith(keep);
    EXPECT_EQ(kept.lastError, QStringLiteral("old"));
    EXPECT_EQ(kept.successfulAccounts, 5);
    EXPECT_EQ(kept.failedAccounts, 3);
    EXPECT_TRUE(kept.scheduled);

    BackgroundSyncStatus::Changes replace;
    replace.lastError = QStringLiteral("new");
    EXPECT_EQ(base.copyWith(replace).lastError, QStringLiteral("new"));

    BackgroundSyncStatus::Changes clear;
    clear.lastError = QStringLiteral("ignored");
    // clearLastError wins over a lastError given in the same Changes, so the result has no error
    // at all.
    clear.clearLastError = true;
    EXPECT_FALSE(base.copyWith(clear).lastError);
}

TEST(BackgroundSyncStatusStore, SeesWritesOfAnotherProcessAndUpdates) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("wrenlow.ini"));
    BackgroundSyncStatusStore store(file);
    // A fresh file in an empty temporary directory holds nothing, so load gives the default
    // record.
    EXPECT_EQ(store.load(), BackgroundSyncStatus());

    BackgroundSyncStatus written;
    written.cachedMessages = 42;
    // The error text holds commas, a semicolon, quotes and an equals sign, and it must come back
    // unchanged through the preferences file.
    written.lastError = QStringLiteral("a, b; \"c\" = d");
    {
        // Another process writes the same preferences file.
        platform::Preferences other(file);
        // A separate Preferences object on the same path writes the JSON under the record's key.
        // The block ends that object's life before the store loads again.
        ASSERT_TRUE(other.setString(QString::fromLatin1(BackgroundSyncStatus::kPreferenceKey),
                                    written.toJsonText()));
    }
    // The store returns the other writer's value, not the default it loaded before that write.
    EXPECT_EQ(store.load(), written);

    // The callback gets the current record by value and returns the changed copy; update returns
    // that result.
    const BackgroundSyncStatus updated = store.update([](BackgroundSyncStatus s) {
        s.postedNotifications = 7;
        return s;
    });
    EXPECT_EQ(updated.postedNotifications, 7);
    // A new store on the same file loads the updated record, so update wrote the change through to
    // the file.
    EXPECT_EQ(BackgroundSyncStatusStore(file).load(), updated);
}

} // namespace
