#pragma once

// A real offscreen Qt WebEngine view holding an EmailWebPage, for the document tests.

#include "app/ui/html_view/email_web_page.h"
#include "support/async_test.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QWebEngineView>
#include <functional>
#include <memory>

namespace wrenlow::test {

// Records what the page was asked to do, then lets EmailWebPage decide.
class RecordingPage : public app::EmailWebPage {
public:
    using app::EmailWebPage::EmailWebPage;

    QStringList console;
    QList<QUrl> navigations;
    QList<QUrl> links;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                  const QString&) override {
        console << message;
    }
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        navigations << url;
        return app::EmailWebPage::acceptNavigationRequest(url, type, isMainFrame);
    }
};

class WebPageHarness {
public:
    explicit WebPageHarness(int width = 380, int height = 600) {
        view_ = std::make_unique<QWebEngineView>();
        page = new RecordingPage(view_.get());
        QObject::connect(page, &app::EmailWebPage::linkRequested, page,
                         [p = page](const QUrl& url) { p->links << url; });
        view_->setPage(page);
        view_->resize(width, height);
        view_->show();
    }

    bool load(const QString& document, bool allowRemoteContent = false) {
        return runTask(page->loadDocument(document, allowRemoteContent), 60000);
    }
    QVariant js(const QString& script) { return runTask(page->evaluate(script), 30000); }
    QJsonObject jsObject(const QString& expression) {
        return QJsonDocument::fromJson(
                   js(QStringLiteral("JSON.stringify(") + expression + QStringLiteral(")"))
                       .toString()
                       .toUtf8())
            .object();
    }
    // Runs `script` until `accept` holds for its result, one round trip at a time.
    bool jsUntil(const QString& script, const std::function<bool(const QVariant&)>& accept,
                 int timeoutMs = 10000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            if (accept(js(script))) {
                return true;
            }
        }
        return false;
    }
    void resize(int width, int height) { view_->resize(width, height); }

    // A real mouse click (with the user gesture that script clicks lack) on the centre of
    // the element with that id.
    bool clickElement(const QString& id) {
        const QJsonObject rect =
            jsObject(QStringLiteral(
                         "(function(){var r=document.getElementById('%1').getBoundingClientRect();"
                         "return {x:r.left+r.width/2,y:r.top+r.height/2};})()")
                         .arg(id));
        QWidget* target = view_->focusProxy();
        if (!target || rect.isEmpty()) {
            return false;
        }
        const QPoint at(int(rect.value(QStringLiteral("x")).toDouble()),
                        int(rect.value(QStringLiteral("y")).toDouble()));
        QTest::mouseClick(target, Qt::LeftButton, {}, at);
        return true;
    }

    RecordingPage* page = nullptr;

private:
    std::unique_ptr<QWebEngineView> view_;
};

} // namespace wrenlow::test
