#include "app/ui/html_view/email_web_page.h"

#include "app/ui/html_view/email_document_scheme.h"
#include "platform/async/completer.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <memory>
#include <optional>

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

namespace {

// The document's own content is in once the parser is through the sender's markup: the
// document is interactive (parsed; remote images and fonts never hold that up), or the parser
// has reached the wrapper's own script at the end of the body, where a remote style sheet
// that never arrives would keep it waiting. The answer carries the document's address, so a
// probe that reaches the previous document is not mistaken for this one.
constexpr char kOwnContentProbe[] =
    "(function(){var b=document.body;"
    "var own=b&&b.getAttribute('data-olvane')==='1'&&"
    "(document.readyState!=='loading'||document.querySelector('body > script')!==null);"
    "return (own?'1':'0')+document.URL;})()";

constexpr std::chrono::milliseconds kProbeInterval{25};
constexpr std::chrono::milliseconds kProbeAnswerLimit{2000};

} // namespace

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
    contentReady_ = false;
    const QUrl url = documentUrl_;
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls,
                             allowRemoteContent);

    // The end of this load (of this address, not of one it replaced), when it comes first.
    auto finished = std::make_shared<std::optional<bool>>();
    const QMetaObject::Connection watch =
        connect(this, &QWebEnginePage::loadingChanged, this,
                [finished, url](const QWebEngineLoadingInfo& info) {
                    if (finished->has_value() || info.url() != url) {
                        return;
                    }
                    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
                        *finished = true;
                    } else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus ||
                               info.status() == QWebEngineLoadingInfo::LoadStoppedStatus) {
                        *finished = false;
                    }
                });
    // When the document itself has been handed over; only remote parts can be missing after
    // the grace that follows.
    auto servedAt = std::make_shared<std::optional<QDeadlineTimer>>();
    QMetaObject::Connection served;
    if (handler_) {
        served = connect(handler_, &EmailDocumentSchemeHandler::documentServed, this,
                         [servedAt, url](const QUrl& servedUrl) {
                             if (!servedAt->has_value() && servedUrl == url) {
                                 *servedAt = QDeadlineTimer(ownContentGrace);
                             }
                         });
    }
    load(url);

    const QDeadlineTimer deadline(timeLimit);
    bool ready = false;
    for (;;) {
        if (!self || self->loadGeneration_ != generation) {
            if (self) {
                disconnect(watch);
                disconnect(served);
            }
            co_return false;
        }
        if (finished->has_value()) {
            ready = **finished;
            break;
        }
        if (deadline.hasExpired()) {
            break;
        }
        if (servedAt->has_value() && (*servedAt)->hasExpired()) {
            ready = true;
            break;
        }
        const bool own = co_await ownContentIn(url);
        if (!self || self->loadGeneration_ != generation) {
            continue; // handled at the top
        }
        if (own) {
            ready = true;
            break;
        }
        co_await QCoro::sleepFor(kProbeInterval);
    }
    disconnect(watch);
    disconnect(served);
    if (ready) {
        contentReady_ = true;
        emit contentReady();
    }
    co_return ready;
}

QCoro::Task<bool> EmailWebPage::ownContentIn(QUrl url) {
    platform::Completer<QVariant> answer;
    runJavaScript(QString::fromLatin1(kOwnContentProbe), QWebEngineScript::ApplicationWorld,
                  [answer](const QVariant& value) mutable { answer.complete(value); });
    // A page in the middle of a navigation may never answer.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [answer]() mutable { answer.complete(QVariant()); });
    limit.start(kProbeAnswerLimit);
    QFuture<QVariant> future = answer.future();
    const QString text = (co_await future).toString();
    co_return text.startsWith(QLatin1Char('1')) && QUrl(text.mid(1)) == url;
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
