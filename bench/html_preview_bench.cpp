// A conversation bubble's picture of a designed e-mail: the time from the app's request to the
// PNG bytes, with the host's renderer already warm (its page has rendered before). The request
// is the preview document of a 50 KB newsletter at the bubble's size (380 × 150, pictured at
// twice that).
//
//   cmake -S . -B build/<dir> -DWRENLOW_BENCH=ON && cmake --build build/<dir> --target
//   html_preview_bench && QT_QPA_PLATFORM=offscreen build/<dir>/bench/html_preview_bench
//
// Each case reports p50 and p95 of its repetitions.
#include "app/services/html_preview/html_preview_snapshot_key.h"
#include "app/services/html_view/email_document.h"
#include "app/ui/html_view/email_document_scheme.h"
#include "host/html_preview_renderer.h"
#include "mail/mime/mime_message.h"
#include "run_task.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <unistd.h>

using namespace wrenlow;

namespace {

// The fixed seed 7 gives the same words on every run. Stories of 60 words are appended until the
// HTML reaches 51200 characters, so the last story can overshoot that size.
QByteArray newsletterMessage() {
    QRandomGenerator random(7);
    QString html = QStringLiteral(
        "<html><head><style>.story td{font-family:Georgia,serif;color:#333}</style></head>"
        "<body style=\"margin:0;background:#f3f3f3\"><table width=\"640\" align=\"center\" "
        "cellpadding=\"0\" cellspacing=\"0\" style=\"width:640px;background:#fff\">");
    int story = 0;
    while (html.size() < 50 * 1024) {
        html += QStringLiteral("<tr class=\"story\"><td style=\"padding:24px 32px;border-bottom:"
                               "1px solid #eee\"><h2 style=\"font-size:22px;margin:0 0 8px\">"
                               "Story %1: the week in review</h2><p style=\"font-size:15px;"
                               "line-height:1.6;margin:0 0 12px\">")
                    .arg(++story);
        for (int i = 0; i < 60; ++i) {
            html += QStringLiteral("word%1 ").arg(random.bounded(1000));
        }
        html += QStringLiteral("</p></td></tr>");
    }
    html += QStringLiteral("</table></body></html>");
    return "From: Weekly <news@news.example>\r\nSubject: This week\r\nMIME-Version: 1.0\r\n"
           "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
           html.toUtf8();
}

// main points this at the warmed renderer before any benchmark runs and clears it afterwards.
host::HtmlPreviewSnapshotRenderer* renderer = nullptr;

// A "snapshot" method call; on success the result's value holds the PNG bytes counted as
// png_bytes.
platform::MethodCall snapshotCall(const QString& html) {
    QVariantMap arguments;
    arguments.insert(QStringLiteral("html"), html);
    arguments.insert(QStringLiteral("width"), 380);
    arguments.insert(QStringLiteral("height"), 150);
    return {QStringLiteral("snapshot"), arguments};
}

void BM_PreviewSnapshotNewsletter50K(benchmark::State& state) {
    // Static, so the message is built once for all 30 repetitions.
    static const QByteArray raw = newsletterMessage();
    for (auto _ : state) {
        // Parsing happens before the timer starts, so only building the document and rendering it
        // are timed.
        const mail::MessagePtr message = mail::MimeMessage::parse(raw);
        QElapsedTimer timer;
        timer.start();
        app::EmailDocumentOptions options;
        options.previewFade = true;
        options.borderRadius = app::htmlPreviewCornerCss(false);
        const QString document = app::buildEmailDocument(*message, options);
        const platform::MethodResult result =
            bench::runTask(renderer->handleCall(snapshotCall(document)));
        const double seconds = timer.nsecsElapsed() / 1e9;
        // A failed render marks the benchmark as errored and leaves the loop without recording a
        // time.
        if (!result.isSuccess()) {
            state.SkipWithError("no picture");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["png_bytes"] = double(result.value().toByteArray().size());
    }
}

// Nearest rank with rounding, index = p × (n − 1) + 0.5: with 30 values, p50 gives index 15 and
// p95 gives 27.55 + 0.5, truncated to 28. The vector is taken by value, so sorting leaves the
// caller's copy untouched.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

// One iteration per repetition, so each of the 30 manual times is a single render and p50 and p95
// are taken over those renders.
BENCHMARK(BM_PreviewSnapshotNewsletter50K)
    ->Iterations(1)
    ->Repetitions(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("p50", [](const std::vector<double>& v) { return percentile(v, 0.5); })
    ->ComputeStatistics("p95", [](const std::vector<double>& v) { return percentile(v, 0.95); })
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    // These variables are set before QApplication exists, because Qt reads them at start-up.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // QtWebEngine's sandbox will not run as root, so it is turned off then, unless the caller has
    // already chosen.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES")) {
        qputenv("QT_LOGGING_RULES", "qt.webenginecontext.info=false");
    }
    // Qt WebEngine requires shared OpenGL contexts to be set before the application object is
    // created.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    app::EmailDocumentSchemeHandler::registerScheme();
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);

    // warm lives on main's stack for the whole run, and renderer is cleared before warm is
    // destroyed.
    host::HtmlPreviewSnapshotRenderer warm;
    renderer = &warm;
    // Warm: the first render starts the page's process.
    bench::runTask(warm.handleCall(snapshotCall(QStringLiteral("<!doctype html><p>warm</p>"))));

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    renderer = nullptr;
    return 0;
}
