/*
 * Tests buildEmailDocument, which wraps a message's HTML or plain text in a page of its own. Each
 * test parses the returned string with HtmlDocument and checks the card class, the card padding,
 * the Content-Security-Policy meta, the script nonce, the base element and the skeleton of the
 * full and preview layouts. Most tests are tables run under SCOPED_TRACE, so a failing row reports
 * its own name. The helpers turn a missing attribute into the text "<absent>", which lets a table
 * expect absence as an ordinary string. The last two tests cover emailDocumentBaseUrl and
 * parseJavaScriptNumber directly.
 */
#include "app/services/html_view/email_document.h"
#include "app/services/html_view/email_document_scripts.h"
#include "app/services/html_view/email_document_wrap.h"
#include "html_test_messages.h"
#include "platform/html/html_document.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace wrenlow::app {
namespace {

using platform::HtmlDocument;
using platform::HtmlNode;
using test::htmlMessage;
using test::plainMessage;

// Returns the first node matching a CSS selector; when nothing matches, the node is null, which
// the tests check with isNull.
HtmlNode first(const HtmlDocument& doc, const QString& selector) {
    return doc.querySelector(platform::HtmlSelector(selector));
}

// A missing attribute becomes the marker "<absent>", so expected values in the tables can name
// absence as a plain string.
QString attr(const HtmlNode& node, QByteArrayView name) {
    return node.attribute(name).value_or(QStringLiteral("<absent>"));
}

// Reads the first meta that has an http-equiv attribute, so the tests see whichever policy comes
// first in tree order, and that must be the wrapper's.
QString policyOf(const HtmlDocument& doc) {
    return attr(first(doc, QStringLiteral("meta[http-equiv]")), "content");
}

// The padding rule the card gets in the first style element.
QString cardPadding(const QString& document) {
    // Captures the text between "padding:" and the next semicolon inside the first
    // "#olvane-card{...}" rule; "#olvane-card{padding:24px 28px;}" gives "24px 28px", and no match
    // gives an empty string.
    static const QRegularExpression rule(QStringLiteral("#olvane-card\\{[^}]*padding:([^;]*);"));
    return rule.match(document).captured(1);
}

// One row of the layout table: the HTML body, the class expected on the card and the padding
// expected in the card rule.
struct KindCase {
    const char* name;
    const char* html;
    const char* cardClass; // "<absent>" for designed HTML
    const char* padding;
};

// Plain paragraphs, with a quote styled only by margin and border, count as text and get
// olvane-text. A reply of enough text above a quote marker gets olvane-conversation, even when the
// quote has its own colour. Anything else counts as designed and gets no card class and zero
// padding. A lead of three characters is too short, and text inside style or script elements does
// not count as lead text, which leaves only "ok".
TEST(EmailDocumentTest, LayoutFollowsTheKindOfHtml) {
    const KindCase cases[] = {
        {"paragraphs and a quote",
         "<p>Sounds good.</p><p>See you</p><blockquote "
         "style=\"margin:0 0 0 .8ex;border-left:1px #ccc solid\">"
         "old</blockquote>",
         "olvane-text", "24px 28px"},
        {"coloured quote", "<p>Sounds good.</p><blockquote style=\"color:red\">old</blockquote>",
         "olvane-conversation", "20px clamp(18px, 5vw, 24px)"},
        {"styled paragraph", "<p style=\"margin:0\">Hi there</p>", "<absent>", "0"},
        {"table anywhere", "<p>Hi</p><table><tr><td>x</td></tr></table>", "<absent>", "0"},
        {"lead before gmail quote",
         "<div style=\"color:#222\">Thanks!</div><div class=\"gmail_quote\">On Mon, "
         "Bob wrote:<p>x</p></div>",
         "olvane-conversation", "20px clamp(18px, 5vw, 24px)"},
        {"three characters are too few",
         "<div style=\"color:#222\">Yes</div><div class=\"gmail_quote\">quoted</div>", "<absent>",
         "0"},
        {"lead before Outlook reply header",
         "<table><tr><td>Looks fine to me</td></tr></table><div id=\"divRplyFwdMsg\">From: Bob"
         "</div>",
         "olvane-conversation", "20px clamp(18px, 5vw, 24px)"},
        {"styles and scripts are not lead text",
         "<style>p{color:red}</style><div style=\"x:y\"><script>var abcdef;</script>ok</div>"
         "<blockquote type=\"cite\">old</blockquote>",
         "<absent>", "0"},
        {"no quote marker", "<div style=\"color:red\">A long designed mail</div>", "<absent>", "0"},
    };
    // Each row is checked twice: the card class through the parsed tree, and the padding through
    // the raw string, because the padding sits inside CSS text.
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString document = buildEmailDocument(*htmlMessage(QString::fromUtf8(c.html)));
        const HtmlDocument doc = HtmlDocument::parse(document);
        EXPECT_EQ(attr(first(doc, QStringLiteral("#olvane-card")), "class"),
                  QString::fromUtf8(c.cardClass));
        EXPECT_EQ(cardPadding(document), QString::fromUtf8(c.padding));
    }
}

// An HTML part that holds only whitespace counts as empty, so the plain-text part is shown
// instead, inside a pre element. That text holds markup characters and a closing pre tag followed
// by a script. textContent returning them literally, together with a single script in the tree,
// shows they were escaped rather than parsed.
TEST(EmailDocumentTest, EmptyHtmlFallsBackToEscapedPlainText) {
    const QByteArray raw =
        "From: ann@example.com\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/alternative; boundary=\"x\"\r\n\r\n"
        "--x\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
        "if a < b && c > d then \"quote\" isn't </pre><script>alert(1)</script>\r\n"
        "--x\r\nContent-Type: text/html; charset=utf-8\r\n\r\n   \r\n--x--\r\n";
    // A multipart/alternative message with CRLF line ends and boundary "x": the text/plain part
    // comes first and the text/html part holds only blanks.
    const auto message = mail::MimeMessage::parse(raw);
    const QString document = buildEmailDocument(*message);
    const HtmlDocument doc = HtmlDocument::parse(document);

    const HtmlNode pre = first(doc, QStringLiteral("#olvane-content > pre"));
    ASSERT_FALSE(pre.isNull());
    EXPECT_TRUE(pre.textContent().startsWith(
        QStringLiteral("if a < b && c > d then \"quote\" isn't </pre><script>alert(1)</script>")));
    // The inline style is compared verbatim, so any change to the pre element's font stack or
    // spacing has to be made here too.
    EXPECT_EQ(attr(pre, "style"),
              QStringLiteral("white-space:pre-wrap;word-wrap:break-word;font:14px/1.55 "
                             "-apple-system,BlinkMacSystemFont,Roboto,sans-serif;margin:0;"
                             "letter-spacing:0"));
    // Only the wrapper's own script exists; plain text gets the text layout and no base.
    EXPECT_EQ(doc.querySelectorAll(QStringLiteral("script")).size(), 1);
    EXPECT_EQ(attr(first(doc, QStringLiteral("#olvane-card")), "class"),
              QStringLiteral("olvane-text"));
    EXPECT_TRUE(first(doc, QStringLiteral("base")).isNull());

    // No text at all still gives a document.
    const HtmlDocument empty = HtmlDocument::parse(buildEmailDocument(*plainMessage(QString())));
    EXPECT_FALSE(first(empty, QStringLiteral("#olvane-content > pre")).isNull());
}

// Without options, images and fonts may come only from data: URIs and styles only from inline CSS.
// allowRemoteContent, and previewFade as well, add http: and https: to those three sources. In
// every case scripts need the nonce, and connections, frames, objects, media, workers and forms
// are denied. The nonce must be 22 URL-safe base64 characters followed by "==", which is the
// length of 16 bytes encoded with padding.
TEST(EmailDocumentTest, PolicyAndNonce) {
    const auto message = htmlMessage(QStringLiteral("<p>Hello</p>"));
    const QString closed =
        QStringLiteral("default-src 'none'; base-uri http: https:; img-src data:; style-src "
                       "'unsafe-inline'; font-src data:; script-src 'nonce-%1'; connect-src "
                       "'none'; frame-src 'none'; object-src 'none'; media-src 'none'; "
                       "worker-src 'none'; form-action 'none'");
    const QString open = QStringLiteral(
        "default-src 'none'; base-uri http: https:; img-src data: http: https:; style-src "
        "'unsafe-inline' http: https:; font-src data: http: https:; script-src 'nonce-%1'; "
        "connect-src 'none'; frame-src 'none'; object-src 'none'; media-src 'none'; "
        "worker-src 'none'; form-action 'none'");
    // policy refers to one of the two templates; its %1 is filled with the nonce read back from
    // the document's only script.
    struct Case {
        const char* name;
        EmailDocumentOptions options;
        const QString& policy;
    };
    EmailDocumentOptions remote;
    remote.allowRemoteContent = true;
    EmailDocumentOptions preview;
    preview.previewFade = true;
    const Case cases[] = {
        {"default", {}, closed}, {"remote allowed", remote, open}, {"preview", preview, open}};
    QStringList nonces;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HtmlDocument doc = HtmlDocument::parse(buildEmailDocument(*message, c.options));
        const QList<HtmlNode> scripts = doc.querySelectorAll(QStringLiteral("script"));
        ASSERT_EQ(scripts.size(), 1);
        const QString nonce = attr(scripts.first(), "nonce");
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{22}==$")).match(nonce).hasMatch())
            << nonce.toStdString();
        EXPECT_EQ(policyOf(doc), c.policy.arg(nonce));
        nonces << nonce;
    }
    // Three builds that leave three distinct nonces after removeDuplicates show that every build
    // draws a fresh nonce.
    nonces.removeDuplicates();
    EXPECT_EQ(nonces.size(), 3);
}

// The full view nests scroll, card and content and has two style elements, no fade and a
// min-height of 100vh. The preview puts the content straight into the body, moves the layout class
// onto the body and uses one style element. It adds a fade with a label, clips the page to
// borderRadius and uses 16px 18px padding.
TEST(EmailDocumentTest, SkeletonOfFullViewAndPreview) {
    const auto message = htmlMessage(QStringLiteral("<p>Short reply</p>"));
    const QString full = buildEmailDocument(*message);
    const HtmlDocument fullDoc = HtmlDocument::parse(full);
    EXPECT_TRUE(
        full.startsWith(QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\">")));
    EXPECT_EQ(attr(fullDoc.body(), "data-olvane"), QStringLiteral("1"));
    EXPECT_FALSE(fullDoc.body().hasAttribute("class"));
    EXPECT_FALSE(
        first(fullDoc, QStringLiteral("#olvane-scroll > #olvane-card > #olvane-content")).isNull());
    EXPECT_EQ(fullDoc.querySelectorAll(QStringLiteral("style")).size(), 2);
    EXPECT_TRUE(first(fullDoc, QStringLiteral("#olvane-fade")).isNull());
    EXPECT_TRUE(full.contains(QStringLiteral("min-height:100vh")));

    EmailDocumentOptions options;
    options.intrinsicHeight = true;
    // The closing brace makes the match exact: "min-height:0px}" or "min-height:100vh}" would not
    // contain this text.
    EXPECT_TRUE(buildEmailDocument(*message, options).contains(QStringLiteral("min-height:0}")));

    // Resetting to defaults keeps intrinsicHeight from carrying over into the preview build.
    options = {};
    options.previewFade = true;
    options.borderRadius = QStringLiteral("18px 18px 18px 6px");
    const QString preview = buildEmailDocument(*message, options);
    const HtmlDocument previewDoc = HtmlDocument::parse(preview);
    EXPECT_EQ(attr(previewDoc.body(), "class"), QStringLiteral("olvane-text"));
    EXPECT_TRUE(first(previewDoc, QStringLiteral("#olvane-card")).isNull());
    EXPECT_FALSE(first(previewDoc, QStringLiteral("body > #olvane-content")).isNull());
    EXPECT_EQ(first(previewDoc, QStringLiteral("#olvane-fade > span")).textContent(),
              QStringLiteral("View full email\u00a0\u00a0\u2922"));
    EXPECT_EQ(previewDoc.querySelectorAll(QStringLiteral("style")).size(), 1);
    EXPECT_TRUE(preview.contains(QStringLiteral("clip-path:inset(0 round 18px 18px 18px 6px)")));
    EXPECT_TRUE(preview.contains(QStringLiteral("padding:16px 18px;")));
}

TEST(EmailDocumentTest, BaseUrlFromSenderDomain) {
    struct Case {
        const char* from;
        const char* base; // "<absent>" without a base element
    };
    const Case cases[] = {
        {"Ann <Ann@News.Example.COM>", "https://news.example.com/"},
        {"Bob <bob@mail.shop.example>", "https://mail.shop.example/"},
        {"root@localhost", "<absent>"},
        {"undisclosed-recipients:;", "<absent>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        const auto message = htmlMessage(QStringLiteral("<p>Hi</p>"), QString::fromUtf8(c.from));
        const HtmlDocument doc = HtmlDocument::parse(buildEmailDocument(*message));
        const QList<HtmlNode> bases = doc.querySelectorAll(QStringLiteral("base"));
        EXPECT_EQ(bases.isEmpty() ? QStringLiteral("<absent>") : attr(bases.first(), "href"),
                  QString::fromUtf8(c.base));
    }
    // emailDocumentBaseUrl still gives a URL for a plain-text message, although buildEmailDocument
    // puts no base element into plain-text documents.
    EXPECT_EQ(emailDocumentBaseUrl(*plainMessage(QStringLiteral("x"))),
              QStringLiteral("https://example.com/"));
}

// The sender's own <base> and CSP meta come after the wrapper's in tree order, and browsers
// honour only the first base and never a policy outside <head>.
TEST(EmailDocumentTest, SenderHeadElementsComeAfterTheWrappers) {
    // The sender's script stays in the tree but carries no nonce, so the nonce-only script-src
    // keeps it from running. The wrapper's script is the only one with a nonce.
    const auto message = htmlMessage(QStringLiteral(
        "<html><head><base href=\"http://evil.test/\"><meta http-equiv=\"Content-Security-Policy\" "
        "content=\"script-src *\"><meta http-equiv=\"refresh\" content=\"0;url=http://evil.test/\">"
        "</head><body><p>Hi</p><script>alert(1)</script></body></html>"));
    const QString document = buildEmailDocument(*message);
    const HtmlDocument doc = HtmlDocument::parse(document);
    EXPECT_EQ(attr(first(doc, QStringLiteral("base")), "href"),
              QStringLiteral("https://example.com/"));
    EXPECT_TRUE(policyOf(doc).startsWith(QStringLiteral("default-src 'none';")));
    const QList<HtmlNode> scripts = doc.querySelectorAll(QStringLiteral("script"));
    // Tree order puts the sender's body script first and the wrapper's script last.
    ASSERT_EQ(scripts.size(), 2);
    EXPECT_FALSE(scripts.first().hasAttribute("nonce"));
    EXPECT_TRUE(scripts.last().hasAttribute("nonce"));
}

// parseJavaScriptNumber accepts numbers, numeric strings and a number embedded in text, including
// its sign and fraction. Text with no number, or an invalid QVariant, gives nullopt.
TEST(EmailDocumentTest, JavaScriptNumbers) {
    struct Case {
        QVariant value;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {QVariant(412), 412.0},
        {QVariant(12.5), 12.5},
        {QVariant(QStringLiteral("640")), 640.0},
        {QVariant(QStringLiteral("height: -12.25px")), -12.25},
        {QVariant(QStringLiteral("none")), std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        EXPECT_EQ(parseJavaScriptNumber(c.value), c.expected);
    }
}

} // namespace
} // namespace wrenlow::app
