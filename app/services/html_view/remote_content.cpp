/*
 * Flags HTML that references web addresses, by running a case-insensitive regex over the raw
 * source rather than parsing it.
 */
#include "app/services/html_view/remote_content.h"

#include "app/models/thread/conversation_text.h"

#include <QRegularExpression>

namespace wrenlow::app {

bool htmlHasRemoteContent(const QString& html) {
    static const QRegularExpression remote(
        QStringLiteral("(?:src|href|background)\\s*=\\s*[\"']?\\s*(?:https?:)?//|"
                       "url\\(\\s*[\"']?\\s*(?:https?:)?//"),
        QRegularExpression::CaseInsensitiveOption);
    return remote.match(html).hasMatch();
}

bool messageHasRemoteContent(const mail::MimeMessage& message) {
    const auto html = decodeHtmlTextSafely(message);
    return html && htmlHasRemoteContent(*html);
}

} // namespace wrenlow::app
