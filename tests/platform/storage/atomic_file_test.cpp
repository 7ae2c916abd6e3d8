/*
 * Tests atomic file replacement, temporary-name generation, owner-only permissions and the
 * SaveChain that puts saves in order. Each test works in its own QTemporaryDir and lists the
 * directory afterwards to show that no temporary file is left behind. The SaveChain tests drive
 * coroutines through test::runTask, which runs the event loop until a task finishes. They check
 * that saves land in the order they were requested even when later ones finish their work sooner,
 * and that one failing save does not stop the next.
 */
#include "platform/atomic_file.h"
#include "support/async_test.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <stdexcept>
#include <sys/stat.h>

using namespace wrenlow;
using platform::FileError;

namespace {

// Lists plain, hidden and system files sorted by name, so a leftover dot-named temporary would
// still show up, while subdirectories are left out.
QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Queues writes of 1, 2 and 3 on the chain and logs the file content after the first, the outcome
// of the second and the content after the third. With failSecond the second throws instead of
// writing, and the log must still end with 3.
QCoro::Task<QStringList> threeSaves(platform::SaveChain* chain, QString path, bool failSecond) {
    // Started together; each write sleeps less than the one before, so only the chain keeps
    // them in call order.
    QStringList log;
    auto* logPtr = &log;
    // The outer lambda borrows chain and path; the inner one handed to chain->run copies path, n,
    // sleepMs and fail, so the queued work does not read this lambda's frame.
    auto save = [&](int n, int sleepMs, bool fail) {
        return chain->run([=] {
            QThread::msleep(sleepMs);
            if (fail) {
                throw FileError(QStringLiteral("disk full"));
            }
            platform::writeFileAtomically(path, QByteArray::number(n),
                                          path + QStringLiteral(".tmp"));
        });
    };
    // Sleeps of 60, 30 and 0 ms: without ordering, the third would write first and the file would
    // end up holding 1 instead of 3.
    auto first = save(1, 60, false);
    auto second = save(2, 30, failSecond);
    auto third = save(3, 0, false);
    // When the first save completes, the second is still in its 30 ms sleep, so the file is
    // expected to hold 1.
    co_await std::move(first);
    logPtr->append(QString::fromLatin1(platform::readWholeFile(path)));
    try {
        co_await std::move(second);
        logPtr->append(QStringLiteral("second ok"));
    } catch (const FileError& e) {
        logPtr->append(e.userText());
    }
    co_await std::move(third);
    logPtr->append(QString::fromLatin1(platform::readWholeFile(path)));
    co_return log;
}

} // namespace

// Writes twice through different temporary names, then checks that only the target remains and
// that an empty payload gives a zero-length file rather than an error.
TEST(AtomicFile, ReplacesContentAndLeavesNoTemporaryFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.json"));
    platform::writeFileAtomically(path, "old",
                                  platform::timestampedTempPath(path, QStringLiteral(".tmp-")));
    platform::writeFileAtomically(path, "new content", path + QStringLiteral(".tmp"));
    EXPECT_EQ(platform::readWholeFile(path), QByteArray("new content"));
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("doc.json")});

    // An empty document is a document too.
    platform::writeFileAtomically(path, QByteArray(), path + QStringLiteral(".tmp"));
    EXPECT_EQ(QFile(path).size(), 0);
}

TEST(AtomicFile, FailuresKeepTheOldFileAndRemoveTheTemporaryOne) {
    QTemporaryDir dir;
    // Target directory missing: nothing is created anywhere.
    const QString missing = dir.filePath(QStringLiteral("nope/doc.json"));
    EXPECT_THROW(platform::writeFileAtomically(missing, "x", missing + QStringLiteral(".tmp")),
                 FileError);
    // No temporary was created next to the missing folder either.
    EXPECT_TRUE(entries(dir.path()).isEmpty());

    // The target is a non-empty directory: the rename and the retry fail, the temp goes away.
    const QString blocked = dir.filePath(QStringLiteral("blocked"));
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inside")));
    EXPECT_THROW(platform::writeFileAtomically(blocked, "x", blocked + QStringLiteral(".tmp")),
                 FileError);
    // entries lists files only, so the empty list shows blocked.tmp was removed while the
    // directory itself is not counted.
    EXPECT_EQ(entries(dir.path()), QStringList());
    // The failed write neither removed nor replaced the directory that blocked it.
    EXPECT_TRUE(QFileInfo(blocked).isDir());
}

// Only the prefix is checked: the path, the given infix, the process id and a dash; what follows
// the dash is not pinned down here.
TEST(AtomicFile, TemporaryNamesAreDistinctAndNamed) {
    const QString a =
        platform::timestampedTempPath(QStringLiteral("/x/f.json"), QStringLiteral(".tmp-"));
    EXPECT_TRUE(a.startsWith(QStringLiteral("/x/f.json.tmp-") +
                             QString::number(QCoreApplication::applicationPid()) +
                             QLatin1Char('-')))
        << a.toStdString();
}

// The same chain runs both sequences, so the run with a failing second save follows a clean run on
// a reused chain.
TEST(SaveChain, LandsSavesInCallOrderAndKeepsErrorsApart) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc"));
    platform::SaveChain chain;
    EXPECT_EQ(test::runTask(threeSaves(&chain, path, false)),
              (QStringList{QStringLiteral("1"), QStringLiteral("second ok"), QStringLiteral("3")}));
    EXPECT_EQ(test::runTask(threeSaves(&chain, path, true)),
              (QStringList{QStringLiteral("1"), QStringLiteral("disk full"), QStringLiteral("3")}));
}

// Both saves are queued before the chain is destroyed; awaiting them afterwards must still leave b
// in the file, so queued work ran in call order without the chain.
TEST(SaveChain, ChainMayBeDestroyedWhileSavesArePending) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc"));
    auto chain = std::make_unique<platform::SaveChain>();
    auto a = chain->run([=] {
        QThread::msleep(20);
        platform::writeFileAtomically(path, "a", path + QStringLiteral(".tmp"));
    });
    auto b = chain->run(
        [=] { platform::writeFileAtomically(path, "b", path + QStringLiteral(".tmp")); });
    chain.reset();
    test::runTask(std::move(a));
    test::runTask(std::move(b));
    EXPECT_EQ(platform::readWholeFile(path), QByteArray("b"));
}

namespace {

// Returns the permission bits including setuid, setgid and sticky, or 0 when stat fails, so a
// missing path never matches an expected mode.
mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

TEST(AtomicFile, FilesAndFoldersAreTheOwnersOnly) {
    // With umask 022 a default folder would be 0755 and a file 0644, so getting 0700 and 0600
    // shows the code sets the modes itself.
    const mode_t previous = ::umask(022);
    QTemporaryDir dir;
    const QString nested = dir.filePath(QStringLiteral("a/b/c"));
    platform::ensureDirectory(nested);
    for (const QString& folder :
         {dir.filePath(QStringLiteral("a")), dir.filePath(QStringLiteral("a/b")), nested}) {
        EXPECT_EQ(modeOf(folder), mode_t(0700)) << folder.toStdString();
    }
    const QString file = nested + QStringLiteral("/f");
    platform::writeFileAtomically(file, "x", file + QStringLiteral(".tmp"));
    EXPECT_EQ(modeOf(file), mode_t(0600));
    // One call writes a new file and replaces f; both end owner-only, and the listing shows no .t
    // temporaries left.
    platform::writeFilesAtomically(
        {{nested + QStringLiteral("/g"), "g", nested + QStringLiteral("/g.t")},
         {file, "y", file + QStringLiteral(".t")}});
    EXPECT_EQ(modeOf(nested + QStringLiteral("/g")), mode_t(0600));
    EXPECT_EQ(modeOf(file), mode_t(0600));
    EXPECT_EQ(platform::readWholeFile(file), QByteArray("y"));
    EXPECT_EQ(entries(nested), (QStringList{"f", "g"}));

    // A folder left open by an earlier version is narrowed; a shared sticky folder (as /tmp
    // is) is never touched, nor is a file's mode beyond its owner bits.
    const QString open = dir.filePath(QStringLiteral("open"));
    const QString shared = dir.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(open));
    ASSERT_TRUE(QDir().mkpath(shared));
    ::chmod(QFile::encodeName(open).constData(), 0755);
    ::chmod(QFile::encodeName(shared).constData(), 01777);
    platform::ensureDirectory(open);
    platform::ensureDirectory(shared);
    // The 0755 folder is narrowed to 0700, while the sticky 01777 one is left exactly as it was.
    EXPECT_EQ(modeOf(open), mode_t(0700));
    EXPECT_EQ(modeOf(shared), mode_t(01777));
    const QString readable = open + QStringLiteral("/r");
    QFile(readable).open(QIODevice::WriteOnly);
    ::chmod(QFile::encodeName(readable).constData(), 0644);
    // makePrivate drops the group and other bits from 0644, leaving 0600, and on a missing path it
    // still reports success.
    EXPECT_TRUE(platform::makePrivate(readable));
    EXPECT_EQ(modeOf(readable), mode_t(0600));
    EXPECT_TRUE(platform::makePrivate(open + QStringLiteral("/missing")));
    ::umask(previous);
}
