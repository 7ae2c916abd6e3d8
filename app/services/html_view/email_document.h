#pragma once

#include "mail/mime/mime_message.h"

#include <QString>
#include <optional>

namespace wrenlow::app {

struct EmailDocumentOptions {
    // Remote images, style sheets and fonts may load (the user or the store trusts the sender).
    bool allowRemoteContent = false;
    // CSS corner radius of a preview page (a bubble's radii).
    QString borderRadius = QStringLiteral("12px");
    // The body takes the height of its content instead of at least the viewport's.
    bool intrinsicHeight = false;
    // A bare, clipped preview page with the "View full email" label instead of the card.
    bool previewFade = false;
};

// The one way a message body becomes a web document: the HTML part (cid: images inlined,
// relative links resolved against the sender's domain) or else the escaped plain text, inside
// the locked-down skeleton. Each call draws a new script nonce.
QString buildEmailDocument(const mail::MimeMessage& message,
                           const EmailDocumentOptions& options = {});

// https://<domain>/ of the first From address, when its domain has a dot; else none.
std::optional<QString> emailDocumentBaseUrl(const mail::MimeMessage& message);

// Plain text as a pre element, every markup character escaped.
QString plainTextDocumentContent(const QString& text);

} // namespace wrenlow::app
