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
    static constexpr std::chrono::milliseconds ownContentGrace{3000};

    explicit EmailWebPage(QObject* parent = nullptr);
    ~EmailWebPage() override;

    // Serves `document` (a whole HTML text, see buildEmailDocument) and loads it. Remote
    // content reaches the page only with `allowRemoteContent`, and then only what the
    // document's own policy lets through. Completes (true) as soon as the document's own
    // content is in: its markup parsed, inline images and styles with it. Remote images and
    // fonts do not hold it up: a server that never answers would otherwise keep the view
    // covered until the time limit; they keep arriving afterwards. A remote style sheet stops
    // the parser where it stands, so once the document has been served the page is ready at
    // the latest `ownContentGrace` later, with what it has. False on failure, on the time
    // limit, or when a newer load replaced this one.
    QCoro::Task<bool> loadDocument(QString document, bool allowRemoteContent,
                                   std::chrono::milliseconds timeLimit = std::chrono::seconds(30));

    // Whether the current document's own content is in (see loadDocument).
    bool isContentReady() const { return contentReady_; }

    // Runs a script in the document's own world (where the fit script lives); an empty
    // value when the page went away first.
    QCoro::Task<QVariant> evaluate(QString script);

    QUrl documentUrl() const { return documentUrl_; }

signals:
    // A link the user clicked (http, https or mailto); the page itself stays where it is.
    void linkRequested(const QUrl& url);
    // The current document's own content is in; remote parts may still be loading. Once per
    // loaded document.
    void contentReady();

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    // Links with target="_blank" ask for a new window: a throwaway page catches the address
    // and hands it out through linkRequested instead.
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    friend class NewWindowCatcher;
    void offerLink(const QUrl& url);
    // Whether the document at `url` has its own content in; false when it cannot tell.
    QCoro::Task<bool> ownContentIn(QUrl url);

    // The handler of this page's profile; it goes away with the profile.
    QPointer<EmailDocumentSchemeHandler> handler_;
    QUrl documentUrl_;
    quint64 loadGeneration_ = 0;
    bool contentReady_ = false;
};

} // namespace wrenlow::app
