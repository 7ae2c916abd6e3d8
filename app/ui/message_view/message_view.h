#pragma once

#include "mail/mime/mime_message.h"

#include <QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

class QPlainTextEdit;
class QStackedWidget;
class QVBoxLayout;
class QWebEngineView;

namespace wrenlow::app {

class EmailWebPage;
class MailStore;
class Olv;
class RemoteContentBanner;
class SenderCard;
class StoreUpdates;
class ToolbarButton;

// One whole e-mail: a toolbar, the sender card, the calendar and remote-content banners, the
// body in the locked-down web page (or as selectable plain text) and the attachments. Used in
// the reading pane, as a full-screen page in narrow windows, and inside the HTML reader, where
// it reports the height its content needs.
class MessageView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 1080;
    static constexpr int kSlowAfterMs = 350;
    // Where links the user clicks go (default: the system browser).
    static void setUrlOpener(std::function<bool(const QUrl&)> opener);

    MessageView(MailStore& store, Olv& olv, mail::MessagePtr message,
                std::function<void()> onClose = {}, bool intrinsicHeight = false,
                std::function<void(double)> onPreferredHeight = {}, QWidget* parent = nullptr);
    ~MessageView() override;

    // Loads remote content for this view (and, with `always`, trusts the sender from now on).
    void loadRemoteContent(bool always);

    const mail::MessagePtr& message() const { return message_; }
    bool slow() const { return slow_; }
    bool rendered() const { return rendered_; }
    bool allowRemote() const { return allowRemote_; }
    bool hasRemote() const { return hasRemote_; }
    bool loaded() const { return loaded_; }
    const std::optional<QString>& error() const { return error_; }
    const std::optional<QString>& plainText() const { return plainText_; }
    EmailWebPage* page() const { return page_; }
    QWebEngineView* webView() const { return webView_; }
    SenderCard* senderCard() const { return senderCard_; }
    RemoteContentBanner* remoteBanner() const { return remoteBanner_; }
    std::optional<double> lastPreferredHeight() const { return lastPreferredHeight_; }

Q_SIGNALS:
    // The body is shown (document rendered, plain text or error).
    void loadFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildToolbar();
    void refreshToolbar();
    void showBody();
    void showWebView();
    void leave();
    void onWebViewWidth(qreal width);
    void setRendered();
    static QCoro::Task<> runLoad(QPointer<MessageView> self);
    static QCoro::Task<> loadDocument(QPointer<MessageView> self);
    static QCoro::Task<> reportPreferredHeight(QPointer<MessageView> self);
    static QCoro::Task<> refit(QPointer<MessageView> self);

    MailStore& store_;
    Olv& olv_;
    mail::MessagePtr message_;
    std::function<void()> onClose_;
    bool intrinsicHeight_;
    std::function<void(double)> onPreferredHeight_;

    // State.
    std::optional<QString> error_;
    std::optional<QString> plainText_;
    bool loaded_ = false;
    bool rendered_ = false;
    bool coverGone_ = false;
    bool slow_ = false;
    bool allowRemote_ = false;
    bool hasRemote_ = false;
    QTimer slowTimer_;
    QTimer widthTimer_;
    std::optional<qreal> lastWidth_;
    std::optional<double> lastPreferredHeight_;
    quint64 documentGeneration_ = 0;

    // Widgets.
    StoreUpdates* updates_ = nullptr;
    QWidget* column_ = nullptr;
    QWidget* top_ = nullptr; // sender card and banners
    QVBoxLayout* topLayout_ = nullptr;
    SenderCard* senderCard_ = nullptr;
    RemoteContentBanner* remoteBanner_ = nullptr;
    QWidget* calendarBanner_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* spinnerPage_ = nullptr;
    QWidget* webHolder_ = nullptr;
    QWebEngineView* webView_ = nullptr;
    EmailWebPage* page_ = nullptr;
    QWidget* cover_ = nullptr;
    QWidget* attachmentsBar_ = nullptr;
    // Toolbar.
    QWidget* toolbar_ = nullptr;
    ToolbarButton* flag_ = nullptr;
    ToolbarButton* unflag_ = nullptr;
    QWidget* threadActions_ = nullptr;
    QString subject_;
};

} // namespace wrenlow::app
