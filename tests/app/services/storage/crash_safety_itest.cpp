// A writer process is killed with SIGKILL in the middle of repeated compose-file, folder-cache
// and body-cache writes. Every file must read back as a complete earlier or later version, a
// reader must never see a partly written file, and no temporary file may ever be read.
#include "app/services/account_store/account_store.h"
#include "app/services/compose_persistence/compose_persistence.h"
#include "app/services/message_body_cache/message_body_cache.h"
#include "platform/atomic_file.h"
#include "support/async_test.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <csignal>

using namespace wrenlow;
using namespace wrenlow::app;

namespace {

const QString folderKey = QStringLiteral("acc-1|INBOX");
const MessageBodyCacheKey bodyKey{QStringLiteral("acc-1"), QStringLiteral("acc-1|INBOX"), 42,
                                  QStringLiteral("uid:7")};

// Generation `n` of a document: its number at both ends around a payload only `n` produces.
QByteArray payload(int n, int size) {
    QByteArray head = "gen " + QByteArray::number(n) + "\n";
    QByteArray tail = "\nend " + QByteArray::number(n);
    QByteArray fill;
    fill.reserve(size);
    const QByteArray unit = QByteArray::number(n * 7919) + ' ';
    while (fill.size() < size) {
        fill.append(unit);
    }
    fill.truncate(size);
    return head + fill + tail;
}

// The generation of a complete document, or -1 for anything else.
int generationOf(const QByteArray& bytes, int size) {
    if (!bytes.startsWith("gen ")) {
        return -1;
    }
    const int n = bytes.mid(4, bytes.indexOf('\n') - 4).toInt();
    return payload(n, size) == bytes ? n : -1;
}

constexpr int composeSize = 300'000, folderSize = 200'000, bodySize = 100'000;

struct Paths {
    QString support;
    AccountStore::Options storeOptions() const {
        AccountStore::Options o;
        o.supportDirectory = support;
        o.preferencesFile = support + QStringLiteral("/prefs.ini");
        return o;
    }
    QString bodyRoot() const { return support + QStringLiteral("/message_body_cache"); }
};

QCoro::Task<> writeForever(Paths paths) {
    ComposePersistence compose(paths.support);
    AccountStore store(paths.storeOptions());
    const QString root = paths.bodyRoot();
    MessageBodyCache cache([root] { return root; });
    for (int n = 1;; ++n) {
        SavedDraft d;
        d.id = QStringLiteral("draft");
        d.accountId = QStringLiteral("acc-1");
        d.body = QString::fromLatin1(payload(n, composeSize));
        d.updatedAt = QDateTime::currentDateTimeUtc();
        QList<SavedDraft> drafts; // no braced lists inside co_await with g++ 12
        drafts.append(d);
        co_await compose.save(drafts, QList<QueuedOutgoingMessage>());
        co_await store.saveFolderCache(folderKey, QString::fromLatin1(payload(n, folderSize)));
        QList<std::pair<MessageBodyCacheKey, QByteArray>> entries;
        entries.append({bodyKey, payload(n, bodySize)});
        co_await cache.writeMany(entries);
    }
}

// What a reader sees right now: the generation of each file (0: not there yet, -1: damaged).
struct Seen {
    int compose = 0, folder = 0, body = 0;
};

Seen look(const Paths& paths, const QString& bodyFile) {
    Seen s;
    auto read = [](const QString& path, bool& exists) {
        exists = QFileInfo::exists(path);
        try {
            return exists ? platform::readWholeFile(path) : QByteArray();
        } catch (const platform::FileError&) {
            exists = false; // renamed away between the check and the open
            return QByteArray();
        }
    };
    bool exists = false;
    const QByteArray compose =
        read(paths.support + QStringLiteral("/wrenlow-compose-v1.json"), exists);
    if (exists) {
        const QJsonObject root = QJsonDocument::fromJson(compose).object();
        const QJsonArray drafts = root.value(QStringLiteral("drafts")).toArray();
        s.compose =
            root.value(QStringLiteral("version")).toInt() == 1 && drafts.size() == 1
                ? generationOf(
                      drafts[0].toObject().value(QStringLiteral("body")).toString().toLatin1(),
                      composeSize)
                : -1;
    }
    AccountStore store(paths.storeOptions());
    const QByteArray folder = read(store.folderCacheFilePath(folderKey), exists);
    if (exists) {
        s.folder = generationOf(folder, folderSize);
    }
    const QByteArray body = read(bodyFile, exists);
    if (exists) {
        s.body = generationOf(body, bodySize);
    }
    return s;
}

} // namespace

// Child side: runs only when started by the test below.
TEST(CrashSafetyChild, WritesUntilKilled) {
    const QString dir = qEnvironmentVariable("WRENLOW_CRASH_WRITER_DIR");
    if (dir.isEmpty()) {
        GTEST_SKIP() << "runs only as the writer of CrashSafety.KilledWriterLeavesCompleteFiles";
    }
    EXPECT_THROW(test::runTask(writeForever(Paths{dir}), 600000), std::runtime_error);
}

TEST(CrashSafety, KilledWriterLeavesCompleteFiles) {
    QTemporaryDir dir;
    const Paths paths{dir.path()};
    const QString root = paths.bodyRoot();
    MessageBodyCache probe([root] { return root; });
    const QString bodyFile = probe.fileFor(bodyKey);
    Seen last;

    for (int round = 0; round < 6; ++round) {
        QProcess writer;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WRENLOW_CRASH_WRITER_DIR"), paths.support);
        writer.setProcessEnvironment(env);
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=CrashSafetyChild.*")});
        ASSERT_TRUE(writer.waitForStarted());

        // Read continuously while the writer works; stop at a random later generation.
        const int target = last.body + 2 + QRandomGenerator::global()->bounded(6);
        int damagedReads = 0;
        const bool reached = test::waitUntil(
            [&] {
                const Seen s = look(paths, bodyFile);
                if (s.compose < 0 || s.folder < 0 || s.body < 0) {
                    ++damagedReads;
                }
                return s.body >= target;
            },
            60000);
        ASSERT_TRUE(reached) << "writer made no progress";
        EXPECT_EQ(damagedReads, 0) << "a reader saw a partly written file";

        ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
        ASSERT_TRUE(writer.waitForFinished(10000));
        EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);

        // After the kill: every file is one complete generation, never older than the last
        // one seen.
        const Seen after = look(paths, bodyFile);
        EXPECT_GE(after.compose, std::max(1, last.compose)) << "round " << round;
        EXPECT_GE(after.folder, std::max(1, last.folder)) << "round " << round;
        EXPECT_GE(after.body, std::max(1, last.body)) << "round " << round;
        last = after;

        // The program's own readers agree and never read a temporary file.
        ComposePersistence compose(paths.support);
        const ComposeSnapshot snapshot = test::runTask(compose.load());
        ASSERT_EQ(snapshot.drafts.size(), 1);
        EXPECT_EQ(generationOf(snapshot.drafts[0].body.toLatin1(), composeSize), after.compose);
        AccountStore store(paths.storeOptions());
        const QStringList caches = test::runTask(store.loadAllFolderCaches());
        ASSERT_EQ(caches.size(), 1);
        EXPECT_EQ(generationOf(caches[0].toLatin1(), folderSize), after.folder);
        MessageBodyCache cache([root] { return root; });
        // A write scans first, which removes any ".part-" file the kill left behind.
        QList<std::pair<MessageBodyCacheKey, QByteArray>> other;
        other.append({MessageBodyCacheKey{QStringLiteral("acc-2"), QStringLiteral("acc-2|INBOX"), 1,
                                          QStringLiteral("uid:1")},
                      "x"});
        test::runTask(cache.writeMany(other));
        const auto bodies = test::runTask(cache.readMany({bodyKey}));
        EXPECT_EQ(generationOf(bodies.value(bodyKey), bodySize), after.body);
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            EXPECT_FALSE(it.next().contains(QStringLiteral(".part-")));
        }
    }
    // No compose file was ever unreadable, so nothing was kept aside.
    EXPECT_TRUE(QDir(paths.support).entryList({QStringLiteral("*.unreadable-*")}).isEmpty());
}
