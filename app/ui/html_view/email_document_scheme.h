#pragma once

#include <QByteArray>
#include <QHash>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

class QWebEngineProfile;

namespace wrenlow::app {

// Email documents are served to Qt WebEngine under a scheme of our own rather than through
// setHtml, which turns the document into a data: URL and fails silently above about 1 MiB.
// The scheme is local: its pages cannot reach remote URLs unless a page is allowed to.
class EmailDocumentSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    static constexpr char kScheme[] = "wrenlow-email";

    // Registers the scheme with Qt WebEngine; must run before the QApplication exists.
    // Calling it again does nothing.
    static void registerScheme();

    explicit EmailDocumentSchemeHandler(QObject* parent = nullptr);

    // Keeps a document and returns the address it is served under until it is withdrawn.
    QUrl publish(QByteArray utf8Html);
    void withdraw(const QUrl& url);
    qsizetype documentCount() const { return documents_.size(); }

    void requestStarted(QWebEngineUrlRequestJob* job) override;

signals:
    // The document at `url` was handed to the web engine.
    void documentServed(const QUrl& url);

private:
    QHash<QString, QByteArray> documents_;
    quint64 nextId_ = 1;
};

// The process-wide profile for email pages: off the record (nothing written to disk), no
// plugins, no pop-ups, no clipboard or remote access for scripts, with the email document
// scheme installed. It lives until the application object goes away.
QWebEngineProfile* emailWebProfile();
EmailDocumentSchemeHandler* emailDocumentSchemeHandler();

} // namespace wrenlow::app
