/*
 * The conversation screen: a header, a participants card, the transcript and a quick-reply bar,
 * with an "unavailable" page stacked behind them. build() is the central step: it finds the thread
 * in the store, decides which messages the window shows, asks for missing bodies, fills the
 * transcript model, keeps the reading position and refreshes the header and participants.
 * StoreUpdates calls build() again whenever the store changes. Loading older messages, sending and
 * the menus run as coroutines that hold a QPointer to the view and a generation number.
 * setThreadId raises the generation, so work that finishes after the view switched threads leaves
 * the new thread's state alone.
 */
#include "app/ui/conversation/conversation_view.h"

#include "app/models/thread/conversation_text.h"
#include "app/models/thread/mailbox_address.h"
#include "app/services/mail_session/mail_session.h"
#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/attachments/attachment_actions.h"
#include "app/ui/conversation/participants_card.h"
#include "app/ui/conversation/quick_reply_bar.h"
#include "app/ui/conversation/transcript_model.h"
#include "app/ui/message_view/open_message_view.h"
#include "app/ui/shell/screen_slots.h"
#include "app/ui/widgets/empty_state.h"
#include "app/ui/widgets/olvane_menu.h"
#include "app/ui/widgets/store_updates.h"
#include "app/ui/widgets/toast.h"
#include "app/ui/widgets/undo_hint.h"
#include "mail/mime/message_builder.h"
#include "platform/async/completer.h"
#include "platform/async/spawn.h"
#include "platform/error.h"

#include <QApplication>
#include <QClipboard>
#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace wrenlow::app {

namespace {

// A thin rule between the header, the participants card and the transcript.
class Divider : public QWidget {
public:
    Divider(Olv& olv, QWidget* parent) : QWidget(parent), olv_(olv) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), olv_.separator());
    }

private:
    Olv& olv_;
};

QByteArray readWholeFile(QString path) {
    QFile file(path);
    // Throws an Error naming the file when it cannot be opened; otherwise reads it all at once. It
    // runs on a QtConcurrent worker thread.
    if (!file.open(QIODevice::ReadOnly)) {
        throw Error(QStringLiteral("The attachment “%1” could not be read.")
                        .arg(QFileInfo(path).fileName()));
    }
    return file.readAll();
}

// Reads a file on the worker, waiting at most `limit` (a file on a stalled network mount or a
// pipe never answers; the read itself is left to finish on its own).
QCoro::Task<QByteArray> readAttachment(QString path, std::chrono::milliseconds limit) {
    // Two paths complete the same completer: the watcher with the read's result or exception, and
    // the timer after `limit` with a timeout error. The coroutine awaits the completer's future.
    platform::Completer<QByteArray> done;
    QFuture<QByteArray> work = QtConcurrent::run(readWholeFile, path);
    // The watcher has no parent and deletes itself once the read finishes; result() rethrows any
    // exception from the worker, which is passed on as an error.
    auto* watcher = new QFutureWatcher<QByteArray>();
    QObject::connect(watcher, &QFutureWatcher<QByteArray>::finished, watcher,
                     [watcher, done]() mutable {
                         try {
                             done.complete(watcher->future().result());
                         } catch (...) {
                             done.completeError(std::current_exception());
                         }
                         watcher->deleteLater();
                     });
    watcher->setFuture(work);
    const QString name = QFileInfo(path).fileName();
    QTimer::singleShot(limit, [done, name]() mutable {
        done.completeError(std::make_exception_ptr(
            Error(QStringLiteral("The attachment “%1” could not be read in time.").arg(name))));
    });
    QFuture<QByteArray> result = done.future();
    co_return co_await result;
}

QString titleOf(const EmailThread& thread, ConversationGrouping grouping) {
    // When grouped by participants, the title joins display names, using the address where a name
    // is blank: "Ann" and an unnamed b@x give "Ann, b@x". An empty join falls back to the subject.
    if (grouping == ConversationGrouping::participants) {
        QStringList names;
        for (const mail::MailAddress& p : thread.participants()) {
            const QString name = p.name.trimmed();
            names.append(name.isEmpty() ? p.email : name);
        }
        const QString joined = names.join(QStringLiteral(", "));
        if (!joined.isEmpty()) {
            return joined;
        }
    }
    return thread.subject();
}

} // namespace

ConversationView::ConversationView(MailStore& store, Olv& olv, QString threadId, bool compact,
                                   std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), store_(store), olv_(olv), threadId_(std::move(threadId)), compact_(compact),
      onBack_(std::move(onBack)) {
    setObjectName(QStringLiteral("conversationView"));
    stack_ = new QStackedLayout(this);

    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new ConversationHeader(
        olv_, compact_, [this](ConversationHeader::Action a) { onHeaderAction(a); }, content_);
    column->addWidget(header_);
    column->addWidget(new Divider(olv_, content_));
    participants_ = new ParticipantsCard(olv_, content_);
    column->addWidget(participants_);
    column->addWidget(new Divider(olv_, content_));

    // The model belongs to this view, and the transcript view displays it.
    model_ = new TranscriptModel(this);
    transcript_ = new TranscriptView(olv_, content_);
    transcript_->setTranscript(model_);
    column->addWidget(transcript_, 1);

    // The quick reply, at most 960 wide and centred like the transcript.
    auto* replyRow = new QHBoxLayout();
    replyRow->setContentsMargins(8, 0, 8, 8);
    quickReply_ = new QuickReplyBar(olv_, content_);
    // Same 960 maximum as the transcript column.
    quickReply_->setMaximumWidth(960);
    replyRow->addWidget(quickReply_);
    column->addLayout(replyRow);
    stack_->addWidget(content_);

    unavailable_ = new EmptyState(IconKind::chatBubble, QStringLiteral("Conversation unavailable"),
                                  QString(), this);
    stack_->addWidget(unavailable_);

    connect(transcript_, &TranscriptView::openRequested, this, &ConversationView::openMessage);
    connect(transcript_, &TranscriptView::menuRequested, this, &ConversationView::showBubbleMenu);
    connect(transcript_, &TranscriptView::railActionRequested, this,
            [this](mail::MessagePtr message, int action) {
                reply(message, action == TranscriptView::replyAll,
                      action == TranscriptView::forward);
            });
    connect(transcript_, &TranscriptView::attachmentRequested, this,
            &ConversationView::onAttachment);
    connect(transcript_, &TranscriptView::loadOlderRequested, this, &ConversationView::loadOlder);
    connect(transcript_, &TranscriptView::oldestEndReached, this, [this] {
        // Reaching the oldest end loads more only when no load is running and
        // transcript_->adjusting() is false.
        if (!loadingOlder_ && !transcript_->adjusting()) {
            loadOlder();
        }
    });
    connect(quickReply_, &QuickReplyBar::sendRequested, this, &ConversationView::sendQuickReply);

    // StoreUpdates calls build() on store changes; the first build runs right away.
    updates_ = new StoreUpdates(
        &store_, [this] { build(); }, this);
    build();
}

ConversationView::~ConversationView() = default;

void ConversationView::flushUpdates() {
    updates_->flush();
}

bool ConversationView::unavailable() const {
    // The unavailable state is read from the stack's current page.
    return stack_->currentWidget() == unavailable_;
}

std::optional<EmailThread> ConversationView::findThread() const {
    // Linear search of the store's threads by id; returns a copy of the thread.
    for (const EmailThread& thread : store_.threads()) {
        if (thread.id() == threadId_) {
            return thread;
        }
    }
    return std::nullopt;
}

void ConversationView::showUnavailable(bool unavailable) {
    stack_->setCurrentWidget(unavailable ? unavailable_ : content_);
}

void ConversationView::setThreadId(QString threadId) {
    // The same id is a no-op. Otherwise every per-thread piece of state is reset, and the
    // generation bump makes running coroutines stop touching this view's state.
    if (threadId == threadId_) {
        return;
    }
    threadId_ = std::move(threadId);
    ++generation_;
    window_.reset();
    lastBodyRequest_.reset();
    layoutSignature_.reset();
    loadingOlder_ = false;
    pendingBodyCount_ = 0;
    transcript_->releaseLatch();
    sending_ = false;
    quickReply_->setSending(false);
    model_->clear();
    // Makes the next build scroll to the newest message instead of restoring an anchor.
    jumpToNewest_ = true;
    build();
}

void ConversationView::build() {
    const std::optional<EmailThread> thread = findThread();
    MailStore::AccountPtr account = store_.selectedAccount();
    // With no selected account, the account of the thread's newest message is used.
    if (thread && !account) {
        account = store_.accountFor(thread->latest());
    }
    // A missing thread or account shows the unavailable page; built() is still emitted so
    // listeners see that building finished.
    if (!thread || !account) {
        showUnavailable(true);
        emit built();
        return;
    }
    showUnavailable(false);

    const QList<mail::MessagePtr>& messages = thread->messages();
    QStringList ids;
    ids.reserve(messages.size());
    for (const mail::MessagePtr& m : messages) {
        ids.append(messageUiId(*m));
    }
    // The window is synchronised with the full id list before any message is checked against it.
    window_.synchronise(messages, ids);

    QList<mail::MessagePtr> pending;
    QStringList pendingIds;
    QList<TranscriptItem> items;
    QStringList readyIds;
    int hidden = 0;
    // Each message is either outside the window (counted as hidden), waiting for its contents
    // (pending, with no bubble yet) or ready, and only ready messages get a bubble.
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (!window_.contains(ids.at(i))) {
            ++hidden;
            continue;
        }
        const mail::MessagePtr& m = messages.at(i);
        if (MailStore::messageNeedsContents(m)) {
            pending.append(m);
            pendingIds.append(ids.at(i));
            continue;
        }
        readyIds.append(ids.at(i));
        TranscriptItem item;
        item.key = TranscriptModel::bubbleKey(ids.at(i));
        item.bubble = model_->bubbleFor(m, ids.at(i), store_.isMessageFromMe(m));
        items.append(std::move(item));
    }

    // Bodies for what is shown, asked for once per set of messages.
    if (!pending.isEmpty()) {
        // The request key is the pending ids joined by newlines, so rebuilds caused by store
        // updates do not ask for the same set twice. The fetch is deferred to the next event-loop
        // turn, and the QPointer skips it if the view was destroyed meanwhile.
        const QString request = pendingIds.join(QLatin1Char('\n'));
        if (request != lastBodyRequest_) {
            lastBodyRequest_ = request;
            QTimer::singleShot(0, this, [self = QPointer(this), pending] {
                if (self) {
                    platform::spawn(self->store_.ensureContentsBatch(pending),
                                    QStringLiteral("conversation bodies"));
                }
            });
        }
    } else {
        // With nothing pending the key is cleared, so the same set is asked for again if it
        // becomes pending later.
        lastBodyRequest_.reset();
    }

    TailState tailState;
    // History loading counts only when it is for this thread.
    tailState.historyLoading =
        store_.historyLoading() && store_.historyLoadingThreadId() == thread->id();
    tailState.loadingOlder = loadingOlder_;
    tailState.pendingBodyCount = pendingBodyCount_;
    tailState.pendingMessages = int(pending.size());
    tailState.hiddenMessages = hidden;
    const std::optional<TailItem> tail = tailItemFor(tailState);
    if (tail) {
        TranscriptItem item;
        item.key = TranscriptModel::kTailKey;
        item.tail = tail;
        // The tail goes first, at the oldest end of the transcript.
        items.prepend(std::move(item));
    }

    // Keep the reading position: the bubble under the top edge stays where it is.
    const bool loading = tail && tail->spinner;
    // The signature is the ready ids plus the tail's kind, for example "a\nb|more". A relayout
    // happens only when the shown bubbles or the tail kind change, as when bodies arrive and
    // pending messages become ready.
    const QString signature = readyIds.join(QLatin1Char('\n')) + QLatin1Char('|') +
                              (loading      ? QStringLiteral("loading")
                               : hidden > 0 ? QStringLiteral("more")
                                            : QStringLiteral("none"));
    const bool relayout = signature != layoutSignature_;
    std::optional<TranscriptView::Anchor> anchor;
    bool atNewest = true;
    // The anchor and the near-newest check are taken before the items are replaced, and never on
    // the first build; within kNewestEndSlack the view stays pinned to the newest end.
    if (layoutSignature_ && relayout) {
        anchor = transcript_->captureAnchor();
        atNewest = transcript_->distanceFromNewestEnd() <= TranscriptView::kNewestEndSlack;
    }
    transcript_->setPresentation(store_.htmlBubbleMode(), store_.htmlBubblePreviewHeight(),
                                 store_.focusMessagesOnHover());
    model_->setItems(std::move(items));
    layoutSignature_ = signature;
    // A pending jump to the newest message takes precedence over restoring the anchor.
    if (jumpToNewest_) {
        transcript_->scrollToNewest();
        jumpToNewest_ = false;
    } else if (relayout) {
        transcript_->settle(anchor, atNewest);
    }

    // Duplicate subjects are counted once by going through a set.
    QSet<QString> subjects(thread->subjects().cbegin(), thread->subjects().cend());
    header_->setContent(titleOf(*thread, store_.conversationGrouping()),
                        conversationCounts(int(messages.size()), int(thread->participants().size()),
                                           int(subjects.size())),
                        thread->isFlagged());
    participants_->setParticipants(thread->participants(), account->email);
    emit built();
}

void ConversationView::onHeaderAction(ConversationHeader::Action action) {
    using Action = ConversationHeader::Action;
    // Back is handled before the thread lookup, so it works even when the thread is gone; the
    // other actions are ignored without a thread.
    if (action == Action::back) {
        if (onBack_) {
            onBack_();
        }
        return;
    }
    const std::optional<EmailThread> thread = findThread();
    if (!thread) {
        return;
    }
    switch (action) {
    case Action::flag:
        platform::spawn(store_.toggleThreadFlag(*thread), QStringLiteral("flag conversation"));
        break;
    case Action::archive:
        platform::spawn(store_.archiveThread(*thread), QStringLiteral("archive conversation"));
        // The toast appears right away without waiting for the archive to finish; in compact
        // layouts the view then goes back.
        showToast(this, withUndoHint(QStringLiteral("Archived")));
        leaveAfterAction();
        break;
    case Action::remove:
        platform::spawn(store_.deleteThread(*thread), QStringLiteral("delete conversation"));
        showToast(this, withUndoHint(QStringLiteral("Deleted")));
        leaveAfterAction();
        break;
    case Action::reply:
        reply(thread->latest(), false, false);
        break;
    case Action::replyAll:
        reply(thread->latest(), true, false);
        break;
    case Action::forward:
        reply(thread->latest(), false, true);
        break;
    case Action::back:
        break;
    }
}

void ConversationView::leaveAfterAction() {
    if (compact_ && onBack_) {
        onBack_();
    }
}

void ConversationView::reply(const mail::MessagePtr& message, bool all, bool forward) {
    // A null message is ignored; for a forward, `all` has no effect.
    if (!message) {
        return;
    }
    ComposeRequest request;
    if (forward) {
        request.forward = message;
    } else {
        request.reply = message;
        request.replyAll = all;
    }
    openComposer(this, std::move(request));
}

void ConversationView::openMessage(const mail::MessagePtr& message, QRect windowRect) {
    openMessageView(this, store_, olv_, message, windowRect);
}

void ConversationView::showBubbleMenu(const mail::MessagePtr& message, QPoint windowPos) {
    platform::spawn(runBubbleMenu(QPointer(this), message, windowPos),
                    QStringLiteral("bubble menu"));
}

QCoro::Task<> ConversationView::runBubbleMenu(QPointer<ConversationView> self,
                                              mail::MessagePtr message, QPoint windowPos) {
    MenuEntries entries;
    entries.append(MenuEntry{QStringLiteral("view"), QStringLiteral("View email"), IconKind::mail,
                             std::nullopt});
    entries.append(std::nullopt);
    entries.append(
        MenuEntry{QStringLiteral("reply"), QStringLiteral("Reply"), IconKind::reply, std::nullopt});
    entries.append(MenuEntry{QStringLiteral("replyAll"), QStringLiteral("Reply all"),
                             IconKind::replyAll, std::nullopt});
    entries.append(MenuEntry{QStringLiteral("forward"), QStringLiteral("Forward"),
                             IconKind::forward, std::nullopt});
    entries.append(std::nullopt);
    entries.append(MenuEntry{QStringLiteral("copy"), QStringLiteral("Copy text"), IconKind::copy,
                             std::nullopt});
    QCoro::Task<std::optional<QString>> menu = showOlvaneMenu(self, windowPos, std::move(entries));
    const std::optional<QString> choice = co_await std::move(menu);
    // The view may have been destroyed while the menu was open, and a dismissed menu gives no
    // choice; either way nothing happens.
    if (!self || !choice) {
        co_return;
    }
    self->runBubbleMenuChoice(*choice, message);
}

void ConversationView::runBubbleMenuChoice(const QString& value, const mail::MessagePtr& message) {
    if (value == QLatin1String("view")) {
        // The bubble's rect is mapped into window coordinates for the message view; an empty rect
        // is passed on as an empty QRect.
        const QRectF rect =
            transcript_->bubbleRect(TranscriptModel::bubbleKey(messageUiId(*message)));
        const QRect windowRect =
            rect.isEmpty()
                ? QRect()
                : QRect(transcript_->viewport()->mapTo(window(), rect.topLeft().toPoint()),
                        rect.size().toSize());
        openMessage(message, windowRect);
    } else if (value == QLatin1String("reply")) {
        reply(message, false, false);
    } else if (value == QLatin1String("replyAll")) {
        reply(message, true, false);
    } else if (value == QLatin1String("forward")) {
        reply(message, false, true);
    } else if (value == QLatin1String("copy")) {
        const std::optional<QString> plain = decodePlainTextSafely(*message);
        const QString trimmed = plain ? plain->trimmed() : QString();
        // Copies the trimmed decoded plain text, or bubbleText when decoding gives nothing or only
        // whitespace.
        QApplication::clipboard()->setText(trimmed.isEmpty() ? bubbleText(*message) : trimmed);
        showToast(this, QStringLiteral("Copied"));
    }
}

void ConversationView::onAttachment(const mail::MessagePtr& message, const AttachmentInfo& info,
                                    bool menu, QPoint windowPos) {
    // `menu` selects the context menu; otherwise the attachment is opened directly.
    if (menu) {
        platform::spawn(runAttachmentMenu(QPointer(this), message, info, windowPos),
                        QStringLiteral("attachment menu"));
        return;
    }
    openAttachment(this, store_, olv_, message, info);
}

QCoro::Task<> ConversationView::runAttachmentMenu(QPointer<ConversationView> self,
                                                  mail::MessagePtr message, AttachmentInfo info,
                                                  QPoint windowPos) {
    QCoro::Task<std::optional<QString>> menu =
        showOlvaneMenu(self, windowPos, attachmentMenuEntries());
    const std::optional<QString> choice = co_await std::move(menu);
    if (!self || !choice) {
        co_return;
    }
    // The store and theme are reached through `self`, which the check above has just confirmed is
    // still alive.
    runAttachmentMenuChoice(self, self->store_, self->olv_, message, info, *choice);
}

void ConversationView::loadOlder() {
    if (loadingOlder_) {
        return;
    }
    platform::spawn(runLoadOlder(QPointer(this)), QStringLiteral("older messages"));
}

QCoro::Task<> ConversationView::runLoadOlder(QPointer<ConversationView> self) {
    if (!self || self->loadingOlder_) {
        co_return;
    }
    // The generation is remembered so that every step after an await can tell whether the view
    // moved to another thread.
    const int generation = self->generation_;
    MailStore* store = &self->store_;
    const QString threadId = self->threadId_;
    self->loadingOlder_ = true;
    self->pendingBodyCount_ = 0;
    // Scheduling a rebuild shows the loading tail while the work runs.
    self->updates_->schedule();
    const auto stillHere = [&self, generation] {
        return self && self->generation_ == generation;
    };
    // stop() resets the loading state only while still on the same thread; after a switch
    // setThreadId has already reset it, which is why the early returns below skip it.
    const auto stop = [&self, &stillHere] {
        if (stillHere()) {
            self->loadingOlder_ = false;
            self->pendingBodyCount_ = 0;
            self->updates_->schedule();
        }
    };
    const auto hiddenOf = [&self](const std::optional<EmailThread>& thread) {
        QList<mail::MessagePtr> hidden;
        if (thread) {
            for (const mail::MessagePtr& m : thread->messages()) {
                if (!self->window_.contains(messageUiId(*m))) {
                    hidden.append(m);
                }
            }
        }
        return hidden;
    };

    QList<mail::MessagePtr> hidden = hiddenOf(self->findThread());
    // Messages the store already holds but the window hides are revealed first; the server is
    // asked for more history only when there are none, and the hidden list is then built again.
    if (hidden.isEmpty() && store->conversationCanLoadMore(threadId)) {
        QCoro::Task<int> more = store->loadMoreConversationHistory(threadId);
        co_await std::move(more);
        if (!stillHere()) {
            co_return;
        }
        hidden = hiddenOf(self->findThread());
    }
    if (hidden.isEmpty()) {
        stop();
        co_return;
    }
    const QList<mail::MessagePtr> batch =
        hidden.mid(std::max<qsizetype>(0, hidden.size() - ConversationWindow::kBatch));
    QList<mail::MessagePtr> pending;
    for (const mail::MessagePtr& m : batch) {
        if (MailStore::messageNeedsContents(m)) {
            pending.append(m);
        }
    }
    if (!pending.isEmpty()) {
        // Bodies are fetched before the batch joins the window so its bubbles appear complete; the
        // count is shown in the tail while they load.
        self->pendingBodyCount_ = int(pending.size());
        self->updates_->schedule();
        QCoro::Task<> bodies = store->ensureContentsBatch(pending);
        co_await std::move(bodies);
        if (!stillHere()) {
            co_return;
        }
    }
    QStringList ids;
    for (const mail::MessagePtr& m : batch) {
        ids.append(messageUiId(*m));
    }
    self->window_.add(ids);
    stop();
}

void ConversationView::sendQuickReply() {
    platform::spawn(runSend(QPointer(this)), QStringLiteral("quick reply"));
}

QCoro::Task<> ConversationView::runSend(QPointer<ConversationView> self) {
    // The sending_ flag keeps a second send from starting while one is running; empty text with no
    // files sends nothing.
    if (!self || self->sending_) {
        co_return;
    }
    const QString text = self->quickReply_->text().trimmed();
    const QStringList files = self->quickReply_->attachments();
    if (text.isEmpty() && files.isEmpty()) {
        co_return;
    }
    const std::optional<EmailThread> thread = self->findThread();
    const mail::MessagePtr newest = thread ? thread->latest() : nullptr;
    MailStore& store = self->store_;
    // The session and account come from the thread's newest message, which the reply answers.
    const MailStore::SessionPtr session = newest ? store.sessionForMessage(newest) : nullptr;
    const MailStore::AccountPtr account = newest ? store.accountFor(newest) : nullptr;
    if (!session || !account) {
        ToastOptions error;
        error.error = true;
        showToast(self,
                  QStringLiteral("This conversation no longer has a connected sending account."),
                  error);
        co_return;
    }
    const int generation = self->generation_;
    self->sending_ = true;
    self->quickReply_->setSending(true);

    std::exception_ptr failure;
    try {
        const AccountAddress sender = account->senderAddress();
        const mail::MailAddress from{sender.nameOrEmpty(), sender.email};
        mail::MessageBuilder builder = mail::MessageBuilder::replyTo(*newest, from, true);
        // An attachment-only reply gets the text "(see attachment)".
        builder.setText(text.isEmpty() ? QStringLiteral("(see attachment)") : text);
        for (const QString& path : files) {
            // Files are read one after another, each within attachmentReadLimit; a read error or
            // timeout throws and abandons the whole send.
            QCoro::Task<QByteArray> reading = readAttachment(path, attachmentReadLimit);
            const QByteArray bytes = co_await std::move(reading);
            const QString name = QFileInfo(path).fileName();
            builder.addAttachment(name, mediaTypeForFileName(name), bytes);
        }
        const mail::MessagePtr message = builder.build();
        QCoro::Task<> sending = session->send(message, from);
        co_await std::move(sending);
        if (self) {
            store.onMessageSent(account->id, message);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // After a thread switch setThreadId has already cleared the sending state, so nothing more is
    // done here.
    const bool sameThread = self->generation_ == generation;
    if (sameThread) {
        if (failure) {
            ToastOptions error;
            error.error = true;
            showToast(self, QStringLiteral("Send failed: ") + errorText(failure), error);
        } else {
            self->quickReply_->setText(QString());
            // Only the files that were sent are removed, so any attached while sending stay in the
            // bar.
            self->quickReply_->removeAttachments(files);
            showToast(self, QStringLiteral("Sent"));
        }
        self->sending_ = false;
        self->quickReply_->setSending(false);
    }
}

} // namespace wrenlow::app
