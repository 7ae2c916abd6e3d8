/*
 * Tests the HTML preview snapshot renderer from request to PNG. Each test builds a "snapshot" call
 * with html, width and height. It either awaits the renderer's handleCall with runTask, or passes
 * a Reply callback to handle and polls it with waitUntil. Invalid or surplus requests are answered
 * before handle returns. Accepted ones render one at a time, so a page that never finishes loading
 * holds back the next request until it times out or its process is killed. A local HTTP server
 * supplies pages that never answer and records any request that escapes the document.
 */
#include "app/services/html_view/local_http_server.h"
#include "app/ui/html_view/email_document_scheme.h"
#include "host/html_preview_renderer.h"
#include "platform/engine/engine_errors.h"
#include "platform/engine/method_channel.h"
#include "support/async_test.h"
#include "support/before_application.h"

#include <QElapsedTimer>
#include <QImage>
#include <QWebEngineView>
#include <csignal>
#include <gtest/gtest.h>
#include <limits>
#include <optional>

namespace wrenlow::host {
namespace {

using platform::MethodCall;
using platform::MethodResult;
using test::runTask;
using test::waitUntil;

// The scheme registration is handed to test::BeforeApplication at namespace scope, so the object
// is built during static initialization, ahead of every test body.
const test::BeforeApplication registerScheme{[] {
    app::EmailDocumentSchemeHandler::registerScheme();
}};

// The defaults of 380 × 140 match the viewport cornerDocument is laid out for. Width and height
// are QVariant so the tests can also pass text, infinity or an empty variant to the validator.
MethodCall snapshotCall(const QString& html, QVariant width = 380, QVariant height = 140) {
    QVariantMap arguments;
    arguments.insert(QStringLiteral("html"), html);
    arguments.insert(QStringLiteral("width"), width);
    arguments.insert(QStringLiteral("height"), height);
    return {QStringLiteral("snapshot"), arguments};
}

// A page in a 380 × 140 viewport: white, with a red square in its top-right corner.
QString cornerDocument() {
    // The square starts at x = 370 and is 10 px wide, so with margin 0 it covers 370–379 and
    // touches the right edge of a 380-wide viewport.
    return QStringLiteral(
        "<!doctype html><html><body style=\"margin:0;background:#fff\">"
        "<div style=\"position:fixed;left:370px;top:0;width:10px;height:10px;background:#f00\">"
        "</div></body></html>");
}

// A page whose load never finishes: it waits for an image from a server that never answers.
QString hangingDocument(const test::LocalHttpServer& server) {
    // The %1 is replaced by the server's base, so the image request reaches the test server's
    // /hang.png route.
    return QStringLiteral("<!doctype html><html><body><p>Waiting</p><img src=\"%1/hang.png\">"
                          "</body></html>")
        .arg(server.base());
}

// The callback captures this, so a Reply must outlive the call it is given to and must not move
// before it is answered.
struct Reply {
    std::optional<MethodResult> result;
    std::function<void(MethodResult)> callback() {
        return [this](MethodResult r) {
            result = std::move(r);
        };
    }
    bool done() const { return result.has_value(); }
};

// An empty or non-PNG payload yields a null QImage, which the tests check before reading pixels.
QImage decode(const MethodResult& result) {
    return QImage::fromData(result.value().toByteArray(), "PNG");
}

TEST(HtmlPreviewRendererTest, PictureIsTwiceTheLogicalSize) {
    HtmlPreviewSnapshotRenderer renderer;
    const MethodResult result = runTask(renderer.handleCall(snapshotCall(cornerDocument())), 60000);
    ASSERT_TRUE(result.isSuccess()) << result.code().toStdString();
    const QImage image = decode(result);
    ASSERT_FALSE(image.isNull());
    // 760 × 280 is exactly 2 × 380 by 2 × 140.
    EXPECT_EQ(image.size(), QSize(760, 280));
    // The page was laid out 380 CSS pixels wide: its right-edge square lands at the picture's
    // right edge, twice as large.
    EXPECT_EQ(QColor(image.pixel(750, 10)), QColor(Qt::red));
    // The square spans logical x 370–379, which is 740–759 in the picture, so 735 lies just left
    // of it and must be background.
    EXPECT_EQ(QColor(image.pixel(735, 10)), QColor(Qt::white));
    // The middle of the top edge is white, so the square was not drawn at twice its left offset or
    // anywhere else.
    EXPECT_EQ(QColor(image.pixel(375, 5)), QColor(Qt::white));
    // Once the only request is answered, nothing stays queued or in progress.
    EXPECT_EQ(renderer.waiting(), 0);
    EXPECT_FALSE(renderer.rendering());
}

TEST(HtmlPreviewRendererTest, MalformedRequestsAreInvalid) {
    HtmlPreviewSnapshotRenderer renderer;
    const QString html = cornerDocument();
    // 4 × 1024 × 1024 + 1 ASCII characters is 4,194,305 UTF-8 bytes, one byte over the limit.
    const QString huge(4 * 1024 * 1024 + 1, QLatin1Char('a'));
    QVariantMap missingHtml;
    missingHtml.insert(QStringLiteral("width"), 380);
    missingHtml.insert(QStringLiteral("height"), 140);
    // Each width and height case lies one step outside the accepted range, whose lower edge 64 and
    // height edge 800 are shown to pass below.
    const struct {
        const char* what;
        MethodCall call;
    } cases[] = {
        {"width 63", snapshotCall(html, 63)},
        {"width 1201", snapshotCall(html, 1201)},
        {"height 63", snapshotCall(html, 380, 63)},
        {"height 801", snapshotCall(html, 380, 801)},
        {"width as text", snapshotCall(html, QStringLiteral("380"))},
        {"width not finite", snapshotCall(html, std::numeric_limits<double>::infinity())},
        {"height missing", snapshotCall(html, 380, QVariant())},
        {"empty html", snapshotCall(QString())},
        {"html over 4 MiB", snapshotCall(huge)},
        {"html missing", {QStringLiteral("snapshot"), missingHtml}},
        {"not a map", {QStringLiteral("snapshot"), QVariant(QStringList{html})}},
        {"other method", {QStringLiteral("render"), snapshotCall(html).arguments}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reply reply;
        renderer.handle(c.call, reply.callback());
        ASSERT_TRUE(reply.done()); // refused at once, nothing queued
        EXPECT_EQ(reply.result->code(), QStringLiteral("invalid_arguments"));
        EXPECT_EQ(reply.result->message(), QStringLiteral("Invalid HTML preview snapshot request"));
        EXPECT_FALSE(renderer.rendering());
    }
    // The limits themselves are accepted (the multi-byte text counts its UTF-8 bytes).
    Reply edge;
    // Width is given as a double here, so a numeric double is accepted while the text "380" above
    // is refused.
    renderer.handle(snapshotCall(html, 64.0, 800), edge.callback());
    ASSERT_TRUE(waitUntil([&] { return edge.done(); }, 60000));
    EXPECT_TRUE(edge.result->isSuccess()) << edge.result->code().toStdString();
    // 2,097,153 characters of two bytes each make 4,194,306 bytes. That is over the limit even
    // though the QString length is only half of it.
    const QString multiByte(4 * 1024 * 1024 / 2 + 1, QChar(0x00e9)); // 2 bytes each
    Reply tooManyBytes;
    renderer.handle(snapshotCall(multiByte), tooManyBytes.callback());
    ASSERT_TRUE(tooManyBytes.done());
    EXPECT_EQ(tooManyBytes.result->code(), QStringLiteral("invalid_arguments"));
}

TEST(HtmlPreviewRendererTest, SixtyFifthWaitingRequestIsRefused) {
    test::LocalHttpServer server;
    server.route("/hang.png", {200, "image/png", {}, false});
    // 66 replies cover one in progress, 64 queued and one refused. The vector is sized before the
    // renderer exists and never resized, so the captured pointers stay valid after the renderer is
    // destroyed.
    std::vector<Reply> replies(66);
    {
        // The inner scope ends the renderer's life at the closing brace, which triggers the
        // answers checked below.
        HtmlPreviewSnapshotRenderer renderer;
        renderer.handle(snapshotCall(hangingDocument(server)), replies[0].callback());
        ASSERT_TRUE(renderer.rendering());
        // With request 0 stuck on the hanging image, requests 1–64 fill the queue without being
        // answered.
        for (int i = 1; i <= 64; ++i) {
            renderer.handle(snapshotCall(cornerDocument()), replies[i].callback());
            EXPECT_FALSE(replies[i].done()) << i;
        }
        EXPECT_EQ(renderer.waiting(), 64);
        renderer.handle(snapshotCall(cornerDocument()), replies[65].callback());
        // The 65th waiting request is refused inside handle, not queued.
        ASSERT_TRUE(replies[65].done());
        EXPECT_EQ(replies[65].result->code(), QStringLiteral("snapshot_queue_full"));
        EXPECT_EQ(replies[65].result->message(), QStringLiteral("HTML preview renderer is busy"));
        EXPECT_FALSE(replies[0].done()); // the first still renders
    }
    // A renderer that goes away answers everyone it still held, once.
    for (int i = 0; i < 65; ++i) {
        // Replies 0–64, the one in progress and all queued ones, each get the same termination
        // code. Reply 65 was already answered and is not revisited.
        ASSERT_TRUE(replies[i].done()) << i;
        EXPECT_EQ(replies[i].result->code(), QStringLiteral("snapshot_process_terminated"));
    }
}

TEST(HtmlPreviewRendererTest, HangingDocumentTimesOutAndTheNextOneRenders) {
    test::LocalHttpServer server;
    server.route("/hang.png", {200, "image/png", {}, false});
    HtmlPreviewSnapshotRenderer renderer;
    Reply hanging;
    Reply next;
    QElapsedTimer clock;
    clock.start();
    renderer.handle(snapshotCall(hangingDocument(server)), hanging.callback());
    renderer.handle(snapshotCall(cornerDocument()), next.callback());
    ASSERT_TRUE(waitUntil([&] { return hanging.done(); }, 20000));
    // The hanging request is failed no earlier than 4900 ms after it was submitted.
    EXPECT_GE(clock.elapsed(), 4900);
    EXPECT_EQ(hanging.result->code(), QStringLiteral("snapshot_timeout"));
    EXPECT_EQ(hanging.result->message(), QStringLiteral("HTML preview rendering timed out"));
    EXPECT_FALSE(next.done()); // served after, not beside
    ASSERT_TRUE(waitUntil([&] { return next.done(); }, 60000));
    ASSERT_TRUE(next.result->isSuccess()) << next.result->code().toStdString();
    const QImage image = decode(*next.result);
    // The request queued behind the timed-out one still renders at full size, so the timeout left
    // the view usable.
    EXPECT_EQ(image.size(), QSize(760, 280));
    EXPECT_EQ(QColor(image.pixel(750, 10)), QColor(Qt::red));
}

TEST(HtmlPreviewRendererTest, PageStaysOnItsDocument) {
    test::LocalHttpServer server;
    server.route("/away", {200, "text/html", "<body style=\"background:#00f\">away</body>"});
    // The page tries four ways to leave: a meta refresh, a script location change, a clicked
    // target="_blank" link and window.open, all pointing at the server's /away page.
    const QString html =
        QStringLiteral("<!doctype html><html><head><meta http-equiv=\"refresh\" "
                       "content=\"0;url=%1/away\"></head><body style=\"margin:0;background:#0f0\">"
                       "<script>location.href='%1/away?script'</script>"
                       "<a id=\"l\" href=\"%1/away?link\" target=\"_blank\">x</a>"
                       "<script>document.getElementById('l').click();window.open('%1/away?open')"
                       "</script></body></html>")
            .arg(server.base());
    HtmlPreviewSnapshotRenderer renderer;
    const MethodResult result = runTask(renderer.handleCall(snapshotCall(html)), 60000);
    ASSERT_TRUE(result.isSuccess()) << result.code().toStdString();
    const QImage image = decode(result);
    // (380, 140) is the centre of the 760 × 280 picture. Green means the original body was
    // captured, not the blue /away page.
    EXPECT_EQ(QColor(image.pixel(380, 140)), QColor(Qt::green));
    // No request reached the server, so none of the navigation attempts was carried out over the
    // network.
    EXPECT_TRUE(server.requests().isEmpty()) << server.requests().join(' ').toStdString();
}

TEST(HtmlPreviewRendererTest, StoppedRendererProcessIsReportedAndTheNextRequestRenders) {
    test::LocalHttpServer server;
    server.route("/hang.png", {200, "image/png", {}, false});
    HtmlPreviewSnapshotRenderer renderer;
    Reply hanging;
    Reply next;
    renderer.handle(snapshotCall(hangingDocument(server)), hanging.callback());
    renderer.handle(snapshotCall(cornerDocument()), next.callback());
    // Wait for the page's own process, then end it.
    ASSERT_TRUE(waitUntil([&] { return renderer.view()->page()->renderProcessPid() > 0; }, 30000));
    // Waiting for the image request proves the hanging page is mid-load when its process is
    // killed, not still queued.
    ASSERT_TRUE(waitUntil([&] { return !server.requests().isEmpty(); }, 30000));
    ::kill(pid_t(renderer.view()->page()->renderProcessPid()), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return hanging.done(); }, 20000));
    EXPECT_EQ(hanging.result->code(), QStringLiteral("snapshot_process_terminated"));
    EXPECT_EQ(hanging.result->message(), QStringLiteral("HTML preview renderer stopped"));
    // After the process dies, the queued request still renders successfully, so the renderer
    // recovers for later requests.
    ASSERT_TRUE(waitUntil([&] { return next.done(); }, 60000));
    EXPECT_TRUE(next.result->isSuccess()) << next.result->code().toStdString();
}

TEST(HtmlPreviewRendererTest, ChannelCarriesPicturesAndErrorCodes) {
    platform::Engine engine(7);
    QObject owner;
    // The renderer is attached to the engine's channel, with owner passed along by the call.
    registerHtmlPreviewChannel(engine, &owner);
    // The channel name must match the one registerHtmlPreviewChannel listens on, or invokeMethod
    // gets no handler.
    const platform::MethodChannel channel(engine.appMessenger(),
                                          QStringLiteral("wrenlowapp/html_preview"));
    QVariantMap arguments = snapshotCall(cornerDocument()).arguments.toMap();
    const QVariant png =
        runTask(channel.invokeMethod(QStringLiteral("snapshot"), arguments), 60000);
    // Over the channel, a successful snapshot arrives as raw PNG bytes at the same doubled size.
    EXPECT_EQ(QImage::fromData(png.toByteArray(), "PNG").size(), QSize(760, 280));

    // 1201 is one past the accepted width, so the renderer's refusal must reach the caller as a
    // PlatformException carrying the same code.
    arguments.insert(QStringLiteral("width"), 1201);
    try {
        runTask(channel.invokeMethod(QStringLiteral("snapshot"), arguments));
        // Reached only if invokeMethod returned instead of throwing.
        ADD_FAILURE() << "accepted";
    } catch (const platform::PlatformException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("invalid_arguments"));
    }
}

} // namespace
} // namespace wrenlow::host
