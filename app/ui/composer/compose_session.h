#pragma once

#include "app/state/mail_store.h"
#include "app/ui/composer/compose_preparation.h"
#include "app/ui/composer/draft_autosave.h"
#include "app/ui/composer/outgoing_message.h"
#include "app/ui/shell/screen_slots.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <optional>

namespace wrenlow::app {

// What a composer holds besides its widgets: the sending account, the draft id, the baseline,
// the source message with its quotation, the attachments and the flags; and what it does:
// preparation, draft saves and sending. The widget shows it and supplies the five texts.
class ComposeSession : public QObject {
    Q_OBJECT

public:
    enum class Kind { newMessage, reply, forward };

    // What a send came to. On success the message is in the outbox under `outboxId`.
    struct SendOutcome {
        bool sent = false;
        QString errorText; // the whole toast text when not sent ("Send failed: …" or a hint)
        QString outboxId;
        std::optional<QDateTime> sendAt;
        SavedDraft draft; // what was written, to put back when the send is undone
    };

    struct Timings {
        std::chrono::milliseconds sourceFetchLimit{10000};
        AttachmentLimits attachments;
        std::chrono::milliseconds autosaveQuiet = DraftAutosave::defaultQuiet;
        std::chrono::milliseconds autosaveCeiling = DraftAutosave::defaultCeiling;
    };

    ComposeSession(MailStore& store, ComposeRequest request, QObject* parent = nullptr);
    ComposeSession(MailStore& store, ComposeRequest request, Timings timings,
                   QObject* parent = nullptr);
    ~ComposeSession() override;

    MailStore* store() const { return store_; }
    const ComposeRequest& request() const { return request_; }
    Kind kind() const;
    // "Reply", "Forward" or "New Message".
    QString title() const;
    // The panel's barrier label: "Reply", "Forward" or "New message".
    QString barrierLabel() const;
    const QString& draftId() const { return draftId_; }

    // The sending account: the chosen one while it exists.
    MailStore::AccountPtr account() const;
    void chooseAccount(const QString& accountId);
    // More than one account, not a reply or forward, not sending.
    bool canChooseAccount() const;
    // Why the From row offers no choice.
    QString fromTooltip() const;

    const QStringList& attachments() const { return attachments_; }
    void addAttachments(const QStringList& paths);
    void removeAttachment(int index);

    const mail::MessagePtr& source() const { return source_; }
    const std::optional<QString>& quotedText() const { return quotedText_; }
    const QStringList& baseline() const { return baseline_; }

    bool preparing() const { return preparing_; }
    bool sending() const { return sending_; }
    bool closing() const { return closing_; }
    void setClosing() { closing_ = true; }

    // The five texts as the user sees them.
    void setFieldsProvider(std::function<ComposeFields()> provider);
    ComposeFields fields() const;
    // One of the five texts changed (restarts the draft timer).
    void fieldsChanged();
    // Any field differs from the baseline, or there is an attachment.
    bool dirty() const;

    // Runs once: resolves the account, fetches a source without text (at most 10 s), and
    // works out the fields. Preparing ends when it completes.
    QCoro::Task<PreparedCompose> prepare();
    // Writes the draft (the typed texts, the attachments, the account) through the store.
    // Nothing without a sending account.
    QCoro::Task<> saveDraft();
    // The draft on closing: saved when the composer holds something of its own; a composer that
    // was left as prepared keeps no draft.
    QCoro::Task<> saveDraftOnClose();
    QCoro::Task<SendOutcome> send(std::optional<QDateTime> sendAt = std::nullopt);

    SavedDraft draftSnapshot() const;
    DraftAutosave& autosave() { return *autosave_; }

Q_SIGNALS:
    // The account, the attachments or a flag changed.
    void stateChanged();

private:
    static QCoro::Task<mail::MessagePtr> fetchSource(QPointer<ComposeSession> self,
                                                     mail::MessagePtr source);
    void setSending(bool sending);

    QPointer<MailStore> store_;
    ComposeRequest request_;
    Timings timings_;
    QString draftId_;
    std::optional<QString> chosenAccountId_;
    QStringList attachments_;
    mail::MessagePtr source_;
    std::optional<QString> quotedText_;
    QStringList baseline_;
    bool preparing_ = true;
    bool prepareStarted_ = false;
    bool sending_ = false;
    bool closing_ = false;
    std::function<ComposeFields()> fieldsProvider_;
    DraftAutosave* autosave_ = nullptr; // child object
};

} // namespace wrenlow::app
