/*
 * UI tests that load documents from buildEmailDocument into a real web page through WebPageHarness
 * and check what the engine then does. Sender scripts, handlers and javascript: links are refused
 * while the wrapper's fit script runs. Remote images follow the options, cid images show and wide
 * tables are scaled to fit. Links are handed out instead of navigating, hostile fixtures stay
 * contained and large data URIs load. Remote parts that never answer do not hold back
 * contentReady, which fires once per document. LocalHttpServer records every request, so anything
 * that escapes shows up as a non-empty request list. Waiting is done by polling with waitUntil and
 * jsUntil.
 */
#include "app/services/html_view/email_document.h"
#include "app/services/html_view/email_document_scripts.h"
#include "app/ui/html_view/email_document_scheme.h"
#include "html_test_messages.h"
#include "local_http_server.h"
#include "support/before_application.h"
#include "web_page_harness.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace wrenlow::app {
namespace {

using test::htmlMessage;
using test::WebPageHarness;

// The document scheme is registered through BeforeApplication, so the registration runs before the
// application object is created.
const test::BeforeApplication registerScheme{[] {
    EmailDocumentSchemeHandler::registerScheme();
}};

// Encodes a solid image of the given size as PNG bytes, so a test can compare naturalWidth in the
// page with width.
QByteArray pngBytes(int width, int height, QRgb fill = qRgb(200, 30, 60)) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(fill);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The ready script's result counts as ready when its string form contains '1'; a number 1 and a
// string "1" both pass.
bool isReady(const QVariant& value) {
    return value.toString().contains(QLatin1Char('1'));
}

// The sender's script element, the onerror handler and the javascript: link are each refused,
// which gives three "Refused" console lines. The title stays empty. __olvaneFit being a function
// shows that the nonce-bearing script ran. An unchanged URL shows that the javascript: link did
// not navigate.
TEST(EmailWebPageTest, SenderScriptsDoNotRunButTheFitScriptDoes) {
    WebPageHarness web;
    const auto message = htmlMessage(
        QStringLiteral("<p id=\"p\">Hello</p><script>document.title='script ran'</script>"
                       "<img src=\"data:,broken\" onerror=\"document.title='handler ran'\">"
                       "<a id=\"js\" href=\"javascript:document.title='link ran'\">click</a>"));
    ASSERT_TRUE(web.load(buildEmailDocument(*message)));
    EXPECT_TRUE(isReady(web.js(QString::fromLatin1(kEmailDocumentReadyScript))));
    web.js(QStringLiteral("document.getElementById('js').click()"));
    // The page reports each blocked script; wait for all three refusals.
    EXPECT_TRUE(test::waitUntil(
        [&] { return web.page->console.filter(QStringLiteral("Refused")).size() >= 3; }));
    EXPECT_EQ(web.js(QStringLiteral("document.title")).toString(), QString());
    EXPECT_EQ(web.js(QStringLiteral("typeof window.__olvaneFit")).toString(),
              QStringLiteral("function"));
    EXPECT_EQ(web.page->url(), web.page->documentUrl());
}

// By default the remote image is refused: naturalWidth stays 0 and the server sees no request.
// With allowRemoteContent, naturalWidth reaches 7 and the server sees exactly one request, for
// /pixel.png.
TEST(EmailWebPageTest, RemoteImagesLoadOnlyWhenAllowed) {
    test::LocalHttpServer server;
    server.route("/pixel.png", {200, "image/png", pngBytes(7, 5)});
    const auto message = htmlMessage(
        QStringLiteral("<p>News</p><img id=\"r\" src=\"%1/pixel.png\">").arg(server.base()));
    const QString width = QStringLiteral("document.getElementById('r').naturalWidth");

    WebPageHarness web;
    ASSERT_TRUE(web.load(buildEmailDocument(*message)));
    EXPECT_TRUE(test::waitUntil([&] {
        return !web.page->console.filter(QStringLiteral("Refused to load the image")).isEmpty();
    }));
    EXPECT_EQ(web.js(width).toInt(), 0);
    EXPECT_TRUE(server.requests().isEmpty());

    EmailDocumentOptions allowed;
    allowed.allowRemoteContent = true;
    ASSERT_TRUE(web.load(buildEmailDocument(*message, allowed), true));
    EXPECT_TRUE(web.jsUntil(width, [](const QVariant& v) { return v.toInt() == 7; }));
    EXPECT_EQ(server.requests(), QList<QByteArray>{"/pixel.png"});
}

TEST(EmailWebPageTest, CidImageShows) {
    const auto message = test::relatedMessage(
        QStringLiteral("<p>Logo:</p><img id=\"logo\" src=\"cid:logo%40shop.example\">"),
        {{"<Logo@Shop.Example>", "image/png", pngBytes(3, 2)}});
    WebPageHarness web;
    ASSERT_TRUE(web.load(buildEmailDocument(*message)));
    EXPECT_TRUE(web.jsUntil(QStringLiteral("document.getElementById('logo').naturalWidth"),
                            [](const QVariant& v) { return v.toInt() == 3; }));
}

// An 800px table in a 380px view must be scaled by a transform of scale(card client width / 800),
// with the layout box shrinking to match and no horizontal overflow. Widening to 600 must give a
// new, larger fit. At 900 the table fits as it is, so the transform must clear, and the height
// script then reports the unscaled height.
TEST(EmailWebPageTest, FixedWidthNewsletterIsScaledToFit) {
    const auto message = htmlMessage(QStringLiteral(
        "<table width=\"800\" style=\"width:800px\" cellpadding=\"0\" cellspacing=\"0\"><tr>"
        "<td style=\"height:300px;background:#eee\">Weekly newsletter</td></tr></table>"));
    WebPageHarness web(380, 600);
    ASSERT_TRUE(web.load(buildEmailDocument(*message)));
    ASSERT_EQ(web.js(QStringLiteral("window.innerWidth")).toInt(), 380);

    // Returns the content transform (t), its visual width (w), its layout height (h), the card
    // height (ch), the card's client width (vw) and the document's scroll width (sw).
    const QString measure = QStringLiteral(
        "(function(){var el=document.getElementById('olvane-content');"
        "var card=document.getElementById('olvane-card');var r=el.getBoundingClientRect();"
        "return {t:el.style.transform,w:r.width,h:el.offsetHeight,"
        "ch:card.getBoundingClientRect().height,vw:card.clientWidth,"
        "sw:document.documentElement.scrollWidth};})()");
    const auto expectFit = [&](int viewWidth) {
        SCOPED_TRACE(viewWidth);
        QJsonObject fit;
        // Evaluating "1" only drives the polling. The predicate measures again each time, until vw
        // lies in (0, viewWidth] and the transform reads scale(vw/800); for example, a client
        // width of 360 would require scale(0.45).
        const bool settled = web.jsUntil(QStringLiteral("1"), [&](const QVariant&) {
            fit = web.jsObject(measure);
            const double vw = fit.value(QStringLiteral("vw")).toDouble();
            return vw > 0 && vw <= viewWidth &&
                   fit.value(QStringLiteral("t")).toString() ==
                       QStringLiteral("scale(%1)").arg(vw / 800.0);
        });
        ASSERT_TRUE(settled) << QJsonDocument(fit).toJson().toStdString();
        const double scale = fit.value(QStringLiteral("vw")).toDouble() / 800.0;
        // getBoundingClientRect reflects the transform, so the visual width must be 800 times the
        // scale, give or take 1px.
        EXPECT_NEAR(fit.value(QStringLiteral("w")).toDouble(), 800.0 * scale, 1.0);
        // The layout box shrinks with the content, so no empty band remains below it.
        EXPECT_NEAR(fit.value(QStringLiteral("h")).toDouble(), 300.0 * scale, 2.0);
        // The card follows the shrunken content, give or take 3px.
        EXPECT_NEAR(fit.value(QStringLiteral("ch")).toDouble(), 300.0 * scale, 3.0);
        EXPECT_LE(fit.value(QStringLiteral("sw")).toInt(), viewWidth);
    };
    expectFit(380);

    // Wider, then wide enough: the earlier narrow fit must not stick.
    web.resize(600, 600);
    // After the resize to 600 the refit script is run explicitly. After the resize to 900 none is
    // run, and the test waits for the transform to clear by itself.
    web.js(QString::fromLatin1(kEmailDocumentRefitScript));
    expectFit(600);
    web.resize(900, 600);
    EXPECT_TRUE(web.jsUntil(QStringLiteral("document.getElementById('olvane-content').style."
                                           "transform"),
                            [](const QVariant& v) { return v.toString().isEmpty(); }));
    // With no transform left, the height script's result is parsed into a number, which must be
    // present.
    const auto height =
        parseJavaScriptNumber(web.js(QString::fromLatin1(kEmailDocumentHeightScript)));
    ASSERT_TRUE(height);
    EXPECT_NEAR(*height, 301, 2); // the table plus the card's hairline border
}

// Every click adds its URL to page->links instead of navigating, and the order web, mail, blank
// follows the loop. Afterwards the page is still on its document and still ready.
TEST(EmailWebPageTest, LinksDoNotNavigateThePage) {
    const auto message = htmlMessage(
        QStringLiteral("<p><a id=\"web\" href=\"https://example.org/page\">web</a> "
                       "<a id=\"blank\" href=\"https://example.org/new\" target=\"_blank\">new</a>"
                       " <a id=\"mail\" href=\"mailto:bob@example.org\">mail</a></p>"));
    WebPageHarness web;
    ASSERT_TRUE(web.load(buildEmailDocument(*message)));
    const QUrl document = web.page->documentUrl();
    for (const char* id : {"web", "mail", "blank"}) {
        // The count is taken before each click, so the wait detects the link added by this click
        // rather than an earlier one.
        const qsizetype before = web.page->links.size();
        ASSERT_TRUE(web.clickElement(QString::fromLatin1(id)));
        EXPECT_TRUE(test::waitUntil([&] { return web.page->links.size() > before; })) << id;
    }
    // A target="_blank" link is handed out the same way; no window opens.
    EXPECT_EQ(web.page->links, (QList<QUrl>{QUrl(QStringLiteral("https://example.org/page")),
                                            QUrl(QStringLiteral("mailto:bob@example.org")),
                                            QUrl(QStringLiteral("https://example.org/new"))}));
    EXPECT_EQ(web.page->url(), document);
    EXPECT_TRUE(isReady(web.js(QString::fromLatin1(kEmailDocumentReadyScript))));
}

// Reads a fixture from the source tree and replaces {{BASE}} with the local server's base, so any
// reference that escapes reaches the recording server. If the file does not open, the test is
// marked failed and the fixture reads as empty.
QString fixture(const QString& name, const QString& base) {
    QFile file(QStringLiteral(WRENLOW_SOURCE_DIR "/tests/fixtures/html/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(file.readAll()).replace(QStringLiteral("{{BASE}}"), base);
}

// For each fixture the listed ids are clicked. The page must then still be ready and keep its fit
// function, the title must not mention "ran" and the URL must be unchanged. Every recorded
// navigation must go to the document itself, ignoring the fragment, or to a /refresh path. The
// server must have seen no request.
TEST(EmailWebPageTest, HostileDocumentsLoadAndStayLockedDown) {
    test::LocalHttpServer server; // anything that leaks out shows up here
    struct Case {
        const char* fixture;
        const char* clicks; // ids to click, comma separated
    };
    const Case cases[] = {
        {"unclosed_tags.html", ""},
        {"base_and_meta.html", ""},
        {"javascript_links.html", "js,vb,submit,clicky,svglink"},
        {"css_import.html", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const auto message = htmlMessage(fixture(QString::fromLatin1(c.fixture), server.base()));
        WebPageHarness web;
        ASSERT_TRUE(web.load(buildEmailDocument(*message)));
        const QUrl document = web.page->documentUrl();
        for (const QString& id :
             QString::fromLatin1(c.clicks).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            // getElementById may find nothing, hence the guard. The click is a bubbling
            // MouseEvent, so handlers on ancestors see it as well.
            web.js(QStringLiteral("var e=document.getElementById('%1');"
                                  "if(e){e.dispatchEvent(new MouseEvent('click',{bubbles:true}))}")
                       .arg(id));
        }
        // The fit script still runs and the wrapper is intact.
        EXPECT_TRUE(web.jsUntil(QString::fromLatin1(kEmailDocumentReadyScript), isReady));
        EXPECT_EQ(web.js(QStringLiteral("typeof window.__olvaneFit")).toString(),
                  QStringLiteral("function"));
        EXPECT_FALSE(
            web.js(QStringLiteral("document.title")).toString().contains(QStringLiteral("ran")));
        EXPECT_EQ(web.page->url(), document);
        // A /refresh entry is allowed because a navigation attempt is recorded even when it is
        // refused; the empty request list checked below shows that nothing reached the server.
        for (const QUrl& url : std::as_const(web.page->navigations)) {
            EXPECT_TRUE(url.adjusted(QUrl::RemoveFragment) == document ||
                        url.path() == QStringLiteral("/refresh"))
                << url.toString().toStdString();
        }
        EXPECT_TRUE(server.requests().isEmpty()) << server.requests().join(' ').toStdString();
    }
}

// The fixture's meta refresh is attempted, since the navigation to the server's /refresh appears
// in the list. Yet the page stays on its document, remains ready and the server receives no
// request.
TEST(EmailWebPageTest, MetaRefreshIsRefused) {
    test::LocalHttpServer server;
    const auto message = htmlMessage(fixture(QStringLiteral("base_and_meta.html"), server.base()));
    WebPageHarness web;
    ASSERT_TRUE(web.load(buildEmailDocument(*message)));
    EXPECT_TRUE(test::waitUntil(
        [&] { return web.page->navigations.contains(server.url(QStringLiteral("/refresh"))); }));
    EXPECT_TRUE(isReady(web.js(QString::fromLatin1(kEmailDocumentReadyScript))));
    EXPECT_EQ(web.page->url(), web.page->documentUrl());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(EmailWebPageTest, HugeInlineImageLoads) {
    // Noise does not compress: about 3 MiB of PNG, far past what setHtml could carry.
    QImage noise(1000, 1000, QImage::Format_RGB32);
    // A fixed seed makes the noise, and so the PNG size, the same on every run.
    QRandomGenerator random(42);
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) {
            // Alpha is forced opaque and the low 24 bits of each random value give the RGB colour.
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    noise.save(&buffer, "PNG");
    // Asserting more than 2 MiB makes sure the built document really is large, since it carries
    // the whole PNG as base64.
    ASSERT_GT(png.size(), 2 * 1024 * 1024);

    const auto message =
        htmlMessage(QStringLiteral("<p>Photo</p><img id=\"big\" src=\"data:image/png;base64,%1\">")
                        .arg(QString::fromLatin1(png.toBase64())));
    WebPageHarness web;
    ASSERT_TRUE(web.load(buildEmailDocument(*message)));
    EXPECT_TRUE(web.jsUntil(QStringLiteral("document.getElementById('big').naturalWidth"),
                            [](const QVariant& v) { return v.toInt() == 1000; }));
    // max-width keeps it inside the card.
    EXPECT_LE(web.js(QStringLiteral("document.getElementById('big').getBoundingClientRect().width"))
                  .toDouble(),
              380.0);
}

// With remote content allowed, each case points one part at a server that takes the request and
// never answers. loadDocument, limited to 10 seconds, must still succeed and emit contentReady
// once. The page's own text must already be shown, the remote part must have been requested, and
// document.readyState must not yet be "complete".
TEST(EmailWebPageTest, RemotePartsThatNeverAnswerDoNotHoldTheDocument) {
    // A server that takes every request and never answers.
    test::LocalHttpServer silent;
    for (const char* path : {"/hang.png", "/hang.css", "/hang.woff"}) {
        silent.route(path, {200, "application/octet-stream", {}, false});
    }
    const QString base = silent.base();
    const struct {
        const char* name;
        QString html;
        QByteArray request;
    } cases[] = {
        {"image", QStringLiteral("<p id=\"mark\">Own text</p><img src=\"%1/hang.png\">").arg(base),
         "/hang.png"},
        // The parser waits at a style sheet; what came before it is shown.
        {"style sheet",
         QStringLiteral("<p id=\"mark\">Own text</p><link rel=\"stylesheet\" "
                        "href=\"%1/hang.css\"><p>after</p>")
             .arg(base),
         "/hang.css"},
        {"background and font",
         QStringLiteral("<style>@font-face{font-family:F;src:url(%1/hang.woff)}"
                        "p{font-family:F}</style>"
                        "<div style=\"background:url(%1/hang.png)\"><p id=\"mark\">Own text</p>"
                        "</div>")
             .arg(base),
         "/hang.woff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WebPageHarness web;
        QSignalSpy ready(web.page, &EmailWebPage::contentReady);
        EmailDocumentOptions allowed;
        allowed.allowRemoteContent = true;
        // runTask gives the load up to 60000 ms, well beyond the 10-second limit passed to
        // loadDocument.
        const bool loaded =
            test::runTask(web.page->loadDocument(buildEmailDocument(*htmlMessage(c.html), allowed),
                                                 true, std::chrono::seconds(10)),
                          60000);
        EXPECT_TRUE(loaded);
        EXPECT_EQ(ready.count(), 1);
        EXPECT_TRUE(web.page->isContentReady());
        EXPECT_EQ(web.js(QStringLiteral("document.getElementById('mark').textContent")).toString(),
                  QStringLiteral("Own text"));
        // The remote part was asked for and is still on its way.
        EXPECT_TRUE(test::waitUntil([&] { return silent.requests().contains(c.request); }));
        // A readyState other than "complete" shows that the hung part is still pending, so
        // readiness was reported without waiting for the full load.
        EXPECT_NE(web.js(QStringLiteral("document.readyState")).toString(),
                  QStringLiteral("complete"));
    }
}

// Two loads in a row give counts of 1 and 2, and the second one's text replaces the first. Two
// loads started back to back give only one more signal: the replaced load resolves false and the
// newer one resolves true.
TEST(EmailWebPageTest, ContentReadyComesOncePerDocument) {
    WebPageHarness web;
    QSignalSpy ready(web.page, &EmailWebPage::contentReady);
    ASSERT_TRUE(web.load(buildEmailDocument(*htmlMessage(QStringLiteral("<p>One</p>")))));
    EXPECT_EQ(ready.count(), 1);
    ASSERT_TRUE(web.load(buildEmailDocument(*htmlMessage(QStringLiteral("<p>Two</p>")))));
    EXPECT_EQ(ready.count(), 2);
    EXPECT_TRUE(web.js(QStringLiteral("document.body.textContent")).toString().contains("Two"));

    // A load replaced by a newer one reports nothing for itself.
    QCoro::Task<bool> first = web.page->loadDocument(
        buildEmailDocument(*htmlMessage(QStringLiteral("<p>Old</p>"))), false);
    QCoro::Task<bool> second = web.page->loadDocument(
        buildEmailDocument(*htmlMessage(QStringLiteral("<p>New</p>"))), false);
    // The older task is awaited first even though the newer one has already started; it resolves
    // false because the newer load replaced it.
    EXPECT_FALSE(test::runTask(std::move(first), 60000));
    EXPECT_TRUE(test::runTask(std::move(second), 60000));
    EXPECT_EQ(ready.count(), 3);
    EXPECT_TRUE(web.js(QStringLiteral("document.body.textContent")).toString().contains("New"));
}

} // namespace
} // namespace wrenlow::app
