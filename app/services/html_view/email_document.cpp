/*
 * Turns a parsed message into the complete web page a view loads. buildEmailDocument copies the
 * caller's options into an EmailDocumentLayout and prefers the decoded HTML body. That body is
 * classified as text-like or conversational, gets its cid: images inlined, gets a base URL from
 * the sender's domain, and goes to wrapEmailDocument. Without usable HTML, the plain-text body is
 * escaped into a pre element and the layout is marked as plain text.
 */
#include "app/services/html_view/email_document.h"

#include "app/models/thread/conversation_text.h"
#include "app/services/html_view/cid_images.h"
#include "app/services/html_view/email_document_wrap.h"
#include "app/services/html_view/html_kind.h"

namespace wrenlow::app {

namespace {

// Escapes the five markup characters and '/', so sender text inside the pre can never open a tag
// or an entity. The reserve adds a sixteenth for growth: 160 characters reserve 170.
QString escapeText(const QString& text) {
    QString escaped;
    escaped.reserve(text.size() + text.size() / 16);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            escaped += QLatin1String("&amp;");
            break;
        case '<':
            escaped += QLatin1String("&lt;");
            break;
        case '>':
            escaped += QLatin1String("&gt;");
            break;
        case '"':
            escaped += QLatin1String("&quot;");
            break;
        case '\'':
            escaped += QLatin1String("&#39;");
            break;
        case '/':
            escaped += QLatin1String("&#x2F;");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

} // namespace

QString plainTextDocumentContent(const QString& text) {
    return QStringLiteral("<pre style=\"white-space:pre-wrap;word-wrap:break-word;"
                          "font:14px/1.55 -apple-system,BlinkMacSystemFont,Roboto,sans-serif;"
                          "margin:0;letter-spacing:0\">") +
           escapeText(text) + QStringLiteral("</pre>");
}

std::optional<QString> emailDocumentBaseUrl(const mail::MimeMessage& message) {
    const auto from = message.from();
    if (from.isEmpty()) {
        return std::nullopt;
    }
    const QString address = from.first().email.trimmed().toLower();
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    if (at < 0) {
        return std::nullopt;
    }
    const QString domain = address.mid(at + 1);
    // A dotless domain such as "localhost" gives no base URL, so relative links stay unresolved.
    if (!domain.contains(QLatin1Char('.'))) {
        return std::nullopt;
    }
    return QStringLiteral("https://") + domain + QStringLiteral("/");
}

QString buildEmailDocument(const mail::MimeMessage& message, const EmailDocumentOptions& options) {
    EmailDocumentLayout layout;
    layout.allowRemoteContent = options.allowRemoteContent;
    layout.borderRadius = options.borderRadius;
    layout.intrinsicHeight = options.intrinsicHeight;
    layout.previewFade = options.previewFade;

    const auto html = decodeHtmlTextSafely(message);
    // HTML that is only whitespace falls through to the plain-text path instead of producing an
    // empty card.
    if (html && !html->trimmed().isEmpty()) {
        layout.textLike = isTextLikeHtml(*html);
        // Conversational is only tested when the HTML is not text-like, so at most one of the two
        // flags is set. This matches the three-way card class in wrapEmailDocument.
        layout.conversational = !layout.textLike && hasConversationalHtmlLead(*html);
        layout.documentBaseUrl = emailDocumentBaseUrl(message);
        return wrapEmailDocument(inlineCidImages(message, *html), layout);
    }
    // A message with neither part still gets a document: an empty pre in the text layout.
    layout.plainText = true;
    return wrapEmailDocument(
        plainTextDocumentContent(decodePlainTextSafely(message).value_or(QString())), layout);
}

} // namespace wrenlow::app
