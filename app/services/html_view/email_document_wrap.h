#pragma once

#include <QString>
#include <optional>

namespace wrenlow::app {

// The layout decisions for one document skeleton.
struct EmailDocumentLayout {
    bool allowRemoteContent = false;
    QString borderRadius = QStringLiteral("12px");
    bool conversational = false;
    bool intrinsicHeight = false;
    bool plainText = false;
    bool previewFade = false;
    bool textLike = false;
    std::optional<QString> documentBaseUrl;
};

// Wraps a content fragment in the locked-down document: a Content-Security-Policy whose only
// script is the wrapper's own (a fresh nonce every call), the card or preview layout, and the
// fit script that scales fixed-width content down to the available width.
QString wrapEmailDocument(const QString& content, const EmailDocumentLayout& layout);

// 16 random bytes in URL-safe Base64 with padding (24 characters).
QString makeDocumentNonce();

// The script that scales fixed-width layouts down; exposes itself as window.__olvaneFit.
const QString& emailFitScript();

} // namespace wrenlow::app
