/*
 * Classifies HTML bodies so the document can pick a layout. isTextLikeHtml first rejects rich
 * elements with a regex over the lower-cased source. It then parses the HTML with the platform
 * HtmlDocument and requires body text, only listed elements, and style attributes only on
 * blockquotes that draw quote bars. hasConversationalHtmlLead walks the body depth-first,
 * collecting text until the first quote marker. It succeeds only when a marker is reached and at
 * least four characters of text come before it.
 */
#include "app/services/html_view/html_kind.h"

#include "platform/html/html_document.h"

#include <QRegularExpression>
#include <QSet>

namespace wrenlow::app {

using platform::HtmlDocument;
using platform::HtmlNode;

namespace {

const QSet<QString>& textLikeElements() {
    static const QSet<QString> names{
        QStringLiteral("html"),  QStringLiteral("head"),  QStringLiteral("meta"),
        QStringLiteral("title"), QStringLiteral("body"),  QStringLiteral("p"),
        QStringLiteral("br"),    QStringLiteral("div"),   QStringLiteral("span"),
        QStringLiteral("a"),     QStringLiteral("b"),     QStringLiteral("strong"),
        QStringLiteral("i"),     QStringLiteral("em"),    QStringLiteral("u"),
        QStringLiteral("s"),     QStringLiteral("small"), QStringLiteral("blockquote"),
        QStringLiteral("ul"),    QStringLiteral("ol"),    QStringLiteral("li"),
        QStringLiteral("h1"),    QStringLiteral("h2"),    QStringLiteral("h3"),
        QStringLiteral("h4"),    QStringLiteral("h5"),    QStringLiteral("h6"),
        QStringLiteral("pre"),   QStringLiteral("code"),  QStringLiteral("hr")};
    return names;
}

const QSet<QString>& safeQuoteProperties() {
    static const QSet<QString> names{QStringLiteral("margin"),
                                     QStringLiteral("margin-top"),
                                     QStringLiteral("margin-right"),
                                     QStringLiteral("margin-bottom"),
                                     QStringLiteral("margin-left"),
                                     QStringLiteral("padding-left"),
                                     QStringLiteral("border-left"),
                                     QStringLiteral("border-left-width"),
                                     QStringLiteral("border-left-style"),
                                     QStringLiteral("border-left-color")};
    return names;
}

} // namespace

bool isTextLikeHtml(const QString& html) {
    // This is a cheap pre-check before parsing. \s* also catches "< img", and \b keeps "<tablet"
    // from matching "table".
    static const QRegularExpression richElement(
        QStringLiteral("<\\s*(table|img|picture|svg|video|audio|canvas|iframe|object|form|input|"
                       "button|style|link)\\b"));
    if (richElement.match(html.toLower()).hasMatch()) {
        return false;
    }
    const HtmlDocument document = HtmlDocument::parse(html);
    const HtmlNode body = document.body();
    // A body holding only whitespace or markup is not text-like, so it gets the zero-padding HTML
    // card.
    if (body.isNull() || body.textContent().trimmed().isEmpty()) {
        return false;
    }
    const auto& allowed = textLikeElements();
    for (const HtmlNode& element : document.elements()) {
        const QString name = element.tagName();
        // Names are compared exactly with the lower-case set. Any other element, such as font or
        // center, makes the HTML rich.
        if (!allowed.contains(name)) {
            return false;
        }
        if (const auto style = element.attribute("style")) {
            // A style attribute on any element other than blockquote rejects the HTML, even when
            // its declarations would be harmless.
            if (name != QLatin1String("blockquote") || !isSafeQuoteStyle(*style)) {
                return false;
            }
        }
    }
    return true;
}

bool isSafeQuoteStyle(const QString& style) {
    const auto& allowed = safeQuoteProperties();
    // For example, "margin:0 0 0 .8ex;border-left:1px solid #ccc;padding-left:1ex;" passes; the
    // empty piece after the final ';' is skipped. "color:red" fails.
    const QStringList declarations = style.split(QLatin1Char(';'));
    for (const QString& declaration : declarations) {
        if (declaration.trimmed().isEmpty()) {
            continue;
        }
        const qsizetype colon = declaration.indexOf(QLatin1Char(':'));
        // A colon index of -1 (no colon) or 0 (empty property name) rejects the whole style.
        if (colon < 1) {
            return false;
        }
        if (!allowed.contains(declaration.left(colon).trimmed().toLower())) {
            return false;
        }
    }
    return true;
}

bool hasConversationalHtmlLead(const QString& html) {
    const HtmlDocument document = HtmlDocument::parse(html);
    const HtmlNode body = document.body();
    if (body.isNull()) {
        return false;
    }
    QString lead;
    if (!collectLeadBeforeQuote(body, lead)) {
        return false;
    }
    // simplified() collapses the separator spaces added during the walk. For example, "Ok" becomes
    // "Ok " and then "Ok", whose size is 2, so it fails; "Thanks!" passes.
    return lead.simplified().size() >= 4;
}

// The walk is depth-first in document order and stops at the first marker, so later text is never
// read. A style or script element returns false without visiting its children. Its text is
// skipped, and the caller moves on to the next sibling.
bool collectLeadBeforeQuote(const HtmlNode& node, QString& buffer) {
    if (node.isElement()) {
        if (isQuoteMarker(node)) {
            return true;
        }
        if (node.hasTag("style") || node.hasTag("script")) {
            return false;
        }
    } else if (node.isText()) {
        buffer += node.data();
        // The space keeps words from adjacent text nodes apart.
        buffer += QLatin1Char(' ');
    }
    for (const HtmlNode& child : node.children()) {
        if (collectLeadBeforeQuote(child, buffer)) {
            return true;
        }
    }
    return false;
}

bool isQuoteMarker(const HtmlNode& element) {
    if (element.hasTag("blockquote")) {
        return true;
    }
    const QString classText = element.attribute("class").value_or(QString()).toLower();
    // These are substring tests, so a class such as "gmail_quote_container" also counts as a
    // marker.
    if (classText.contains(QLatin1String("gmail_quote")) ||
        classText.contains(QLatin1String("yahoo_quoted")) ||
        classText.contains(QLatin1String("moz-cite-prefix"))) {
        return true;
    }
    if (element.attribute("id").value_or(QString()).toLower() == QLatin1String("divrplyfwdmsg")) {
        return true;
    }
    return element.attribute("type").value_or(QString()).toLower() == QLatin1String("cite");
}

} // namespace wrenlow::app
