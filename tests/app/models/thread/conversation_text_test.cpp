/*
 * Table-driven checks of the functions that turn mail bodies into display text.
 * trimConversationText cuts quoted history, forwards and signatures, and htmlPreviewText flattens
 * HTML into lines. bubbleText picks a text or HTML part and keeps only the new text, while snippet
 * and htmlBubbleSnippet cap it with an ellipsis. notificationText and markdownLinkLabels flatten
 * Markdown, HTML and links, and isRichHtml decides whether the HTML should be shown rendered. Real
 * messages come from fixtureMessage files, and makeMessage builds small ones from named fields.
 */
#include "app/models/thread/conversation_text.h"
#include "app/models/thread/conversation_trim.h"
#include "app/models/thread/html_preview_text.h"
#include "app/models/thread/notification_text.h"
#include "thread_test_messages.h"

#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using test::fixtureMessage;
using test::makeMessage;

namespace {

// name labels a failing case, input goes into the function, and expected is its whole exact
// result.
struct TextCase {
    const char* name;
    QString input;
    QString expected;
};

QString u(const char* text) {
    return QString::fromUtf8(text);
}

} // namespace

TEST(TrimConversationText, CutsQuotedHistory) {
    // An attribution "On … wrote:" is recognised across up to four lines, but not across five. A
    // header block counts only when it runs unbroken and includes a Subject line. Blank runs
    // shrink to one blank line, CR LF and lone CR become LF, and indentation inside lines is kept.
    const TextCase cases[] = {
        {"wrapped attribution then quote",
         u("Sounds good.\n\nOn Mon, Jan 6, 2025 at 9:14 AM Alice <a@x.org>\nwrote:\n\n> hi\n"),
         u("Sounds good.")},
        {"attribution over four lines",
         u("Yes\nOn Mon,\nJan 6, 2025,\nAlice <a@x.org>\nwrote:\nquoted"), u("Yes")},
        {"attribution over five lines is not one", u("Yes\nOn Mon,\nJan 6,\n2025,\nAlice\nwrote:"),
         u("Yes\nOn Mon,\nJan 6,\n2025,\nAlice\nwrote:")},
        {"a sentence starting with On stays", u("On second thought, no.\nBye"),
         u("On second thought, no.\nBye")},
        {"quote marker", u("Top\n  > quoted\nmore"), u("Top")},
        {"original message", u("Top\n-----Original Message-----\nFrom: x"), u("Top")},
        {"forwarded message any case", u("Top\n---------- Forwarded message ---------\nx"),
         u("Top")},
        {"begin forwarded", u("Top\nBegin forwarded message:\nx"), u("Top")},
        {"signature separator with blank", u("Body\n-- \nSig"), u("Body")},
        {"three dashes are not a signature", u("Body\n---\nMore"), u("Body\n---\nMore")},
        {"header block with Sent",
         u("Reply\n\nFrom: A <a@x>\nSent: Monday\nTo: B <b@x>\nSubject: Hi\n\nOld"), u("Reply")},
        {"header block with folded To line",
         u("Reply\nFrom: A\nTo: B,\n  C\nDate: today\nSubject: Hi\nOld"), u("Reply")},
        {"header block without subject stays", u("Reply\nFrom: A\nTo: B\nDate: today\n\nOld"),
         u("Reply\nFrom: A\nTo: B\nDate: today\n\nOld")},
        {"ordinary line ends the block",
         u("Reply\nFrom: A\nNot a header\nTo: B\nDate: d\nSubject: s"),
         u("Reply\nFrom: A\nNot a header\nTo: B\nDate: d\nSubject: s")},
        {"blank runs shrink and the ends are trimmed", u("\n\n  \nA\n\n\n\nB\n \n"), u("A\n\nB")},
        {"CR LF and lone CR", u("A\r\nB\rC\r\n> q"), u("A\nB\nC")},
        {"lines keep their indentation", u("A\n    code\nB"), u("A\n    code\nB")},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(trimConversationText(c.input), c.expected) << c.name;
    }
}

TEST(HtmlPreviewText, KeepsStructureAndDropsHiddenAndQuotedParts) {
    // Expected spacing: <br> gives one line break, a closing </p> gives two, and a table row or
    // list item ends its line. List items get a U+2022 bullet. &nbsp; and runs of white space
    // collapse to one space, and hidden, styled, conditional and quoted blocks disappear along
    // with their content.
    const TextCase cases[] = {
        {"line break and paragraph", u("<p>One<br>Two</p><p>Three</p>"),
         u("One\nTwo\n\nThree\n\n")},
        {"gmail quote and blockquote",
         u("<div>New</div><div class=\"gmail_quote\">old</div><blockquote>older</blockquote>"),
         u("New\n")},
        {"hidden forms",
         u("<p>A</p><span hidden>h</span><span aria-hidden=\"true\">h</span>"
           "<span style=\"visibility: hidden\">h</span><div data-zbluepencil-ignore=\"true\">z"
           "</div><div id=\"blockquote_zmail\">z</div>"),
         u("A\n\n")},
        {"list items", u("<ul><li>one</li><li>two</li></ul>"), u("\u2022 one\n\u2022 two\n")},
        {"entities and white space", u("<div>Tom&nbsp;&amp;\n\t Jerry</div>"), u("Tom & Jerry\n")},
        {"style and conditional comments",
         u("<style>p{color:red}</style><!--[if mso]><b>x</b><![endif]--><p>Hi</p>"), u("Hi\n\n")},
        {"table rows break lines",
         u("<table><tr><td>a</td></tr><tr><td>b</td><td> c</td></tr></table>"), u("a\nb c\n")},
        {"hidden preheader does not swallow the rest",
         u("<div style=\"display:none\">Preheader</div><div>Visible</div><p>More</p>"),
         u("Visible\nMore\n\n")},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(htmlPreviewText(c.input), c.expected) << c.name;
    }
}

// Each fixture is a reply or forward from a different mail client. Only the text above the quoted
// history should remain, including a sign-off such as "Sent from my iPhone".
TEST(BubbleText, RealRepliesKeepOnlyTheNewText) {
    const struct {
        const char* fixture;
        QString expected;
    } cases[] = {
        {"gmail_reply.eml", u("Thursday works for me \u2014 see you at noon.\n\nBob")},
        {"outlook_reply.eml",
         u("Hi Alice,\n\nThe numbers look right to me. I'll send the sheet today.\n\n"
           "Thanks,\nCarol")},
        {"apple_forward.eml", u("FYI, this is the one I booked.\n\nSent from my iPhone")},
        {"signature_reply.eml",
         u("Attached are the notes, see https://docs.example.net/notes/42.\n\nCheers")},
        {"yahoo_reply.eml", u("Great photos, thanks!\n\nFrank")},
    };
    for (const auto& c : cases) {
        const mail::MessagePtr message = fixtureMessage(c.fixture);
        ASSERT_TRUE(message) << c.fixture;
        EXPECT_EQ(bubbleText(*message), c.expected) << c.fixture;
    }
}

// The hidden preheader, tracking text and CSS from the newsletter fixture must not reach the
// bubble.
TEST(BubbleText, NewsletterWithHiddenPreheaderKeepsItsRows) {
    const mail::MessagePtr message = fixtureMessage("newsletter_preheader.eml");
    const QString text = bubbleText(*message);
    EXPECT_FALSE(text.contains(u("Preview"))) << text.toStdString();
    EXPECT_FALSE(text.contains(u("tracking"))) << text.toStdString();
    EXPECT_FALSE(text.contains(u("border-collapse"))) << text.toStdString();
    // Lines are compared trimmed and without blank ones, so only which rows appear and their order
    // is tested, not the layout white space.
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList trimmed;
    for (const QString& line : lines) {
        if (!line.trimmed().isEmpty()) {
            trimmed.append(line.trimmed());
        }
    }
    EXPECT_EQ(trimmed,
              (QStringList{u("Example Weekly"), u("First story: Rivers in spring"),
                           u("Second story: Quiet trains"), u("Third story: Bread at home"),
                           u("You are receiving this because you subscribed.")}))
        << text.toStdString();
    // With a limit of 60, line breaks become single spaces. "Example Weekly " (15) plus "First
    // story: Rivers in spring " (30) plus "Second story: " (14) plus "Q" makes 60 characters, and
    // the ellipsis follows.
    EXPECT_EQ(snippet(*message, 60), u("Example Weekly First story: Rivers in spring Second story: "
                                       "Q\u2026"));
}

TEST(BubbleText, ChoosesBetweenTextAndHtmlParts) {
    const QString alternative = u("multipart/alternative; boundary=b");
    // Builds a multipart/alternative message with boundary "b": a text/plain part, then a
    // text/html part.
    auto twoParts = [&](const QString& plain, const QString& html) {
        return makeMessage({.contentType = alternative,
                            .body = u("--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n") +
                                    plain +
                                    u("\r\n--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n") +
                                    html + u("\r\n--b--\r\n")});
    };
    // A text part that holds markup is read as HTML.
    EXPECT_EQ(bubbleText(*makeMessage({.body = u("<div>Hello <b>there</b></div>")})),
              u("Hello there"));
    // A blank text part falls back to the HTML part.
    EXPECT_EQ(bubbleText(*twoParts(u("  \r\n"), u("<p>From HTML</p>"))), u("From HTML"));
    // Angle brackets around links go; the text part wins over the HTML part.
    EXPECT_EQ(bubbleText(*twoParts(u("See <https://x.org/a> and <www.y.org>"), u("<p>no</p>"))),
              u("See https://x.org/a and www.y.org"));
    // A message with no text or HTML part gives an empty bubble.
    EXPECT_EQ(bubbleText(*makeMessage({.contentType = u("image/png"), .body = u("AAAA")})),
              QString());
}

// A legacy-charset body must still decode to readable text with its quoted part cut. For bytes
// that are not a message at all, the three calls only need to return without failing.
TEST(BubbleText, UndecodableInputGivesTextOrNothingButNeverFails) {
    const mail::MessagePtr legacy = fixtureMessage("broken_charset.eml");
    const QString text = bubbleText(*legacy);
    EXPECT_TRUE(text.startsWith(u("Caf"))) << text.toStdString();
    EXPECT_FALSE(text.contains(u("quoted")));
    // The length 18 is given explicitly because the bytes hold a NUL, and the const char*
    // constructor would stop there. That is four escape bytes plus 14 for " not a message".
    const mail::MessagePtr garbage =
        mail::MimeMessage::parse(QByteArray("\xff\xfe\x00\x01 not a message", 18));
    (void)bubbleText(*garbage);
    (void)htmlBubbleSnippet(*garbage);
    (void)isRichHtml(*garbage);
    EXPECT_EQ(snippet(*mail::MimeMessage::parse(QByteArray())), QString());
}

TEST(Snippet, CutsToTheMaximumWithAnEllipsis) {
    // The cases show a default limit of 140. Exactly 140 characters come back unchanged, while a
    // longer text is cut to 140 plus the ellipsis, 141 in all. A limit of 260 likewise gives 261.
    const QString exact(140, QLatin1Char('a'));
    EXPECT_EQ(snippet(BodyTexts{exact, std::nullopt}), exact);
    const QString longer =
        QString(150, QLatin1Char('b')) + u("\n\n") + QString(148, QLatin1Char('c'));
    const QString cut = snippet(BodyTexts{longer, std::nullopt});
    EXPECT_EQ(cut.size(), 141);
    EXPECT_EQ(cut.back(), QChar(0x2026));
    // Leading and trailing white space goes, and every inner run, including blank lines and tabs,
    // becomes one space.
    EXPECT_EQ(snippet(BodyTexts{u("  a \n\n b\t c  "), std::nullopt}), u("a b c"));
    EXPECT_EQ(snippet(BodyTexts{longer, std::nullopt}, 260).size(), 261);
    // An emoji straddling the limit is not cut in half.
    const QString emoji = QString(139, QLatin1Char('x')) + u("\U0001F600tail");
    EXPECT_EQ(snippet(BodyTexts{emoji, std::nullopt}),
              QString(139, QLatin1Char('x')) + QChar(0x2026));
}

TEST(NotificationText, FlattensMarkdownHtmlAndLinks) {
    // Headings, emphasis, list and quote markers, entities, tags, inline and reference links and
    // their definitions go, and so do bare, www and angle-bracket URLs, which is why "Mail or or"
    // remains. Four leading spaces mark code, so the marker after them stays as text. A max of 4
    // gives "abcd" plus the ellipsis.
    const struct {
        QString input;
        int max;
        QString expected;
    } cases[] = {
        {u("# Release notes\n\n**Big** news: read [the changelog](https://x.org/c?a=(1)) now "
           "https://x.org/raw\n- item one\n> quoted"),
         180, u("Release notes Big news: read the changelog now item one quoted")},
        {u("Tom &amp; Jerry &lt;3"), 80, u("Tom & Jerry <3")},
        {u("<p>Hello <b>there</b></p><p>Visit <a href=\"https://x\">us</a></p>"), 80,
         u("Hello there Visit us")},
        {u("See ![logo](img.png) and [docs][1]\n[1]: https://docs.example.com \"Docs\""), 80,
         u("See logo and docs")},
        {u("Mail <mailto:a@b.c> or <https://x.org> or www.x.org/page"), 80, u("Mail or or")},
        {u("`code` __under__ ~~gone~~\r\n\r\nnext"), 80, u("code under gone next")},
        {u("abcdefghij"), 4, u("abcd\u2026")},
        // Four spaces make an indented code line, not a heading, also on the first line.
        {u("    # not a heading"), 80, u("# not a heading")},
        {u("    > not a quote\n   # but a heading"), 80, u("> not a quote but a heading")},
        {u("\n\n    * not a bullet &amp; more"), 80, u("* not a bullet & more")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(notificationText(c.input, c.max), c.expected) << c.input.toStdString();
    }
    // The fixture's two paragraphs are joined into one line, separated by a single space.
    EXPECT_EQ(notificationSnippet(*fixtureMessage("gmail_reply.eml")),
              u("Thursday works for me \u2014 see you at noon. Bob"));
}

TEST(MarkdownLinkLabels, ReplacesBalancedLinksOnly) {
    // Only a link with a balanced target is reduced to its label, and image links too. Nested and
    // escaped parentheses in the target count correctly. A space between ] and ( means no link,
    // and so does a missing closing parenthesis.
    const TextCase cases[] = {
        {"link", u("a [label](http://x) b"), u("a label b")},
        {"image", u("![alt text](x.png)"), u("alt text")},
        {"nested parentheses", u("[w](https://en.wikipedia.org/wiki/A_(b))!"), u("w!")},
        {"escaped parenthesis", u("[e](a\\)b) c"), u("e c")},
        {"empty label", u("[](x)y"), u("y")},
        {"no target", u("[a] (b)"), u("[a] (b)")},
        {"unbalanced", u("[a](b"), u("[a](b")},
        {"lone bang", u("wow! [x](y)"), u("wow! x")},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(markdownLinkLabels(c.input), c.expected) << c.name;
    }
    // Many openers before one unbalanced target: must stay fast (linear).
    const QString hostile =
        QString(200000, QLatin1Char('[')) + u("](") + QString(1000, QLatin1Char('('));
    EXPECT_EQ(markdownLinkLabels(hostile), hostile);
}

TEST(HtmlBubbleSnippet, SummarisesAndCaps) {
    // One intro paragraph with a link and a bare URL, then 300 paragraphs, far beyond the cap.
    QString html = u("<p>Intro <a href=\"https://x\">link</a> https://x.org/track?id=1</p>");
    for (int i = 0; i < 300; ++i) {
        html += u("<p>Paragraph number %1 with some words in it.</p>").arg(i);
    }
    const QString summary = htmlBubbleSnippet(BodyTexts{std::nullopt, html});
    // The cap is 1800 characters, plus one for the ellipsis.
    EXPECT_EQ(summary.size(), 1801);
    EXPECT_EQ(summary.back(), QChar(0x2026));
    // The link keeps its text, the bare tracking URL goes, and paragraphs are separated by exactly
    // one blank line.
    EXPECT_TRUE(summary.startsWith(u("Intro link\n\nParagraph number 0")))
        << summary.left(80).toStdString();
    EXPECT_FALSE(summary.contains(u("\n\n\n")));
    // Without HTML it summarises the bubble text.
    EXPECT_EQ(
        htmlBubbleSnippet(BodyTexts{u("Plain   text\n\n\n\nhere <https://x.org>"), std::nullopt}),
        u("Plain text\n\nhere"));
    EXPECT_EQ(htmlBubbleSnippet(*fixtureMessage("yahoo_reply.eml")),
              u("Great photos, thanks!\n\nFrank"));
}

TEST(IsRichHtml, DecidesBetweenTextAndRenderedHtml) {
    // HTML only, a blank text part, a table in the HTML, or a text part with three links all count
    // as rich. A short reply that has a proper text part does not.
    const struct {
        const char* name;
        BodyTexts texts;
        bool rich;
    } cases[] = {
        {"no html", {u("text"), std::nullopt}, false},
        {"table", {u("text"), u("<TABLE><tr><td>x</td></tr></TABLE>")}, true},
        {"short reply with a text part", {u("Thanks! <https://a>"), u("<p>Thanks!</p>")}, false},
        {"html only", {std::nullopt, u("<p>Thanks!</p>")}, true},
        {"blank text part", {u(" \n"), u("<p>Thanks!</p>")}, true},
        {"text part with three links",
         {u("<https://a> <http://b> <https://c>"), u("<p>links</p>")},
         true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isRichHtml(c.texts), c.rich) << c.name;
    }
    EXPECT_TRUE(isRichHtml(*fixtureMessage("newsletter_preheader.eml")));
    EXPECT_FALSE(isRichHtml(*fixtureMessage("gmail_reply.eml")));
    EXPECT_FALSE(isRichHtml(*fixtureMessage("outlook_reply.eml")));
}
