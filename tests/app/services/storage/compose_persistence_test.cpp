/*
 * Exercises ComposePersistence, which keeps drafts and queued outgoing messages in one JSON file
 * inside a given directory. Each test gets a fresh temporary directory and a store rooted there,
 * and every asynchronous load or save is driven to completion through test::runTask. The tests
 * cover a save-then-load round trip and its sort order, entries that are dropped or repaired on
 * reading, overlapping saves, a failing write, and files that cannot be used at all, which a later
 * save moves aside under a capped count. The ISO time helpers that the file format relies on are
 * checked separately.
 */
#include "app/services/compose_persistence/compose_persistence.h"
#include "app/services/compose_persistence/iso_time.h"
#include "platform/atomic_file.h"
#include "platform/log.h"
#include "support/async_test.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace wrenlow;
using namespace wrenlow::app;

namespace {

// Callers pass only strings that parse, because the optional is dereferenced without a check.
QDateTime utc(const char* iso) {
    return *parseIsoDateTime(QString::fromLatin1(iso));
}

// Every field gets a non-blank value, so a draft built here survives the loader's dropping rules,
// and the non-ASCII subject and the path with a space go through the JSON round trip.
SavedDraft draft(const QString& id, const char* updated,
                 const QString& body = QStringLiteral("hi")) {
    SavedDraft d;
    d.id = id;
    d.accountId = QStringLiteral("acc-1");
    d.to = QStringLiteral("ann@example.org, bob@example.org");
    d.subject = QStringLiteral("Lunch ✉️");
    d.body = body;
    d.attachmentPaths = {QStringLiteral("/tmp/a b.pdf")};
    d.updatedAt = utc(updated);
    return d;
}

// lastError is left unset here, so tests can see that the key is written only when a message
// actually has one.
QueuedOutgoingMessage queued(const QString& id, const char* sendAt,
                             OutgoingState state = OutgoingState::waiting) {
    QueuedOutgoingMessage m;
    m.id = id;
    m.accountId = QStringLiteral("acc-1");
    m.rawMime = QStringLiteral("Subject: x\r\n\r\nbody\r\n");
    m.fromEmail = QStringLiteral("me@example.org");
    m.createdAt = utc("2026-01-01T10:00:00Z");
    m.sendAt = utc(sendAt);
    m.state = state;
    return m;
}

struct ComposePersistenceTest : ::testing::Test {
    QTemporaryDir dir;
    ComposePersistence store{dir.path()};

    // The log buffer is shared, so it is cleared here because tests count exact log lines.
    void SetUp() override { platform::clearRecentLogLines(); }
    void writeFile(const QByteArray& bytes) {
        QFile f(store.filePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The name sort matters, because the limit test compares this list, in order, with the
    // sequence in which files were moved aside.
    QStringList keptAside() const {
        return QDir(dir.path())
            .entryList({QStringLiteral("wrenlow-compose-v1.json.unreadable-*")}, QDir::Files,
                       QDir::Name);
    }
    QStringList logLines() const { return platform::recentLogLines(); }
};

} // namespace

TEST_F(ComposePersistenceTest, NoFileLoadsEmpty) {
    const ComposeSnapshot s = test::runTask(store.load());
    EXPECT_TRUE(s.drafts.isEmpty());
    EXPECT_TRUE(s.outbox.isEmpty());
    EXPECT_TRUE(logLines().isEmpty());
    // The file name is fixed and sits directly in the directory passed to the constructor.
    EXPECT_EQ(store.filePath(), dir.filePath(QStringLiteral("wrenlow-compose-v1.json")));
}

TEST_F(ComposePersistenceTest, SavedStateLoadsBackInStoreOrder) {
    auto failed = queued(QStringLiteral("q2"), "2026-01-01T10:00:20Z", OutgoingState::failed);
    failed.lastError = QStringLiteral("Connection refused");
    test::runTask(store.save({draft(QStringLiteral("old"), "2026-01-01T09:00:00Z"),
                              draft(QStringLiteral("new"), "2026-01-02T09:00:00.123Z")},
                             {failed, queued(QStringLiteral("q1"), "2026-01-01T10:00:10Z")}));
    // A save goes through a ".tmp" companion file, and a completed save must leave none of it
    // behind.
    EXPECT_FALSE(QFileInfo::exists(store.filePath() + QStringLiteral(".tmp")));

    // A second instance reads only from disk, so this checks the file and not any state held in
    // memory.
    const ComposeSnapshot s = test::runTask(ComposePersistence(dir.path()).load());
    ASSERT_EQ(s.drafts.size(), 2);
    // Drafts come back newest updatedAt first: "new" (Jan 2) before "old" (Jan 1), which reverses
    // the saved order.
    EXPECT_EQ(s.drafts[0], draft(QStringLiteral("new"), "2026-01-02T09:00:00.123Z"));
    EXPECT_EQ(s.drafts[1].id, QStringLiteral("old"));
    ASSERT_EQ(s.outbox.size(), 2);
    // The outbox comes back ordered by sendAt ascending: q1 at :10 before the failed q2 at :20,
    // again reversing the saved order.
    EXPECT_EQ(s.outbox[0], queued(QStringLiteral("q1"), "2026-01-01T10:00:10Z"));
    EXPECT_EQ(s.outbox[1], failed);

    const QByteArray text = platform::readWholeFile(store.filePath());
    EXPECT_TRUE(text.contains("\"updatedAt\":\"2026-01-02T09:00:00.123Z\"")) << text.constData();
    EXPECT_TRUE(text.contains("\"version\":1"));
    // Only the failed entry carries lastError, so the key appears exactly once.
    EXPECT_EQ(text.count("lastError"), 1);
}

TEST_F(ComposePersistenceTest, ReadingToleratesAndDropsAsWritten) {
    writeFile(R"({"version":1,
      "drafts":[
        {"id":"blank","accountId":"a","to":"  ","cc":null,"subject":"\n","body":" \t","updatedAt":"2026-01-01T00:00:00Z"},
        {"id":"attached","accountId":"a","attachmentPaths":["/x",7,null],"updatedAt":"2026-01-01T00:00:00Z"},
        {"id":"badTo","accountId":"a","to":5,"body":"x","updatedAt":"2026-01-01T00:00:00Z"},
        {"id":"","accountId":"a","body":"x","updatedAt":"2026-01-01T00:00:00Z"},
        {"id":"noTime","accountId":"a","body":"x"},
        {"id":"offset","accountId":"a","body":"x","updatedAt":"2026-01-01T02:00:00.123456+02:00"},
        "not an object"
      ],
      "outbox":[
        {"id":"m1","accountId":"a","rawMime":"X","createdAt":"2026-01-01T00:00:00Z","sendAt":"2026-01-01T00:00:03Z","state":"sending"},
        {"id":"m2","accountId":"a","createdAt":"2026-01-01T00:00:00Z","sendAt":"2026-01-01T00:00:01Z","state":"waiting"},
        {"id":"m3","accountId":"a","rawMime":"X","createdAt":"2026-01-01T00:00:00Z","sendAt":"2026-01-01T00:00:02Z","state":"bogus","lastError":"Timed out"},
        {"id":"m4","accountId":"a","rawMime":"X","createdAt":"yesterday","sendAt":"2026-01-01T00:00:02Z"}
      ]})");
    // From the drafts, "blank" has only whitespace content, "badTo" has a non-string "to", one has
    // an empty id and "noTime" has no updatedAt, so all four are dropped. From the outbox, m2
    // lacks rawMime and m4's createdAt does not parse, so both are dropped.
    const ComposeSnapshot s = test::runTask(store.load());
    QStringList drafts;
    for (const auto& d : s.drafts) {
        drafts << d.id;
    }
    // Newest first: "offset" is 123 ms later than "attached".
    EXPECT_EQ(drafts, (QStringList{QStringLiteral("offset"), QStringLiteral("attached")}));
    // Non-string attachment entries (7 and null) are discarded, while the draft itself is kept.
    EXPECT_EQ(s.drafts[1].attachmentPaths, QStringList{QStringLiteral("/x")});
    // 02:00:00.123456+02:00 becomes 00:00:00.123 UTC, truncated to milliseconds.
    EXPECT_EQ(s.drafts[0].updatedAt, utc("2026-01-01T00:00:00.123Z"));
    EXPECT_EQ(s.drafts[0].updatedAt.timeSpec(), Qt::UTC);
    ASSERT_EQ(s.outbox.size(), 2);
    // m3 (sendAt :02) sorts before m1 (:03), and its unknown state "bogus" is read as waiting.
    EXPECT_EQ(s.outbox[0].id, QStringLiteral("m3"));
    EXPECT_EQ(s.outbox[0].state, OutgoingState::waiting);
    EXPECT_EQ(s.outbox[0].lastError, std::optional<QString>(QStringLiteral("Timed out")));
    EXPECT_EQ(s.outbox[1].id, QStringLiteral("m1"));
    EXPECT_EQ(s.outbox[1].state, OutgoingState::waiting); // was being sent when we stopped
    EXPECT_EQ(s.outbox[1].fromEmail, QString());
    // Dropping and repairing entries is silent, so no log line is written.
    EXPECT_TRUE(logLines().isEmpty());
}

// All three saves are started before any of them is awaited, and they are then run in the order c,
// a, b. Only the last one started, c, determines the file.
TEST_F(ComposePersistenceTest, ThreeQuickSavesLeaveTheThird) {
    auto a = store.save({draft(QStringLiteral("d1"), "2026-01-01T00:00:00Z")}, {});
    auto b = store.save({draft(QStringLiteral("d2"), "2026-01-01T00:00:00Z")}, {});
    auto c = store.save({draft(QStringLiteral("d3"), "2026-01-01T00:00:00Z")},
                        {queued(QStringLiteral("q"), "2026-01-01T00:00:00Z")});
    test::runTask(std::move(c));
    test::runTask(std::move(a));
    test::runTask(std::move(b));
    const ComposeSnapshot s = test::runTask(store.load());
    ASSERT_EQ(s.drafts.size(), 1);
    EXPECT_EQ(s.drafts[0].id, QStringLiteral("d3"));
    EXPECT_EQ(s.outbox.size(), 1);
}

// The path is made a non-empty directory, so the save cannot put a file there and throws FileError
// to its own caller. Once the directory is removed, the same store saves and loads normally.
TEST_F(ComposePersistenceTest, AFailingSaveFailsItsCallerOnly) {
    // The file's place is taken by a directory: the write cannot land.
    ASSERT_TRUE(QDir().mkpath(store.filePath() + QStringLiteral("/blocker")));
    EXPECT_THROW(
        test::runTask(store.save({draft(QStringLiteral("d"), "2026-01-01T00:00:00Z")}, {})),
        platform::FileError);
    ASSERT_TRUE(QDir(store.filePath()).removeRecursively());
    test::runTask(store.save({draft(QStringLiteral("d"), "2026-01-01T00:00:00Z")}, {}));
    EXPECT_EQ(test::runTask(store.load()).drafts.size(), 1);
}

// Files that load as empty. `logged`: whether the load writes the log line.
struct UnusableFile {
    const char* name;
    QByteArray bytes;
    // The newer-version case is still moved aside on the next save, but its load writes nothing to
    // the log.
    bool logged;
};

class ComposeUnusableFileTest : public ComposePersistenceTest,
                                public ::testing::WithParamInterface<UnusableFile> {};

// Loading an unusable file returns empty and leaves the file in place. The next save moves the
// exact bytes to a name ending in ".unreadable-", logs that path once, and then writes the new
// file.
TEST_P(ComposeUnusableFileTest, LoadsEmptyAndIsKeptAsideBeforeTheNextSave) {
    writeFile(GetParam().bytes);
    const ComposeSnapshot s = test::runTask(store.load());
    EXPECT_TRUE(s.drafts.isEmpty());
    EXPECT_TRUE(s.outbox.isEmpty());
    const QStringList loadLines = logLines();
    if (GetParam().logged) {
        ASSERT_EQ(loadLines.size(), 1);
        EXPECT_TRUE(
            loadLines[0].startsWith(QStringLiteral("wrenlow: compose queue could not be loaded: ")))
            << loadLines[0].toStdString();
    } else {
        EXPECT_TRUE(loadLines.isEmpty());
    }
    EXPECT_TRUE(keptAside().isEmpty()); // loading alone moves nothing

    // Cleared so that only the line from the save is counted below.
    platform::clearRecentLogLines();
    test::runTask(store.save({draft(QStringLiteral("fresh"), "2026-01-01T00:00:00Z")}, {}));
    ASSERT_EQ(keptAside().size(), 1);
    EXPECT_EQ(platform::readWholeFile(dir.filePath(keptAside()[0])), GetParam().bytes);
    ASSERT_EQ(logLines().size(), 1);
    EXPECT_EQ(logLines()[0], QStringLiteral("wrenlow: unreadable compose queue kept as ") +
                                 dir.filePath(keptAside()[0]));
    // The replacement file is the one the save just wrote, holding the single "fresh" draft.
    EXPECT_EQ(test::runTask(ComposePersistence(dir.path()).load()).drafts.size(), 1);

    // Later saves replace the good file as usual.
    test::runTask(store.save({}, {}));
    // The file on disk is now good, so this save simply overwrites it and moves nothing further
    // aside.
    EXPECT_EQ(keptAside().size(), 1);
}

// Each case's name field becomes the suffix of the generated test name.
INSTANTIATE_TEST_SUITE_P(
    Files, ComposeUnusableFileTest,
    ::testing::Values(
        UnusableFile{"badJson", R"({"version":1,"drafts":[{"id":"d","body":"secret plans)", true},
        UnusableFile{"truncated",
                     QByteArray(R"({"version":1,"drafts":[],"outbox":[{"id":"m1","acc)"), true},
        UnusableFile{"array", R"([{"version":1}])", true},
        UnusableFile{"binary", QByteArray("\x00\xff\xfe garbage", 12), true},
        UnusableFile{"newerVersion", R"({"version":2,"drafts":[{"id":"d"}]})", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Five broken files are each loaded by a new instance and then replaced by a save. With a limit of
// 3, only rounds 2 to 4 remain, and in name order they match creation order.
TEST_F(ComposePersistenceTest, KeepsAtMostThreeUnreadableFilesDroppingTheOldest) {
    QStringList contents;
    for (int round = 0; round < 5; ++round) {
        const QByteArray broken = "{broken " + QByteArray::number(round);
        contents << QString::fromLatin1(broken);
        writeFile(broken);
        ComposePersistence fresh(dir.path());
        test::runTask(fresh.load());
        test::runTask(fresh.save({}, {}));
    }
    const QStringList kept = keptAside();
    ASSERT_EQ(kept.size(), ComposePersistence::keptAsideLimit);
    QStringList keptContents;
    for (const QString& name : kept) {
        keptContents << QString::fromLatin1(platform::readWholeFile(dir.filePath(name)));
    }
    EXPECT_EQ(keptContents, contents.mid(2));
}

// 7 ms is written as ".007", always with three digits and a Z suffix.
TEST(IsoTime, WritesUtcWithMillisecondsAndReadsAnyIsoForm) {
    EXPECT_EQ(isoUtcText(QDateTime(QDate(2026, 3, 1), QTime(9, 30, 5, 7), Qt::UTC)),
              QStringLiteral("2026-03-01T09:30:05.007Z"));
    struct Case {
        const char* text;
        const char* utc; // nullptr: rejected
    } cases[] = {
        {"2026-03-01T09:30:05Z", "2026-03-01T09:30:05.000Z"},
        {"2026-03-01T09:30:05.123456Z", "2026-03-01T09:30:05.123Z"},
        {"2026-03-01T11:30:05+02:00", "2026-03-01T09:30:05.000Z"},
        {"2026-03-01T04:30-0500", "2026-03-01T09:30:00.000Z"},
        {"2026-03-01 09:30:05.5Z", "2026-03-01T09:30:05.500Z"},
        {"yesterday", nullptr},
        {"2026-13-01T00:00:00Z", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        // The cases cover fractions beyond milliseconds (truncated), offsets with and without a
        // colon, a missing seconds field, a space instead of "T", and ".5" read as 500 ms. Month
        // 13 and the empty string are rejected.
        const auto parsed = parseIsoDateTime(QString::fromLatin1(c.text));
        if (!c.utc) {
            EXPECT_FALSE(parsed.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(isoUtcText(*parsed), QString::fromLatin1(c.utc)) << c.text;
    }
    // A date alone is its midnight (local time, as a time without an offset).
    EXPECT_EQ(parseIsoDateTime(QStringLiteral("2026-03-01")),
              QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::LocalTime).toUTC());
}

// An unconfirmed delivery keeps its mark and Message-ID through the file as added keys: an
// entry without them (an older file) reads as before, and nothing else is renamed.
TEST_F(ComposePersistenceTest, UnconfirmedDeliveryIsKeptAsAddedKeys) {
    // deliveryUnknown and messageId are written only for an entry that sets them, so q4
    // contributes neither key, and when reloaded it gets false and no Message-ID.
    auto unknown = queued(QStringLiteral("q3"), "2026-01-01T10:00:30Z", OutgoingState::failed);
    unknown.deliveryUnknown = true;
    unknown.messageId = QStringLiteral("<abc@example.org>");
    unknown.lastError = QStringLiteral("may have delivered");
    test::runTask(store.save({}, {unknown, queued(QStringLiteral("q4"), "2026-01-01T10:00:40Z")}));
    const QByteArray text = platform::readWholeFile(store.filePath());
    EXPECT_EQ(text.count("\"deliveryUnknown\":true"), 1) << text.constData();
    EXPECT_EQ(text.count("\"messageId\""), 1);
    const ComposeSnapshot s = test::runTask(ComposePersistence(dir.path()).load());
    ASSERT_EQ(s.outbox.size(), 2);
    EXPECT_EQ(s.outbox[0], unknown);
    EXPECT_FALSE(s.outbox[1].deliveryUnknown);
    EXPECT_FALSE(s.outbox[1].messageId.has_value());
}
