/*
 * Declares the demo account session, a MailSession whose mailboxes live in memory instead of on a
 * server. Its state is an array of message lists indexed by the private Box enum, a UID counter
 * that nextUid advances, and a list of reply timers whose size is the pending reply count.
 * fillSampleContent, store and take are the private steps that add and remove messages. moveTo and
 * undoMove pair up for a move and its undo, with runUndo a static coroutine that holds the session
 * by QPointer. DemoMailSessionOptions supplies the connect, send and reply waits.
 */
#pragma once

#include "app/services/mail_session/mail_session.h"

#include <QList>
#include <QPointer>
#include <QTimer>
#include <array>
#include <chrono>

namespace wrenlow::app {

// The demo account's waits. Defaults are what the user sees; tests shorten them.
struct DemoMailSessionOptions {
    std::chrono::milliseconds connectDelay{250};
    std::chrono::milliseconds sendDelay{250};
    // Each wait is a std::chrono::milliseconds, so replyDelay, built from seconds(6), holds 6000
    // ms.
    std::chrono::milliseconds replyDelay{std::chrono::seconds(6)};
};

// The built-in demo account: four in-memory mailboxes (Inbox, Sent, Archive, Trash) with sample
// messages, flag changes and moves applied to them, and a simulated answer a few seconds after
// each message sent to someone else. No server is ever contacted.
class DemoMailSession : public MailSession {
    Q_OBJECT
public:
    // nextUid pre-increments the counter, so the first UID handed out is 1001, not 1000.
    static constexpr quint32 kFirstUidCounter = 1000;
    static constexpr char kMessageIdDomain[] = "demo.wrenlow.example";

    explicit DemoMailSession(std::shared_ptr<AccountConfig> account,
                             DemoMailSessionOptions options = {}, QObject* parent = nullptr);
    ~DemoMailSession() override;

    QCoro::Task<> connect() override;
    QCoro::Task<> disconnect() override;
    void dispose() override;
    // Returns false unconditionally, so callers treat the demo as a non-POP account.
    bool isPop() const override { return false; }
    // Reflects connected_, which starts false until a connect sets it.
    bool isConnected() const override { return connected_; }

    QCoro::Task<QList<MailboxInfo>> listMailboxes() override;
    QCoro::Task<QList<mail::MessagePtr>> fetchMessages(MailboxInfo mailbox,
                                                       FetchPreference fetchPreference, int page,
                                                       bool priority) override;
    QCoro::Task<QList<mail::MessagePtr>> fetchNewMessages(MailboxInfo mailbox,
                                                          std::optional<qint64> highestKnownUid,
                                                          bool priority) override;
    QCoro::Task<mail::MessagePtr> fetchContents(mail::MessagePtr message,
                                                std::optional<MailboxInfo> mailbox) override;
    // The demo messages hold all their parts; there is no server to ask for more.
    QCoro::Task<QByteArray> fetchPart(mail::MessagePtr message, std::optional<MailboxInfo> mailbox,
                                      QByteArray section) override;
    QCoro::Task<QList<mail::MessagePtr>>
    fetchContentsBatch(std::optional<MailboxInfo> mailbox,
                       QList<mail::MessagePtr> messages) override;
    QCoro::Task<> markSeen(mail::MessagePtr message, MailboxInfo mailbox, bool seen) override;
    QCoro::Task<> markFlagged(mail::MessagePtr message, bool flagged, MailboxInfo mailbox) override;
    QCoro::Task<MailboxReadReceipt> markMailboxRead(MailboxInfo mailbox,
                                                    std::optional<qint64> expectedUidValidity,
                                                    std::optional<qint64> throughUid) override;
    QCoro::Task<std::optional<MailUndoAction>>
    move(QList<mail::MessagePtr> messages, MailboxInfo target, MailboxInfo source) override;
    QCoro::Task<std::optional<MailUndoAction>> archive(QList<mail::MessagePtr> messages,
                                                       MailboxInfo source) override;
    QCoro::Task<std::optional<MailUndoAction>> junk(QList<mail::MessagePtr> messages,
                                                    MailboxInfo source) override;
    QCoro::Task<std::optional<MailUndoAction>> deleteMessages(QList<mail::MessagePtr> messages,
                                                              MailboxInfo source) override;
    QCoro::Task<MailSearchResult> searchMailbox(MailboxInfo mailbox, QString queryText,
                                                SearchKind queryType, std::optional<QDate> since,
                                                int limit) override;
    QCoro::Task<QList<mail::MessagePtr>> searchMailboxNextPage(MailboxInfo mailbox,
                                                               MailSearchResult& result) override;
    QCoro::Task<std::optional<MailboxInfo>> resolveSentMailbox(bool createIfMissing) override;
    QCoro::Task<> send(mail::MessagePtr message, mail::MailAddress from) override;
    std::unique_ptr<mail::client::MailClient> createMailClient() override;

    // The inbox's unread count as the last fetch or read mark left it.
    int inboxUnseenCount() const { return inboxUnseen_; }
    // The messages of a mailbox by name (unknown names: the inbox), in list order.
    QList<mail::MessagePtr> messagesIn(const QString& mailboxName) const;
    // Counts the timers in replyTimers_, so a reply counts as pending for as long as its timer
    // stays in that list.
    int pendingReplyCount() const { return int(replyTimers_.size()); }

    // The four canned answers, used in rotation.
    static const std::array<const char*, 4>& cannedReplies();

private:
    // The enum values double as indexes into boxes_, so they must stay within 0..boxCount-1 and in
    // step with boxCount.
    enum Box { Inbox = 0, Sent = 1, Archive = 2, Trash = 3 };
    static constexpr int boxCount = 4;

    static MailboxInfo mailboxInfo(Box box);
    static Box boxNamed(const QString& name);
    // The counter holds the last UID issued, and each call returns a value one higher than the one
    // before it.
    quint32 nextUid() { return ++uidCounter_; }
    QByteArray demoMessageId(quint32 uid) const;

    void fillSampleContent();
    void store(Box box, mail::MessagePtr message, quint32 uid, bool seen, bool flagged = false);
    std::optional<Box> take(const mail::MessagePtr& message, std::optional<Box> only = {});
    MailUndoAction moveTo(const QList<mail::MessagePtr>& messages, Box target);
    void undoMove(QList<std::pair<mail::MessagePtr, Box>> moved, Box target);
    // Static, and given the session as a QPointer, which Qt sets to null when the session is
    // destroyed, so the coroutine holds no raw this pointer across its suspensions.
    static QCoro::Task<> runUndo(QPointer<DemoMailSession> session,
                                 QList<std::pair<mail::MessagePtr, Box>> moved, Box target);
    void scheduleReply(mail::MessagePtr sent);
    void deliverReply(mail::MessagePtr sent, mail::MailAddress replier);

    DemoMailSessionOptions demoOptions_;
    // One message list per Box, indexed by the enum value.
    std::array<QList<mail::MessagePtr>, boxCount> boxes_;
    bool connected_ = false;
    bool channelOpen_ = true;
    // Starts at kFirstUidCounter and is advanced by nextUid.
    quint32 uidCounter_ = kFirstUidCounter;
    int replyCounter_ = 0;
    int inboxUnseen_ = 0;
    QList<QTimer*> replyTimers_;
};

} // namespace wrenlow::app
