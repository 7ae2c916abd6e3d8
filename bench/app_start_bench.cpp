// The whole program's start over a large cache: the host's main window with the app's screens,
// started in a fresh process over the 100,000 cached envelopes of cold_start_bench's world,
// timed from the process's own start (as the kernel recorded it) to the moment the thread list
// has been painted with conversations in it. Then, with that mailbox open and the program
// settled, the memory of the program: the proportional set size (PSS) of this process and of
// every process it started (the web view's processes), from /proc. One process is one
// measurement; run it several times from outside, beside the peer (bench/neomutt_open).
//
//   tools/test-env sh -c 'D=$(mktemp -d); build/bench/cold_start_bench --prepare $D;
//     for i in 1 2 3; do build/bench/app_start_bench $D; done;
//     build/bench/cold_start_bench --cleanup $D'
//
// It prints "first painted thread list: N ms" (with the CPU time used by then) and "program
// PSS: N MiB in K processes", and fails (exit 2) when no thread list with conversations was
// painted within a minute. Runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include "app/main/startup_appearance.h"
#include "app/main/wrenlow_app.h"
#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "corpus.h"
#include "folder_cache_world.h"
#include "host/wrenlow_host.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDirIterator>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

using namespace wrenlow;
using namespace wrenlow::app;

namespace {

constexpr const char* kProgram = "app_start_bench";
constexpr int kTimeLimitMs = 60000;
// After the first paint: the web view's processes start, caches settle.
constexpr int kSettleMs = 3000;

double sinceProcessStart() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray text = stat.readAll();
    // starttime is field 22 of the line, the 20th after the command name (which ends at ')').
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.value(19).toDouble();
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
    return nowMs - startTicks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

double cpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// This process and every process below it.
QList<qint64> processTree() {
    QHash<qint64, qint64> parentOf;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool numeric = false;
        const qint64 pid = it.fileName().toLongLong(&numeric);
        if (!numeric) {
            continue;
        }
        QFile stat(it.filePath() + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray text = stat.readAll();
        parentOf.insert(pid, text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toLongLong());
    }
    QList<qint64> tree{qint64(::getpid())};
    for (qsizetype i = 0; i < tree.size(); ++i) {
        for (auto entry = parentOf.cbegin(); entry != parentOf.cend(); ++entry) {
            if (entry.value() == tree[i]) {
                tree.append(entry.key());
            }
        }
    }
    return tree;
}

double pssKiB(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("Pss:")) {
            return line.mid(4).trimmed().split(' ').value(0).toDouble();
        }
    }
    return 0;
}

// Waits for the first paint of the thread list's rows while it holds conversations.
class FirstListPaint : public QObject {
public:
    double at = -1;
    double cpuAt = -1;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (at >= 0 || event->type() != QEvent::Paint) {
            return false;
        }
        auto* widget = qobject_cast<QWidget*>(object);
        auto* view = widget ? qobject_cast<QAbstractItemView*>(widget->parentWidget()) : nullptr;
        if (!view || view->viewport() != widget ||
            view->accessibleName() != QLatin1String("Conversations") || !view->model() ||
            view->model()->rowCount() == 0) {
            return false;
        }
        MailStore* store = mailStoreProvider(view);
        if (!store || store->threads().isEmpty()) {
            return false;
        }
        // Right after this paint has been handled (and the window flushed).
        QTimer::singleShot(0, this, [this] {
            if (at < 0) {
                at = sinceProcessStart();
                cpuAt = cpuMs();
            }
        });
        return false;
    }
};

MailStoreOptions gOptions;
QPointer<WrenlowApp> gRoot;

QCoro::Task<> entry(platform::Engine& engine, QStringList) {
    auto* olv = new Olv();
    co_await bootstrapStartupAppearance(*olv, gOptions.accountStore);
    gRoot = new WrenlowApp(&engine, olv, gOptions);
    engine.setRoot(gRoot);
}

} // namespace

int main(int argc, char** argv) {
    const double atMain = sinceProcessStart();
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR   (a world made by cold_start_bench --prepare DIR)\n",
                     kProgram);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    bench::World world{QString::fromLocal8Bit(argv[1])};
    gOptions = world.options();

    FirstListPaint watch;
    application.installEventFilter(&watch);
    host::HostOptions options;
    options.trayAvailable = [] {
        return false;
    };
    options.preferencesPath = world.dir.filePath(QStringLiteral("frames.ini"));
    host::WrenlowHost host(entry, std::move(options));
    host.start({});

    QElapsedTimer clock;
    clock.start();
    while (watch.at < 0 && clock.elapsed() < kTimeLimitMs) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    if (watch.at < 0) {
        bench::benchFailed(kProgram, QStringLiteral("no thread list with conversations was painted "
                                                    "within a minute"));
    }
    std::printf("main                               %8.1f ms\n", atMain);
    std::printf("first painted thread list          %8.1f ms (CPU %6.1f ms)\n", watch.at,
                watch.cpuAt);
    clock.restart();
    while (clock.elapsed() < kSettleMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    const QList<qint64> tree = processTree();
    double pss = 0;
    for (qint64 pid : tree) {
        pss += pssKiB(pid);
    }
    const qint64 envelopes = gRoot ? bench::restoredCount(*gRoot->mailStore()) : 0;
    std::printf("program PSS %.1f MiB in %lld processes, %lld envelopes held\n", pss / 1024.0,
                qint64(tree.size()), envelopes);
    if (envelopes != bench::kPools * bench::kPerPool) {
        bench::benchFailed(kProgram, QStringLiteral("the program held %1 envelopes of %2")
                                         .arg(envelopes)
                                         .arg(bench::kPools * bench::kPerPool));
    }
    return 0;
}
