#pragma once

#include "mail/client/mail_client.h"
#include "mail/pop3/pop3_client.h"

#include <QPointer>
#include <QSet>
#include <QTimer>

namespace wrenlow::mail::client {

// POP3 behind the combined surface: one mailbox (INBOX), newest-first pages by message number
// with UIDL identities, envelopes by TOP n 0 and bodies by RETR. Flags, moves, search and
// APPEND have no meaning here and give neutral results. New mail is found by polling: a POP3
// session sees a fixed snapshot of the maildrop (RFC 1939 §8), so each poll logs in again.
class Pop3MailClient : public MailClient {
    Q_OBJECT
public:
    explicit Pop3MailClient(MailClientSettings settings, QObject* parent = nullptr);
    ~Pop3MailClient() override;

    bool isPop() const override { return true; }
    // The UIDL identity of a record this client made (kept as its global id).
    static quint64 uidlKey(const QByteArray& uidl);

    QCoro::Task<QList<MailboxInfo>> listMailboxes() override;
    QCoro::Task<MailboxStatus> selectMailbox(QString path) override;
    std::optional<MailboxStatus> selectedMailbox() const override { return selected_; }
    QCoro::Task<> createMailbox(QString) override { co_return; }

    QCoro::Task<QList<MessagePtr>> fetchNewestPage(QString mailbox, int page, int pageSize,
                                                   FetchPreference preference) override;
    QCoro::Task<QList<MessagePtr>> fetchUidRange(QString, quint32, std::optional<quint32>,
                                                 FetchPreference) override {
        co_return QList<MessagePtr>();
    }
    QCoro::Task<> fetchBodyStructures(QString, QList<MessagePtr>) override { co_return; }
    QCoro::Task<QList<MessagePtr>> fetchFull(QString mailbox, QList<MessagePtr> messages,
                                             qint64 sizeCap) override;
    QCoro::Task<QByteArray> fetchSection(QString, MessagePtr, QByteArray) override {
        co_return QByteArray();
    }

    QCoro::Task<> setFlags(QString, QList<MessagePtr>, QStringList, bool) override { co_return; }
    QCoro::Task<std::optional<MailUndo>> move(QString, QList<MessagePtr>, QString) override {
        co_return std::nullopt;
    }
    // DELE, then QUIT so that the server really removes them; no undo.
    QCoro::Task<std::optional<MailUndo>> remove(QString mailbox,
                                                QList<MessagePtr> messages) override;
    QCoro::Task<> undo(MailUndo) override { co_return; }

    QCoro::Task<MailSearchResult> search(QString mailbox, SearchQuery query, int,
                                         FetchPreference preference) override;
    QCoro::Task<QList<MessagePtr>> searchNextPage(MailSearchResult&) override {
        co_return QList<MessagePtr>();
    }
    QCoro::Task<std::optional<quint32>> append(QString, QByteArray, QStringList) override {
        co_return std::nullopt;
    }

    QCoro::Task<> startWatching(std::chrono::milliseconds pollInterval) override;
    QCoro::Task<> stopWatching() override;

protected:
    QCoro::Task<> openSession() override;
    QCoro::Task<> closeSession() override;
    QCoro::Task<> resumeAfterReconnect() override { co_return; }

private:
    pop3::Pop3Client& client();
    QCoro::Task<MessagePtr> fetchOne(pop3::Pop3MessageInfo info, FetchPreference preference);
    QCoro::Task<> poll();
    // Message number of each UIDL key in the current session.
    QCoro::Task<QHash<quint64, pop3::Pop3MessageInfo>> index();

    QPointer<pop3::Pop3Client> pop_;
    std::optional<MailboxStatus> selected_;
    QTimer pollTimer_;
    QSet<QByteArray> known_; // UIDLs seen while watching
    bool polling_ = false;
};

} // namespace wrenlow::mail::client
