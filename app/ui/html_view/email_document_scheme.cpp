/*
 * Keeps HTML email documents in memory and serves them to Qt WebEngine under kScheme, and builds
 * the one shared profile that has the handler installed. publish stores the bytes under a fresh
 * path and returns its URL. The engine's GET for that URL reaches requestStarted, which replies
 * from the stored bytes and emits documentServed. withdraw drops the bytes. emailWebProfile
 * creates the profile and handler on its first call and keeps them in a function-local holder.
 */
#include "app/ui/html_view/email_document_scheme.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace wrenlow::app {

namespace {

// Only URLs of this scheme map to a stored key. Any other URL gives an empty string, which never
// matches, since every key from publish starts with "document-".
QString documentKey(const QUrl& url) {
    return url.scheme() == QLatin1String(EmailDocumentSchemeHandler::kScheme) ? url.path()
                                                                              : QString();
}

// QPointers, so that once the application object deletes the profile (and the handler with it),
// both read as null and the next emailWebProfile call builds them again.
struct ProfileHolder {
    QPointer<QWebEngineProfile> profile;
    QPointer<EmailDocumentSchemeHandler> handler;
};

ProfileHolder& holder() {
    static ProfileHolder instance;
    return instance;
}

void configure(QWebEngineSettings* settings) {
    using S = QWebEngineSettings;
    // The document's own fit script needs JavaScript; everything else scripts could use to
    // reach out or pester the user is off.
    settings->setAttribute(S::JavascriptEnabled, true);
    settings->setAttribute(S::JavascriptCanOpenWindows, false);
    settings->setAttribute(S::JavascriptCanAccessClipboard, false);
    settings->setAttribute(S::JavascriptCanPaste, false);
    settings->setAttribute(S::LocalStorageEnabled, false);
    // This is only the profile default. loadDocument turns it on for a single page when remote
    // content is allowed.
    settings->setAttribute(S::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(S::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(S::HyperlinkAuditingEnabled, false);
    settings->setAttribute(S::ErrorPageEnabled, false);
    settings->setAttribute(S::PluginsEnabled, false);
    settings->setAttribute(S::FullScreenSupportEnabled, false);
    settings->setAttribute(S::ScreenCaptureEnabled, false);
    settings->setAttribute(S::AutoLoadIconsForPage, false);
    settings->setAttribute(S::TouchIconsEnabled, false);
    settings->setAttribute(S::FocusOnNavigationEnabled, false);
    settings->setAttribute(S::AllowRunningInsecureContent, false);
    settings->setAttribute(S::AllowGeolocationOnInsecureOrigins, false);
    settings->setAttribute(S::AllowWindowActivationFromJavaScript, false);
    settings->setAttribute(S::WebRTCPublicInterfacesOnly, true);
    settings->setAttribute(S::DnsPrefetchEnabled, false);
    settings->setAttribute(S::PdfViewerEnabled, false);
    settings->setAttribute(S::NavigateOnDropEnabled, false);
}

} // namespace

void EmailDocumentSchemeHandler::registerScheme() {
    // schemeByName returns an unnamed scheme for an unknown name, so a matching name means the
    // scheme is already registered.
    if (QWebEngineUrlScheme::schemeByName(kScheme).name() == kScheme) {
        return;
    }
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::LocalScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

EmailDocumentSchemeHandler::EmailDocumentSchemeHandler(QObject* parent)
    : QWebEngineUrlSchemeHandler(parent) {}

QUrl EmailDocumentSchemeHandler::publish(QByteArray utf8Html) {
    // Keys count up from 1 and are never reused. The first publish serves at path document-1 and
    // the next at document-2, so a withdrawn URL never comes to point at another document.
    const QString key = QStringLiteral("document-%1").arg(nextId_++);
    documents_.insert(key, std::move(utf8Html));
    QUrl url;
    url.setScheme(QString::fromLatin1(kScheme));
    url.setPath(key);
    return url;
}

void EmailDocumentSchemeHandler::withdraw(const QUrl& url) {
    documents_.remove(documentKey(url));
}

void EmailDocumentSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    // Only plain fetches are served. Anything else is refused before the lookup.
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const auto found = documents_.constFind(documentKey(job->requestUrl()));
    if (found == documents_.cend()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The buffer is parented to the job, so it is freed with it. setData keeps its own share of
    // the bytes, so a withdraw during the transfer leaves the reply intact.
    auto* buffer = new QBuffer(job);
    buffer->setData(*found);
    buffer->open(QIODevice::ReadOnly);
    const QUrl url = job->requestUrl();
    job->reply(QByteArrayLiteral("text/html"), buffer);
    // loadDocument starts its own-content grace period from this signal, matching on the URL.
    emit documentServed(url);
}

QWebEngineProfile* emailWebProfile() {
    ProfileHolder& h = holder();
    if (!h.profile) {
        // No storage name: an off-the-record profile that keeps nothing on disk.
        h.profile = new QWebEngineProfile(QCoreApplication::instance());
        h.profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        h.profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        h.profile->setSpellCheckEnabled(false);
        configure(h.profile->settings());
        // The handler is owned by the profile and is deleted together with it.
        h.handler = new EmailDocumentSchemeHandler(h.profile);
        h.profile->installUrlSchemeHandler(EmailDocumentSchemeHandler::kScheme, h.handler);
    }
    return h.profile;
}

EmailDocumentSchemeHandler* emailDocumentSchemeHandler() {
    // Makes sure the profile, and so the handler, exists before the handler is read.
    emailWebProfile();
    return holder().handler;
}

} // namespace wrenlow::app
