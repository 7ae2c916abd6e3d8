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
// The same start in a fresh process, timed from the process's start, is cold_start_bench;
// its peer (neomutt opening a 100k Inbox with a warm header cache) is bench/neomutt_open, and
// bench/run-all runs them side by side.
//
// Runs inside tools/test-env (the store keeps its accounts in the keyring):
//   tools/test-env build/<dir>/bench/folder_cache_bench
//   tools/test-env sh -c 'B=build/<dir>/bench/folder_cache_bench; D=$(mktemp -d);
//                        $B --prepare $D && $B --memory $D'
#include "corpus.h"
#include "folder_cache_world.h"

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
using wrenlow::bench::kPerPool;
using wrenlow::bench::kPools;
using wrenlow::bench::restoredCount;
using wrenlow::bench::World;

namespace {

World* world = nullptr;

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
        if (restoredCount(*store) != kPools * kPerPool || store->threads().isEmpty()) {
            wrenlow::bench::benchFailed("folder_cache_bench",
                                        QStringLiteral("restored %1 envelopes of %2")
                                            .arg(restoredCount(*store))
                                            .arg(kPools * kPerPool));
        }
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
    return wrenlow::bench::statusKiB("VmRSS");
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
