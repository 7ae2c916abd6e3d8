// A fresh process's start: from the process's own start (as the kernel recorded it) until
// its store has restored 100,000 envelopes from 20 folder caches and built the first thread
// list of the view a window opens with (the unified Inbox), as the program does when it
// starts. One process is one measurement; run it several times from outside, beside the peer.
//
//   tools/test-env sh -c 'B=build/bench/cold_start_bench; D=$(mktemp -d);
//     $B --prepare $D && for i in 1 2 3 4 5; do /usr/bin/time -v $B --run $D; done;
//     /usr/bin/time -v $B --run-empty $D; $B --cleanup $D'
//
// It prints its own clock (milliseconds since the process started: at main, when the first
// thread list was there, when every pool was restored), the CPU time used by then (every
// thread; on a loaded machine the closer figure of the work done) and resident memory at those
// points (VmRSS, and VmHWM for the peak); --run-empty starts the same store without caches, the
// baseline the envelopes' memory is counted over. It fails (exit 2) when any envelope or the
// thread list is missing.
//
// Peer: neomutt opening the same 100,000-message Inbox with a warm header cache
// (bench/neomutt_open).
#include "corpus.h"
#include "folder_cache_world.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace wrenlow;
using namespace wrenlow::app;

namespace {

constexpr const char* kProgram = "cold_start_bench";

// Milliseconds since this process was started, from the kernel's start time of the process
// (clock ticks since boot) and the boot-time clock.
double sinceProcessStart() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray text = stat.readAll();
    // Fields after the command name (which may hold blanks) start after the last ')'.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // starttime is field 22 of the whole line, the 20th after the name.
    const double startTicks = fields.value(19).toDouble();
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
    return nowMs - startTicks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// CPU time this process has used so far, every thread together.
double cpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

void report(const char* what, double ms) {
    std::printf("%-34s %8.1f ms (CPU %6.1f ms)   VmRSS %7lld KiB   VmHWM %7lld KiB\n", what, ms,
                cpuMs(), bench::statusKiB("VmRSS"), bench::statusKiB("VmHWM"));
}

int run(const QString& dir, bool empty) {
    const double atMain = sinceProcessStart();
    bench::World world{dir};
    MailStoreOptions options = world.options();
    if (empty) {
        options.accountStore.supportDirectory = world.dir.filePath(QStringLiteral("empty"));
    }
    report("main", atMain);
    MailStore store(options);
    double firstList = -1;
    qsizetype firstThreads = 0;
    QObject::connect(&store, &MailStore::changed, [&] {
        if (firstList < 0) {
            const QList<EmailThread> threads = store.threads();
            if (!threads.isEmpty()) {
                firstList = sinceProcessStart();
                firstThreads = threads.size();
                report("first thread list", firstList);
            }
        }
    });
    bench::runTask(store.init());
    const double restored = sinceProcessStart();
    report("every pool restored (init done)", restored);
    const qsizetype threads = store.threads().size();
    report("thread list after init", sinceProcessStart());
    ::malloc_trim(0);
    report("after returning freed memory", sinceProcessStart());
    const qint64 envelopes = bench::restoredCount(store);
    std::printf("envelopes %lld in %lld pools; first list %lld threads, then %lld threads\n",
                envelopes, qint64(store.pools().size()), qint64(firstThreads), qint64(threads));
    if (empty) {
        return 0;
    }
    if (envelopes != bench::kPools * bench::kPerPool) {
        bench::benchFailed(kProgram, QStringLiteral("restored %1 envelopes of %2")
                                         .arg(envelopes)
                                         .arg(bench::kPools * bench::kPerPool));
    }
    if (threads == 0 || firstList < 0) {
        bench::benchFailed(kProgram, QStringLiteral("no thread list was built"));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QByteArray mode = argc == 3 ? QByteArray(argv[1]) : QByteArray();
    const QString dir = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (mode == "--prepare") {
        bench::World prepared("new", dir);
        return 0;
    }
    if (mode == "--run" || mode == "--run-empty") {
        return run(dir, mode == "--run-empty");
    }
    if (mode == "--cleanup") {
        bench::World existing{dir};
        try {
            bench::runTask(platform::SecureStore(existing.service)
                               .remove(QString::fromLatin1(AccountStore::accountsItem)));
        } catch (...) {
        }
        QDir(dir).removeRecursively();
        return 0;
    }
    std::fprintf(stderr, "usage: %s --prepare|--run|--run-empty|--cleanup DIR\n", kProgram);
    return 2;
}
