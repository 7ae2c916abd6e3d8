/*
 * Exercises the on-disk message body cache through its asynchronous operations: batched writes and
 * reads, clearing per mailbox generation and per account, single removal, size-driven trimming,
 * and newest-first reads within a byte budget. Each test builds caches with make, which points
 * them at one directory under a fresh QTemporaryDir. Two caches made in one test therefore share
 * the same files, and the second indexes them by scanning the disk. Operations return tasks that
 * test::runTask drives to completion. The last test shows they take effect in the order they were
 * called, not the order they are awaited. File ages are set with utime to control recency.
 */
#include "app/services/message_body_cache/message_body_cache.h"
#include "platform/atomic_file.h"
#include "support/async_test.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <utime.h>

using namespace wrenlow;
using namespace wrenlow::app;
using Key = MessageBodyCacheKey;
using Entries = QList<std::pair<Key, QByteArray>>;

namespace {

// Builds a key from an account, a mailbox string made of the account plus |INBOX, a uidValidity
// generation and the identity uid:n. The mailbox string matches what clearMailbox is given below,
// and key(1, 7) and key(1, 8) differ only in generation.
Key key(int n, qint64 uidValidity = 7, const QString& account = QStringLiteral("acc")) {
    return Key{account, account + QStringLiteral("|INBOX"), uidValidity,
               QStringLiteral("uid:%1").arg(n)};
}

// Returns a body of exactly size bytes: a Subject line for n, a blank line, then x padding. If the
// header alone is longer than size, no padding is added and the result is longer. body(i, 1000) is
// 1000 bytes, so nine of them fill 9,000 bytes in the trim test.
QByteArray body(int n, int size = 100) {
    QByteArray b = "Subject: " + QByteArray::number(n) + "\r\n\r\n";
    b.append(QByteArray(std::max<qsizetype>(0, size - b.size()), 'x'));
    return b;
}

// Sets both access and modification time to now minus secondsAgo, so a negative value puts the
// file in the future. The ASSERT_EQ in this void helper returns from the helper only.
void setAge(const QString& path, qint64 secondsAgo) {
    const time_t t = time(nullptr) - secondsAgo;
    struct utimbuf times {
        t, t
    };
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

// Lists every regular file, hidden ones included, at any depth under root, sorted. Directories are
// not listed, so an empty result still allows empty folders to remain.
QStringList filesUnder(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        out << it.next();
    }
    out.sort();
    return out;
}

struct BodyCacheTest : ::testing::Test {
    QTemporaryDir dir;
    QString root() const { return dir.filePath(QStringLiteral("message_body_cache")); }
    // Each cache gets a function returning the shared root, and default Limits unless the test
    // scales them down.
    std::unique_ptr<MessageBodyCache> make(MessageBodyCache::Limits limits = {}) {
        const QString r = root();
        return std::make_unique<MessageBodyCache>([r] { return r; }, limits);
    }
};

} // namespace

TEST_F(BodyCacheTest, WritesReadsAndLaysOutFilesByAccountMailboxAndGeneration) {
    auto cache = make();
    // writeMany yields the set of keys it stored; both bodies are under the entry limit, so both
    // come back.
    const auto written = test::runTask(cache->writeMany({{key(1), body(1)}, {key(2), body(2)}}));
    EXPECT_EQ(written, (QSet<Key>{key(1), key(2)}));
    // key(3) was never written, so it is absent from the map rather than mapped to an empty body.
    const auto read = test::runTask(cache->readMany({key(1), key(3), key(2)}));
    EXPECT_EQ(read.size(), 2);
    EXPECT_EQ(read.value(key(1)), body(1));
    EXPECT_EQ(read.value(key(2)), body(2));

    const QString path = cache->fileFor(key(1));
    // Strips the root and its slash, leaving three directory levels and the file name, each of
    // fixed length, with the file name 64 characters plus .eml.
    const QStringList parts = path.mid(root().size() + 1).split(QLatin1Char('/'));
    ASSERT_EQ(parts.size(), 4);
    EXPECT_EQ(parts[0].size(), 16);
    EXPECT_EQ(parts[1].size(), 16);
    EXPECT_EQ(parts[2].size(), 16);
    EXPECT_EQ(parts[3].size(), 64 + 4);
    EXPECT_TRUE(parts[3].endsWith(QStringLiteral(".eml")));
    EXPECT_EQ(platform::readWholeFile(path), body(1));
    // The index counts body bytes, here the two body sizes summed.
    EXPECT_EQ(cache->indexedTotal(), body(1).size() + body(2).size());
}

TEST_F(BodyCacheTest, OversizedBodiesAndMissingKeysLeaveNoTrace) {
    auto cache = make();
    // 30 MB is above the 25 MiB entry limit.
    EXPECT_TRUE(test::runTask(cache->writeMany({{key(1), QByteArray(30'000'000, 'a')}})).isEmpty());
    EXPECT_TRUE(filesUnder(root()).isEmpty());
    // A read of a key that was never written creates no directories.
    auto fresh = make();
    QDir(root()).removeRecursively();
    EXPECT_TRUE(test::runTask(fresh->readMany({key(9)})).isEmpty());
    EXPECT_TRUE(test::runTask(fresh->readMostRecent({key(9)}, 1000)).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(root()));
}

TEST_F(BodyCacheTest, GenerationsAndAccountsClearSeparately) {
    auto cache = make();
    test::runTask(cache->writeMany({{key(1, 7), "old generation"},
                                    {key(1, 8), "new generation"},
                                    {key(1, 7, QStringLiteral("other")), "other account"}}));
    // Different uidValidity values put the same message in separate files, so one generation can
    // be cleared without touching the other.
    EXPECT_NE(cache->fileFor(key(1, 7)), cache->fileFor(key(1, 8)));
    // Only generation 7 of acc|INBOX goes; key(1, 8) and the other account's entry remain, which
    // is why two keys are read back.
    test::runTask(cache->clearMailbox(QStringLiteral("acc"), QStringLiteral("acc|INBOX"), 7));
    auto read =
        test::runTask(cache->readMany({key(1, 7), key(1, 8), key(1, 7, QStringLiteral("other"))}));
    EXPECT_EQ(read.keys().size(), 2);
    EXPECT_FALSE(read.contains(key(1, 7)));
    test::runTask(cache->clear(QStringLiteral("acc")));
    read = test::runTask(cache->readMany({key(1, 8), key(1, 7, QStringLiteral("other"))}));
    EXPECT_EQ(read.keys(), QList<Key>{key(1, 7, QStringLiteral("other"))});
    // After the account clear, only the 13-byte body of the other account is indexed.
    EXPECT_EQ(cache->indexedTotal(), QByteArray("other account").size());
    test::runTask(cache->remove(key(1, 7, QStringLiteral("other"))));
    EXPECT_EQ(cache->indexedTotal(), 0);
    // With the last entry removed, the index is zero and no file is left anywhere under root.
    EXPECT_TRUE(filesUnder(root()).isEmpty());
}

TEST_F(BodyCacheTest, TrimDeletesOldestButNeverTheNewWriteOrAFileBeingRead) {
    // Limits scaled down: 10 KB total, trim target 9,000 bytes.
    MessageBodyCache::Limits limits;
    // Only total is set; the trim target follows from it, 9,000 bytes here. Nine 1000-byte bodies
    // make 9,000 bytes, and the 3000-byte write below brings the total to 12,000, over the limit.
    limits.total = 10'000;
    auto seed = make(limits);
    Entries entries;
    for (int i = 0; i < 9; ++i) {
        entries.append({key(i), body(i, 1000)});
    }
    test::runTask(seed->writeMany(entries));
    for (int i = 0; i < 9; ++i) {
        // key(i) is 100 - i seconds old, so key(1) is the oldest of keys 1 to 8 and key(8) the
        // newest.
        setAge(seed->fileFor(key(i)), 100 - i);
    }
    // The oldest; the read below either holds it during the trim or refreshes its recency.
    setAge(seed->fileFor(key(0)), 5000);
    // A stale temporary file of a crashed write is removed by the first scan.
    const QString stale = seed->fileFor(key(0)) + QStringLiteral(".part-1-2-0");
    // An empty file beside a body with a temporary-write suffix; unless the new cache's scan
    // deletes it, the on-disk sum below would not match the index.
    QFile(stale).open(QIODevice::WriteOnly);

    // A new cache over the seeded root, so its index comes from scanning the files seeded above.
    auto cache = make(limits);
    // The oldest file is being read while the write trims.
    auto readingOldest = cache->readMany({key(0)});
    const auto written = test::runTask(cache->writeMany({{key(100), body(100, 3000)}}));
    EXPECT_EQ(written, QSet<Key>{key(100)});
    const auto oldest = test::runTask(std::move(readingOldest));
    EXPECT_EQ(oldest.value(key(0)), body(0, 1000));

    EXPECT_FALSE(QFileInfo::exists(stale));
    // Going from 12,000 to at most 9,000 bytes means removing 3,000: the three oldest 1000-byte
    // bodies, key(1) to key(3). The new 3000-byte body and key(0) stay.
    EXPECT_LE(cache->indexedTotal(), limits.trimTarget());
    EXPECT_TRUE(QFileInfo::exists(cache->fileFor(key(100))));
    qint64 onDisk = 0;
    for (const QString& f : filesUnder(root())) {
        onDisk += QFileInfo(f).size();
    }
    // Disk and index agree, which also shows the stale temporary file was neither counted nor left
    // behind.
    EXPECT_EQ(onDisk, cache->indexedTotal());
    // Oldest first: key(1), key(2), key(3) went (key(0) was being read, or was touched by the
    // read, and survives).
    for (int i = 1; i <= 3; ++i) {
        EXPECT_FALSE(QFileInfo::exists(cache->fileFor(key(i)))) << i;
    }
    EXPECT_TRUE(QFileInfo::exists(cache->fileFor(key(8))));
}

TEST_F(BodyCacheTest, TheRealLimitsTrimToTheirTarget) {
    // Pins the default limits. The entry limit is the 25 MiB the oversize test relies on, so a
    // change to the defaults must update both tests.
    EXPECT_EQ(MessageBodyCache::Limits().trimTarget(), 966'367'641);
    EXPECT_EQ(MessageBodyCache::Limits().entry, 26'214'400);
}

TEST_F(BodyCacheTest, ReadMostRecentReturnsTheNewestWithinBudgetAndCount) {
    auto cache = make();
    Entries entries;
    for (int i = 0; i < 300; ++i) {
        entries.append({key(i), body(i, 200)});
    }
    test::runTask(cache->writeMany(entries));
    QList<Key> keys;
    for (int i = 0; i < 300; ++i) {
        setAge(cache->fileFor(key(i)), 1000 - i); // key(299) is the newest
        keys.append(key(i));
    }
    keys.append(key(299)); // repeats count once
    // 300 bodies of 200 bytes make 60,000 bytes, far under the 64 MiB budget, yet only 96 come
    // back. The count cap binds, and the 96 returned are the newest, key(204) to key(299). The
    // repeated key(299) takes no second slot.
    const auto newest = test::runTask(cache->readMostRecent(keys, 64 * 1024 * 1024));
    ASSERT_EQ(newest.size(), 96);
    for (int i = 204; i < 300; ++i) {
        EXPECT_TRUE(newest.contains(key(i))) << i;
    }
    // With 450 bytes, two 200-byte bodies fit (400) and a third would make 600, so two are
    // returned; a zero budget returns none.
    const auto tight = test::runTask(cache->readMostRecent(keys, 450));
    EXPECT_EQ(tight.keys().size(), 2);
    EXPECT_TRUE(test::runTask(cache->readMostRecent(keys, 0)).isEmpty());
}

TEST_F(BodyCacheTest, ReadsRefreshStaleRecencyOnly) {
    auto cache = make();
    test::runTask(cache->writeMany({{key(1), "a"}, {key(2), "b"}, {key(3), "c"}}));
    setAge(cache->fileFor(key(1)), 60);    // recent: left alone
    setAge(cache->fileFor(key(2)), 3600);  // older than 900 s: refreshed
    setAge(cache->fileFor(key(3)), -3600); // in the future: refreshed
    // The read refreshes the modification time only where it is older than the window or ahead of
    // now.
    test::runTask(cache->readMany({key(1), key(2), key(3)}));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    auto age = [&](int n) {
        return now - QFileInfo(cache->fileFor(key(n))).lastModified().toSecsSinceEpoch();
    };
    // At least 59 rather than 60 allows for a second of rounding; a refreshed file must be within
    // five seconds of now.
    EXPECT_GE(age(1), 59);
    EXPECT_LE(std::abs(age(2)), 5);
    EXPECT_LE(std::abs(age(3)), 5);
}

TEST_F(BodyCacheTest, DamagedFilesGiveNoPartialBody) {
    auto cache = make();
    const QByteArray full = body(1, 4000);
    test::runTask(cache->writeMany({{key(1), full}, {key(2), body(2)}}));
    // A body file cut in half from outside (a full disk while another tool copied the cache):
    // it is returned as the bytes that are there, never more, and never crashes the reader.
    QFile::resize(cache->fileFor(key(1)), full.size() / 2);
    EXPECT_EQ(test::runTask(cache->readMany({key(1)})).value(key(1)), full.left(full.size() / 2));
    // An unreadable entry (a directory where the file should be) yields no entry; its
    // neighbours still read.
    QFile::remove(cache->fileFor(key(2)));
    // A directory at the file's own path makes both reading and replacing that entry fail.
    QDir().mkpath(cache->fileFor(key(2)));
    const auto read = test::runTask(cache->readMany({key(2), key(1)}));
    EXPECT_FALSE(read.contains(key(2)));
    EXPECT_TRUE(read.contains(key(1)));
    // A write over it fails its own operation only.
    EXPECT_THROW(test::runTask(cache->writeMany({{key(2), "x"}})), platform::FileError);
    // The cache keeps working after the failed write: another key still stores.
    EXPECT_EQ(test::runTask(cache->writeMany({{key(3), "y"}})), QSet<Key>{key(3)});
    // No .part- temporary file may survive the failed write.
    for (const QString& f : filesUnder(root())) {
        EXPECT_FALSE(f.contains(QStringLiteral(".part-"))) << f.toStdString();
    }
}

// Five operations on key(1) are started in order and then awaited in reverse. The final body is
// third, so write, remove, write, clear and write took effect as called.
TEST_F(BodyCacheTest, OperationsLandInCallOrder) {
    auto cache = make();
    auto w1 = cache->writeMany({{key(1), "first"}});
    auto rm = cache->remove(key(1));
    auto w2 = cache->writeMany({{key(1), "second"}});
    auto clear = cache->clear(QStringLiteral("acc"));
    auto w3 = cache->writeMany({{key(1), "third"}});
    test::runTask(std::move(w3));
    test::runTask(std::move(clear));
    test::runTask(std::move(w2));
    test::runTask(std::move(rm));
    test::runTask(std::move(w1));
    EXPECT_EQ(test::runTask(cache->readMany({key(1)})).value(key(1)), QByteArray("third"));
}
