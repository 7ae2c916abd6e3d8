/*
 * Turns a message's decoded text/plain and text/html parts into what a conversation view shows:
 * the bubble text of new writing, one-line and notification snippets, a multi-line HTML summary,
 * and whether the HTML must be rendered. Each MimeMessage overload decodes the parts itself, and
 * each BodyTexts overload reads parts that are already decoded; both reach the same private
 * helpers. bubbleText is the hub: it prefers a usable plain part, flattens HTML through
 * htmlPreviewText, then cuts quoted history with trimConversationText, and the snippet functions
 * build on its result. Public entry points catch every exception and return an empty string or
 * none.
 */
#include "app/models/thread/conversation_text.h"

#include "app/models/thread/conversation_trim.h"
#include "app/models/thread/html_preview_text.h"
#include "app/models/thread/notification_text.h"
#include "app/models/thread/text_patterns.h"

namespace wrenlow::app {

using namespace text_patterns;

namespace {

// The part of bubbleText that follows choosing the source text.
QString bubbleTextOf(const std::optional<QString>& plain, const std::optional<QString>& html) {
    // The replacement keeps capture group one, so an angle-bracketed link is left as the bare link
    // without its brackets.
    thread_local const QRegularExpression bracketedLink(
        QStringLiteral("<((?:https?://|www\\.)[^>]+)>"), kInsensitive);
    QString text;
    // A blank text part falls through to the HTML part, and a text part that contains markup is
    // flattened like HTML.
    if (plain && !isBlank(*plain)) {
        // Some senders put HTML markup into the text part.
        text = looksLikeHtml(*plain) ? htmlPreviewText(*plain) : *plain;
    } else if (html) {
        text = htmlPreviewText(*html);
    } else {
        return {};
    }
    text.replace(bracketedLink, QStringLiteral("\\1"));
    return trimConversationText(text);
}

QString htmlBubbleSnippetOf(const QString& source) {
    thread_local const QRegularExpression bracketedLink(QStringLiteral("<https?://[^>]*>"),
                                                        kInsensitive);
    thread_local const QRegularExpression bareLink(QStringLiteral("\\b(?:https?://|www\\.)\\S+"),
                                                   kInsensitive);
    // Whitespace other than newlines becomes one space, spaces around newlines go, and three or
    // more newlines shrink to two, so "a \n\n\n\n b" becomes "a\n\nb".
    thread_local const QRegularExpression blanks(QStringLiteral("[^\\S\\n]+"), kSensitive);
    thread_local const QRegularExpression lineEdges(QStringLiteral(" *\\n *"), kSensitive);
    thread_local const QRegularExpression blankLines(QStringLiteral("\\n{3,}"), kSensitive);
    const QString space(QLatin1Char(' '));
    QString text = source;
    // Links become a space rather than nothing, so the words on either side stay apart.
    text.replace(bracketedLink, space);
    text.replace(bareLink, space);
    text.replace(blanks, space);
    text.replace(lineEdges, QStringLiteral("\n"));
    text.replace(blankLines, QStringLiteral("\n\n"));
    // Trimmed before cutting, so leading or trailing blank lines don't count toward the length
    // limit.
    return cutWithEllipsis(text.trimmed(), kHtmlBubbleSnippetLength);
}

// A table alone makes the HTML rich; otherwise a usable text part decides by its link count, and
// with no usable text part the answer is true.
bool isRichHtmlOf(const QString& html, const std::optional<QString>& plain) {
    if (html.contains(QLatin1String("<table"), Qt::CaseInsensitive)) {
        return true;
    }
    if (plain && !isBlank(*plain)) {
        thread_local const QRegularExpression bracketedLink(QStringLiteral("<https?://"),
                                                            kSensitive);
        int links = 0;
        auto it = bracketedLink.globalMatch(*plain);
        // Counting stops at three because the answer only needs to know whether three are reached.
        while (it.hasNext() && links < 3) {
            it.next();
            ++links;
        }
        return links >= 3;
    }
    return true;
}

} // namespace

// Any exception from decoding is treated as an absent part.
std::optional<QString> decodePlainTextSafely(const mail::MimeMessage& message) {
    try {
        return message.decodeTextPlainPart();
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QString> decodeHtmlTextSafely(const mail::MimeMessage& message) {
    try {
        return message.decodeTextHtmlPart();
    } catch (...) {
        return std::nullopt;
    }
}

QString bubbleText(const BodyTexts& texts) {
    try {
        return bubbleTextOf(texts.plain, texts.html);
    } catch (...) {
        return {};
    }
}

QString bubbleText(const mail::MimeMessage& message) {
    try {
        const std::optional<QString> plain = decodePlainTextSafely(message);
        // When the plain part is usable the HTML part is never decoded.
        if (plain && !isBlank(*plain)) {
            return bubbleTextOf(plain, std::nullopt); // the HTML part is not needed
        }
        return bubbleTextOf(plain, decodeHtmlTextSafely(message));
    } catch (...) {
        return {};
    }
}

QString snippetOfBubbleText(const QString& bubble, int max) {
    thread_local const QRegularExpression whitespace(QStringLiteral("\\s+"), kSensitive);
    QString text = bubble;
    text.replace(whitespace, QStringLiteral(" "));
    return cutWithEllipsis(text.trimmed(), max);
}

QString snippet(const mail::MimeMessage& message, int max) {
    return snippetOfBubbleText(bubbleText(message), max);
}

QString snippet(const BodyTexts& texts, int max) {
    return snippetOfBubbleText(bubbleText(texts), max);
}

QString notificationSnippet(const mail::MimeMessage& message) {
    return notificationText(bubbleText(message), kNotificationSnippetLength);
}

QString notificationSnippet(const BodyTexts& texts) {
    return notificationText(bubbleText(texts), kNotificationSnippetLength);
}

QString htmlBubbleSnippet(const BodyTexts& texts) {
    try {
        // A usable HTML part is summarised from its own flattened, trimmed text; otherwise the
        // summary falls back to the bubble text, which may come from the plain part.
        if (texts.html && !isBlank(*texts.html)) {
            return htmlBubbleSnippetOf(trimConversationText(htmlPreviewText(*texts.html)));
        }
        return htmlBubbleSnippetOf(bubbleText(texts));
    } catch (...) {
        return {};
    }
}

QString htmlBubbleSnippet(const mail::MimeMessage& message) {
    const std::optional<QString> html = decodeHtmlTextSafely(message);
    if (html && !isBlank(*html)) {
        // Passing no plain part sends the BodyTexts overload down its HTML branch without decoding
        // anything twice.
        return htmlBubbleSnippet(BodyTexts{std::nullopt, html});
    }
    try {
        return htmlBubbleSnippetOf(bubbleText(message));
    } catch (...) {
        return {};
    }
}

bool isRichHtml(const BodyTexts& texts) {
    return texts.html && isRichHtmlOf(*texts.html, texts.plain);
}

bool isRichHtml(const mail::MimeMessage& message) {
    const std::optional<QString> html = decodeHtmlTextSafely(message);
    // No HTML part means there is nothing to render.
    if (!html) {
        return false;
    }
    if (html->contains(QLatin1String("<table"), Qt::CaseInsensitive)) {
        return true;
    }
    // The plain part is decoded only here, when the table check could not already decide.
    return isRichHtmlOf(*html, decodePlainTextSafely(message));
}

} // namespace wrenlow::app
