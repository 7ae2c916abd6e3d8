#include "app/models/thread/notification_text.h"

#include "app/models/thread/html_preview_text.h"
#include "app/models/thread/text_patterns.h"
#include "platform/html/html_document.h"

namespace wrenlow::app {

using namespace text_patterns;

QString cutWithEllipsis(const QString& text, int max) {
    const qsizetype limit = std::max(0, max);
    if (text.size() <= limit) {
        return text;
    }
    qsizetype keep = limit;
    if (keep > 0 && text.at(keep - 1).isHighSurrogate() && text.at(keep).isLowSurrogate()) {
        --keep; // half an emoji would render as a replacement box
    }
    return text.left(keep) + QChar(0x2026);
}

QString markdownLinkLabels(const QString& text) {
    const qsizetype n = text.size();
    QString out;
    out.reserve(n);
    // A failed scan from one "](" fails the same way for every later "[" that reaches it, and
    // the nearest "](" only changes once passed; remembering both keeps hostile input such as
    // "[[[[…](((((" linear.
    qsizetype failedTarget = -1;
    qsizetype noTargetFrom = -1;
    qsizetype lastTarget = -1;
    qsizetype i = 0;
    while (i < n) {
        qsizetype look = i;
        if (text.at(i) == QLatin1Char('!') && i + 1 < n && text.at(i + 1) == QLatin1Char('[')) {
            look = i + 1;
        }
        if (text.at(look) == QLatin1Char('[')) {
            qsizetype target = -1;
            if (lastTarget > look) {
                target = lastTarget; // no "](" lies between an earlier search start and it
            } else if (noTargetFrom < 0 || look + 1 < noTargetFrom) {
                target = text.indexOf(QStringLiteral("]("), look + 1);
                if (target < 0) {
                    noTargetFrom = look + 1;
                } else {
                    lastTarget = target;
                }
            }
            if (target >= 0 && target != failedTarget) {
                qsizetype p = target + 2;
                int depth = 1;
                while (p < n) {
                    const QChar c = text.at(p);
                    if (c == QLatin1Char('\\')) {
                        p += 2;
                        continue;
                    }
                    if (c == QLatin1Char('(')) {
                        ++depth;
                    } else if (c == QLatin1Char(')')) {
                        --depth;
                        if (depth == 0) {
                            break;
                        }
                    }
                    ++p;
                }
                if (depth == 0) {
                    out.append(QStringView(text).sliced(look + 1, target - look - 1));
                    i = p + 1;
                    continue;
                }
                failedTarget = target;
            }
        }
        out.append(text.at(i));
        ++i;
    }
    return out;
}

QString notificationText(const QString& input, int maxLength) {
    thread_local const QRegularExpression tagLike(QStringLiteral("<\\s*/?\\s*[a-z!][^>]*>"),
                                                  kInsensitive);
    thread_local const QRegularExpression referenceDefinition(
        QStringLiteral("^\\s*\\[[^\\]]+\\]:\\s*\\S+.*$"), kMultiline);
    thread_local const QRegularExpression referenceLink(
        QStringLiteral("!?\\[([^\\]]+)\\]\\[[^\\]]*\\]"), kSensitive);
    thread_local const QRegularExpression bracketedLink(
        QStringLiteral("<(?:https?://|mailto:)[^>]*>"), kInsensitive);
    thread_local const QRegularExpression bareLink(QStringLiteral("\\b(?:https?://|www\\.)\\S+"),
                                                   kInsensitive);
    thread_local const QRegularExpression linePrefix(
        QStringLiteral("^\\s{0,3}(?:#{1,6}|>|[-+*])\\s+"), kMultiline);
    thread_local const QRegularExpression emphasis(QStringLiteral("\\*\\*|__|~~|`"), kSensitive);
    thread_local const QRegularExpression whitespace(QStringLiteral("\\s+"), kSensitive);

    const QString space(QLatin1Char(' '));
    QString text = input;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    if (tagLike.match(text).hasMatch()) {
        text = htmlPreviewText(text);
    } else {
        // No markup: the parser only decodes character references such as "&amp;". Parsed as
        // the content of a body, not as a whole document, whose parser would drop the white
        // space before the first text and so turn an indented "    # not a heading" into one.
        const platform::HtmlDocument fragment = platform::HtmlDocument::parseFragment(text);
        text = fragment.documentElement().textContent();
    }

    text.replace(referenceDefinition, space);
    text = markdownLinkLabels(text);
    text.replace(referenceLink, QStringLiteral("\\1"));
    text.replace(bracketedLink, space);
    text.replace(bareLink, space);
    text.replace(linePrefix, QString());
    text.replace(emphasis, QString());
    text.replace(whitespace, space);
    return cutWithEllipsis(text.trimmed(), maxLength);
}

} // namespace wrenlow::app
