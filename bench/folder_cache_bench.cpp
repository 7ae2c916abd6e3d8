// Folder caches at scale: 100,000 envelopes in 20 pool documents of 5000.
//
//   (a) ColdStart/*: a fresh store's init() with accounts that cannot connect, until every
//       pool is restored (and then until threads() is non-empty), page cache warm or dropped;
//       BuildThreads: the thread builder over the restored records.
//   (b) Decode: decodeFolderCache of one 5000-entry document (items/s = envelopes/s).
//   (c) resident memory of a store holding the 100,000 envelopes above an empty one, in a
//       process of its own that never held the generated records:
//       --prepare DIR writes the accounts and caches, --memory DIR measures (and cleans up).
//
// Peer: neomutt opening a 100k INBOX (bench/corpus_fill) over IMAPS with a warm header cache,
// timed in the same test world: TERM=xterm-256color script -qfec "neomutt -n -F muttrc -e
// 'push <quit>'" /dev/null, muttrc with folder=imaps://USER@localhost:$WRENLOW_IMAPS_PORT/,
// imap_pass, header_cache, ssl_ca_certificates_file=$WRENLOW_TEST_CA, sort=date.
//
// Runs inside tools/test-env (the store keeps its accounts in the keyring):
//   tools/test-env build/<dir>/bench/folder_cache_bench
//   tools/test-env sh -c 'B=build/<dir>/bench/folder_cache_bench; D=$(mktemp -d);
//                        $B --prepare $D && $B --memory $D'
#include "app/models/thread/thread_builder.h"
#include "app/state/folder_cache/folder_cache_codec.h"
#include "app/state/mail_store.h"
#include "mail/mime/mail_envelope.h"
#include "platform/secure_store.h"
#include "run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

using namespace wrenlow;
using namespace wrenlow::app;

namespace {

constexpr int kPools = 20;
constexpr int kPerPool = 5000;
constexpr int kAccounts = 4;

const char* const kFirst[] = {"Ann", "Bob", "Cleo", "Dev", "Emil", "Fay", "Gus", "Hana"};
const char* const kWords[] = {"budget", "launch", "meeting", "draft", "invoice", "trip",
                              "review", "photos", "notes",   "plan",  "update",  "dinner"};

mail::MessagePtr generated(int account, int pool, int n) {
    mail::MailEnvelope e;
    const int person = (n * 7 + pool) % 400;
    const QByteArray name = QByteArray(kFirst[person % 8]) + ' ' + QByteArray::number(person);
    e.from = {{name, "p" + QByteArray::number(person) + "@example.test"}};
    e.to = {{"", "me" + QByteArray::number(account) + "@example.test"}};
    e.subject = QByteArray(kWords[n % 12]) + ' ' + kWords[(n / 12) % 12] + " #" +
                QByteArray::number(n % 900);
    const QDateTime date = QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC)
                               .addSecs(-qint64(n) * 3600 - pool * 60);
    e.date = date.toString(Qt::RFC2822Date).toLatin1();
    e.messageId = "<b" + QByteArray::number(pool) + "." + QByteArray::number(n) + "@example.test>";
    mail::MessagePtr m = mail::MimeMessage::fromEnvelope(e);
    m->setUid(quint32(kPerPool - n));
    m->setSequenceId(quint32(kPerPool - n));
    m->setSize(2000 + n % 5000);
    m->setSeen(n % 5 != 0);
    return m;
}

// The accounts and their 20 folder caches, built once with the serializer.
struct World {
    QTemporaryDir tmp;
    QDir dir;
    QString service = QStringLiteral("WrenlowBench-") + QUuid::createUuid().toString();
    QList<AccountConfig> accounts;
    QByteArray oneDocument;
    QStringList files;
    bool keep = false;

    AccountStore::Options storeOptions() const {
        AccountStore::Options o;
        o.supportDirectory = dir.filePath(QStringLiteral("support"));
        o.preferencesFile = dir.filePath(QStringLiteral("wrenlow.ini"));
        o.secureService = service;
        return o;
    }
    MailStoreOptions options() const {
        MailStoreOptions o;
        o.accountStore = storeOptions();
        o.composeDirectory = dir.filePath(QStringLiteral("support"));
        return o;
    }

    // An earlier --prepare run's world.
    explicit World(const QString& existing) : dir(existing) {
        QFile f(dir.filePath(QStringLiteral("service")));
        if (f.open(QIODevice::ReadOnly)) {
            service = QString::fromUtf8(f.readAll());
        }
    }

    // A new world; kept on disk (with its keyring item) when `keepIn` is given.
    explicit World(const char*, const QString& keepIn = QString())
        : dir(keepIn.isEmpty() ? tmp.path() : keepIn), keep(!keepIn.isEmpty()) {
        if (keep) {
            QFile f(dir.filePath(QStringLiteral("service")));
            if (f.open(QIODevice::WriteOnly)) {
                f.write(service.toUtf8());
            }
        }
        for (int a = 0; a < kAccounts; ++a) {
            AccountConfig c;
            c.id = MailStore::newId();
            c.email = QStringLiteral("me%1@example.test").arg(a);
            c.kind = AccountKind::imap;
            c.incomingHost = QStringLiteral("127.0.0.1");
            c.incomingPort = 1; // refuses at once: nothing but the caches
            c.outgoingHost = c.incomingHost;
            c.outgoingPort = 1;
            c.password = QStringLiteral("x");
            accounts.append(c);
        }
        AccountStore store(storeOptions());
        wrenlow::bench::runTask(store.save(accounts));
        store.saveAccountOrder(accounts);
        for (int p = 0; p < kPools; ++p) {
            const int a = p % kAccounts;
            FolderCacheSnapshot snapshot;
            snapshot.accountId = accounts[a].id;
            snapshot.key = accounts[a].id + QStringLiteral("|Folder") + QString::number(p);
            if (p < kAccounts) {
                snapshot.key = accounts[a].id + QStringLiteral("|INBOX");
                snapshot.flag = QStringLiteral("inbox");
            }
            snapshot.page = 84;
            snapshot.uidValidity = 1;
            for (int n = 0; n < kPerPool; ++n) {
                snapshot.entries.append({generated(a, p, n), QString()});
            }
            const QByteArray text = serializeFolderCache(snapshot);
            if (p == 0) {
                oneDocument = text;
            }
            wrenlow::bench::runTask(store.saveFolderCache(snapshot.key, QString::fromUtf8(text)));
            files.append(store.folderCacheFilePath(snapshot.key));
        }
    }
    ~World() {
        if (keep) {
            return;
        }
        try {
            wrenlow::bench::runTask(platform::SecureStore(service).remove(
                QString::fromLatin1(AccountStore::accountsItem)));
        } catch (...) {
        }
    }

    // Drops the cache files from the page cache: the kernel's knob when allowed, else advice
    // per file.
    bool dropPageCache() const {
        ::sync();
        if (FILE* f = std::fopen("/proc/sys/vm/drop_caches", "w")) {
            const bool ok = std::fputs("1", f) >= 0;
            std::fclose(f);
            if (ok) {
                return true;
            }
        }
        for (const QString& path : files) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
            if (fd >= 0) {
                ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
                ::close(fd);
            }
        }
        return false;
    }
};

World* world = nullptr;

qint64 restoredCount(const MailStore& store) {
    qint64 n = 0;
    for (const auto& pool : store.pools()) {
        n += pool.size();
    }
    return n;
}

void coldStart(benchmark::State& state, bool dropCache, bool untilThreads) {
    for (auto _ : state) {
        state.PauseTiming();
        if (dropCache) {
            state.counters["drop_caches"] = world->dropPageCache() ? 1 : 0;
        }
        auto store = std::make_unique<MailStore>(world->options());
        state.ResumeTiming();
        wrenlow::bench::runTask(store->init());
        if (untilThreads) {
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                if (!store->threads().isEmpty()) {
                    loop.quit();
                }
            });
            if (store->threads().isEmpty()) {
                poll.start(1);
                loop.exec();
            }
        }
        state.PauseTiming();
        state.counters["envelopes"] = double(restoredCount(*store));
        state.counters["pools"] = double(store->pools().size());
        store.reset();
        state.ResumeTiming();
    }
}

void BM_ColdStartWarm(benchmark::State& s) {
    coldStart(s, false, false);
}
void BM_ColdStartDropped(benchmark::State& s) {
    coldStart(s, true, false);
}
void BM_ColdStartToThreadsWarm(benchmark::State& s) {
    coldStart(s, false, true);
}
void BM_ColdStartToThreadsDropped(benchmark::State& s) {
    coldStart(s, true, true);
}

void BM_BuildThreads(benchmark::State& state) {
    MailStore store(world->options());
    wrenlow::bench::runTask(store.init());
    QList<mail::MessagePtr> all;
    for (const auto& pool : store.pools()) {
        all += pool;
    }
    QStringList own;
    for (const AccountConfig& a : world->accounts) {
        own.append(a.email);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(buildThreads(all, ConversationGrouping::participants, own).size());
    }
    state.SetItemsProcessed(state.iterations() * all.size());
}

// The account store's share of a cold start: reading every cache file as text.
void BM_ReadAllCaches(benchmark::State& state) {
    AccountStore store(world->storeOptions());
    for (auto _ : state) {
        benchmark::DoNotOptimize(wrenlow::bench::runTask(store.loadAllFolderCaches()).size());
    }
    state.SetItemsProcessed(state.iterations() * kPools * kPerPool);
}

void BM_Decode(benchmark::State& state) {
    const QByteArray text = world->oneDocument;
    for (auto _ : state) {
        const auto decoded = decodeFolderCache(text, std::nullopt, std::nullopt, std::nullopt);
        benchmark::DoNotOptimize(decoded->entries.size());
    }
    state.SetItemsProcessed(state.iterations() * kPerPool);
    state.SetBytesProcessed(state.iterations() * text.size());
}

qint64 residentKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
    }
    return -1;
}

int memoryReport() {
    // An empty store first, so that everything any store needs once is already resident.
    {
        MailStoreOptions o = world->options();
        o.accountStore.supportDirectory = world->dir.filePath(QStringLiteral("empty"));
        MailStore empty(o);
        wrenlow::bench::runTask(empty.init());
    }
    const qint64 before = residentKiB();
    MailStore store(world->options());
    wrenlow::bench::runTask(store.init());
    const qint64 restored = residentKiB();
    ::malloc_trim(0);
    const qint64 trimmed = residentKiB();
    const int threads = int(store.threads().size());
    const qint64 withThreads = residentKiB();
    std::printf("envelopes restored: %lld in %lld pools\n", restoredCount(store),
                qint64(store.pools().size()));
    std::printf("VmRSS empty store: %lld KiB\n", before);
    std::printf("VmRSS after restore: %lld KiB (+%.1f MiB)\n", restored,
                double(restored - before) / 1024.0);
    std::printf("VmRSS after restore, freed heap returned (malloc_trim): %lld KiB (+%.1f MiB)\n",
                trimmed, double(trimmed - before) / 1024.0);
    std::printf("VmRSS after threads() (%d threads): %lld KiB (+%.1f MiB)\n", threads, withThreads,
                double(withThreads - before) / 1024.0);
    return 0;
}

} // namespace

BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAllCaches)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdStartWarm)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ColdStartDropped)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ColdStartToThreadsWarm)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ColdStartToThreadsDropped)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BuildThreads)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--prepare") {
        World prepared("new", QString::fromLocal8Bit(argv[2]));
        return 0;
    }
    if (argc == 3 && QByteArray(argv[1]) == "--memory") {
        World existing{QString::fromLocal8Bit(argv[2])};
        world = &existing;
        return memoryReport();
    }
    World built("new");
    world = &built;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
