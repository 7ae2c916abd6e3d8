#pragma once

#include "mail/client/mail_client_types.h"
#include "mail/client/operation_lock.h"

#include <QCoroTask>
#include <QObject>
#include <memory>

namespace wrenlow::mail::client {

// One account's incoming connection (IMAP or POP3) behind one surface. Operations that have no
// meaning for a protocol give neutral results (empty lists, no undo, no-ops).
//
// After a successful connectToServer, a lost link emits connectionLost once, then the client
// reconnects with a bounded back-off and emits connectionRestored once when it is back.
class MailClient : public QObject {
    Q_OBJECT
public:
    explicit MailClient(MailClientSettings settings, QObject* parent = nullptr);
    ~MailClient() override;

    static std::unique_ptr<MailClient> create(MailClientSettings settings);

    virtual bool isPop() const = 0;
    const MailClientSettings& settings() const { return settings_; }

    // Connects and logs in; errors reach the caller and nothing is retried.
    QCoro::Task<> connectToServer();
    // Stops watching and reconnecting, logs out and closes. Errors are swallowed.
    QCoro::Task<> disconnectFromServer();
    bool isConnected() const { return online_; }

    // Every mailbox; selectable ones with special-use roles first (inbox, flagged, drafts,
    // sent, archive, junk, trash).
    virtual QCoro::Task<QList<MailboxInfo>> listMailboxes() = 0;
    // The path of the mailbox with that role (from the last listing; lists when needed).
    QCoro::Task<std::optional<QString>> mailboxForRole(MailboxRole role);
    virtual QCoro::Task<MailboxStatus> selectMailbox(QString path) = 0;
    virtual std::optional<MailboxStatus> selectedMailbox() const = 0;
    // Selects the mailbox unless it is selected on the live connection already (its state is
    // then current: the server reports changes of the selected mailbox as they happen).
    virtual QCoro::Task<MailboxStatus> openMailbox(QString path) { return selectMailbox(path); }
    // openMailbox for callers that need only the selection. It yields no value on purpose:
    // g++ 12 destroys an awaited result that was never made when the awaited call fails
    // (a lost link during the selection), so a failing wait must carry no result object.
    virtual QCoro::Task<> ensureMailboxOpen(QString path);
    // Whether `path` is the selected mailbox of the live connection.
    virtual bool isMailboxOpen(const QString&) const { return false; }
    // Where selections get what the owner knows of a mailbox (see MailboxKnowledge).
    void setKnowledgeProvider(MailboxKnowledgeProvider provider) {
        knowledgeProvider_ = std::move(provider);
    }
    virtual QCoro::Task<> createMailbox(QString path) = 0;

    // Page `page` (1 = newest) of `pageSize` messages by sequence number, newest first.
    virtual QCoro::Task<QList<MessagePtr>> fetchNewestPage(QString mailbox, int page, int pageSize,
                                                           FetchPreference preference) = 0;
    // UIDs first..last (none = to the end), oldest first.
    virtual QCoro::Task<QList<MessagePtr>> fetchUidRange(QString mailbox, quint32 first,
                                                         std::optional<quint32> last,
                                                         FetchPreference preference) = 0;
    // These UIDs (any order), with the preference; oldest first. Messages that are gone are
    // missing from the result.
    virtual QCoro::Task<QList<MessagePtr>> fetchUids(QString, QList<quint32>, FetchPreference) {
        co_return QList<MessagePtr>();
    }
    // The UIDs that exist within first..last (none = to the end), ascending.
    virtual QCoro::Task<QList<quint32>> searchUids(QString, quint32, std::optional<quint32>) {
        co_return QList<quint32>();
    }
    // The flags of the messages within first..last; with `changedSince` (CONDSTORE) only those
    // changed after that mod-sequence.
    virtual QCoro::Task<QList<MessageFlagsChange>> fetchFlags(QString, quint32, quint32,
                                                              std::optional<quint64>) {
        co_return QList<MessageFlagsChange>();
    }
    // The UIDs of the mailbox's messages having every header with its value (an empty value:
    // the header is there).
    virtual QCoro::Task<QList<quint32>> searchHeaders(QString, QList<QPair<QByteArray, QString>>) {
        co_return QList<quint32>();
    }
    // A round trip to the server (NOOP) to find out whether the link still carries replies;
    // fails with the transport's error (and the link is dropped) when it does not.
    virtual QCoro::Task<> probe() { co_return; }
    // Fills in BODYSTRUCTURE, size, and (where missing) envelope and flags of the records.
    virtual QCoro::Task<> fetchBodyStructures(QString mailbox, QList<MessagePtr> messages) = 0;
    // Whole messages (each at most `sizeCap` bytes); new records, in server order.
    virtual QCoro::Task<QList<MessagePtr>> fetchFull(QString mailbox, QList<MessagePtr> messages,
                                                     qint64 sizeCap) = 0;
    // One body section (BODY.PEEK[section], still transfer-encoded); also stored in the record.
    virtual QCoro::Task<QByteArray> fetchSection(QString mailbox, MessagePtr message,
                                                 QByteArray section) = 0;

    // Sets (`on`) or clears flags such as "\\Seen"; the records follow.
    virtual QCoro::Task<> setFlags(QString mailbox, QList<MessagePtr> messages, QStringList flags,
                                   bool on) = 0;
    virtual QCoro::Task<std::optional<MailUndo>> move(QString mailbox, QList<MessagePtr> messages,
                                                      QString target) = 0;
    QCoro::Task<std::optional<MailUndo>> archive(QString mailbox, QList<MessagePtr> messages);
    QCoro::Task<std::optional<MailUndo>> junk(QString mailbox, QList<MessagePtr> messages);
    // To the trash (undoable) unless the messages are in it already; then gone for good.
    virtual QCoro::Task<std::optional<MailUndo>> remove(QString mailbox,
                                                        QList<MessagePtr> messages) = 0;
    virtual QCoro::Task<> undo(MailUndo undo) = 0;

    virtual QCoro::Task<MailSearchResult> search(QString mailbox, SearchQuery query, int pageSize,
                                                 FetchPreference preference) = 0;
    // The next page (advances the result's cursor); empty when there is none.
    virtual QCoro::Task<QList<MessagePtr>> searchNextPage(MailSearchResult& result) = 0;

    // Returns the new UID when the server reports it.
    virtual QCoro::Task<std::optional<quint32>> append(QString mailbox, QByteArray rfc822,
                                                       QStringList flags) = 0;

    // New-mail watching: IMAP IDLE (else NOOP polling) on the selected mailbox; POP3 polling.
    // New messages arrive through newMessages.
    virtual QCoro::Task<> startWatching(std::chrono::milliseconds pollInterval) = 0;
    virtual QCoro::Task<> stopWatching() = 0;

Q_SIGNALS:
    void newMessages(const QString& mailbox, const QList<wrenlow::mail::MessagePtr>& messages);
    // Changes the server reported of messages the owner may hold (IMAP).
    void mailboxChanged(const wrenlow::mail::client::MailboxChange& change);
    void connectionLost(const QString& reason);
    void connectionRestored();

protected:
    // Opens a new protocol session (connect + login); replaces any previous one.
    virtual QCoro::Task<> openSession() = 0;
    virtual QCoro::Task<> closeSession() = 0;
    // After a reconnect: select the mailbox again, resume watching.
    virtual QCoro::Task<> resumeAfterReconnect() = 0;
    // A subclass calls this when its link dropped (any number of times per loss).
    void linkLost(const QString& reason);
    QCoro::Task<OperationLock::Hold> lock() { return OperationLock::acquire(lock_); }
    bool lockBusy() const { return lock_->busy(); }
    // The connection has nothing to do (the operation lock fell free).
    virtual void connectionIdle() {}
    void log(const QString& what) const;

    MailClientSettings settings_;
    MailboxKnowledgeProvider knowledgeProvider_;
    std::optional<QList<MailboxInfo>> mailboxes_; // last listing
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

private:
    QCoro::Task<> reconnectLoop();
    QCoro::Task<std::optional<MailUndo>> moveToRole(QString mailbox, QList<MessagePtr> messages,
                                                    MailboxRole role);

    std::shared_ptr<OperationLock> lock_ = std::make_shared<OperationLock>();
    bool started_ = false;
    bool online_ = false;
    bool reconnecting_ = false;
};

} // namespace wrenlow::mail::client
