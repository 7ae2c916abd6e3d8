#pragma once

#include "mail/client/mail_client.h"
#include "mail/imap/imap_client.h"

#include <QPointer>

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
    QCoro::Task<> createMailbox(QString path) override;

    QCoro::Task<QList<MessagePtr>> fetchNewestPage(QString mailbox, int page, int pageSize,
                                                   FetchPreference preference) override;
    QCoro::Task<QList<MessagePtr>> fetchUidRange(QString mailbox, quint32 first,
                                                 std::optional<quint32> last,
                                                 FetchPreference preference) override;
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

private:
    imap::ImapClient& client();
    // Selects `path` unless it is selected already; caller holds the lock.
    QCoro::Task<> ensureSelected(QString path);
    imap::ImapFetchRequest requestFor(FetchPreference preference) const;
    // Fetches `set` with the preference; "within limit" fetches the small ones whole.
    QCoro::Task<QList<MessagePtr>> fetchSet(imap::ImapIdSet set, bool byUid,
                                            FetchPreference preference);
    QCoro::Task<> fetchArrivals();
    void onExists(quint32 count);
    void onExpunged();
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
};

} // namespace wrenlow::mail::client
