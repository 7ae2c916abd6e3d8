#pragma once

#include "app/models/account/account_config.h"
#include "app/services/mail_delivery/mail_delivery.h"
#include "app/services/mail_delivery/outbound_mail_client.h"
#include "app/services/mail_delivery/outbound_settings.h"
#include "app/services/mail_session/mail_action_queue.h"
#include "app/services/mail_session/mail_server_settings.h"
#include "app/services/mail_session/mail_session_options.h"
#include "app/services/mail_session/mailbox_read_state.h"
#include "mail/client/mail_client.h"
#include "mail/client/mail_client_types.h"
#include "mail/mime/mail_address.h"
#include "mail/mime/mime_message.h"

#include <QCoroTask>
#include <QDate>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace wrenlow::app {

class GmailAuth;
class MicrosoftAuth;

// Reverses a move, archive, junk or delete on the server (queued at the front, with the source
// mailbox selected first).
using MailUndoAction = std::function<QCoro::Task<>()>;

// One account's live connection: the one reading connection (IMAP or POP3) with its queue of
// reading and mailbox-changing work, and sends over a fresh SMTP connection each.
//
// Operations that have no meaning for POP3 give neutral results. Messages returned are handed
// to the caller and not kept. `newMessages` and `connectionRestored` are the session's
// broadcasts; they fall silent after dispose().
class MailSession : public QObject {
    Q_OBJECT
public:
    using MailboxInfo = mail::client::MailboxInfo;
    using FetchPreference = mail::client::FetchPreference;
    using MailSearchResult = mail::client::MailSearchResult;
    using SearchKind = mail::client::SearchKind;

    static constexpr int kPageSize = 60;
    static constexpr int kPopNewMessageCount = 20;
    static constexpr int kDefaultSearchLimit = 25;

    // Nothing connects until connect(). The account is shared with the owner; the session only
    // ever writes its `oauthTokenJson` (after a token refresh).
    MailSession(std::shared_ptr<AccountConfig> account, GmailAuth* gmailAuth,
                MicrosoftAuth* microsoftAuth,
                std::function<void(QString tokenJson)> onTokenRefreshed,
                MailSessionOptions options = {}, QObject* parent = nullptr);
    ~MailSession() override;

    const std::shared_ptr<AccountConfig>& account() const { return account_; }
    const MailSessionOptions& options() const { return options_; }
    MailServerSettings serverSettings() const;

    // Connects and logs in (IMAP: starts new-mail watching). Does nothing when already started.
    // Errors (unreachable host, refused login, failed token refresh) reach the caller.
    virtual QCoro::Task<> connect();
    // Stops watching, logs out and closes; failures are swallowed.
    virtual QCoro::Task<> disconnect();
    // Cancels the event subscriptions, closes the broadcasts, then starts disconnect().
    virtual void dispose();

    virtual bool isPop() const;
    virtual bool isConnected() const { return online_; }
    bool isStarted() const { return started_; }
    bool isDisposed() const { return disposed_; }

    // Last recorded UIDVALIDITY/HIGHESTMODSEQ of the mailbox (by path).
    virtual std::optional<MailboxSyncState> syncStateFor(const MailboxInfo& mailbox) const;

    // IMAP: every selectable mailbox, special folders first. POP3: the inbox alone.
    virtual QCoro::Task<QList<MailboxInfo>> listMailboxes();
    // Page `page` (1 = newest) of 60 messages, newest first.
    virtual QCoro::Task<QList<mail::MessagePtr>>
    fetchMessages(MailboxInfo mailbox,
                  FetchPreference fetchPreference = FetchPreference::FullWhenWithinLimit,
                  int page = 1, bool priority = false);
    // IMAP: the messages with a UID above `highestKnownUid`. POP3: the newest 20.
    virtual QCoro::Task<QList<mail::MessagePtr>>
    fetchNewMessages(MailboxInfo mailbox, std::optional<qint64> highestKnownUid,
                     bool priority = false);
    // One message's body within the download limits (MailBodyDownloadRefused otherwise).
    virtual QCoro::Task<mail::MessagePtr> fetchContents(mail::MessagePtr message,
                                                        std::optional<MailboxInfo> mailbox = {});
    // The decoded bytes of one body part (an attachment) by its section id, fetched from the
    // server and kept in the record. POP3 has no parts to fetch and fails.
    virtual QCoro::Task<QByteArray>
    fetchPart(mail::MessagePtr message, std::optional<MailboxInfo> mailbox, QByteArray section);
    // Bodies of up to ten messages; messages that could not be fetched are missing from the
    // result (IMAP). The result's order is not the input order.
    virtual QCoro::Task<QList<mail::MessagePtr>>
    fetchContentsBatch(std::optional<MailboxInfo> mailbox, QList<mail::MessagePtr> messages);

    // Sets or clears \Seen (IMAP). Never fails towards the caller: failures are logged.
    virtual QCoro::Task<> markSeen(mail::MessagePtr message, MailboxInfo mailbox, bool seen);
    // Sets or clears \Flagged (IMAP); errors reach the caller.
    virtual QCoro::Task<> markFlagged(mail::MessagePtr message, bool flagged, MailboxInfo mailbox);
    // Marks UIDs 1..min(throughUid, UIDNEXT-1) as \Seen. Fails with MailboxReadFailure when the
    // flag change fails or the mailbox's UIDVALIDITY differs from `expectedUidValidity`.
    virtual QCoro::Task<MailboxReadReceipt>
    markMailboxRead(MailboxInfo mailbox, std::optional<qint64> expectedUidValidity,
                    std::optional<qint64> throughUid);

    // Each returns an undo action when the server change can be reversed.
    virtual QCoro::Task<std::optional<MailUndoAction>> move(QList<mail::MessagePtr> messages,
                                                            MailboxInfo target, MailboxInfo source);
    virtual QCoro::Task<std::optional<MailUndoAction>> archive(QList<mail::MessagePtr> messages,
                                                               MailboxInfo source);
    virtual QCoro::Task<std::optional<MailUndoAction>> junk(QList<mail::MessagePtr> messages,
                                                            MailboxInfo source);
    // To the trash (for POP3: deleted on the server).
    virtual QCoro::Task<std::optional<MailUndoAction>>
    deleteMessages(QList<mail::MessagePtr> messages, MailboxInfo source);

    // The first page of matches and a cursor over the rest. POP3: an empty result.
    virtual QCoro::Task<MailSearchResult> searchMailbox(MailboxInfo mailbox, QString queryText,
                                                        SearchKind queryType,
                                                        std::optional<QDate> since,
                                                        int limit = kDefaultSearchLimit);
    // The next page; advances `result`'s cursor. `result` must outlive the call.
    virtual QCoro::Task<QList<mail::MessagePtr>> searchMailboxNextPage(MailboxInfo mailbox,
                                                                       MailSearchResult& result);

    // The account's Sent folder (cached for the session's life); with `createIfMissing`, a
    // mailbox "Sent" is created when there is none. POP3: none.
    virtual QCoro::Task<std::optional<MailboxInfo>>
    resolveSentMailbox(bool createIfMissing = false);

    // Hands the message to the account's SMTP server (one send at a time, each on its own
    // connection) and, where the provider does not, files a \Seen copy in Sent without waiting.
    virtual QCoro::Task<> send(mail::MessagePtr message, mail::MailAddress from);

    // A new incoming client for this account (not connected).
    virtual std::unique_ptr<mail::client::MailClient> createMailClient();
    // A new SMTP client for exactly one delivery (log name: the address + ":smtp").
    virtual std::shared_ptr<OutboundMailClient> createOutboundMailClient();
    // What createOutboundMailClient is made from.
    OutboundSettings outboundSettings();

    // Makes the next page request return the second page, not the first again.
    static void alignInitialSearchCursor(MailSearchResult& result);

Q_SIGNALS:
    // One new message (IMAP: while the inbox is selected; POP3: every new message).
    void newMessages(wrenlow::mail::MessagePtr message);
    // The link came back after a loss.
    void connectionRestored();

protected:
    // Publishes on newMessages unless the broadcasts are closed.
    void publishNewMessage(const mail::MessagePtr& message);
    bool broadcastsClosed() const { return broadcastsClosed_; }
    mail::client::MailClient* client() const { return client_.data(); }

private:
    // The work behind the public operations; each runs as one queued action.
    QCoro::Task<QList<mail::MessagePtr>> fetchMessagesAction(MailboxInfo mailbox,
                                                             FetchPreference preference, int page);
    QCoro::Task<QList<mail::MessagePtr>> fetchNewMessagesAction(MailboxInfo mailbox,
                                                                std::optional<qint64> highest);
    QCoro::Task<QByteArray> fetchPartAction(mail::MessagePtr message,
                                            std::optional<MailboxInfo> mailbox, QByteArray section);
    QCoro::Task<mail::MessagePtr> fetchContentsAction(mail::MessagePtr message,
                                                      std::optional<MailboxInfo> mailbox);
    QCoro::Task<QList<mail::MessagePtr>>
    fetchContentsBatchAction(std::optional<MailboxInfo> mailbox, QList<mail::MessagePtr> messages);
    QCoro::Task<MailboxReadReceipt> markMailboxReadAction(MailboxInfo mailbox,
                                                          std::optional<qint64> expectedUidValidity,
                                                          std::optional<qint64> throughUid);
    QCoro::Task<MailSearchResult> searchAction(MailboxInfo mailbox, mail::client::SearchQuery query,
                                               int limit);
    QCoro::Task<std::pair<QList<mail::MessagePtr>, MailSearchResult>>
    searchNextPageAction(MailboxInfo mailbox, MailSearchResult result);
    QCoro::Task<> setFlagAction(mail::MessagePtr message, MailboxInfo mailbox, QString flag,
                                bool on);
    enum class MoveKind { move, archive, junk, remove };
    QCoro::Task<std::optional<MailUndoAction>> moveAction(QList<mail::MessagePtr> messages,
                                                          MoveKind kind, MailboxInfo target,
                                                          MailboxInfo source);
    QCoro::Task<> undoAction(mail::client::MailUndo undo, MailboxInfo source);
    QCoro::Task<std::optional<MailUndoAction>> queueMove(QList<mail::MessagePtr> messages,
                                                         MoveKind kind, MailboxInfo target,
                                                         MailboxInfo source);
    MailUndoAction makeUndoAction(mail::client::MailUndo undo, MailboxInfo source);
    static QCoro::Task<> runUndo(QPointer<MailSession> session, mail::client::MailUndo undo,
                                 MailboxInfo source);

    // Queues `action` on the incoming queue (at the front with `priority`).
    template <typename T>
    QCoro::Task<T> withIncomingMailbox(std::function<QCoro::Task<T>()> action, bool priority) {
        return incoming_->run<T>(std::move(action), priority ? MailActionQueue::Position::front
                                                             : MailActionQueue::Position::back);
    }
    // Selects `mailbox` (IMAP) and records its sync state before `action`; front of the queue.
    template <typename T>
    QCoro::Task<T> withSelectedMailbox(MailboxInfo mailbox, std::function<QCoro::Task<T>()> action);
    template <typename T>
    static QCoro::Task<T> runSelected(QPointer<MailSession> self, MailboxInfo mailbox,
                                      std::function<QCoro::Task<T>()> action);
    QCoro::Task<> selectAndCapture(MailboxInfo mailbox);
    void captureSelectedMailbox(const MailboxInfo& mailbox);

    // Body download steps (bounded by the size limits and time-outs).
    QCoro::Task<> resolveBodyStructures(QString mailbox, QList<mail::MessagePtr> messages);
    QCoro::Task<mail::MessagePtr> fetchBoundedContents(QString mailbox, mail::MessagePtr message);
    QCoro::Task<QList<mail::MessagePtr>> fetchFullBatch(QString mailbox,
                                                        QList<mail::MessagePtr> batch);

    // Sending.
    QCoro::Task<> sendAction(mail::MessagePtr message, mail::MailAddress from);
    static QCoro::Task<> deliverOnce(std::shared_ptr<OutboundMailClient> client,
                                     mail::MessagePtr message, mail::MailAddress from,
                                     QString email, DeliveryLimits limits);
    static QCoro::Task<> saveSentCopy(QPointer<MailSession> session, mail::MessagePtr message);

    mail::client::MailClient& requireClient() const;
    mail::sasl::TokenRefresher makeTokenRefresher();
    static QCoro::Task<QString> refreshToken(QPointer<MailSession> session);
    std::optional<MailboxInfo> cachedSent() const;
    void onClientNewMessages(const QString& mailbox, const QList<mail::MessagePtr>& messages);
    void onConnectionLost();
    void onConnectionRestored();
    void cancelSubscriptions();
    void log(const QString& line) const;

    std::shared_ptr<AccountConfig> account_;
    GmailAuth* gmailAuth_ = nullptr;
    MicrosoftAuth* microsoftAuth_ = nullptr;
    std::function<void(QString)> onTokenRefreshed_;
    MailSessionOptions options_;
    QPointer<mail::client::MailClient> client_;
    bool online_ = false;
    bool started_ = false;
    bool disposed_ = false;
    bool broadcastsClosed_ = false;
    bool watching_ = false; // new-mail watching was started by connect
    QList<QMetaObject::Connection> subscriptions_;
    std::unique_ptr<MailActionQueue> incoming_;
    std::unique_ptr<MailActionQueue> outgoing_;
    QHash<QString, MailboxSyncState> syncStates_;
    std::optional<MailboxInfo> sentMailbox_;
    std::optional<QList<MailboxInfo>> listed_; // last listMailboxes result
    std::optional<platform::Completer<void>> connecting_;
};

} // namespace wrenlow::app
