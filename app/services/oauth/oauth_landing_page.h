#pragma once

#include <QByteArray>
#include <QString>

namespace wrenlow::app {

// The look of the page the browser shows after the redirect.
struct OAuthLandingPageStyle {
    QString title;
    QString background;
    QString text;
    QString muted;
    QString headingWeight; // empty: the browser's default
    QString mutedLine;

    static OAuthLandingPageStyle google();
    static OAuthLandingPageStyle microsoft();
};

// A short UTF-8 HTML document: a centred block with a 48-pixel mark ("✓" or "✕"), the heading
// "Signed in" or "Sign-in failed" and the muted line.
QByteArray oauthLandingPage(const OAuthLandingPageStyle& style, bool success);

} // namespace wrenlow::app
