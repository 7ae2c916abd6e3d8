/*
 * Runs the message view against messages parsed from raw text: plain and empty bodies, HTML
 * fixtures that must not reach a local HTTP server until remote content is allowed, per-sender
 * trust, link and unsubscribe clicks, marking seen, the sender card, and the HTML reader's
 * reported height. The fixture swaps MessageView's URL opener for one that records each URL in
 * `opened`, so no browser starts, and clears it again when the test ends. Messages come from
 * mailOf, which wraps the given headers and body in a fixed sender, recipient and subject. Fixture
 * files have their {{BASE}} placeholder pointed at the test server, so any network access shows up
 * in its request log.
 */
#include "app/services/html_view/local_http_server.h"
#include "app/ui/conversation/conversation_world.h"
#include "app/ui/html_view/email_document_scheme.h"
#include "app/ui/html_view/email_web_page.h"
#include "app/ui/message_view/html_message_reader.h"
#include "app/ui/message_view/message_banners.h"
#include "app/ui/message_view/message_view.h"
#include "app/ui/message_view/sender_card.h"
#include "support/before_application.h"

#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace wrenlow::app {
namespace {

using test::ConversationWorld;
using test::runTask;
using test::TestWindow;
using test::waitUntil;

// Built as a namespace-scope object, so the scheme is registered during static initialization,
// before main creates the application.
const test::BeforeApplication registerScheme{[] {
    EmailDocumentSchemeHandler::registerScheme();
}};

// `headers` is inserted verbatim between Subject and MIME-Version, so each header in it must end
// with CRLF, for example "Message-ID: <x>\r\n".
mail::MessagePtr mailOf(const QByteArray& headers, const QByteArray& contentType,
                        const QByteArray& body) {
    return mail::MimeMessage::parse(
        "From: Shop News <news@shop.example>\r\nTo: " + test::kMe.toUtf8() +
        "\r\nSubject: Offers\r\n" + headers + "MIME-Version: 1.0\r\nContent-Type: " + contentType +
        "\r\n\r\n" + body);
}

mail::MessagePtr htmlMail(const QString& html, const QByteArray& headers = {}) {
    return mailOf(headers, "text/html; charset=utf-8", html.toUtf8());
}

// Reads a fixture from the source tree and replaces every {{BASE}} with the server's base URL. A
// missing file records a failed expectation and yields empty text; the test does not stop.
QString fixture(const QString& name, const QString& base) {
    QFile file(QStringLiteral(WRENLOW_SOURCE_DIR "/tests/fixtures/html/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(file.readAll()).replace(QStringLiteral("{{BASE}}"), base);
}

// Returns the first descendant of type W whose accessible name matches exactly, in findChildren
// order, or nullptr when none does.
template <typename W> W* findNamed(QWidget* root, const QString& name) {
    for (W* w : root->findChildren<W*>()) {
        if (w->accessibleName() == name) {
            return w;
        }
    }
    return nullptr;
}

struct MessageViewTest : ::testing::Test {
    ConversationWorld world;
    TestWindow window{900, 700};
    QList<QUrl> opened;

    MessageViewTest() {
        // The recorder returns true for every URL, and the destructor clears it so the next test
        // starts with the default opener.
        MessageView::setUrlOpener([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
    }
    ~MessageViewTest() override { MessageView::setUrlOpener({}); }

    MessageView* open(const mail::MessagePtr& message, std::function<void()> onClose = {}) {
        auto* view =
            window.hold(new MessageView(*world.store, world.olv, message, std::move(onClose)));
        // A timeout here records a failure but still returns the view, so the caller's own checks
        // also run.
        EXPECT_TRUE(waitUntil([&] { return view->loaded(); }, 30000));
        return view;
    }
};

TEST_F(MessageViewTest, PlainTextAndEmptyMessages) {
    // The markup stays literal text: a text/plain body gets no web view and no remote banner.
    const auto plain = mailOf({}, "text/plain; charset=utf-8", "Hello <b>there</b>\r\n");
    MessageView* view = open(plain);
    ASSERT_TRUE(view->plainText());
    EXPECT_EQ(view->plainText()->trimmed(), QStringLiteral("Hello <b>there</b>"));
    EXPECT_EQ(view->webView(), nullptr);
    EXPECT_FALSE(view->remoteBanner());

    // A body of only whitespace counts as empty and shows the placeholder label.
    const auto empty = mailOf({}, "text/plain; charset=utf-8", "  \r\n");
    MessageView* blank = open(empty);
    EXPECT_NE(findNamed<QWidget>(blank, QStringLiteral("This message has no text content.")),
              nullptr);
}

TEST_F(MessageViewTest, HostileDocumentsReachTheNetworkOnlyWhenAllowed) {
    test::LocalHttpServer server;
    for (const char* name :
         {"css_import.html", "unclosed_tags.html", "base_and_meta.html", "javascript_links.html"}) {
        SCOPED_TRACE(name);
        // Each fixture gets its own Message-ID, so the messages differ from one another.
        const QByteArray id = QByteArray("Message-ID: <") + name + "@shop.example>\r\n";
        const auto message = htmlMail(fixture(QString::fromLatin1(name), server.base()), id);
        // Requests are counted per fixture, so the check covers only this view.
        const qsizetype before = server.requests().size();
        MessageView* view = open(message);
        ASSERT_TRUE(waitUntil([&] { return view->rendered(); }, 30000));
        ASSERT_NE(view->page(), nullptr);
        // Give the page every chance to reach out.
        QTest::qWait(300);
        EXPECT_EQ(server.requests().size(), before) << server.requests().join(' ').toStdString();
        // The page never navigated away from its own document, even with base or meta tags in the
        // fixture.
        EXPECT_EQ(view->page()->url(), view->page()->documentUrl());
        EXPECT_TRUE(view->hasRemote());
        ASSERT_NE(view->remoteBanner(), nullptr);
        // Deleted each round so only one view is alive at a time.
        delete view;
    }

    // Allowed once for one message: its images and styles load, and only then.
    const auto styled = htmlMail(fixture(QStringLiteral("css_import.html"), server.base()),
                                 "Message-ID: <styled@shop.example>\r\n");
    MessageView* view = open(styled);
    ASSERT_TRUE(waitUntil([&] { return view->rendered(); }, 30000));
    QTest::qWait(200);
    EXPECT_TRUE(server.requests().isEmpty());
    view->loadRemoteContent(false);
    EXPECT_TRUE(waitUntil([&] { return !server.requests().isEmpty(); }, 15000));
    EXPECT_EQ(view->remoteBanner(), nullptr);
    EXPECT_FALSE(world.store->trustsRemoteContentFor(styled)); // only this view
}

TEST_F(MessageViewTest, TrustedSendersGetRemoteImagesWithoutABanner) {
    test::LocalHttpServer server;
    // The route answers 200 with an empty PNG body.
    server.route("/logo.png", {200, "image/png", QByteArray()});
    const auto message =
        htmlMail(QStringLiteral("<p>Hi</p><img src=\"%1/logo.png\">").arg(server.base()));
    MessageView* view = open(message);
    ASSERT_NE(view->remoteBanner(), nullptr);
    EXPECT_EQ(view->remoteBanner()->text(),
              QStringLiteral("Remote images are blocked to protect your privacy."));
    // "Always" trusts the sender and loads.
    auto* always = findNamed<QPushButton>(view, QStringLiteral("Always"));
    ASSERT_NE(always, nullptr);
    // "Always" both records trust in the store and loads the images in this view.
    always->click();
    EXPECT_TRUE(world.store->trustsRemoteContentFor(message));
    EXPECT_TRUE(waitUntil([&] { return !server.requests().isEmpty(); }, 15000));
    delete view;

    // The next message of that sender loads at once.
    const qsizetype before = server.requests().size();
    const auto next =
        htmlMail(QStringLiteral("<p>Again</p><img src=\"%1/logo.png?2\">").arg(server.base()));
    MessageView* second = open(next);
    EXPECT_TRUE(second->allowRemote());
    EXPECT_EQ(second->remoteBanner(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return server.requests().size() > before; }, 15000));
}

TEST_F(MessageViewTest, NarrowBannerAndLinksAndUnsubscribe) {
    window.window->resize(460, 700);
    const auto message =
        htmlMail(QStringLiteral("<p><a id=\"l\" href=\"https://shop.example/sale\">Sale</a></p>"
                                "<img src=\"https://cdn.shop.example/x.png\">"),
                 "List-Unsubscribe: <mailto:leave@shop.example>, <https://shop.example/u>\r\n");
    MessageView* view = open(message);
    ASSERT_NE(view->remoteBanner(), nullptr);
    EXPECT_EQ(view->remoteBanner()->text(), QStringLiteral("Remote images blocked for privacy."));
    auto* unsubscribe = findNamed<QPushButton>(view, QStringLiteral("Unsubscribe"));
    ASSERT_NE(unsubscribe, nullptr);
    // The List-Unsubscribe header lists the mailto entry first, and that entry is the one opened.
    unsubscribe->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl(QStringLiteral("mailto:leave@shop.example")));

    // A click on a link goes to the browser; the page stays.
    ASSERT_TRUE(waitUntil([&] { return view->rendered(); }, 30000));
    const QUrl document = view->page()->documentUrl();
    // Returns the link's center in viewport coordinates, which is where the click below lands on
    // the web view's focus proxy.
    const QVariantMap rect =
        runTask(view->page()->evaluate(QStringLiteral(
                    "(function(){var r=document.getElementById('l').getBoundingClientRect();"
                    "return {x:r.left+r.width/2,y:r.top+r.height/2};})()")))
            .toMap();
    QWidget* target = view->webView()->focusProxy();
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(
        target, Qt::LeftButton, {},
        QPoint(rect.value(QStringLiteral("x")).toInt(), rect.value(QStringLiteral("y")).toInt()));
    EXPECT_TRUE(waitUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened.last(), QUrl(QStringLiteral("https://shop.example/sale")));
    // The link went to the opener, and the page still shows the same document.
    EXPECT_EQ(view->page()->url(), document);
}

TEST_F(MessageViewTest, OpeningMarksSeenAndTheSenderCardExpands) {
    QList<test::Letter> letters = test::letters(1);
    letters[0].to = test::kMe + QStringLiteral(", Bo <bo@example.test>");
    const QList<mail::MessagePtr> made = world.add(letters);
    // The letter is unseen and then put in the inbox pool, so opening the view is what marks it
    // seen.
    made.first()->setSeen(false);
    world.store->setPool(ConversationWorld::inboxKey(), world.inbox);
    MessageView* view = open(made.first());
    EXPECT_TRUE(waitUntil([&] { return made.first()->isSeen(); }));
    SenderCard* card = view->senderCard();
    // Collapsed, the card shows only the recipients. One click expands it to separate From and To
    // lines.
    EXPECT_EQ(card->addressText(),
              QStringLiteral("to <acct-a@example.test>, \"Bo\" <bo@example.test>"));
    QTest::mouseClick(card, Qt::LeftButton);
    EXPECT_EQ(card->addressText(),
              QStringLiteral("From: \"Ann Archer\" <ann@example.test>\nTo: <acct-a@example.test>, "
                             "\"Bo\" <bo@example.test>"));
}

TEST_F(MessageViewTest, ASilentRemoteResourceDoesNotHoldTheView) {
    test::LocalHttpServer server;
    server.route("/never.png", {200, "image/png", {}, false});
    const auto message =
        htmlMail(QStringLiteral("<p>Slow images</p><img src=\"%1/never.png\">").arg(server.base()));
    // The sender is trusted up front, so the image is requested at once and the view has to render
    // without waiting for it.
    world.store->trustRemoteContentFor(message);
    MessageView* view = open(message);
    // Shown once the document's own content is in, although the image never comes.
    EXPECT_TRUE(waitUntil([&] { return view->rendered(); }, 15000));
    EXPECT_TRUE(view->page()->isContentReady());
    EXPECT_TRUE(waitUntil([&] { return server.requests().contains("/never.png"); }));
    EXPECT_NE(runTask(view->page()->evaluate(QStringLiteral("document.readyState"))).toString(),
              QStringLiteral("complete"));
}

TEST_F(MessageViewTest, ReaderReportsTheHeightItsContentNeeds) {
    // A 900-pixel-tall cell inside a 600-pixel-wide table.
    const auto message =
        htmlMail(QStringLiteral("<table width=\"600\"><tr><td "
                                "style=\"height:900px;background:#eee\">Tall</td></tr></table>"));
    auto* reader = window.hold(new HtmlMessageReader(*world.store, world.olv, message, {}));
    QSignalSpy changed(reader, &HtmlMessageReader::preferredHeightChanged);
    // The reader starts at kInitialHeight. The first change reports more than 600, so the tall
    // cell is counted.
    EXPECT_EQ(reader->preferredHeight(), HtmlMessageReader::kInitialHeight);
    ASSERT_TRUE(waitUntil([&] { return !changed.isEmpty(); }, 30000));
    const double first = reader->preferredHeight();
    EXPECT_GT(first, 600);
    // Narrower: the wide table is scaled down, so less height is needed.
    window.window->resize(520, 700);
    // The reader is resized by hand to the narrower window rect.
    reader->setGeometry(window.window->rect());
    // Must drop by more than 50 pixels, not just change.
    ASSERT_TRUE(waitUntil([&] { return reader->preferredHeight() < first - 50; }, 15000));
}

} // namespace
} // namespace wrenlow::app
