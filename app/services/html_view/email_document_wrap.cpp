/*
 * Builds the outer page that every email body is shown in. wrapEmailDocument draws a fresh nonce
 * and writes the head: an optional base element, a Content-Security-Policy meta tag carrying that
 * nonce, and the first style sheet. It then writes the body in one of two shapes. The card shape
 * nests olvane-scroll, olvane-card and olvane-content, followed by the reset sheet. The preview
 * shape is a bare olvane-content plus the fade label. The same nonce is stamped on the closing fit
 * script, so that script is the only one the policy lets run.
 */
#include "app/services/html_view/email_document_wrap.h"

#include <QByteArray>
#include <openssl/rand.h>
#include <stdexcept>

namespace wrenlow::app {

namespace {

const QLatin1String
    kTextFontStack("-apple-system,BlinkMacSystemFont,\"Segoe UI\",Roboto,sans-serif");

// Escapes only what can end a double-quoted attribute early. It is used for the base href, which
// is built from the sender's address.
QString escapeAttribute(const QString& value) {
    QString escaped = value;
    escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    escaped.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    escaped.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    escaped.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return escaped;
}

// When open, images, style sheets and fonts may also load over http(s); when closed, they come
// only from data: URIs and inline styles. Both forms deny everything else by default, block
// connections, frames, objects, media, workers and form posts, and let scripts run only with the
// nonce.
QString contentSecurityPolicy(bool open, const QString& nonce) {
    const QLatin1String head = open ? QLatin1String("default-src 'none'; base-uri http: https:; "
                                                    "img-src data: http: https:; style-src "
                                                    "'unsafe-inline' http: https:; font-src data: "
                                                    "http: https:; script-src 'nonce-")
                                    : QLatin1String("default-src 'none'; base-uri http: https:; "
                                                    "img-src data:; style-src 'unsafe-inline'; "
                                                    "font-src data:; script-src 'nonce-");
    return head + nonce +
           QLatin1String("'; connect-src 'none'; frame-src 'none'; object-src 'none'; "
                         "media-src 'none'; worker-src 'none'; form-action 'none'");
}

QString firstStyleSheet(const EmailDocumentLayout& layout, bool textLike) {
    const QString& radius = layout.borderRadius;
    QString css =
        QStringLiteral("html{margin:0;padding:0;background:#fafafd;height:100%;overflow:hidden}");
    if (!layout.previewFade) {
        // Without intrinsicHeight the body is at least one viewport tall. With it, min-height is
        // 0, so a measured height reflects only the content.
        css += QStringLiteral("body{margin:0;padding:0;background:#fafafd !important;"
                              "color:#23213a;box-sizing:border-box;-webkit-text-size-adjust:100%;"
                              "min-height:") +
               (layout.intrinsicHeight ? QStringLiteral("0") : QStringLiteral("100vh")) +
               QStringLiteral("}");
        css += QStringLiteral("#olvane-scroll{height:100%;overflow:auto;border-radius:12px;"
                              "clip-path:inset(0 round 12px);-webkit-overflow-scrolling:touch}");
        // Padding has three cases. Text-like HTML gets 24px 28px. A conversational reply gets side
        // padding clamped between 18px and 24px. Other HTML gets 0, so designed layouts reach the
        // card's edges.
        css += QStringLiteral("#olvane-card{background:#ffffff;padding:") +
               (textLike                 ? QStringLiteral("24px 28px")
                : !layout.conversational ? QStringLiteral("0")
                                         : QStringLiteral("20px clamp(18px, 5vw, 24px)")) +
               QStringLiteral(";border-radius:12px;border:0.5px solid rgba(36,28,70,0.10);"
                              "box-shadow:0 1px 3px rgba(0,0,0,0.05),0 0 0 .5px rgba(0,0,0,0.04);"
                              "overflow:hidden;clip-path:inset(0 round 12px);"
                              "box-sizing:border-box}");
        css += QStringLiteral("#olvane-card.olvane-text{color:#23213a;font:14px/1.55 ") +
               kTextFontStack + QStringLiteral(";letter-spacing:0}");
        // In text mode the sender's font families and line heights yield to inherit !important, so
        // the client's typography wins over inline fonts.
        css += QStringLiteral(
            "#olvane-card.olvane-text #olvane-content :where(p,div,span,a,li,blockquote,pre,code)"
            "{font-family:inherit !important;line-height:inherit !important}"
            "#olvane-card.olvane-text #olvane-content p{margin:0 0 0.9em}"
            "#olvane-card.olvane-text #olvane-content blockquote{margin:0.9em 0;"
            "padding-left:14px;border-left:2px solid rgba(36,28,70,0.14)}"
            "#olvane-card.olvane-text #olvane-content ul,"
            "#olvane-card.olvane-text #olvane-content ol{margin:0.7em 0;padding-left:22px}");
    } else {
        // In the preview shape the body itself is the one-viewport, non-scrolling page, clipped to
        // layout.borderRadius, with text selection off and a pointer cursor. Padding uses the same
        // three cases as the card, but smaller.
        css += QStringLiteral("body{margin:0;padding:") +
               (textLike                ? QStringLiteral("16px 18px")
                : layout.conversational ? QStringLiteral("14px 16px")
                                        : QStringLiteral("0")) +
               QStringLiteral(";background:#ffffff;color:#23213a;border-radius:") + radius +
               QStringLiteral(";box-sizing:border-box;-webkit-text-size-adjust:100%;"
                              "height:100vh;overflow:hidden;clip-path:inset(0 round ") +
               radius + QStringLiteral(");-webkit-user-select:none;cursor:pointer}");
        // The body.olvane-text rules only match in previews, because wrapEmailDocument puts the
        // class on the body only in the preview shape.
        if (textLike) {
            css += QStringLiteral("body.olvane-text{font:12.5px/1.45 ") + kTextFontStack +
                   QStringLiteral(" !important;letter-spacing:0}");
            css += QStringLiteral(
                "body.olvane-text #olvane-content :where(p,div,span,a,li,blockquote,pre,code)"
                "{font-family:inherit !important;line-height:inherit !important}"
                "body.olvane-text #olvane-content>:first-child{margin-top:0 !important}"
                "body.olvane-text #olvane-content>:last-child{margin-bottom:0 !important}"
                "body.olvane-text #olvane-content blockquote{margin:0.8em 0;padding-left:12px;"
                "border-left:2px solid rgba(36,28,70,0.14)}");
        }
    }
    // Shared by both shapes: images shrink to the available width and keep their aspect ratio.
    css += QStringLiteral("img{max-width:100%;height:auto}a{color:#0b6bcb}");
    if (layout.previewFade) {
        // A fixed gradient bar along the bottom edge holds the label. pointer-events:none lets
        // clicks reach the page beneath it.
        css += QStringLiteral("#olvane-fade{position:fixed;left:0;right:0;bottom:0;height:58px;"
                              "display:flex;align-items:flex-end;justify-content:center;"
                              "padding-bottom:10px;box-sizing:border-box;border-radius:") +
               radius +
               QStringLiteral(";background:linear-gradient(rgba(0,0,0,0),rgba(0,0,0,0.2) 55%,"
                              "rgba(0,0,0,0.55));pointer-events:none}"
                              "#olvane-fade span{font-weight:600;font-size:11.5px;"
                              "font-family:-apple-system,Inter,Roboto,sans-serif;color:#ffffff;"
                              "text-shadow:0 1px 3px rgba(0,0,0,0.45);letter-spacing:0.01em}");
    }
    return css;
}

// Runs after the sender's own style sheets, so their margins on body and content lose.
const QLatin1String kResetStyleSheet(
    "html body[data-olvane=\"1\"]{margin:0 !important;padding:0 !important;height:100%;"
    "overflow:hidden}#olvane-content{margin:0 !important;padding:0 !important}"
    "#olvane-content>:first-child{margin-top:0 !important}"
    "#olvane-content>:last-child{margin-bottom:0 !important}");

} // namespace

// Draws 16 bytes from OpenSSL's generator and encodes them as URL-safe Base64: 22 characters plus
// two '=' of padding. The exception propagates through wrapEmailDocument and buildEmailDocument,
// so no document is returned without a nonce.
QString makeDocumentNonce() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        // Without fresh randomness a nonce could be guessed; refuse to build the document.
        throw std::runtime_error("no random bytes for the document nonce");
    }
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes)
                                   .toBase64(QByteArray::Base64UrlEncoding));
}

// Built once and shared by every document. In card mode the available width is the card's
// clientWidth minus its left and right padding; otherwise it is the root's clientWidth. Content
// wider by more than 2px is scaled by vw/w from the top-left corner. Its width is pinned to w and
// its height to scrollHeight×s, so the box matches the scaled size. For example, 900px of content
// in 600px gives s≈0.667, and a 1200px height becomes 800px. The fit runs on load, 80ms after the
// script, and 50ms after the last resize event.
const QString& emailFitScript() {
    // The transform goes on the content element, never on the body, so the fixed bottom label
    // and the clipped corners keep their size. Inline sizes are cleared first because a view
    // survives window resizes and an earlier narrow fit must not stick.
    static const QString script = QStringLiteral(
        "(function(){"
        "function fit(){"
        "var el=document.getElementById('olvane-content');if(!el)return;"
        "var card=document.getElementById('olvane-card');"
        "var root=document.documentElement;"
        "el.style.transform='';el.style.transformOrigin='';el.style.width='';el.style.height='';"
        "var w=card?el.scrollWidth:Math.max(el.scrollWidth,root.scrollWidth);"
        "var vw;"
        "if(card){var cs=window.getComputedStyle(card);"
        "var pl=parseFloat(cs.paddingLeft),pr=parseFloat(cs.paddingRight);"
        "vw=card.clientWidth-(isFinite(pl)?pl:0)-(isFinite(pr)?pr:0);}"
        "else{vw=root.clientWidth;}"
        "if(w>vw+2){var s=vw/w;el.style.transformOrigin='0 0';"
        "el.style.transform='scale('+s+')';el.style.width=w+'px';"
        "el.style.height=(el.scrollHeight*s)+'px';}"
        "}"
        "window.__olvaneFit=fit;"
        "window.addEventListener('load',fit);"
        "var pending=null;"
        "window.addEventListener('resize',function(){"
        "if(pending!==null)clearTimeout(pending);"
        "pending=setTimeout(function(){pending=null;fit();},50);});"
        "setTimeout(fit,80);"
        "})();");
    return script;
}

QString wrapEmailDocument(const QString& content, const EmailDocumentLayout& layout) {
    // Plain text is laid out as text-like. The card class follows the same three cases as the
    // padding: olvane-text, none, or olvane-conversation.
    const bool textLike = layout.textLike || layout.plainText;
    const QString cardClass = textLike                 ? QStringLiteral("olvane-text")
                              : !layout.conversational ? QString()
                                                       : QStringLiteral("olvane-conversation");
    const QString nonce = makeDocumentNonce();
    // Previews always get the open policy, whatever allowRemoteContent says.
    const bool openPolicy = layout.allowRemoteContent || layout.previewFade;

    QString doc;
    // About 6000 characters are reserved for the skeleton around the content.
    doc.reserve(content.size() + 6000);
    doc += QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\">"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                          "<meta name=\"color-scheme\" content=\"light\">"
                          "<meta name=\"supported-color-schemes\" content=\"light\">");
    // The base element comes first in the head, so every relative URL in the content resolves
    // against the sender's domain.
    if (layout.documentBaseUrl) {
        doc += QStringLiteral("<base href=\"") + escapeAttribute(*layout.documentBaseUrl) +
               QStringLiteral("\">");
    }
    doc += QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"") +
           contentSecurityPolicy(openPolicy, nonce) + QStringLiteral("\">");
    doc += QStringLiteral("<style>") + firstStyleSheet(layout, textLike) +
           QStringLiteral("</style></head>");
    doc += QStringLiteral("<body data-olvane=\"1\"");
    // In the preview shape the class goes on the body, where the body.olvane-text rules expect it;
    // in the card shape it goes on olvane-card.
    if (layout.previewFade && !cardClass.isEmpty()) {
        doc += QStringLiteral(" class=\"") + cardClass + QLatin1Char('"');
    }
    doc += QLatin1Char('>');
    if (layout.previewFade) {
        doc += QStringLiteral("<div id=\"olvane-content\">") + content + QStringLiteral("</div>");
    } else {
        doc += QStringLiteral("<div id=\"olvane-scroll\"><div id=\"olvane-card\"");
        if (!cardClass.isEmpty()) {
            doc += QStringLiteral(" class=\"") + cardClass + QLatin1Char('"');
        }
        doc += QStringLiteral("><div id=\"olvane-content\">") + content +
               QStringLiteral("</div></div></div>");
        // Only the card shape gets the reset sheet. Its body padding:0 !important would erase the
        // preview's body padding.
        doc += QStringLiteral("<style>") + kResetStyleSheet + QStringLiteral("</style>");
    }
    if (layout.previewFade) {
        doc += QStringLiteral("<div id=\"olvane-fade\"><span>View full email&nbsp;&nbsp;"
                              "\u2922</span></div>");
    }
    // The script comes last in the body, so olvane-content and olvane-card already exist when it
    // runs. Its nonce attribute is the one the policy names.
    doc += QStringLiteral("<script nonce=\"") + nonce + QStringLiteral("\">") + emailFitScript() +
           QStringLiteral("</script></body></html>");
    return doc;
}

} // namespace wrenlow::app
