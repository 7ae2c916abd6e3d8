// Typing latency in the composer: the time from a key press to the body's repaint with the new
// character, in a 200 KB body under a 2 MB quotation (shown), while the draft autosave runs as
// it does for a user who types without pausing (a save every 2 s, each writing the whole draft
// and outbox file). Side by side: the same composer with its draft timer held off, and a bare
// QPlainTextEdit holding the same text (what the toolkit itself costs).
//
//   tools/test-env build/<dir>/bench/composer_bench
//
// Keys arrive on a fixed schedule (one every 30 ms, 400 keys); a key's latency is counted from
// its scheduled moment, so time the event loop spent elsewhere (a draft save) when the key was
// due counts against it. Reported: p50, p95 and the maximum in milliseconds, and the saves made.

#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/composer/compose_body_edit.h"
#include "app/ui/composer/composer.h"
#include "run_task.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <benchmark/benchmark.h>

using namespace wrenlow;

namespace {

constexpr int kKeys = 400;
constexpr int kKeyIntervalMs = 30;

QString paragraphs(qsizetype bytes, const QString& prefix) {
    const QString line =
        prefix + QStringLiteral("The quarterly figures are attached; the second table "
                                "shows the regional split we talked about on Monday.\n");
    QString text;
    text.reserve(bytes + line.size());
    while (text.size() < bytes) {
        text += line;
    }
    return text;
}

struct World {
    QTemporaryDir dir;
    std::unique_ptr<app::MailStore> store;

    World() {
        app::MailStoreOptions options;
        options.accountStore.supportDirectory = dir.filePath(QStringLiteral("support"));
        options.accountStore.preferencesFile = dir.filePath(QStringLiteral("wrenlow.ini"));
        options.accountStore.secureService =
            QStringLiteral("WrenlowComposerBench-") + QUuid::createUuid().toString();
        options.composeDirectory = dir.filePath(QStringLiteral("support"));
        options.demo.connectDelay = std::chrono::milliseconds(0);
        store = std::make_unique<app::MailStore>(options);
        bench::runTask(store->init());
    }
};

struct Latencies {
    std::vector<double> ms;
    double percentile(double p) const {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        if (sorted.empty()) {
            return 0;
        }
        const size_t at = std::min(sorted.size() - 1, size_t(p * double(sorted.size() - 1) + 0.5));
        return sorted[at];
    }
};

// Types `kKeys` letters into `editor` on the schedule and measures each one to its repaint.
template <typename Painted> Latencies typeInto(QWidget* editor, Painted paints) {
    Latencies result;
    QElapsedTimer clock;
    clock.start();
    for (int k = 0; k < kKeys; ++k) {
        const qint64 due = qint64(k) * kKeyIntervalMs;
        while (clock.elapsed() < due) {
            QCoreApplication::processEvents(QEventLoop::AllEvents,
                                            int(qMax<qint64>(1, due - clock.elapsed())));
        }
        const quint64 before = paints();
        const QString letter(QChar(u'a' + k % 26));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A + k % 26, Qt::NoModifier, letter);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + k % 26, Qt::NoModifier, letter);
        QApplication::sendEvent(editor, &press);
        QApplication::sendEvent(editor, &release);
        while (paints() == before) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        result.ms.push_back(double(clock.nsecsElapsed() - due * 1000000) / 1e6);
    }
    return result;
}

void report(benchmark::State& state, const Latencies& latencies, int saves) {
    state.counters["p50_ms"] = latencies.percentile(0.50);
    state.counters["p95_ms"] = latencies.percentile(0.95);
    state.counters["max_ms"] = latencies.percentile(1.0);
    state.counters["keys"] = double(latencies.ms.size());
    state.counters["saves"] = double(saves);
}

void composerTyping(benchmark::State& state, bool autosave) {
    World world;
    app::Olv olv;
    const auto source = mail::MimeMessage::parse(
        "From: Ann <ann@x.example>\r\nTo: demo@wrenlow.example\r\nSubject: Figures\r\n"
        "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
        paragraphs(2 * 1024 * 1024, QString()).toUtf8());
    app::ComposeRequest request;
    request.reply = source;
    app::SavedDraft draft;
    draft.id = app::MailStore::newId();
    draft.accountId = world.store->accountRecords().value(0)
                          ? world.store->accountRecords().first()->id
                          : QString();
    draft.to = QStringLiteral("ann@x.example");
    draft.subject = QStringLiteral("Re: Figures");
    draft.body = paragraphs(200 * 1024, QStringLiteral("> "));
    request.draft = draft;

    QWidget window;
    window.resize(1280, 800);
    auto* composer = new app::Composer(*world.store, olv, request, &window);
    composer->setGeometry(260, 40, 760, 720);
    window.show();
    while (composer->session().preparing()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    composer->setQuotationShown(true);
    app::ComposeBodyEdit* body = composer->bodyEdit();
    body->setFocus();
    body->moveCursor(QTextCursor::End);
    composer->session().autosave().setSuppressed(!autosave);
    QCoreApplication::processEvents();

    for (auto _ : state) {
        const int savesBefore = composer->session().autosave().saves();
        const Latencies latencies = typeInto(body, [body] { return body->paints(); });
        report(state, latencies, composer->session().autosave().saves() - savesBefore);
    }
    // Closing without a save would keep the draft on teardown: let that write land first.
    delete composer;
    QCoreApplication::processEvents();
    bench::runTask(world.store->composePersistence().idle());
}

void BM_ComposerTypingWithAutosave(benchmark::State& state) {
    composerTyping(state, true);
}

void BM_ComposerTypingWithoutAutosave(benchmark::State& state) {
    composerTyping(state, false);
}

// The toolkit alone: a plain editor with the same body, no composer around it.
class CountingEdit : public QPlainTextEdit {
public:
    quint64 paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override {
        QPlainTextEdit::paintEvent(event);
        ++paints;
    }
};

void BM_PlainTextEditTyping(benchmark::State& state) {
    CountingEdit edit;
    edit.resize(724, 420);
    edit.setPlainText(paragraphs(200 * 1024, QStringLiteral("> ")));
    edit.show();
    edit.setFocus();
    edit.moveCursor(QTextCursor::End);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        report(state, typeInto(&edit, [&edit] { return edit.paints; }), 0);
    }
}

} // namespace

BENCHMARK(BM_ComposerTypingWithAutosave)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposerTypingWithoutAutosave)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTextEditTyping)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
