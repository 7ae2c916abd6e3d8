// Time from a message record to a painted email document in a warm Qt WebEngine page: the
// document is built (cid: images inlined, layout decided), served through the email scheme,
// loaded, and the clock stops once the page has produced a frame with it (two animation
// frames after the document was ready: the first runs before its paint, the second after).
// A document that never loads or never paints fails the program.
//
//   cmake -S . -B build/<dir> -DWRENLOW_BENCH=ON && cmake --build build/<dir> --target
//   email_document_bench QT_QPA_PLATFORM=offscreen build/<dir>/bench/email_document_bench
//
// Each case reports the median (p50) and the 95th percentile (p95) of its repetitions.

#include "app/services/html_view/email_document.h"
#include "app/services/html_view/email_document_scripts.h"
#include "app/ui/html_view/email_document_scheme.h"
#include "app/ui/html_view/email_web_page.h"
#include "mail/mime/mime_message.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QRandomGenerator>
#include <QTimer>
#include <QWebEngineView>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <optional>
#include <unistd.h>

using namespace wrenlow;

namespace {

// A designed newsletter of about 50 KB: a fixed 640-pixel table of story blocks.
QByteArray newsletterMessage() {
    QRandomGenerator random(7);
    QString html = QStringLiteral(
        "<html><head><style>.story td{font-family:Georgia,serif;color:#333}</style></head>"
        "<body style=\"margin:0;background:#f3f3f3\"><table width=\"640\" align=\"center\" "
        "cellpadding=\"0\" cellspacing=\"0\" style=\"width:640px;background:#fff\">");
    int story = 0;
    while (html.size() < 50 * 1024) {
        html += QStringLiteral(
                    "<tr class=\"story\"><td style=\"padding:24px 32px;border-bottom:1px solid "
                    "#eee\"><h2 style=\"font-size:22px;margin:0 0 8px\">Story %1: the week in "
                    "review</h2><p style=\"font-size:15px;line-height:1.6;margin:0 0 12px\">")
                    .arg(++story);
        for (int i = 0; i < 60; ++i) {
            html += QStringLiteral("word%1 ").arg(random.bounded(1000));
        }
        html += QStringLiteral("</p><a href=\"https://news.example/story/%1\" style=\"color:"
                               "#0b6bcb\">Read more</a></td></tr>")
                    .arg(story);
    }
    html += QStringLiteral("</table></body></html>");
    return "From: Weekly <news@news.example>\r\nSubject: This week\r\nMIME-Version: 1.0\r\n"
           "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
           html.toUtf8();
}

// About 3 MiB: a short HTML body with a large inline photo attached by Content-ID.
QByteArray largeMessage() {
    QImage noise(900, 900, QImage::Format_RGB32);
    QRandomGenerator random(11);
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) {
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    noise.save(&buffer, "PNG");
    QByteArray encoded = png.toBase64();
    QByteArray wrapped;
    for (qsizetype i = 0; i < encoded.size(); i += 76) {
        wrapped += encoded.mid(i, 76) + "\r\n";
    }
    return "From: Ann <ann@example.com>\r\nSubject: Holiday photo\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/related; boundary=\"rel\"\r\n\r\n"
           "--rel\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
           "<p>Here is the photo from the trip.</p><img src=\"cid:photo@example.com\">\r\n"
           "--rel\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n"
           "Content-ID: <photo@example.com>\r\n\r\n" +
           wrapped + "--rel--\r\n";
}

struct Harness {
    QWebEngineView view;
    app::EmailWebPage* page = new app::EmailWebPage(&view);
    Harness() {
        view.setPage(page);
        view.resize(760, 900);
        view.show();
    }
};

Harness* harness = nullptr;

template <typename T> std::optional<T> run(QCoro::Task<T> task) {
    std::optional<T> result;
    QEventLoop loop;
    auto wrapper = [&]() -> QCoro::Task<> {
        result = co_await std::move(task);
        loop.quit();
    };
    auto running = wrapper();
    if (!result) {
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return result;
}

// Asks the page to note when it has painted a frame, then polls for the note.
constexpr char kPaintedScript[] =
    "window.__benchPainted = 0; requestAnimationFrame(function () {"
    " requestAnimationFrame(function () { window.__benchPainted = 1; }); }); 1";

bool waitForPaintedFrame() {
    if (!run(harness->page->evaluate(QString::fromLatin1(kPaintedScript)))) {
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000) {
        const auto painted =
            run(harness->page->evaluate(QStringLiteral("String(window.__benchPainted)")));
        if (painted && painted->toString() == QLatin1String("1")) {
            return true;
        }
    }
    return false;
}

bool failed = false;

void renderOnce(benchmark::State& state, const QByteArray& rfc822) {
    // A fresh record each time, as a newly fetched body is: nothing decoded yet.
    const mail::MessagePtr message = mail::MimeMessage::parse(rfc822);
    QElapsedTimer timer;
    timer.start();
    const QString document = app::buildEmailDocument(*message);
    const auto loaded = run(harness->page->loadDocument(document, false));
    const auto ready =
        run(harness->page->evaluate(QString::fromLatin1(app::kEmailDocumentReadyScript)));
    const bool painted = loaded && *loaded && ready && waitForPaintedFrame();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!loaded || !*loaded || !ready || !ready->toString().contains(QLatin1Char('1'))) {
        failed = true;
        state.SkipWithError("the document did not load");
        return;
    }
    if (!painted) {
        failed = true;
        state.SkipWithError("the page painted no frame within 10 s");
        return;
    }
    state.SetIterationTime(seconds);
    state.counters["document_bytes"] = double(document.size());
}

void BM_Newsletter50K(benchmark::State& state) {
    static const QByteArray message = newsletterMessage();
    for (auto _ : state) {
        renderOnce(state, message);
    }
}

void BM_Message3MiB(benchmark::State& state) {
    static const QByteArray message = largeMessage();
    for (auto _ : state) {
        renderOnce(state, message);
    }
}

double percentile(const std::vector<double>& values, double p) {
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t index =
        std::min(sorted.size() - 1, std::size_t(p * double(sorted.size() - 1) + 0.5));
    return sorted[index];
}

void percentiles(benchmark::internal::Benchmark* b) {
    b->Iterations(1)
        ->Repetitions(30)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("p50", [](const std::vector<double>& v) { return percentile(v, 0.5); })
        ->ComputeStatistics("p95", [](const std::vector<double>& v) { return percentile(v, 0.95); })
        ->ReportAggregatesOnly(true);
}

BENCHMARK(BM_Newsletter50K)->Apply(percentiles);
BENCHMARK(BM_Message3MiB)->Apply(percentiles);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES")) {
        qputenv("QT_LOGGING_RULES", "qt.webenginecontext.info=false");
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    app::EmailDocumentSchemeHandler::registerScheme();
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);

    Harness warm;
    harness = &warm;
    // Warm the page: the first load starts the renderer process.
    run(warm.page->loadDocument(QStringLiteral("<!doctype html><p>warm</p>"), false));

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    harness = nullptr;
    if (failed) {
        std::fprintf(stderr, "email_document_bench: FAILED: a document did not load or paint\n");
        return 2;
    }
    return 0;
}
