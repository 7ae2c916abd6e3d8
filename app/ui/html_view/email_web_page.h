#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <chrono>

namespace wrenlow::app {

class EmailDocumentSchemeHandler;

// A web page for one email document at a time. It never leaves the document: every
// navigation other than loading the current document is refused, and links the user clicks
// are handed out through linkRequested for the view to open elsewhere.
class EmailWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit EmailWebPage(QObject* parent = nullptr);
    ~EmailWebPage() override;

    // Serves `document` (a whole HTML text, see buildEmailDocument) and loads it. Remote
    // content reaches the page only with `allowRemoteContent`, and then only what the
    // document's own policy lets through. True when the page loaded; false on failure, on the
    // time limit, or when a newer load replaced this one.
    QCoro::Task<bool> loadDocument(QString document, bool allowRemoteContent,
                                   std::chrono::milliseconds timeLimit = std::chrono::seconds(30));

    // Runs a script in the document's own world (where the fit script lives); an empty
    // value when the page went away first.
    QCoro::Task<QVariant> evaluate(QString script);

    QUrl documentUrl() const { return documentUrl_; }

signals:
    // A link the user clicked (http, https or mailto); the page itself stays where it is.
    void linkRequested(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    // Links with target="_blank" ask for a new window: a throwaway page catches the address
    // and hands it out through linkRequested instead.
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    friend class NewWindowCatcher;
    void offerLink(const QUrl& url);

    // The handler of this page's profile; it goes away with the profile.
    QPointer<EmailDocumentSchemeHandler> handler_;
    QUrl documentUrl_;
    quint64 loadGeneration_ = 0;
};

} // namespace wrenlow::app
