// Message body cache: writing and reading 10,000 cached bodies of ~10 KB against plain file
// copies of the same bytes, and evicting a cache that has grown past 1 GiB.
//
//   body_cache_bench --benchmark_min_time=1
#include "app/services/message_body_cache/message_body_cache.h"
#include "corpus.h"
#include "run_task.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace wrenlow::app;
using Key = MessageBodyCacheKey;

namespace {

constexpr int bodyCount = 10'000;
constexpr int chunk = 10; // the store writes and reads bodies in batches of this size

// Built once, on first call, through a function-local static. Body i is always gen.message(i), so
// every benchmark handles the same bytes, and every call after the first is free.
const QList<QByteArray>& corpus() {
    static const QList<QByteArray> messages = [] {
        wrenlow::bench::CorpusGenerator gen;
        QList<QByteArray> out;
        out.reserve(bodyCount);
        for (int i = 0; i < bodyCount; ++i) {
            out.append(gen.message(i));
        }
        return out;
    }();
    return messages;
}

// Sums the corpus sizes. It is called after each benchmark's loop, so it adds nothing to the timed
// work.
qint64 corpusBytes() {
    qint64 n = 0;
    for (const QByteArray& m : corpus()) {
        n += m.size();
    }
    return n;
}

// All keys share the account "acc", the folder "acc|INBOX" and the value 1. Only the "uid:N" part
// differs, so key i always names body i.
Key keyOf(int i) {
    return Key{QStringLiteral("acc"), QStringLiteral("acc|INBOX"), 1,
               QStringLiteral("uid:%1").arg(i)};
}

// Writes the 10,000 bodies as 1,000 writeMany calls of 10 entries each. The `j < bodyCount` bound
// would cut a last, shorter batch if bodyCount were not a multiple of chunk.
QCoro::Task<> writeAllBodies(MessageBodyCache* cache) {
    const auto& bodies = corpus();
    for (int i = 0; i < bodyCount; i += chunk) {
        QList<std::pair<Key, QByteArray>> entries;
        for (int j = i; j < i + chunk && j < bodyCount; ++j) {
            entries.append({keyOf(j), bodies[j]});
        }
        co_await cache->writeMany(entries);
    }
}

// Reads the bodies back in the same batches of 10 and adds up the sizes of whatever readMany hands
// back. The caller passes the total to DoNotOptimize, so the reads cannot be dropped.
QCoro::Task<qint64> readAllBodies(MessageBodyCache* cache) {
    qint64 bytes = 0;
    for (int i = 0; i < bodyCount; i += chunk) {
        QList<Key> keys;
        for (int j = i; j < i + chunk && j < bodyCount; ++j) {
            keys.append(keyOf(j));
        }
        const auto found = co_await cache->readMany(keys);
        for (const QByteArray& b : found) {
            bytes += b.size();
        }
    }
    co_return bytes;
}

// Aborts when the file cannot be opened or the write comes up short, so a run never reports times
// for files that were not fully written. It fsyncs only when sync is set.
void plainWrite(const QString& path, const QByteArray& bytes, bool sync) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.constData(), bytes.size()) != bytes.size()) {
        std::abort();
    }
    if (sync) {
        ::fsync(fd);
    }
    ::close(fd);
}

// The temporary directory and the cache are made with timing paused. Each timed pass therefore
// writes into an empty cache.
void BM_CacheWrite10k(benchmark::State& state) {
    // Generates the corpus before the first timed pass, so generating it is not counted.
    corpus();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("message_body_cache"));
        MessageBodyCache cache([root] { return root; });
        state.ResumeTiming();
        wrenlow::bench::runTask(writeAllBodies(&cache));
    }
    state.SetItemsProcessed(state.iterations() * bodyCount);
    state.SetBytesProcessed(state.iterations() * corpusBytes());
}

// The cache is filled once, outside the loop. Each iteration then reads those same files through a
// new instance.
void BM_CacheRead10k(benchmark::State& state) {
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("message_body_cache"));
    {
        MessageBodyCache cache([root] { return root; });
        wrenlow::bench::runTask(writeAllBodies(&cache));
    }
    for (auto _ : state) {
        MessageBodyCache cache([root] { return root; }); // a fresh window: nothing indexed
        benchmark::DoNotOptimize(wrenlow::bench::runTask(readAllBodies(&cache)));
    }
    state.SetItemsProcessed(state.iterations() * bodyCount);
    state.SetBytesProcessed(state.iterations() * corpusBytes());
}

// The same bytes as plain files in one directory: arg 0 plain writes, 1 with fsync per file
// (what the cache does for crash safety).
void BM_PlainWrite10k(benchmark::State& state) {
    const auto& bodies = corpus();
    // Argument 0 writes without fsync and argument 1 with fsync; both are registered below.
    const bool sync = state.range(0) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        state.ResumeTiming();
        for (int i = 0; i < bodyCount; ++i) {
            plainWrite(dir.filePath(QString::number(i)), bodies[i], sync);
        }
    }
    state.SetItemsProcessed(state.iterations() * bodyCount);
    state.SetBytesProcessed(state.iterations() * corpusBytes());
}

// The 10,000 files are written once, without fsync. Each iteration opens and reads all of them
// again, and the byte total goes to DoNotOptimize.
void BM_PlainRead10k(benchmark::State& state) {
    const auto& bodies = corpus();
    QTemporaryDir dir;
    for (int i = 0; i < bodyCount; ++i) {
        plainWrite(dir.filePath(QString::number(i)), bodies[i], false);
    }
    for (auto _ : state) {
        qint64 bytes = 0;
        for (int i = 0; i < bodyCount; ++i) {
            QFile f(dir.filePath(QString::number(i)));
            f.open(QIODevice::ReadOnly);
            bytes += f.readAll().size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * bodyCount);
    state.SetBytesProcessed(state.iterations() * corpusBytes());
}

// A cache directory grown past 1 GiB (11,000 sparse files of 100,000 bytes each, ages spread
// over a month); one write by a fresh instance scans it and trims it to 966,367,641 bytes.
void BM_EvictOver1GiB(benchmark::State& state) {
    // 11,000 files of 100,000 bytes make 1,100,000,000 bytes, which is above 1 GiB
    // (1,073,741,824).
    constexpr int files = 11'000;
    constexpr qint64 size = 100'000;
    qint64 evicted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("message_body_cache"));
        {
            // Used only through fileFor, to place the files where the cache looks for them. The
            // scope ends it before the measured instance is built.
            MessageBodyCache layout([root] { return root; });
            const time_t now = time(nullptr);
            for (int i = 0; i < files; ++i) {
                const QString path = layout.fileFor(keyOf(i));
                QDir().mkpath(QFileInfo(path).absolutePath());
                const int fd =
                    ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT, 0644);
                // ftruncate gives each file its 100,000-byte size without writing any data.
                if (fd < 0 || ::ftruncate(fd, size) != 0) {
                    std::abort();
                }
                // File i gets an age of (11,000 − i) × 240 s. File 0 is 2,640,000 s old (about
                // 30.6 days) and file 10,999 is 240 s old, so lower indices are older. Access and
                // modification times get the same value.
                const struct timespec t[2] = {{now - (files - i) * 240, 0},
                                              {now - (files - i) * 240, 0}};
                ::futimens(fd, t);
                ::close(fd);
            }
        }
        // Built while timing is paused. Only the writeMany that scans and trims the directory is
        // timed.
        MessageBodyCache cache([root] { return root; });
        QList<std::pair<Key, QByteArray>> one;
        // keyOf(11000) matches none of the files made above.
        one.append({keyOf(files), corpus()[0]});
        state.ResumeTiming();
        wrenlow::bench::runTask(cache.writeMany(one));
        state.PauseTiming();
        // Subtracts what the cache still indexes from the bytes that were present. If the total is
        // 966,367,641, the result is 133,632,359 plus the size of the first body.
        evicted = static_cast<qint64>(files) * size + corpus()[0].size() - cache.indexedTotal();
        state.ResumeTiming();
    }
    // Reports the last iteration's figure, in units of 10^6 bytes.
    state.counters["evicted_MB"] = static_cast<double>(evicted) / 1e6;
    state.counters["files"] = files;
}

} // namespace

// Each benchmark runs a fixed number of iterations instead of letting the library pick one.
BENCHMARK(BM_CacheWrite10k)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PlainWrite10k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CacheRead10k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainRead10k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EvictOver1GiB)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
    // Constructed before any benchmark starts and kept alive until after Shutdown.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
