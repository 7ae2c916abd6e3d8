#include "app/ui/html_view/email_web_page.h"

#include "app/ui/html_view/email_document_scheme.h"
#include "platform/async/completer.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>

namespace wrenlow::app {

// Stands in for the window a target="_blank" link asks for: it never loads anything, only
// passes the address it was sent to back to the email page, then goes away.
class NewWindowCatcher : public QWebEnginePage {
public:
    explicit NewWindowCatcher(EmailWebPage* origin)
        : QWebEnginePage(origin->profile(), origin), origin_(origin) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        if (isMainFrame && origin_) {
            origin_->offerLink(url);
        }
        deleteLater();
        return false;
    }

private:
    QPointer<EmailWebPage> origin_;
};

EmailWebPage::EmailWebPage(QObject* parent)
    : QWebEnginePage(emailWebProfile(), parent), handler_(emailDocumentSchemeHandler()) {}

EmailWebPage::~EmailWebPage() {
    if (handler_ && !documentUrl_.isEmpty()) {
        handler_->withdraw(documentUrl_);
    }
}

QCoro::Task<bool> EmailWebPage::loadDocument(QString document, bool allowRemoteContent,
                                             std::chrono::milliseconds timeLimit) {
    QPointer<EmailWebPage> self(this);
    if (!handler_) {
        co_return false;
    }
    if (!documentUrl_.isEmpty()) {
        handler_->withdraw(documentUrl_);
    }
    documentUrl_ = handler_->publish(document.toUtf8());
    document = QString(); // the served copy is all that is needed
    const quint64 generation = ++loadGeneration_;
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls,
                             allowRemoteContent);
    load(documentUrl_);
    const std::optional<bool> finished =
        co_await qCoro(this, &QWebEnginePage::loadFinished, timeLimit);
    if (!self || self->loadGeneration_ != generation) {
        co_return false;
    }
    co_return finished.value_or(false);
}

QCoro::Task<QVariant> EmailWebPage::evaluate(QString script) {
    platform::Completer<QVariant> result;
    runJavaScript(script, QWebEngineScript::MainWorld,
                  [result](const QVariant& value) mutable { result.complete(value); });
    QFuture<QVariant> future = result.future();
    // The page may be destroyed before it answers; the awaited future is independent of it.
    co_return co_await future;
}

bool EmailWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    // Loading the current document, or jumping to an anchor inside it.
    if (isMainFrame && !documentUrl_.isEmpty() &&
        url.adjusted(QUrl::RemoveFragment) == documentUrl_) {
        return true;
    }
    if (type == NavigationTypeLinkClicked && isMainFrame) {
        offerLink(url);
    }
    return false;
}

QWebEnginePage* EmailWebPage::createWindow(WebWindowType type) {
    if (type != WebBrowserTab && type != WebBrowserBackgroundTab && type != WebBrowserWindow) {
        return nullptr;
    }
    return new NewWindowCatcher(this);
}

void EmailWebPage::offerLink(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
        scheme == QLatin1String("mailto")) {
        emit linkRequested(url);
    }
}

} // namespace wrenlow::app
