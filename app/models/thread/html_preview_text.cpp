/*
 * Flattens HTML into readable plain text that keeps line and paragraph breaks. Before parsing,
 * regular expressions drop conditional comments and style blocks and insert marker characters
 * ahead of the tags that end lines, paragraphs and table rows, since the text content of the
 * parsed tree loses what those tags meant. The parsed document then loses quoted, hidden and
 * metadata elements, its body text has whitespace collapsed, and only then do the markers turn
 * into newlines. looksLikeHtml is a separate test for markup inside a text part.
 */
#include "app/models/thread/html_preview_text.h"

#include "app/models/thread/text_patterns.h"
#include "platform/html/html_document.h"

namespace wrenlow::app {

using namespace text_patterns;

namespace {

// Elements that never carry the sender's visible new text: metadata, quoted history written by
// Gmail, Yahoo and Zoho, and hidden content such as newsletter preheaders.
const platform::HtmlSelector& droppedElements() {
    // Built once per thread and reused; both spacing variants of the inline display and visibility
    // styles are listed because each attribute selector matches an exact substring.
    thread_local const platform::HtmlSelector selector(
        QStringLiteral("blockquote, style, script, head, title, noscript, template, svg, "
                       ".gmail_quote, .yahoo_quoted, .zmail_extra, #blockquote_zmail, "
                       "[hidden], [aria-hidden=\"true\"], [data-zbluepencil-ignore=\"true\"], "
                       "[style*=\"display:none\"], [style*=\"display: none\"], "
                       "[style*=\"visibility:hidden\"], [style*=\"visibility: hidden\"]"));
    return selector;
}

// Puts `marker` in front of every closing tag matched by `pattern`, keeping the tag itself so
// the parser still closes the element where the sender did.
QString markBeforeClosingTags(const QString& html, const QRegularExpression& pattern,
                              QChar marker) {
    // Text between matches is copied unchanged, so the parser still sees all the original markup
    // with only the markers added.
    QString result;
    result.reserve(html.size() + 64);
    qsizetype last = 0;
    auto it = pattern.globalMatch(html);
    while (it.hasNext()) {
        const auto match = it.next();
        result.append(QStringView(html).sliced(last, match.capturedStart() - last));
        result.append(marker);
        result.append(match.capturedView());
        last = match.capturedEnd();
    }
    result.append(QStringView(html).sliced(last));
    return result;
}

// Row ends: text between a table cell and </tr> is moved in front of the table by the HTML5
// parser ("foster parenting"), so the row's line marker goes inside its last cell instead.
QString markRowEnds(const QString& html) {
    // The cell's closing tag and the whitespace are optional groups: with "x</td> </tr>" the
    // marker lands before "</td>", inside the cell; without a cell tag it lands before the
    // whitespace.
    thread_local const QRegularExpression rowEnd(QStringLiteral("(</t[dh]\\s*>)?(\\s*)(</tr\\s*>)"),
                                                 kInsensitive);
    QString result;
    result.reserve(html.size() + 64);
    qsizetype last = 0;
    auto it = rowEnd.globalMatch(html);
    while (it.hasNext()) {
        const auto match = it.next();
        result.append(QStringView(html).sliced(last, match.capturedStart() - last));
        result.append(QChar(kLineMarker));
        result.append(match.capturedView(0));
        last = match.capturedEnd();
    }
    result.append(QStringView(html).sliced(last));
    return result;
}

} // namespace

bool looksLikeHtml(const QString& text) {
    // A known tag name, comment or doctype must follow "<", so "a < b" or an angle-bracketed link
    // is not taken as markup.
    thread_local const QRegularExpression pattern(
        QStringLiteral("<\\s*(?:!--|!doctype|/?(?:html|head|body|style|script|table|tbody|tr|td|"
                       "div|span|p|br|a|img|meta|link|section|article)\\b)"),
        kInsensitive);
    return pattern.match(text).hasMatch();
}

QString htmlPreviewText(const QString& html) {
    // Conditional comment blocks are removed whole, including everything between "[if" and
    // "[endif]", before the parser sees them.
    thread_local const QRegularExpression conditionalComment(
        QStringLiteral("<!--\\s*\\[if[\\s\\S]*?<!\\s*\\[endif\\]\\s*-->"), kInsensitive);
    thread_local const QRegularExpression styleElement(
        QStringLiteral("<style\\b[\\s\\S]*?</style\\s*>"), kInsensitive);
    thread_local const QRegularExpression lineBreak(QStringLiteral("<br\\s*/?>"), kInsensitive);
    thread_local const QRegularExpression listItem(QStringLiteral("<li\\b[^>]*>"), kInsensitive);
    thread_local const QRegularExpression paragraphEnd(
        QStringLiteral("</(?:p|h[1-6]|section|article)\\s*>"), kInsensitive);
    thread_local const QRegularExpression lineEnd(QStringLiteral("</(?:div|li)\\s*>"),
                                                  kInsensitive);
    thread_local const QRegularExpression whitespace(QStringLiteral("\\s+"), kSensitive);
    thread_local const QRegularExpression commentText(QStringLiteral("<!--[\\s\\S]*?-->"),
                                                      kSensitive);
    thread_local const QRegularExpression ifText(QStringLiteral("<!\\s*\\[if[^>]*\\]>"),
                                                 kInsensitive);
    thread_local const QRegularExpression endifText(QStringLiteral("<!\\s*\\[endif\\]\\s*>"),
                                                    kInsensitive);

    const QString space(QLatin1Char(' '));
    QString text = html;
    text.replace(conditionalComment, space);
    text.replace(styleElement, space);

    // Markers stand in for breaks because the whitespace collapse below would turn real newlines
    // into spaces.
    text.replace(lineBreak, QString(QChar(kLineMarker)));
    // List items get a bullet in the text itself, so "<li>milk" reads "• milk".
    text.replace(listItem, QStringLiteral("\u2022 "));
    text = markBeforeClosingTags(text, paragraphEnd, QChar(kParagraphMarker));
    text = markBeforeClosingTags(text, lineEnd, QChar(kLineMarker));
    text = markRowEnds(text);

    platform::HtmlDocument document = platform::HtmlDocument::parse(text);
    // Removal works on the parsed tree, so everything nested inside a dropped element goes with
    // it.
    document.removeAll(droppedElements());
    const platform::HtmlNode body = document.body();
    QString result = body.isNull() ? QString() : body.textContent();

    // Whitespace is collapsed before the markers become newlines, so the breaks they stand for
    // survive the collapse.
    result.replace(whitespace, space);
    result.replace(QChar(kParagraphMarker), QStringLiteral("\n\n"));
    result.replace(QChar(kLineMarker), QStringLiteral("\n"));

    // Comment and conditional-comment syntax still left in the extracted text is replaced with a
    // space.
    result.replace(commentText, space);
    result.replace(ifText, space);
    result.replace(endifText, space);
    return result;
}

} // namespace wrenlow::app
