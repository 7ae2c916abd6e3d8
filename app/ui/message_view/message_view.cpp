/*
 * Shows one message: toolbar, sender card with banners, a stacked body page and an attachment row.
 * The constructor builds the frame and starts runLoad. runLoad fetches missing contents when a
 * session exists, then picks plain text, an error page or HTML and calls showBody to add the
 * banners and body page. For HTML, showWebView creates the page under a Cover. loadDocument loads
 * the document, probes until it is ready, then clears the cover through setRendered and reports a
 * height. Coroutines hold a QPointer and stop once the view is gone. A generation counter ends an
 * older document load when a newer one starts.
 */
#include "app/ui/message_view/message_view.h"

#include "app/models/thread/conversation_text.h"
#include "app/services/html_view/email_document.h"
#include "app/services/html_view/email_document_scripts.h"
#include "app/services/html_view/remote_content.h"
#include "app/services/mail_session/mail_session.h"
#include "app/services/oauth/url_opener.h"
#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/attachments/attachment_actions.h"
#include "app/ui/attachments/attachment_chip.h"
#include "app/ui/attachments/attachment_files.h"
#include "app/ui/conversation/bubble_painting.h"
#include "app/ui/html_view/email_web_page.h"
#include "app/ui/message_view/full_screen_page.h"
#include "app/ui/message_view/message_banners.h"
#include "app/ui/message_view/sender_card.h"
#include "app/ui/shell/screen_slots.h"
#include "app/ui/widgets/empty_state.h"
#include "app/ui/widgets/store_updates.h"
#include "app/ui/widgets/toolbar_button.h"
#include "app/ui/widgets/toolbar_button_group.h"
#include "app/ui/widgets/window_context.h"
#include "platform/async/spawn.h"
#include "platform/error.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWebEngineView>
#include <cmath>

namespace wrenlow::app {

namespace {

// One opener is shared by every view, for list-unsubscribe links and for links in the page. It
// starts as the system opener on first use.
std::function<bool(const QUrl&)>& urlOpener() {
    static std::function<bool(const QUrl&)> opener = systemUrlOpener();
    return opener;
}

const QColor kFlagOrange = QColor::fromRgba(0xFFF08C00);

// Waits without blocking the event loop. The single-shot timer lives in the coroutine frame until
// it fires.
QCoro::Task<> pause(int ms) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

// A subject line that elides itself to its width.
class ElidedLabel : public QWidget {
public:
    ElidedLabel(Olv& olv, QWidget* parent) : QWidget(parent), olv_(olv) {
        // Expanding lets the subject take the toolbar's spare width. The 40 px minimum keeps a few
        // elided characters visible.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        setMinimumWidth(40);
    }
    void setText(const QString& text) {
        text_ = text;
        setAccessibleName(text);
        // The tooltip carries the full text, because painting may cut it off.
        setToolTip(text);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QFont f = font();
        f.setPixelSize(15);
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.setPen(olv_.text());
        // Elides on the right to the current width each time it paints, so a resize re-elides with
        // no extra step.
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(f).elidedText(text_, Qt::ElideRight, width()));
    }

private:
    Olv& olv_;
    QString text_;
};

// Lies over the web page until the document is shown, then fades out (240 ms) and goes. While
// the load is slow it shows a spinner.
class Cover : public QWidget {
public:
    Cover(Olv& olv, QWidget* parent) : QWidget(parent), olv_(olv) {
        // Mouse events pass through to the web view beneath while the cover still hides it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Repaints about every 16 ms, roughly 60 frames a second, only while spinning.
        ticker_.setInterval(16);
        connect(&ticker_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
        clock_.start();
    }
    void setSpinning(bool spinning) {
        spinning_ = spinning;
        spinning ? ticker_.start() : ticker_.stop();
        update();
    }
    void fadeOut() {
        ticker_.stop();
        // When motionMs gives 0 for the 240 ms fade, the cover is hidden at once and deleted
        // later, with no animation.
        if (motionMs(240) == 0) {
            deleteLater();
            hide();
            return;
        }
        auto* fade = new QVariantAnimation(this);
        fade->setDuration(motionMs(240));
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            opacity_ = v.toReal();
            update();
        });
        // Finishing the fade deletes the whole cover. The animation itself is deleted when it
        // stops.
        connect(fade, &QVariantAnimation::finished, this, &QObject::deleteLater);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setOpacity(opacity_);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), olv_.surfaceOpaque());
        if (spinning_) {
            const QRectF spin(width() / 2.0 - 11, height() / 2.0 - 11, 22, 22);
            // elapsed × 0.36 gives 0.36 degrees per millisecond, one full turn each second,
            // wrapped to 0–360.
            paintSpinner(p, spin, std::fmod(clock_.elapsed() * 0.36, 360.0), olv_.accent());
        }
    }

private:
    Olv& olv_;
    QTimer ticker_;
    QElapsedTimer clock_;
    bool spinning_ = false;
    qreal opacity_ = 1;
};

class Spinner : public QWidget {
public:
    Spinner(Olv& olv, QWidget* parent) : QWidget(parent), olv_(olv) {
        setAccessibleName(QStringLiteral("Loading"));
        ticker_.setInterval(16);
        connect(&ticker_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
        clock_.start();
    }

protected:
    // The ticker runs only while the spinner page is shown, so a hidden spinner causes no
    // repaints.
    void showEvent(QShowEvent*) override { ticker_.start(); }
    void hideEvent(QHideEvent*) override { ticker_.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintSpinner(p, QRectF(width() / 2.0 - 11, height() / 2.0 - 11, 22, 22),
                     std::fmod(clock_.elapsed() * 0.36, 360.0), olv_.accent());
    }

private:
    Olv& olv_;
    QTimer ticker_;
    QElapsedTimer clock_;
};

} // namespace

void MessageView::setUrlOpener(std::function<bool(const QUrl&)> opener) {
    // An empty function puts the system opener back.
    urlOpener() = opener ? std::move(opener) : systemUrlOpener();
}

MessageView::MessageView(MailStore& store, Olv& olv, mail::MessagePtr message,
                         std::function<void()> onClose, bool intrinsicHeight,
                         std::function<void(double)> onPreferredHeight, QWidget* parent)
    : QWidget(parent), store_(store), olv_(olv), message_(std::move(message)),
      onClose_(std::move(onClose)), intrinsicHeight_(intrinsicHeight),
      onPreferredHeight_(std::move(onPreferredHeight)) {
    setObjectName(QStringLiteral("messageView"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // A stretch on each side centres the column. The column's stretch factor of 100 lets it grow
    // up to kMaxWidth before the stretches take the rest.
    outer->addStretch();
    column_ = new QWidget(this);
    column_->setMaximumWidth(kMaxWidth);
    column_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    outer->addWidget(column_, 100);
    outer->addStretch();
    auto* layout = new QVBoxLayout(column_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    buildToolbar();
    layout->addWidget(toolbar_);

    top_ = new QWidget(column_);
    topLayout_ = new QVBoxLayout(top_);
    topLayout_->setContentsMargins(12, 0, 12, 6);
    topLayout_->setSpacing(6);
    senderCard_ = new SenderCard(olv_, top_);
    senderCard_->setMessage(*message_);
    topLayout_->addWidget(senderCard_);
    layout->addWidget(top_);

    body_ = new QStackedWidget(column_);
    // The spinner is the first page of the stack and stays current until showBody adds a real body
    // page.
    spinnerPage_ = new Spinner(olv_, body_);
    body_->addWidget(spinnerPage_);
    layout->addWidget(body_, 1);

    attachmentsBar_ = new QWidget(column_);
    attachmentsBar_->hide();
    layout->addWidget(attachmentsBar_);

    slowTimer_.setSingleShot(true);
    slowTimer_.setInterval(kSlowAfterMs);
    // After kSlowAfterMs the view counts as slow. A cover that exists and is not yet rendered
    // starts spinning. A cover made later reads slow_ in showWebView.
    connect(&slowTimer_, &QTimer::timeout, this, [this] {
        slow_ = true;
        if (auto* cover = static_cast<Cover*>(cover_)) {
            cover->setSpinning(!rendered_);
        }
    });
    widthTimer_.setSingleShot(true);
    // Width changes are debounced: each change restarts this 70 ms timer, so refit runs once after
    // the last change.
    widthTimer_.setInterval(70);
    connect(&widthTimer_, &QTimer::timeout, this,
            [this] { platform::spawn(refit(QPointer(this)), QStringLiteral("message re-fit")); });

    updates_ = new StoreUpdates(
        &store_, [this] { refreshToolbar(); }, this);
    refreshToolbar();

    // Seen once the view is on screen; the load starts at once.
    QTimer::singleShot(0, this, [self = QPointer(this)] {
        if (self && self->message_) {
            platform::spawn(self->store_.markMessageSeen(self->message_),
                            QStringLiteral("mark message seen"));
        }
    });
    // The slow timer starts together with the load, so kSlowAfterMs counts from the start of
    // loading.
    slowTimer_.start();
    platform::spawn(runLoad(QPointer(this)), QStringLiteral("message load"));
}

MessageView::~MessageView() {
    slowTimer_.stop();
    widthTimer_.stop();
}

void MessageView::buildToolbar() {
    toolbar_ = new QWidget(column_);
    toolbar_->setFixedHeight(52);
    auto* row = new QHBoxLayout(toolbar_);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    // A back arrow is used only when there is a close callback and the view is not
    // intrinsic-height. Otherwise the button is a plain close.
    const bool pane = onClose_ && !intrinsicHeight_;
    row->addWidget(new ToolbarButton(
        pane ? IconKind::back : IconKind::close,
        pane ? QStringLiteral("Back to conversation") : QStringLiteral("Close"),
        [this] { leave(); }, toolbar_));
    auto* subject = new ElidedLabel(olv_, toolbar_);
    subject_ = message_->subject().trimmed();
    // The subject is trimmed first, so a subject of only spaces also shows "(no subject)".
    subject->setText(subject_.isEmpty() ? QStringLiteral("(no subject)") : subject_);
    row->addWidget(subject, 1);
    // The Unsubscribe button is added only when listUnsubscribeUri finds a URL. The lambda holds
    // its own copy of that URL.
    if (const std::optional<QUrl> unsubscribe = listUnsubscribeUri(*message_)) {
        auto* button = makeTextButton(olv_, QStringLiteral("Unsubscribe"), toolbar_);
        const QUrl url = *unsubscribe;
        connect(button, &QPushButton::clicked, this, [url] { urlOpener()(url); });
        row->addWidget(button);
    }
    // Wraps a thread action. With no selected thread it does nothing. Otherwise it starts the
    // store action without waiting for it, then leaves the view.
    const auto onThread = [this](auto action) {
        return [this, action] {
            const std::optional<EmailThread> thread = store_.selectedThread();
            if (!thread) {
                return;
            }
            platform::spawn(action(store_, *thread), QStringLiteral("message action"));
            leave();
        };
    };
    // Flag and Unflag both toggle the flag. refreshToolbar shows just one of them, depending on
    // the thread's current state.
    flag_ = new ToolbarButton(
        IconKind::flag, QStringLiteral("Flag"),
        onThread([](MailStore& s, EmailThread t) { return s.toggleThreadFlag(t); }), toolbar_);
    unflag_ = new ToolbarButton(
        IconKind::flagFilled, QStringLiteral("Unflag"),
        onThread([](MailStore& s, EmailThread t) { return s.toggleThreadFlag(t); }), toolbar_);
    unflag_->setIconColor(kFlagOrange);
    threadActions_ = new ToolbarButtonGroup(
        {flag_, unflag_,
         new ToolbarButton(IconKind::archive, QStringLiteral("Archive"),
                           onThread([](MailStore& s, EmailThread t) { return s.archiveThread(t); }),
                           toolbar_),
         new ToolbarButton(IconKind::trash, QStringLiteral("Delete"),
                           onThread([](MailStore& s, EmailThread t) { return s.deleteThread(t); }),
                           toolbar_)},
        toolbar_);
    row->addWidget(threadActions_);
    // Forwarding sets only the forward message. Replying sets the reply message and whether it
    // goes to all: Reply is (false, false), Reply all (true, false), Forward (false, true).
    const auto compose = [this](bool all, bool forward) {
        return [this, all, forward] {
            ComposeRequest request;
            if (forward) {
                request.forward = message_;
            } else {
                request.reply = message_;
                request.replyAll = all;
            }
            openComposer(this, std::move(request));
        };
    };
    row->addWidget(
        new ToolbarButtonGroup({new ToolbarButton(IconKind::reply, QStringLiteral("Reply"),
                                                  compose(false, false), toolbar_),
                                new ToolbarButton(IconKind::replyAll, QStringLiteral("Reply all"),
                                                  compose(true, false), toolbar_),
                                new ToolbarButton(IconKind::forward, QStringLiteral("Forward"),
                                                  compose(false, true), toolbar_)},
                               toolbar_));
}

void MessageView::refreshToolbar() {
    const std::optional<EmailThread> thread = store_.selectedThread();
    // Without a selected thread the whole group of flag, archive and delete is hidden.
    threadActions_->setVisible(thread.has_value());
    const bool flagged = thread && thread->isFlagged();
    flag_->setVisible(!flagged);
    unflag_->setVisible(flagged);
}

void MessageView::leave() {
    if (onClose_) {
        onClose_();
        return;
    }
    // With no close callback, the view closes the nearest FullScreenPage among its ancestors. If
    // there is none, leaving does nothing.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* page = qobject_cast<FullScreenPage*>(w)) {
            page->close();
            return;
        }
    }
}

QCoro::Task<> MessageView::runLoad(QPointer<MessageView> self) {
    MailStore* store = &self->store_;
    mail::MessagePtr message = self->message_;
    try {
        const MailStore::SessionPtr session = store->sessionForMessage(message);
        // Contents are fetched only when the message has no renderable body and a session exists.
        // Otherwise the message is rendered as it is.
        if (!hasRenderableReaderBody(*message) && session) {
            QCoro::Task<mail::MessagePtr> fetching =
                session->fetchContents(message, store->mailboxForMessage(message));
            mail::MessagePtr fetched = co_await std::move(fetching);
            // The view may have been destroyed during the fetch. Every later step dereferences
            // self.
            if (!self) {
                co_return;
            }
            // A null fetch result keeps the original message.
            if (fetched) {
                message = fetched;
                self->message_ = fetched;
                self->senderCard_->setMessage(*fetched);
            }
        }
        const std::optional<QString> html = decodeHtmlTextSafely(*message);
        // A missing or blank HTML part sends the message down the plain-text path. plainText_
        // becomes set even when it is empty, and showBody then shows the "no text content" page.
        if (!html || html->trimmed().isEmpty()) {
            self->slowTimer_.stop();
            self->plainText_ = decodePlainTextSafely(*message).value_or(QString());
            self->loaded_ = true;
            self->showBody();
            emit self->loadFinished();
            co_return;
        }
        // Both remote flags must be set before showBody, which decides from them whether the
        // blocked-images banner appears.
        self->hasRemote_ = messageHasRemoteContent(*message);
        self->allowRemote_ = store->trustsRemoteContentFor(message);
        self->loaded_ = true;
        self->showBody();
        // This comes after showBody, because showWebView there creates the page_ that loadDocument
        // uses. On this path loadFinished is emitted by loadDocument, not here.
        QCoro::Task<> document = loadDocument(self);
        co_await std::move(document);
    } catch (...) {
        if (!self) {
            co_return;
        }
        self->slowTimer_.stop();
        self->error_ = errorText(std::current_exception());
        self->loaded_ = true;
        self->showBody();
        emit self->loadFinished();
    }
}

void MessageView::showBody() {
    // Calendar and remote-content banners, in that order under the sender card.
    if (!calendarBanner_ && calendarInvitePart(*message_)) {
        calendarBanner_ = new CalendarBanner(
            olv_, [this] { openCalendarInvite(this, *message_); }, top_);
        topLayout_->addWidget(calendarBanner_);
    }
    // The banner shows only while the HTML body has remote content that is not allowed. An error
    // or a plain-text body never shows it.
    const bool blocked = hasRemote_ && !allowRemote_ && !error_ && !plainText_;
    if (blocked && !remoteBanner_) {
        remoteBanner_ = new RemoteContentBanner(
            olv_, [this](bool always) { loadRemoteContent(always); }, top_);
        topLayout_->addWidget(remoteBanner_);
    } else if (!blocked && remoteBanner_) {
        remoteBanner_->deleteLater();
        remoteBanner_ = nullptr;
    }

    // Each body page is added after the spinner and made current. The error page shows the stored
    // error text under a fixed title.
    if (error_) {
        body_->addWidget(new EmptyState(IconKind::error, QStringLiteral("Could not load message"),
                                        *error_, body_));
        body_->setCurrentIndex(body_->count() - 1);
    } else if (plainText_) {
        QWidget* page = nullptr;
        if (plainText_->trimmed().isEmpty()) {
            page =
                new EmptyState(IconKind::mail, QStringLiteral("This message has no text content."),
                               QString(), body_);
        } else {
            auto* text = new QPlainTextEdit(body_);
            text->setObjectName(QStringLiteral("messagePlainText"));
            text->setAccessibleName(QStringLiteral("Message text"));
            text->setReadOnly(true);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            text->setPlainText(*plainText_);
            QFont font = text->font();
            font.setPixelSize(14);
            text->setFont(font);
            text->document()->setDocumentMargin(20);
            text->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2;"
                                               " border: 1px solid %3; border-radius: 12px; }")
                                    .arg(olv_.cardHi().name(QColor::HexArgb),
                                         olv_.text().name(QColor::HexArgb),
                                         olv_.hairline().name(QColor::HexArgb)));
            auto* holder = new QWidget(body_);
            auto* l = new QVBoxLayout(holder);
            l->setContentsMargins(12, 0, 12, 12);
            l->addWidget(text);
            page = holder;
        }
        body_->addWidget(page);
        body_->setCurrentWidget(page);
    } else {
        showWebView();
    }

    const QList<AttachmentInfo> attachments = attachmentsOf(*message_);
    // The bar is built once. An existing layout means it was filled by an earlier call.
    if (!attachments.isEmpty() && !attachmentsBar_->layout()) {
        auto* row = new QHBoxLayout(attachmentsBar_);
        row->setContentsMargins(12, 6, 12, 10);
        row->setSpacing(8);
        for (const AttachmentInfo& info : attachments) {
            auto* chip = new AttachmentChip(store_, olv_, message_, info, true, attachmentsBar_);
            chip->setMinimumWidth(160);
            chip->setMaximumWidth(320);
            row->addWidget(chip, 1);
        }
        // With one or two chips the stretch keeps them at their natural width on the left. From
        // three chips on, they share the row between their 160 and 320 px limits.
        row->addStretch(attachments.size() < 3 ? 1 : 0);
        attachmentsBar_->show();
    }
}

void MessageView::showWebView() {
    // Only one web view is ever made. Later calls, such as after remote content is allowed, reuse
    // it.
    if (webView_) {
        return;
    }
    webHolder_ = new QWidget(body_);
    auto* l = new QVBoxLayout(webHolder_);
    l->setContentsMargins(12, 0, 12, 8);
    webView_ = new QWebEngineView(webHolder_);
    webView_->setAccessibleName(QStringLiteral("Message"));
    page_ = new EmailWebPage(webView_);
    page_->setBackgroundColor(olv_.surfaceOpaque());
    webView_->setPage(page_);
    webView_->setContextMenuPolicy(Qt::NoContextMenu);
    // The view watches the web view's resizes in eventFilter to refit the document and keep the
    // cover over it.
    webView_->installEventFilter(this);
    connect(page_, &EmailWebPage::linkRequested, this, [](const QUrl& url) { urlOpener()(url); });
    // The page's own load end also counts as rendered, along with the readiness probe in
    // loadDocument.
    connect(page_, &QWebEnginePage::loadFinished, this, [this](bool) { setRendered(); });
    l->addWidget(webView_);
    auto* cover = new Cover(olv_, webHolder_);
    cover->setSpinning(slow_);
    cover_ = cover;
    body_->addWidget(webHolder_);
    body_->setCurrentWidget(webHolder_);
}

// Idempotent: a second call only stops the slow timer. The cover fades once and is then forgotten.
void MessageView::setRendered() {
    slowTimer_.stop();
    if (rendered_) {
        return;
    }
    rendered_ = true;
    if (auto* cover = static_cast<Cover*>(cover_)) {
        cover->setSpinning(false);
        cover->fadeOut();
        cover_ = nullptr;
        coverGone_ = true;
    }
}

QCoro::Task<> MessageView::loadDocument(QPointer<MessageView> self) {
    // A newer call bumps the counter. Every loop below checks it and stops once it no longer
    // matches.
    const quint64 generation = ++self->documentGeneration_;
    EmailDocumentOptions options;
    options.allowRemoteContent = self->allowRemote_;
    options.intrinsicHeight = self->intrinsicHeight_;
    QString document = buildEmailDocument(*self->message_, options);
    // The readiness probe below decides when the document is shown: complete, or its own
    // content in (the page's load does not wait for remote parts).
    platform::spawn(
        [](QPointer<EmailWebPage> page, QString doc, bool remote) -> QCoro::Task<> {
            if (page) {
                QCoro::Task<bool> loading = page->loadDocument(std::move(doc), remote);
                co_await std::move(loading);
            }
        }(self->page_, std::move(document), self->allowRemote_),
        QStringLiteral("message document"));

    // Probes at most 38 times, with 80 ms pauses, more than 3 s of waiting in all. If no probe
    // reports ready, the page is shown after the last try anyway.
    for (int attempt = 0; attempt < 38; ++attempt) {
        if (!self || !self->page_ || self->documentGeneration_ != generation) {
            co_return;
        }
        QCoro::Task<QVariant> probe =
            self->page_->evaluate(QString::fromLatin1(kEmailDocumentReadyScript));
        const QVariant ready = co_await std::move(probe);
        if (!self || self->documentGeneration_ != generation) {
            co_return;
        }
        // Remote images and fonts that never answer keep the document from completing; its
        // own content being in is enough to show it.
        if (ready.toString().contains(QLatin1Char('1')) || self->page_->isContentReady()) {
            break;
        }
        co_await pause(80);
    }
    // A further 120 ms pause comes before the cover is removed, after readiness or after the last
    // probe.
    co_await pause(120);
    if (!self || self->documentGeneration_ != generation) {
        co_return;
    }
    self->setRendered();
    emit self->loadFinished();
    QCoro::Task<> report = reportPreferredHeight(self);
    co_await std::move(report);
}

QCoro::Task<> MessageView::reportPreferredHeight(QPointer<MessageView> self) {
    // Heights are measured only for an intrinsic-height view that has a callback and a page.
    if (!self || !self->intrinsicHeight_ || !self->onPreferredHeight_ || !self->page_) {
        co_return;
    }
    QCoro::Task<QVariant> measuring =
        self->page_->evaluate(QString::fromLatin1(kEmailDocumentHeightScript));
    const QVariant value = co_await std::move(measuring);
    if (!self || !self->isVisible()) {
        co_return;
    }
    const std::optional<double> content = parseJavaScriptNumber(value);
    // Missing, zero, negative or non-finite measurements are dropped without a report.
    if (!content || *content <= 0 || !std::isfinite(*content)) {
        co_return;
    }
    // The reported height is the top area (66 px until it has a height), a fixed 61 px, the
    // document height and 50 px when the attachment bar is visible. For example, 66 + 61 + 400 =
    // 527 px without attachments.
    const int top = self->top_->height() > 0 ? self->top_->height() : 66;
    const double height = top + 61 + *content + (self->attachmentsBar_->isVisible() ? 50 : 0);
    self->lastPreferredHeight_ = height;
    self->onPreferredHeight_(height);
}

void MessageView::onWebViewWidth(qreal width) {
    // Only intrinsic-height views refit. Widths that are not finite or not positive are ignored.
    if (!intrinsicHeight_ || !std::isfinite(width) || width <= 0) {
        return;
    }
    // Changes under a pixel from the last width neither refit nor restart the timer.
    if (lastWidth_ && std::abs(*lastWidth_ - width) < 1) {
        return;
    }
    lastWidth_ = width;
    widthTimer_.start();
}

// Asks the page to refit its content, waits 60 ms, then measures and reports the new height.
QCoro::Task<> MessageView::refit(QPointer<MessageView> self) {
    if (!self || !self->page_) {
        co_return;
    }
    QCoro::Task<QVariant> fitting =
        self->page_->evaluate(QString::fromLatin1(kEmailDocumentRefitScript));
    co_await std::move(fitting);
    co_await pause(60);
    QCoro::Task<> report = reportPreferredHeight(self);
    co_await std::move(report);
}

void MessageView::loadRemoteContent(bool always) {
    if (always) {
        // "Always" also records trust in the store. Either way, this view now loads remote
        // content.
        store_.trustRemoteContentFor(message_);
    }
    allowRemote_ = true;
    if (remoteBanner_) {
        remoteBanner_->deleteLater();
        remoteBanner_ = nullptr;
    }
    // Reloads the document with remote content allowed. The new generation stops any probe loop
    // still running for the older document.
    if (page_) {
        platform::spawn(loadDocument(QPointer(this)), QStringLiteral("message document"));
    }
}

bool MessageView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == webView_ && event->type() == QEvent::Resize) {
        onWebViewWidth(static_cast<QResizeEvent*>(event)->size().width());
        if (cover_) {
            // The cover has the same parent as the web view, so copying the geometry keeps it
            // exactly over the web view.
            cover_->setGeometry(webView_->geometry());
        }
    }
    // The event is passed on, so the web view still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void MessageView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), olv_.surfaceOpaque());
}

} // namespace wrenlow::app
