// Row-preview throughput: `snippet` over whole generated messages (bodies in several charsets
// and transfer encodings, multipart/alternative with HTML, attachments), as the thread list
// computes it for messages it has not shown before.
//
//   build/<dir>/bench/snippet_bench
//
// The corpus is written once per run by bench/corpus_fill into a temporary Maildir (no server
// needed); WRENLOW_BENCH_MESSAGES sets its size (default 2000). Each iteration parses every
// message afresh (a record caches its decoded parts) and takes its snippet; BM_ParseOnly shows
// what the parse alone costs.

#include "app/models/thread/conversation_text.h"
#include "corpus.h"
#include "mail/mime/mime_message.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace wrenlow;

namespace {

std::vector<QByteArray> corpus;

bool prepareCorpus(int count) {
    static QTemporaryDir dir;
    if (!dir.isValid()) {
        return false;
    }
    wrenlow::bench::runCorpusFill(
        "snippet_bench", {QStringLiteral("--user"), QStringLiteral("bench@example.test"),
                          QStringLiteral("--count"), QString::number(count),
                          QStringLiteral("--maildir"), dir.path(), QStringLiteral("--no-index")});
    const QDir cur(dir.path() + QStringLiteral("/cur"));
    for (const QString& name : cur.entryList(QDir::Files, QDir::Name)) {
        QFile file(cur.filePath(name));
        if (file.open(QIODevice::ReadOnly)) {
            corpus.push_back(file.readAll());
        }
    }
    return !corpus.empty();
}

void BM_SnippetOfFreshRecords(benchmark::State& state) {
    qint64 bytes = 0;
    qsizetype empty = 0;
    for (auto _ : state) {
        empty = 0;
        for (const QByteArray& raw : corpus) {
            const mail::MessagePtr message = mail::MimeMessage::parse(raw);
            const QString text = app::snippet(*message);
            empty += text.isEmpty() ? 1 : 0;
            benchmark::DoNotOptimize(text);
        }
    }
    for (const QByteArray& raw : corpus) {
        bytes += raw.size();
    }
    state.counters["empty"] = double(empty);
    state.counters["msgs_per_s"] = benchmark::Counter(
        double(corpus.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(bytes * state.iterations());
}

// snippet again on records that already hold their decoded parts: the text work alone.
void BM_SnippetOfDecodedRecords(benchmark::State& state) {
    std::vector<mail::MessagePtr> records;
    for (const QByteArray& raw : corpus) {
        records.push_back(mail::MimeMessage::parse(raw));
        benchmark::DoNotOptimize(app::snippet(*records.back()));
    }
    for (auto _ : state) {
        for (const mail::MessagePtr& message : records) {
            benchmark::DoNotOptimize(app::snippet(*message));
        }
    }
    state.counters["msgs_per_s"] = benchmark::Counter(
        double(records.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ParseOnly(benchmark::State& state) {
    for (auto _ : state) {
        for (const QByteArray& raw : corpus) {
            benchmark::DoNotOptimize(mail::MimeMessage::parse(raw));
        }
    }
    state.counters["msgs_per_s"] = benchmark::Counter(
        double(corpus.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_SnippetOfFreshRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnippetOfDecodedRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int count = qEnvironmentVariableIsSet("WRENLOW_BENCH_MESSAGES")
                          ? qEnvironmentVariableIntValue("WRENLOW_BENCH_MESSAGES")
                          : 2000;
    if (!prepareCorpus(count)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
