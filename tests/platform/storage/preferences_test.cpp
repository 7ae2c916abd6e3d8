/*
 * Tests the INI-backed Preferences store. Typed values written by one instance must read back
 * through another, and unreadable or absent values must fall back to the caller's default. reload
 * must pick up changes made by another instance or another program, and the file and its folder
 * must end up owner-only. The fixture gives each test a fresh QTemporaryDir and a way to write raw
 * INI text whose modification time is pushed into the future.
 */
#include "platform/preferences.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using wrenlow::platform::Preferences;

namespace {

struct PreferencesTest : ::testing::Test {
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("wrenlow.ini")); }
    void writeRaw(const QByteArray& ini) {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ini);
        // Another program writes later than this process did. QSettings notices a rewrite by
        // size and modification time; a rewrite of the same size within one tick of the
        // file-system clock would go unseen, which a test writing right after a save hits.
        f.flush();
        // Five seconds ahead keeps this rewrite's time apart from the last save's even on a file
        // system with a coarse clock.
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(5),
                                  QFileDevice::FileModificationTime));
    }
};

} // namespace

// The writer is scoped so it is gone before q opens the file, so the values q reads come from
// disk.
TEST_F(PreferencesTest, TypedValuesRoundTripThroughTheFile) {
    // A value with a comma, escaped double quotes and non-ASCII text, all of which must survive
    // unchanged.
    const QString json = QStringLiteral(R"([{"name":"Personal, \"home\"","emoji":"✉️"}])");
    {
        Preferences p(path());
        EXPECT_TRUE(p.setBool(QStringLiteral("demo.dismissed"), true));
        EXPECT_TRUE(p.setInt(QStringLiteral("notify.2f1c"), 4711));
        EXPECT_TRUE(p.setInt64(QStringLiteral("notify.big"), 4294967295LL));
        EXPECT_TRUE(p.setDouble(QStringLiteral("ui.sidebarRowHeight"), 36.5));
        EXPECT_TRUE(p.setString(QStringLiteral("workspaces.v1"), json));
        // A leading @ and an embedded newline, both of which must come back exactly.
        EXPECT_TRUE(p.setString(QStringLiteral("at"), QStringLiteral("@odd\nline")));
        // Lists of zero, one and three entries, one holding a comma and one an empty string; each
        // must keep its exact shape.
        EXPECT_TRUE(p.setStringList(QStringLiteral("l0"), {}));
        EXPECT_TRUE(p.setStringList(QStringLiteral("l1"), {QStringLiteral("a,b")}));
        EXPECT_TRUE(p.setStringList(QStringLiteral("l3"),
                                    {QStringLiteral("x"), QString(), QStringLiteral("z")}));
    }
    Preferences q(path());
    EXPECT_TRUE(q.getBool(QStringLiteral("demo.dismissed"), false));
    EXPECT_EQ(q.getInt(QStringLiteral("notify.2f1c"), -1), 4711);
    EXPECT_EQ(q.getInt64(QStringLiteral("notify.big"), -1), 4294967295LL);
    EXPECT_EQ(q.getInt(QStringLiteral("notify.big"), -1), -1); // does not fit an int
    EXPECT_DOUBLE_EQ(q.getDouble(QStringLiteral("ui.sidebarRowHeight"), 34), 36.5);
    EXPECT_EQ(q.getString(QStringLiteral("workspaces.v1")), json);
    EXPECT_EQ(q.getString(QStringLiteral("at")), QStringLiteral("@odd\nline"));
    // The stored empty list wins over the non-empty default, so an empty list stays distinct from
    // an absent key.
    EXPECT_EQ(q.getStringList(QStringLiteral("l0"), {QStringLiteral("default")}), QStringList());
    EXPECT_EQ(q.getStringList(QStringLiteral("l1")), QStringList{QStringLiteral("a,b")});
    EXPECT_EQ(q.getStringList(QStringLiteral("l3")),
              (QStringList{QStringLiteral("x"), QString(), QStringLiteral("z")}));
    EXPECT_TRUE(q.remove(QStringLiteral("demo.dismissed")));
    EXPECT_FALSE(q.contains(QStringLiteral("demo.dismissed")));
    // A fresh instance confirms the removal reached the file.
    EXPECT_FALSE(Preferences(path()).contains(QStringLiteral("demo.dismissed")));
}

TEST_F(PreferencesTest, MissingOrCorruptValuesGiveTheDefault) {
    // Each entry is asked for as a type it cannot parse: maybe as a bool, 12abc as an int, nan as
    // a double and a list as an int. The line without = must not stop ok=7 from being read.
    writeRaw("[General]\n"
             "b=maybe\n"
             "i=12abc\n"
             "d=nan\n"
             "list=a, b\n"
             "garbage line without equals\n"
             "ok=7\n");
    Preferences p(path());
    // Asking with both defaults shows maybe is taken as neither true nor false.
    EXPECT_TRUE(p.getBool(QStringLiteral("b"), true));
    EXPECT_FALSE(p.getBool(QStringLiteral("b"), false));
    EXPECT_EQ(p.getInt(QStringLiteral("i"), 5), 5);
    EXPECT_EQ(p.getInt(QStringLiteral("list"), 5), 5);
    EXPECT_DOUBLE_EQ(p.getDouble(QStringLiteral("d"), 150), 150);
    EXPECT_EQ(p.getInt(QStringLiteral("absent"), -1), -1);
    EXPECT_EQ(p.getInt(QStringLiteral("ok"), 0), 7);
    EXPECT_EQ(p.getStringList(QStringLiteral("absent"), {QStringLiteral("d")}),
              QStringList{QStringLiteral("d")});
    // The raw text a, b comes back as the two entries a and b.
    EXPECT_EQ(p.getStringList(QStringLiteral("list")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

// Two instances on one file stand in for two windows; reload must see a value set by the other
// instance and then one written straight to disk.
TEST_F(PreferencesTest, ReloadSeesAnotherWritersChanges) {
    Preferences window1(path());
    Preferences window2(path());
    // Reading first gives window2 a loaded state that the reload has to replace.
    EXPECT_EQ(window2.getInt(QStringLiteral("sync.intervalMinutes"), 5), 5);
    window1.setInt(QStringLiteral("sync.intervalMinutes"), 15);
    window2.reload();
    EXPECT_EQ(window2.getInt(QStringLiteral("sync.intervalMinutes"), 5), 15);

    // A change made outside this process (another program rewrote the file).
    writeRaw("[General]\nsync.intervalMinutes=30\n");
    window2.reload();
    EXPECT_EQ(window2.getInt(QStringLiteral("sync.intervalMinutes"), 5), 30);
}

namespace {

// Permission bits including setuid, setgid and sticky, or 0 when stat fails.
mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

TEST_F(PreferencesTest, FileAndFolderAreTheOwnersOnly) {
    // With umask 022 the defaults would be 0644 files and 0755 folders, so 0600 and 0700 show the
    // store sets the modes itself.
    const mode_t previous = ::umask(022);
    // A new file in a folder that does not exist yet.
    const QString fresh = dir.filePath(QStringLiteral("config/Wrenlow/wrenlow.ini"));
    {
        // Both missing folders are created by the writes; the checks below cover the file and its
        // immediate folder.
        Preferences p(fresh);
        ASSERT_TRUE(p.setBool(QStringLiteral("ui.sidebarHidden"), true));
        ASSERT_TRUE(p.setString(QStringLiteral("workspaces.allTheme"), QStringLiteral("Mint")));
    }
    EXPECT_EQ(modeOf(fresh), mode_t(0600));
    EXPECT_EQ(modeOf(QFileInfo(fresh).absolutePath()), mode_t(0700));

    // A file an earlier version left readable by everyone is narrowed, and stays so.
    writeRaw("[General]\nsync.intervalMinutes=30\n");
    ::chmod(QFile::encodeName(path()).constData(), 0644);
    Preferences p(path());
    // Opening alone narrows the 0644 file to 0600, before any write.
    EXPECT_EQ(modeOf(path()), mode_t(0600));
    // A string and an int are written in one batch; the reader below sees both plus the key
    // written raw earlier, so the batch merges into the file rather than replacing it.
    ASSERT_TRUE(
        p.setValues({{QStringLiteral("a"), QStringLiteral("x")}, {QStringLiteral("b"), 2}}));
    EXPECT_EQ(modeOf(path()), mode_t(0600));
    Preferences other(path());
    EXPECT_EQ(other.getString(QStringLiteral("a")), QStringLiteral("x"));
    EXPECT_EQ(other.getInt(QStringLiteral("b"), 0), 2);
    EXPECT_EQ(other.getInt(QStringLiteral("sync.intervalMinutes"), 5), 30);
    ::umask(previous);
}

TEST(PreferencesLocation, UsesTheXdgConfigDirectory) {
    Preferences p;
    // XDG_CONFIG_HOME, or ~/.config when it is unset, plus Wrenlow/wrenlow.ini, cleaned so a
    // trailing slash in the variable does not matter.
    const QString expected = QDir::cleanPath(
        qEnvironmentVariable("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config")) +
        QStringLiteral("/Wrenlow/wrenlow.ini"));
    EXPECT_EQ(p.filePath(), expected);
}
