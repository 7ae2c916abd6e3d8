/*
 * Tests HtmlDocument parsing and HtmlSelector matching against small pages. Parsed documents are
 * queried with querySelector and querySelectorAll, which take either an HtmlSelector or selector
 * text. Results are compared by tag, by text, or by id through idsOf. Further tests cover
 * fragments, removal of matched subtrees, malformed selectors, and input meant to break the
 * parser.
 */
#include "platform/html/html_document.h"

#include <gtest/gtest.h>

using namespace wrenlow::platform;

namespace {

// Elements without an id contribute an empty string, so callers drop those entries before
// comparing.
QStringList idsOf(const QList<HtmlNode>& nodes) {
    QStringList ids;
    for (const HtmlNode& node : nodes) {
        ids.append(node.id());
    }
    return ids;
}

// One page shared by several tests. The ids a to h mark the elements the selector rows expect. The
// page mixes classes, an entity, inline styles, hidden and aria-hidden attributes, nesting inside
// a section, and a tag written in mixed case.
const char* const kPage = R"(<!doctype html>
<html><head><title>T</title><style>p{}</style></head>
<body>
  <div id="a" class="outer box">
    <p id="b" class="x">one &amp; two</p>
    <span id="c" data-flag="true" style="color:red; display: none">hid</span>
    <section id="d"><div id="e" class="box"><p id="f" hidden>deep</p></div></section>
  </div>
  <p id="g" aria-hidden="true">after</p>
  <MyWidget id="h">custom</MyWidget>
</body></html>)";

} // namespace

TEST(HtmlDocument, BuildsTheBrowserTree) {
    // Implied html/head/body, a table's implied tbody, an unclosed paragraph closed by a div.
    HtmlDocument document = HtmlDocument::parse(
        QStringLiteral("<title>x</title><table><tr><td>cell</td></tr></table><p>a<div>b</div>"));
    ASSERT_FALSE(document.body().isNull());
    EXPECT_EQ(document.head().elementChildren().first().tagName(), QStringLiteral("title"));
    const QList<HtmlNode> cells = document.querySelectorAll(QStringLiteral("tbody > tr > td"));
    ASSERT_EQ(cells.size(), 1);
    EXPECT_EQ(cells.first().textContent(), QStringLiteral("cell"));
    EXPECT_EQ(document.querySelectorAll(QStringLiteral("p > div")).size(), 0);
    // The title sits in head, so the body's text is the cell text followed by the a and b text.
    EXPECT_EQ(document.body().textContent(), QStringLiteral("cellab"));
}

TEST(HtmlDocument, FragmentKeepsItsLeadingWhiteSpace) {
    const QString text = QStringLiteral("\n    # x &lt;y&gt; <b>bold</b>  ");
    // A whole document drops white space before its first content; a body's content keeps it.
    EXPECT_EQ(HtmlDocument::parse(text).body().textContent(), QStringLiteral("# x <y> bold  "));
    const HtmlDocument fragment = HtmlDocument::parseFragment(text);
    EXPECT_EQ(fragment.documentElement().textContent(), QStringLiteral("\n    # x <y> bold  "));
    // A fragment has no body element; its content hangs under documentElement.
    EXPECT_TRUE(fragment.body().isNull());
    EXPECT_EQ(fragment.querySelectorAll(QStringLiteral("b")).size(), 1);
}

TEST(HtmlDocument, NodesExposeNamesAttributesAndText) {
    HtmlDocument document = HtmlDocument::parse(QString::fromUtf8(kPage));
    const HtmlNode outer = document.querySelector(HtmlSelector(QStringLiteral("#a")));
    ASSERT_FALSE(outer.isNull());
    EXPECT_EQ(outer.tagName(), QStringLiteral("div"));
    // Class order follows the attribute, and hasClass matches whole class names only.
    EXPECT_EQ(outer.classes(), (QStringList{QStringLiteral("outer"), QStringLiteral("box")}));
    EXPECT_TRUE(outer.hasClass("box"));
    EXPECT_FALSE(outer.hasClass("bo"));
    EXPECT_FALSE(outer.attribute("title").has_value());
    EXPECT_EQ(document.querySelector(HtmlSelector(QStringLiteral("#b"))).textContent(),
              QStringLiteral("one & two"));
    // Tag names come back in lower case, and attribute names match regardless of case.
    EXPECT_EQ(document.querySelector(HtmlSelector(QStringLiteral("#h"))).tagName(),
              QStringLiteral("mywidget"));
    EXPECT_EQ(document.querySelector(HtmlSelector(QStringLiteral("#c"))).attribute("DATA-FLAG"),
              QStringLiteral("true"));
}

// Tag names match in any case, but attribute values do not. Values may be quoted or bare. *= is a
// plain substring test, so spacing inside the value matters. ~= matches one space-separated word.
// A space means any descendant, while > means a direct child.
TEST(HtmlSelector, MatchesTheSupportedForms) {
    HtmlDocument document = HtmlDocument::parse(QString::fromUtf8(kPage));
    const struct {
        const char* selector;
        QStringList ids;
    } cases[] = {
        {"p", {"b", "f", "g"}},
        {"P", {"b", "f", "g"}},
        {".box", {"a", "e"}},
        {"div.box.outer", {"a"}},
        {"#e", {"e"}},
        {"[hidden]", {"f"}},
        {"[aria-hidden=\"true\"]", {"g"}},
        {"[aria-hidden=true]", {"g"}},
        {"[aria-hidden='TRUE']", {}},
        {"[style*=\"display: none\"]", {"c"}},
        {"[style*=\"display:none\"]", {}},
        {"[class~=outer]", {"a"}},
        {"[id^=m]", {}},
        {"#a p", {"b", "f"}},
        {"#a > p", {"b"}},
        {"section > div > p", {"f"}},
        {"div p", {"b", "f"}},
        {"body > *#g", {"g"}},
        {"#b, #g , mywidget", {"b", "g", "h"}},
        {".gmail_quote", {}},
    };
    for (const auto& c : cases) {
        const HtmlSelector selector{QString::fromUtf8(c.selector)};
        ASSERT_TRUE(selector.isValid()) << c.selector;
        QStringList found = idsOf(document.querySelectorAll(selector));
        // Drops the empty entries that idsOf gives for matched elements with no id.
        found.removeAll(QString());
        EXPECT_EQ(found, c.ids) << c.selector;
    }
}

// Incomplete selectors and unsupported forms such as pseudo-classes, the + combinator and |= are
// all invalid. Querying with an invalid selector returns nothing.
TEST(HtmlSelector, MalformedSelectorsAreInvalidAndMatchNothing) {
    HtmlDocument document = HtmlDocument::parse(QString::fromUtf8(kPage));
    for (const char* text :
         {"", "#", ".", "[", "[a", "[a=", "[a=\"x]", "a >", "a,", "a:hover", "a + b", "[a|=b]"}) {
        const HtmlSelector selector{QString::fromUtf8(text)};
        EXPECT_FALSE(selector.isValid()) << text;
        EXPECT_TRUE(document.querySelectorAll(selector).isEmpty()) << text;
    }
}

TEST(HtmlDocument, RemovedSubtreesVanishFromWalksAndText) {
    HtmlDocument document = HtmlDocument::parse(QString::fromUtf8(kPage));
    // The three matches are #f, #c and the section. #f lies inside that section, and #e goes along
    // with it.
    EXPECT_EQ(document.removeAll(HtmlSelector(QStringLiteral("[hidden], #c, section"))), 3);
    EXPECT_TRUE(document.querySelectorAll(QStringLiteral("#f")).isEmpty());
    EXPECT_TRUE(document.querySelectorAll(QStringLiteral("#e")).isEmpty());
    // simplified() folds the page's indentation and newlines into single spaces.
    const QString text = document.body().textContent().simplified();
    EXPECT_EQ(text, QStringLiteral("one & two after custom"));
}

// The loop only requires that parsing, text extraction and a query all finish without crashing.
// The inputs are empty input, NUL bytes, unclosed or mismatched tags, invalid UTF-8, framesets,
// and 5000 levels of nested div and span.
TEST(HtmlDocument, SurvivesHostileInput) {
    QByteArray deep;
    for (int i = 0; i < 5000; ++i) {
        deep.append("<div><span>");
    }
    deep.append("x");
    const QByteArray inputs[] = {
        QByteArray(),
        QByteArray("\0\0<p\0>", 6),
        QByteArray("<title>unclosed"),
        QByteArray("<svg><foreignObject><p>x</svg>"),
        QByteArray("\xff\xfe<b>bad utf-8\xc3</b>"),
        QByteArray("<frameset><frame></frameset>"),
        deep,
    };
    for (const QByteArray& input : inputs) {
        HtmlDocument document = HtmlDocument::parseUtf8(input);
        (void)document.body().textContent();
        (void)document.querySelectorAll(QStringLiteral("div span, [x]"));
    }
    // A frameset document has no body, and the deeply nested input still yields its single text.
    EXPECT_TRUE(HtmlDocument::parse(QStringLiteral("<frameset></frameset>")).body().isNull());
    EXPECT_EQ(HtmlDocument::parseUtf8(deep).body().textContent(), QStringLiteral("x"));
}
