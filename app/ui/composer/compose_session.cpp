/*
 * Holds a composer's non-widget state and drives its lifecycle. Construction fixes the draft id
 * and source message and creates an autosave that starts suppressed. prepare() runs once: it
 * resolves the account, fetches the source body when needed and computes the starting fields, then
 * records the baseline, clears preparing_ and lets autosave run. The widget supplies the live
 * texts through the fields provider, which draftSnapshot, dirty and send read. Draft writes go
 * through the store from the autosave, close and send paths, each guarded by preparing_, sending_
 * or the presence of an account; stateChanged tells the widget to redraw.
 */
#include "app/ui/composer/compose_session.h"

#include "app/models/thread/conversation_text.h"
#include "app/services/mail_session/bounded_wait.h"
#include "app/services/mail_session/mail_session.h"
#include "app/ui/composer/compose_account.h"
#include "app/ui/composer/recipient_text.h"
#include "platform/async/spawn.h"

namespace wrenlow::app {

namespace {

// Neither a decodable text/plain nor text/html part: the body must be fetched to quote it.
bool needsSourceContents(const mail::MimeMessage& message) {
    return !decodePlainTextSafely(message) && !decodeHtmlTextSafely(message);
}

// Reports only the first malformed piece, wrapped in curly quotes. Callers pass a non-empty list.
QString joinedMalformed(const QStringList& pieces) {
    return QStringLiteral("\u201C") + pieces.first() +
           QStringLiteral("\u201D is not a valid address.");
}

} // namespace

ComposeSession::ComposeSession(MailStore& store, ComposeRequest request, QObject* parent)
    : ComposeSession(store, std::move(request), Timings{}, parent) {}

ComposeSession::ComposeSession(MailStore& store, ComposeRequest request, Timings timings,
                               QObject* parent)
    : QObject(parent), store_(&store), request_(std::move(request)), timings_(timings) {
    // A reopened draft keeps its id so saves overwrite it. Otherwise one fresh id is used for
    // every save of this session and for removal on close.
    draftId_ = request_.draft ? request_.draft->id : MailStore::newId();
    // When a request carries both, the reply source wins, matching kind().
    source_ = request_.reply ? request_.reply : request_.forward;
    // The autosave callback starts a detached saveDraft. saveDraft itself returns early while
    // preparing or without an account.
    autosave_ =
        new DraftAutosave([this] { platform::spawn(saveDraft(), QStringLiteral("draft save")); },
                          this, timings_.autosaveQuiet, timings_.autosaveCeiling);
    autosave_->setSuppressed(true); // until preparation ends
}

ComposeSession::~ComposeSession() = default;

ComposeSession::Kind ComposeSession::kind() const {
    if (request_.reply) {
        return Kind::reply;
    }
    if (request_.forward) {
        return Kind::forward;
    }
    return Kind::newMessage;
}

QString ComposeSession::title() const {
    switch (kind()) {
    case Kind::reply:
        return QStringLiteral("Reply");
    case Kind::forward:
        return QStringLiteral("Forward");
    case Kind::newMessage:
        break;
    }
    return QStringLiteral("New Message");
}

QString ComposeSession::barrierLabel() const {
    switch (kind()) {
    case Kind::reply:
        return QStringLiteral("Reply");
    case Kind::forward:
        return QStringLiteral("Forward");
    case Kind::newMessage:
        break;
    }
    return QStringLiteral("New message");
}

MailStore::AccountPtr ComposeSession::account() const {
    if (!store_ || !chosenAccountId_) {
        return nullptr;
    }
    return store_->accountById(*chosenAccountId_);
}

void ComposeSession::chooseAccount(const QString& accountId) {
    // Unknown ids and re-choosing the current account are ignored, so no redundant autosave or
    // redraw is triggered.
    if (!store_ || !store_->accountById(accountId) || chosenAccountId_ == accountId) {
        return;
    }
    chosenAccountId_ = accountId;
    autosave_->changed();
    Q_EMIT stateChanged();
}

bool ComposeSession::canChooseAccount() const {
    // Replies and forwards stay on the account resolved at preparation; fromTooltip gives the
    // matching reason.
    return store_ && store_->accountRecords().size() > 1 && kind() == Kind::newMessage && !sending_;
}

QString ComposeSession::fromTooltip() const {
    if (!store_ || store_->accountRecords().size() < 2) {
        return QStringLiteral("This is your sending account");
    }
    if (kind() != Kind::newMessage) {
        return QStringLiteral("Replies and forwards use the source account");
    }
    return QString();
}

void ComposeSession::addAttachments(const QStringList& paths) {
    if (paths.isEmpty() || sending_) {
        return;
    }
    // Paths are appended as given, without existence checks or de-duplication.
    attachments_.append(paths);
    autosave_->changed();
    Q_EMIT stateChanged();
}

void ComposeSession::removeAttachment(int index) {
    // Out-of-range indices are ignored, and so is any change during a send.
    if (index < 0 || index >= attachments_.size() || sending_) {
        return;
    }
    attachments_.removeAt(index);
    autosave_->changed();
    Q_EMIT stateChanged();
}

void ComposeSession::setFieldsProvider(std::function<ComposeFields()> provider) {
    fieldsProvider_ = std::move(provider);
}

ComposeFields ComposeSession::fields() const {
    // Without a provider every text is empty, so dirty() then depends only on the baseline and the
    // attachments.
    return fieldsProvider_ ? fieldsProvider_() : ComposeFields{};
}

void ComposeSession::fieldsChanged() {
    autosave_->changed();
}

bool ComposeSession::dirty() const {
    return composerDraftChanged(baseline_, fields().texts(), int(attachments_.size()));
}

QCoro::Task<mail::MessagePtr> ComposeSession::fetchSource(QPointer<ComposeSession> self,
                                                          mail::MessagePtr source) {
    // Static and holding a QPointer so the caller can check whether the session survived. The
    // source is returned untouched when it already has decodable text or when no session exists
    // for the chosen account.
    if (!self || !self->store_ || !needsSourceContents(*source)) {
        co_return source;
    }
    const MailStore::AccountPtr account = self->account();
    const MailStore::SessionPtr session =
        account ? self->store_->sessionById(account->id) : nullptr;
    if (!session) {
        co_return source;
    }
    const std::optional<MailboxInfo> mailbox = self->store_->mailboxForMessage(source);
    // Any exception thrown by the awaited fetch, or a null result, falls back to the original
    // message, so preparation always gets something to quote.
    QCoro::Task<mail::MessagePtr> fetch =
        boundedWait(session->fetchContents(source, mailbox), self->timings_.sourceFetchLimit,
                    QStringLiteral("source fetch"));
    try {
        mail::MessagePtr fetched = co_await std::move(fetch);
        if (fetched) {
            co_return fetched;
        }
    } catch (...) {
        // Quote what is known.
    }
    co_return source;
}

QCoro::Task<PreparedCompose> ComposeSession::prepare() {
    // Taken before the first co_await so that destruction of the session during the fetch can be
    // detected.
    QPointer<ComposeSession> self(this);
    PreparedCompose prepared;
    // Only the first call does the work. Later calls, and a call without a store, return an empty
    // PreparedCompose and leave preparing_ as it is.
    if (prepareStarted_ || !store_) {
        co_return prepared;
    }
    prepareStarted_ = true;
    // A reopened draft's stored account takes precedence over the request's initial account, and
    // the source message is passed along too. With no result the session has no account and all
    // saves are skipped.
    const std::optional<QString> requested = request_.draft
                                                 ? std::optional<QString>(request_.draft->accountId)
                                                 : request_.initialAccountId;
    if (const MailStore::AccountPtr resolved =
            resolveComposerAccount(*store_, requested, source_)) {
        chosenAccountId_ = resolved->id;
    }

    if (source_) {
        QCoro::Task<mail::MessagePtr> fetch = fetchSource(self, source_);
        mail::MessagePtr fetched = co_await std::move(fetch);
        if (!self) {
            co_return prepared;
        }
        source_ = fetched;
        const MailStore::AccountPtr sender = account();
        // The sending account's email is the own address that reply all strips out; with no
        // account nothing is stripped.
        prepared = kind() == Kind::reply ? prepareReply(*source_, request_.replyAll,
                                                        sender ? sender->email : QString())
                                         : prepareForward(*source_);
        quotedText_ = prepared.quotedText;
    }
    if (request_.draft) {
        // A draft reopened after an undone send may come with its source; the typed texts win.
        PreparedCompose fromDraft = prepareDraft(*request_.draft, attachableFileExists);
        // The draft's texts and attachments replace the reply or forward fields, but the quotation
        // computed above is kept.
        fromDraft.quotedText = quotedText_;
        prepared = fromDraft;
    } else if (!source_) {
        prepared = prepareNewMessage(request_.initialTo, request_.initialCc, request_.initialBcc,
                                     request_.initialSubject, request_.initialBody,
                                     request_.initialAttachmentPaths, attachableFileExists);
    }
    attachments_ = prepared.attachmentPaths;
    // The baseline is the prepared texts, so a reply left as prepared is not dirty. preparing_ is
    // cleared before autosave is released so that its first save is not skipped.
    baseline_ = prepared.fields.texts();
    preparing_ = false;
    autosave_->setSuppressed(false);
    Q_EMIT stateChanged();
    co_return prepared;
}

SavedDraft ComposeSession::draftSnapshot() const {
    SavedDraft draft;
    draft.id = draftId_;
    const MailStore::AccountPtr sender = account();
    draft.accountId = sender ? sender->id : QString();
    const ComposeFields texts = fields();
    draft.to = texts.to;
    draft.cc = texts.cc;
    draft.bcc = texts.bcc;
    draft.subject = texts.subject;
    draft.body = texts.body;
    draft.attachmentPaths = attachments_;
    // Stamped with the current UTC time on every snapshot, including the one kept for undoing a
    // send.
    draft.updatedAt = QDateTime::currentDateTimeUtc();
    return draft;
}

QCoro::Task<> ComposeSession::saveDraft() {
    if (!store_ || preparing_ || !account()) {
        co_return;
    }
    QPointer<MailStore> store = store_;
    QCoro::Task<> save = store->saveDraft(draftSnapshot());
    co_await std::move(save);
}

QCoro::Task<> ComposeSession::saveDraftOnClose() {
    // Cancelled first so a pending autosave cannot write the draft after it has been removed or
    // saved here.
    autosave_->cancel();
    if (!store_ || preparing_ || !account()) {
        co_return;
    }
    // Untouched since preparation (a reply or forward left as it was prepared): no draft, and
    // none left behind by an earlier autosave. A reopened draft is saved as it is.
    if (!request_.draft && !dirty()) {
        QPointer<MailStore> store = store_;
        QCoro::Task<> forget = store->removeDraft(draftId_);
        co_await std::move(forget);
        co_return;
    }
    QCoro::Task<> save = saveDraft();
    co_await std::move(save);
}

void ComposeSession::setSending(bool sending) {
    sending_ = sending;
    // Autosave resumes after a send only if preparation is also over.
    autosave_->setSuppressed(sending || preparing_);
    Q_EMIT stateChanged();
}

QCoro::Task<ComposeSession::SendOutcome> ComposeSession::send(std::optional<QDateTime> sendAt) {
    SendOutcome outcome;
    // A rejected call returns an outcome with no error text, which the composer treats as silent.
    if (sending_ || preparing_ || closing_ || !store_) {
        co_return outcome;
    }
    const MailStore::AccountPtr sender = account();
    if (!sender) {
        outcome.errorText = QStringLiteral("Add a sending account first.");
        co_return outcome;
    }
    const ComposeFields texts = fields();
    const ParsedRecipients to = parseRecipients(texts.to);
    const ParsedRecipients cc = parseRecipients(texts.cc);
    const ParsedRecipients bcc = parseRecipients(texts.bcc);
    // To is checked before Cc and Bcc, and the first malformed entry found is reported. Cc or Bcc
    // addresses alone do not satisfy the recipient check below.
    for (const ParsedRecipients* parsed : {&to, &cc, &bcc}) {
        if (!parsed->malformed.isEmpty()) {
            outcome.errorText = joinedMalformed(parsed->malformed);
            co_return outcome;
        }
    }
    if (to.addresses.isEmpty()) {
        outcome.errorText = QStringLiteral("Add at least one recipient.");
        co_return outcome;
    }

    QPointer<ComposeSession> self(this);
    // Autosave is cancelled and suppressed before queuing so no draft write races the outgoing
    // message. The snapshot is what an undone send puts back.
    autosave_->cancel();
    setSending(true);
    outcome.draft = draftSnapshot();
    OutgoingCompose compose;
    compose.account = *sender;
    if (kind() == Kind::reply) {
        compose.replySource = source_;
    } else if (kind() == Kind::forward) {
        compose.forwardSource = source_;
    }
    compose.to = to.addresses;
    compose.cc = cc.addresses;
    compose.bcc = bcc.addresses;
    compose.subject = texts.subject;
    compose.body = texts.body;
    // The quotation travels separately from the typed body.
    compose.quotedText = quotedText_;
    compose.attachmentPaths = attachments_;
    QCoro::Task<QString> queue =
        queueComposedMessage(store_, std::move(compose), sendAt, draftId_, timings_.attachments);
    try {
        outcome.outboxId = co_await std::move(queue);
        outcome.sent = true;
        outcome.sendAt = sendAt;
    } catch (...) {
        outcome.errorText =
            QStringLiteral("Send failed: ") + wrenlow::errorText(std::current_exception());
    }
    // The session may be gone after the await, so only a live one is updated. A successful send
    // marks it closing so the close and teardown paths write no draft.
    if (self) {
        if (outcome.sent) {
            closing_ = true;
        }
        setSending(false);
    }
    co_return outcome;
}

} // namespace wrenlow::app
