// The conversation screen with a 200-message conversation: (a) selecting it until its first
// bubbles are painted, from bodies already in memory and from the body cache; (c) scrolling the
// whole transcript, one repaint per step, as frame times.
//
//   cmake -S . -B build/<dir> -DWRENLOW_BENCH=ON && cmake --build build/<dir> --target
//   reading_bench tools/test-env build/<dir>/bench/reading_bench
//
// Each case reports p50 and p95. The account never connects (its server refuses), so only the
// screen and the store's own work are measured.
#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/conversation/conversation_view.h"
#include "app/ui/conversation/transcript_model.h"
#include "app/ui/conversation/transcript_view.h"
#include "run_task.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>
#include <memory>
#include <unistd.h>

namespace wrenlow::app {
// Lists the account's mailboxes as a connection would (the store lets this one name in).
class ThreadIndexTestAccess {
public:
    // Inserts directly into the store's private mailbox map, giving the account an INBOX and a
    // Sent mailbox with their roles, as a server listing would, without connecting.
    static void listMailboxes(MailStore& store, const QString& accountId) {
        store.mailboxes_.insert(accountId, {box(QStringLiteral("INBOX"), MailboxRole::Inbox),
                                            box(QStringLiteral("Sent"), MailboxRole::Sent)});
    }
    static MailboxInfo box(const QString& path, MailboxRole role) {
        return MailboxInfo{path, path, QLatin1Char('/'), role, {}, true};
    }
};
} // namespace wrenlow::app

using namespace wrenlow;
using namespace wrenlow::app;

namespace {

const QString kAccount = QStringLiteral("bench-acct");
const QString kMe = QStringLiteral("bench-acct@example.test");

// Seeded by n, so every letter is identical across runs: 1 to 4 paragraphs of 8 to 57 words, then
// a quoted block. Dates rise one hour per n, and the subject cycles over three values through n %
// 3.
QByteArray letterBytes(int n, bool mine) {
    QRandomGenerator random{quint32(n)};
    QByteArray body;
    const int paragraphs = 1 + random.bounded(4);
    for (int p = 0; p < paragraphs; ++p) {
        const int words = 8 + random.bounded(50);
        for (int w = 0; w < words; ++w) {
            body += "word" + QByteArray::number(random.bounded(500)) + ' ';
        }
        body += "\r\n\r\n";
    }
    body += "On Mon, someone wrote:\r\n> quoted history that the bubble leaves out\r\n";
    const QDateTime date =
        QDateTime(QDate(2026, 6, 1), QTime(8, 0), Qt::UTC).addSecs(qint64(n) * 3600);
    const QByteArray from = mine ? "Me <" + kMe.toUtf8() + ">" : "Ann Archer <ann@example.test>";
    const QByteArray to = mine ? "ann@example.test" : kMe.toUtf8();
    return "From: " + from + "\r\nTo: " + to + "\r\nSubject: Long running project " +
           QByteArray::number(n % 3) + "\r\nDate: " + date.toString(Qt::RFC2822Date).toUtf8() +
           "\r\nMessage-ID: <bench-" + QByteArray::number(n) +
           "@reading.bench>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; "
           "charset=utf-8\r\n\r\n" +
           body;
}

// Keeps the header block with its final CRLF (left(end + 2)), adds the envelope-only marker and a
// blank line, and drops the body. A header block ending at index 300 keeps bytes 0 to 301.
mail::MessagePtr envelopeOf(const QByteArray& full) {
    const qsizetype end = full.indexOf("\r\n\r\n");
    return mail::MimeMessage::parse(full.left(end + 2) + mail::kEnvelopeOnlyHeader + ": 1\r\n\r\n");
}

// State shared by main and the benchmarks; raw and full are index-aligned, raw[i] being letter i +
// 1.
struct World {
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<MailStore> store;
    Olv olv;
    QList<QByteArray> raw; // oldest first
    QList<mail::MessagePtr> full;
    QList<mail::MessagePtr> envelopes;
    std::unique_ptr<QWidget> window;
};

World* world = nullptr;

// The conversation with Ann, opened by every view.
QString threadId() {
    return QStringLiteral("people:ann@example.test");
}

// Walks from newest to oldest, so each pool lists its records newest first. Index i gets UID i +
// 1, so letter n has UID n, and indices with i % 4 == 3 (letters 4, 8, 12, …) go to the sent pool.
// The records are modified in place.
void setPools(const QList<mail::MessagePtr>& records) {
    QList<mail::MessagePtr> inbox;
    QList<mail::MessagePtr> sent;
    for (qsizetype i = records.size() - 1; i >= 0; --i) {
        records[i]->setUid(quint32(i + 1));
        records[i]->setSeen(true);
        (i % 4 == 3 ? sent : inbox).append(records[i]);
    }
    world->store->setPool(kAccount + QStringLiteral("|INBOX"), inbox);
    world->store->setPool(kAccount + QStringLiteral("|@sent"), sent);
}

// Runs the event loop for ms milliseconds, so queued work such as layout, painting and finished
// tasks gets processed.
void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Polls every 2 ms or so, processing events between checks; returns false once timeoutMs has
// passed without the predicate holding.
template <typename P> bool waitFor(P predicate, int timeoutMs = 30000) {
    QElapsedTimer clock;
    clock.start();
    while (!predicate()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        spin(2);
    }
    return true;
}

int bubbleCount(const ConversationView& view) {
    int n = 0;
    for (const TranscriptItem& item : view.model()->items()) {
        n += item.bubble ? 1 : 0;
    }
    return n;
}

// The main thread's own processor time: on a busy machine, wall time also counts the waits for
// a processor, which the frame itself does not cause.
double threadSeconds() {
    // CLOCK_THREAD_CPUTIME_ID counts only the processor time used by the calling thread.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

// Thirty one-iteration repetitions with manual time, reduced to the same nearest-rank p50 and p95.
void percentiles(benchmark::internal::Benchmark* b) {
    b->Iterations(1)
        ->Repetitions(30)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("p50", [](const std::vector<double>& v) { return percentile(v, 0.5); })
        ->ComputeStatistics("p95", [](const std::vector<double>& v) { return percentile(v, 0.95); })
        ->ReportAggregatesOnly(true);
}

// (a) From the click to the first bubbles on screen: the view is built for the thread and its
// transcript painted once.
void BM_SelectConversation200(benchmark::State& state) {
    // Arg 1 opens from envelopes with bodies in the cache; Arg 0 uses fully parsed records already
    // in memory.
    const bool fromCache = state.range(0) == 1;
    for (auto _ : state) {
        if (fromCache) {
            // A restarted window: envelopes in the pools, bodies in the cache.
            QList<mail::MessagePtr> copies;
            for (const QByteArray& r : world->raw) {
                copies.append(envelopeOf(r));
            }
            setPools(copies);
        } else {
            setPools(world->full);
        }
        // The thread list is built before the timer starts, so its cost stays out of the measure.
        world->store->threads(); // the list was built before the click
        QElapsedTimer timer;
        timer.start();
        auto* view = new ConversationView(*world->store, world->olv, threadId(), false, {},
                                          world->window.get());
        view->setGeometry(world->window->rect());
        view->show();
        // From the cache the bubbles arrive later, so the loop flushes updates until ten are
        // shown; from memory the repaint alone is timed. Any count other than ten marks the
        // repetition as failed.
        if (fromCache) {
            waitFor([&] {
                view->flushUpdates();
                return bubbleCount(*view) == 10;
            });
        }
        // repaint paints synchronously, so the timed span includes one complete paint.
        view->transcript()->viewport()->repaint();
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (bubbleCount(*view) != 10) {
            state.SkipWithError("the conversation did not show");
        }
        state.SetIterationTime(seconds);
        // Deleting the view and spinning 5 ms happen after the time is taken, so the cleanup does
        // not fall into the next repetition.
        delete view;
        spin(5);
    }
}

// (c) Scrolling through all 200 bubbles: one step of 48 pixels and a repaint per frame.
void BM_ScrollTranscript200(benchmark::State& state) {
    // Untimed set-up: older pages are loaded until all 200 bubbles exist, each time waiting until
    // the count grows and loading has ended.
    setPools(world->full);
    auto* view =
        new ConversationView(*world->store, world->olv, threadId(), false, {}, world->window.get());
    view->setGeometry(world->window->rect());
    view->show();
    while (bubbleCount(*view) < 200) {
        const int before = bubbleCount(*view);
        view->loadOlder();
        waitFor([&] {
            view->flushUpdates();
            return bubbleCount(*view) > before && !view->loadingOlder();
        });
    }
    spin(250); // bubbles faded in
    QScrollBar* bar = view->transcript()->verticalScrollBar();
    std::vector<double> frames;
    std::vector<double> cpuFrames;
    int direction = -1;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = threadSeconds();
        int next = bar->value() + direction * 48;
        // The scroll bounces between a point 40 pixels below the top and the bottom: at minimum +
        // 60 the next value, minimum + 12, flips the direction and is clamped to minimum + 40.
        if (next <= bar->minimum() + 40 || next >= bar->maximum()) {
            direction = -direction;
            next = std::clamp(next, bar->minimum() + 40, bar->maximum());
        }
        bar->setValue(next);
        view->transcript()->viewport()->repaint();
        const double seconds = timer.nsecsElapsed() / 1e9;
        // Each frame is kept both as wall time and as the main thread's processor time, in
        // milliseconds.
        frames.push_back(seconds * 1000);
        cpuFrames.push_back((threadSeconds() - cpuStart) * 1000);
        state.SetIterationTime(seconds);
    }
    state.counters["frame_p50_ms"] = percentile(frames, 0.5);
    state.counters["frame_p95_ms"] = percentile(frames, 0.95);
    state.counters["frame_cpu_p50_ms"] = percentile(cpuFrames, 0.5);
    state.counters["frame_cpu_p95_ms"] = percentile(cpuFrames, 0.95);
    // Maximum plus page step, the content height in pixels when the scroll bar's minimum is 0.
    state.counters["content_px"] = double(bar->maximum() + bar->pageStep());
    delete view;
}

BENCHMARK(BM_SelectConversation200)->Arg(0)->Arg(1)->Apply(percentiles);
// 600 frames with manual time; the per-frame spread is reported through the counters above.
BENCHMARK(BM_ScrollTranscript200)->Iterations(600)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);

    // World lives on main's stack; the global pointer is set for the benchmarks and cleared at the
    // end.
    World w;
    world = &w;
    w.dir = std::make_unique<QTemporaryDir>();
    MailStoreOptions options;
    options.accountStore.supportDirectory = w.dir->filePath(QStringLiteral("support"));
    options.accountStore.preferencesFile = w.dir->filePath(QStringLiteral("wrenlow.ini"));
    options.accountStore.secureService = QStringLiteral("WrenlowReadingBench");
    options.composeDirectory = w.dir->filePath(QStringLiteral("support"));
    AccountConfig account;
    account.id = kAccount;
    account.email = kMe;
    account.kind = AccountKind::imap;
    account.incomingHost = QStringLiteral("127.0.0.1");
    // Port 1 refuses at once, so the account never connects.
    account.incomingPort = 1;
    account.outgoingHost = QStringLiteral("127.0.0.1");
    account.outgoingPort = 1;
    account.password = QStringLiteral("unused");
    {
        // The seeding AccountStore goes out of scope before the MailStore is created over the same
        // files.
        AccountStore seed(options.accountStore);
        bench::runTask(seed.save({account}));
        seed.saveAccountOrder({account});
    }
    w.store = std::make_unique<MailStore>(options);
    bench::runTask(w.store->init());
    // The mailboxes are inserted after init and before the account is selected.
    ThreadIndexTestAccess::listMailboxes(*w.store, kAccount);
    bench::runTask(w.store->selectAccount(kAccount));
    // Letters 1 to 200, with every n where n % 4 == 3 written by me.
    for (int n = 1; n <= 200; ++n) {
        w.raw.append(letterBytes(n, n % 4 == 3));
        w.full.append(mail::MimeMessage::parse(w.raw.last()));
    }
    // The cache holds every body under its key.
    setPools(w.full);
    // Keys are taken after setPools has given each record its UID and pool; records without a key
    // are skipped, and the write finishes before any benchmark runs.
    QList<std::pair<MessageBodyCacheKey, QByteArray>> entries;
    for (int i = 0; i < w.full.size(); ++i) {
        if (const auto key = w.store->bodyCacheKeyFor(w.full[i])) {
            entries.append({*key, w.raw[i]});
        }
    }
    bench::runTask(w.store->bodyCache().writeMany(entries));
    w.window = std::make_unique<QWidget>();
    // A 900 × 800 window; every view is sized to fill it.
    w.window->resize(900, 800);
    w.window->show();

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The window and its child views go before the store is disposed.
    w.window.reset();
    w.store->dispose();
    world = nullptr;
    return 0;
}
