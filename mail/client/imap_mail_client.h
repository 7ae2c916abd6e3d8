#pragma once

#include "mail/client/mail_client.h"
#include "mail/imap/imap_client.h"

#include <QHash>
#include <QPointer>
#include <QTimer>

namespace wrenlow::mail::client {

class ImapMailClient : public MailClient {
    Q_OBJECT
public:
    explicit ImapMailClient(MailClientSettings settings, QObject* parent = nullptr);
    ~ImapMailClient() override;

    bool isPop() const override { return false; }
    // The protocol client of the current session (replaced on reconnect); null before connect.
    imap::ImapClient* imap() const { return imap_; }

    QCoro::Task<QList<MailboxInfo>> listMailboxes() override;
    QCoro::Task<MailboxStatus> selectMailbox(QString path) override;
    std::optional<MailboxStatus> selectedMailbox() const override;
    QCoro::Task<MailboxStatus> openMailbox(QString path) override;
    QCoro::Task<> ensureMailboxOpen(QString path) override;
    bool isMailboxOpen(const QString& path) const override;
    QCoro::Task<> createMailbox(QString path) override;

    QCoro::Task<QList<MessagePtr>> fetchNewestPage(QString mailbox, int page, int pageSize,
                                                   FetchPreference preference) override;
    QCoro::Task<QList<MessagePtr>> fetchUidRange(QString mailbox, quint32 first,
                                                 std::optional<quint32> last,
                                                 FetchPreference preference) override;
    QCoro::Task<QList<MessagePtr>> fetchUids(QString mailbox, QList<quint32> uids,
                                             FetchPreference preference) override;
    QCoro::Task<QList<quint32>> searchUids(QString mailbox, quint32 first,
                                           std::optional<quint32> last) override;
    QCoro::Task<QList<MessageFlagsChange>> fetchFlags(QString mailbox, quint32 first, quint32 last,
                                                      std::optional<quint64> changedSince) override;
    QCoro::Task<QList<quint32>> searchHeaders(QString mailbox,
                                              QList<QPair<QByteArray, QString>> headers) override;
    QCoro::Task<> probe() override;
    QCoro::Task<> fetchBodyStructures(QString mailbox, QList<MessagePtr> messages) override;
    QCoro::Task<QList<MessagePtr>> fetchFull(QString mailbox, QList<MessagePtr> messages,
                                             qint64 sizeCap) override;
    QCoro::Task<QByteArray> fetchSection(QString mailbox, MessagePtr message,
                                         QByteArray section) override;

    QCoro::Task<> setFlags(QString mailbox, QList<MessagePtr> messages, QStringList flags,
                           bool on) override;
    QCoro::Task<std::optional<MailUndo>> move(QString mailbox, QList<MessagePtr> messages,
                                              QString target) override;
    QCoro::Task<std::optional<MailUndo>> remove(QString mailbox,
                                                QList<MessagePtr> messages) override;
    QCoro::Task<> undo(MailUndo undo) override;

    QCoro::Task<MailSearchResult> search(QString mailbox, SearchQuery query, int pageSize,
                                         FetchPreference preference) override;
    QCoro::Task<QList<MessagePtr>> searchNextPage(MailSearchResult& result) override;

    QCoro::Task<std::optional<quint32>> append(QString mailbox, QByteArray rfc822,
                                               QStringList flags) override;

    QCoro::Task<> startWatching(std::chrono::milliseconds pollInterval) override;
    QCoro::Task<> stopWatching() override;

protected:
    QCoro::Task<> openSession() override;
    QCoro::Task<> closeSession() override;
    QCoro::Task<> resumeAfterReconnect() override;
    void connectionIdle() override;

private:
    imap::ImapClient& client();
    // Selects `path` unless it is selected already; caller holds the lock.
    QCoro::Task<> ensureSelected(QString path);
    imap::ImapFetchRequest requestFor(FetchPreference preference) const;
    // Fetches `set` with the preference; "within limit" fetches the small ones whole.
    QCoro::Task<QList<MessagePtr>> fetchSet(imap::ImapIdSet set, bool byUid,
                                            FetchPreference preference);
    // Fetches again, with a request that cannot hit the parser's limits, what a reply left
    // out: such a message is listed with the headers that could be read, marked as cut.
    QCoro::Task<> fetchLeftOut(const imap::ImapIdSet& set, bool byUid,
                               QList<imap::ImapFetch>& fetched);
    QCoro::Task<> fetchArrivals();
    QCoro::Task<> returnToWatched();
    void onExists(quint32 count);
    void onExpunged();
    void onMailboxEvent(const imap::ImapMailboxEvent& event);
    // Hands the collected changes to the owner.
    void flushChanges();
    // Records of the watched mailbox the caller fetched itself are no news to push.
    void noteFetched(const QList<MessagePtr>& records);
    static imap::ImapIdSet uidsOf(const QList<MessagePtr>& messages);

    QPointer<imap::ImapClient> imap_;
    std::optional<MailboxStatus> selected_;
    quint32 knownExists_ = 0;
    quint32 watermarkUid_ = 0; // highest UID reported so far in the selected mailbox
    QString lastPath_;         // selected before a reconnect
    std::optional<quint32> lastValidity_;
    bool watching_ = false;
    bool selecting_ = false;
    bool fetchingArrivals_ = false;
    std::chrono::milliseconds pollInterval_{60000};
    QString watched_ = QStringLiteral("INBOX");
    // Per mailbox left: its UIDVALIDITY and the highest UID reported, so arrivals while it
    // was not selected are still reported when it is selected again.
    QHash<QString, std::pair<quint32, quint32>> watermarks_;
    QHash<QString, MailboxChange> pendingChanges_;
    bool flushScheduled_ = false;
    QTimer returnTimer_;
};

} // namespace wrenlow::mail::client
