/*
 * Builds the small HTML page that the loopback listener sends to the browser after the redirect,
 * with two preset looks. Each style supplies the title, the colours, the heading weight and the
 * closing line. oauthLandingPage picks the mark and the heading from success and puts them all
 * into one template.
 */
#include "app/services/oauth/oauth_landing_page.h"

namespace wrenlow::app {

OAuthLandingPageStyle OAuthLandingPageStyle::google() {
    return {
        QStringLiteral("olvane"),  QStringLiteral("#0c0c0e"),
        QStringLiteral("#f2f2f7"), QStringLiteral("#98989f"),
        QStringLiteral("600"),     QStringLiteral("You can close this tab and return to olvane.")};
}

// An empty heading weight leaves font-weight out of the heading's style, so the browser's default
// applies.
OAuthLandingPageStyle OAuthLandingPageStyle::microsoft() {
    return {QStringLiteral("Wrenlow"),
            QStringLiteral("#f7f5fc"),
            QStringLiteral("#23213a"),
            QStringLiteral("#777386"),
            QString(),
            QStringLiteral("You can close this tab and return to Wrenlow.")};
}

QByteArray oauthLandingPage(const OAuthLandingPageStyle& style, bool success) {
    const QString mark = success ? QStringLiteral("\u2713") : QStringLiteral("\u2715");
    const QString heading =
        success ? QStringLiteral("Signed in") : QStringLiteral("Sign-in failed");
    const QString headingStyle =
        style.headingWeight.isEmpty()
            ? QStringLiteral("margin:12px 0 8px")
            : QStringLiteral("margin:12px 0 8px;font-weight:%1").arg(style.headingWeight);
    // The multi-argument arg fills %1 to %8 in a single pass, so a style value that itself
    // contains "%2" is not filled again.
    const QString html =
        QStringLiteral(
            "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title></head>"
            "<body style=\"margin:0;height:100vh;display:flex;align-items:center;"
            "justify-content:center;background:%2;color:%3;"
            "font-family:-apple-system,Inter,sans-serif\">"
            "<div style=\"text-align:center\">"
            "<div style=\"font-size:48px;line-height:1\">%4</div>"
            "<h2 style=\"%5\">%6</h2>"
            "<p style=\"color:%7;margin:0\">%8</p>"
            "</div></body></html>\n")
            .arg(style.title, style.background, style.text, mark, headingStyle, heading,
                 style.muted, style.mutedLine);
    return html.toUtf8();
}

} // namespace wrenlow::app
