/*
 * Table-driven unit tests for the HTML classifiers and rewriters behind the email document.
 * isTextLikeHtml, isSafeQuoteStyle and hasConversationalHtmlLead decide the layout kind.
 * inlineCidImages and normalizeCid turn cid: references into data URIs. messageHasRemoteContent
 * detects URLs that would reach the network.
 */
#include "app/models/thread/conversation_text.h"
#include "app/services/html_view/cid_images.h"
#include "app/services/html_view/html_kind.h"
#include "app/services/html_view/remote_content.h"
#include "html_test_messages.h"

#include <gtest/gtest.h>

namespace wrenlow::app {
namespace {

// Text-like HTML needs visible text and only elements from an allowed list, matched regardless of
// case and spotted even with a blank after '<'. A style attribute disqualifies the HTML, even an
// empty one, except on a blockquote whose declarations pass isSafeQuoteStyle.
TEST(HtmlKindTest, TextLikeHtml) {
    struct Case {
        const char* html;
        bool textLike;
    };
    const Case cases[] = {
        {"<p>Hi <b>there</b></p><ul><li>one</li></ul><hr><pre><code>x</code></pre>", true},
        {"<html><head><title>t</title><meta charset=utf-8></head><body>Hi</body></html>", true},
        {"<P>Upper case</P><BR>", true},
        {"<p>   </p>", false},                                   // no text
        {"<p>Hi</p><img src=x>", false},                         // pattern
        {"<p>Hi</p>< TABLE><tr><td>x</td></tr></table>", false}, // pattern with blank
        {"<p>Hi</p><font color=red>x</font>", false},            // element outside the list
        {"<p>Hi</p><center>x</center>", false},
        {"<span style=\"\">Hi</span>", false}, // any style outside blockquote
        {"<p>Hi</p><blockquote style=\"margin-left:1ex; ; PADDING-LEFT : 1ex\">q</blockquote>",
         true},
        {"<p>Hi</p><blockquote style=\"border-left:1px solid;background:red\">q</blockquote>",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(isTextLikeHtml(QString::fromUtf8(c.html)), c.textLike);
    }
}

// Every declaration between semicolons needs a property name before a colon, from the margin,
// border-left or padding-left families. Names are matched regardless of case and surrounding
// blanks. Empty declarations are skipped, so an empty style passes. padding-right, color and the
// plain border shorthand fail.
TEST(HtmlKindTest, SafeQuoteStyles) {
    struct Case {
        const char* style;
        bool safe;
    };
    const Case cases[] = {
        {"", true},
        {" ; ;", true},
        {"margin:0 0 0 .8ex;border-left:1px #ccc solid;padding-left:1ex", true},
        {"Border-Left-Color : red", true},
        {"border-left-width:2px;border-left-style:solid;margin-top:0;margin-right:0;"
         "margin-bottom:0;margin-left:0",
         true},
        {":margin:0", false},         // colon at position 0
        {"margin", false},            // no colon
        {"padding-right:3px", false}, // not in the list
        {"margin:0;color:red", false},
        {"border-left:1px solid;border:0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        EXPECT_EQ(isSafeQuoteStyle(QString::fromUtf8(c.style)), c.safe);
    }
}

// The lead text before the first quote marker, with whitespace collapsed, must be longer than
// three characters: "Ok!" and "a b" fail, while "a b c" passes. Markers include blockquote,
// Yahoo_Quoted, moz-cite-prefix, divRplyFwdMsg and type=cite, matched regardless of case. A quote
// that comes first, or a lead made only of a style element, fails.
TEST(HtmlKindTest, ConversationalLead) {
    struct Case {
        const char* html;
        bool conversational;
    };
    const Case cases[] = {
        {"<div>Sure thing</div><blockquote>old</blockquote>", true},
        {"<div>Ok!</div><blockquote>old</blockquote>", false},
        {"<div> a  b </div><blockquote>x</blockquote>", false}, // "a b" after collapsing
        {"<div>a b c</div><div class=\"Yahoo_Quoted\">x</div>", true},
        {"<div>Sounds</div><div class=\"moz-cite-prefix\">On ...</div>", true},
        {"<div>Sounds</div><div ID=\"DivRplyFwdMsg\">From</div>", true},
        {"<div>Sounds</div><div type=\"CITE\">x</div>", true},
        {"<div>No quote at all in this one</div>", false},
        {"<blockquote>quote first</blockquote><p>then reply</p>", false},
        {"<style>.longtext{}</style><blockquote>x</blockquote>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(hasConversationalHtmlLead(QString::fromUtf8(c.html)), c.conversational);
    }
}

// cid: references in src attributes and in CSS url() are replaced by data URIs built from the
// related parts, keeping the original quote characters. Matching ignores case, percent-encoding,
// brackets and blanks around the Content-ID, and the scheme may be written as "CID:". A reference
// with no matching part, or whose part has an empty body, stays unchanged. An invalid escape such
// as "%zz" is matched literally.
TEST(HtmlKindTest, CidImagesBecomeDataUris) {
    const QByteArray png("\x89PNG\r\n\x1a\nfake-image-bytes", 24);
    const auto message = test::relatedMessage(
        QStringLiteral("<img src=\"cid:Logo%40Mail.Example\"><img src='CID:logo@mail.example'>"
                       "<img src=\"cid:missing@x\"><img src=\"cid:empty@x\">"
                       "<div style=\"background:url(cid:bg@x)\"></div><img src=\"cid:bad%zz\">"),
        {{"<logo@MAIL.example>", "image/png", png},
         {"<empty@x>", "image/gif", QByteArray()},
         {" <bg@x> ", "image/jpeg", QByteArray("jpeg")},
         {"<bad%zz>", "image/gif", QByteArray("gif")}});
    const QString expectedPng =
        QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    // decodeHtmlTextSafely returns an optional, which the test dereferences on the assumption that
    // it holds the decoded HTML.
    const QString html = inlineCidImages(*message, *decodeHtmlTextSafely(*message));
    EXPECT_EQ(html, QStringLiteral("<img src=\"") + expectedPng + QStringLiteral("\"><img src='") +
                        expectedPng +
                        QStringLiteral("'><img src=\"cid:missing@x\"><img src=\"cid:empty@x\">"
                                       "<div style=\"background:url(data:image/jpeg;base64,") +
                        QString::fromLatin1(QByteArray("jpeg").toBase64()) +
                        QStringLiteral(")\"></div><img src=\"data:image/gif;base64,") +
                        QString::fromLatin1(QByteArray("gif").toBase64()) + QStringLiteral("\">"));
}

// Trims blanks, removes one pair of angle brackets and lowercases the rest; "<<x>>" therefore
// keeps its inner pair, and text without brackets stays as it is.
TEST(HtmlKindTest, NormalizedContentIds) {
    EXPECT_EQ(normalizeCid(QStringLiteral("  <Part1.ABC@Host>  ")),
              QStringLiteral("part1.abc@host"));
    EXPECT_EQ(normalizeCid(QStringLiteral("<<x>>")), QStringLiteral("<x>"));
    EXPECT_EQ(normalizeCid(QStringLiteral("plain")), QStringLiteral("plain"));
}

// An http, https or protocol-relative URL counts as remote when it sits in an attribute value such
// as src, href or background, in a CSS url() or in an @import. cid:, data:, mailto:, relative
// paths and URLs in plain text do not count, and a plain-text message never does.
TEST(HtmlKindTest, RemoteContent) {
    struct Case {
        const char* html;
        bool remote;
    };
    const Case cases[] = {
        {"<img src=\"https://t.example/p.gif\">", true},
        {"<img SRC = ' //cdn.example/x.png'>", true},
        {"<a href=http://example.com>link</a>", true}, // links count too
        {"<td background=\"http://x.example/bg.jpg\">", true},
        {"<div style=\"background: URL( 'https://x.example/a.png')\">", true},
        {"<style>@import url(//fonts.example/css);</style>", true},
        {"<img src=\"cid:logo\"><img src=\"data:image/png;base64,AAAA\">", false},
        {"<a href=\"mailto:ann@example.com\">mail</a>", false},
        {"<p>Visit https://example.com today</p>", false}, // text, not an attribute
        {"<img src=\"images/logo.png\">", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(messageHasRemoteContent(*test::htmlMessage(QString::fromUtf8(c.html))), c.remote);
    }
    EXPECT_FALSE(messageHasRemoteContent(*test::plainMessage(QStringLiteral("src=\"http://x\""))));
}

} // namespace
} // namespace wrenlow::app
