#pragma once

#include "mail/imap/imap_engine.h"
#include "mail/imap/imap_types.h"

#include <QCoroTask>
#include <QDate>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

namespace wrenlow::mail::imap {

struct ImapCredentials {
    enum class Mechanism { Password, XOAuth2 };
    Mechanism mechanism = Mechanism::Password;
    QString username;
    QString password; // Password
    QString token;    // XOAuth2 bearer token
    // Called once when the server refuses the token; returns a fresh one.
    std::function<QCoro::Task<QString>()> refreshToken;
};

struct ImapConnectOptions {
    net::Endpoint endpoint;
    ImapCredentials credentials;
    std::chrono::milliseconds timeout{30000};
    QString logName;     // for log lines: the account's address, never a secret
    bool sendId = false; // RFC 2971 ID with the program's name when offered
};

enum class ImapMailboxRole { None, Inbox, Flagged, Drafts, Sent, Archive, Junk, Trash, All };

struct ImapMailbox {
    QString name;
    QByteArray rawName; // as the server sent it
    QChar delimiter;
    QList<QByteArray> attributes;
    ImapMailboxRole role = ImapMailboxRole::None;
    bool selectable = true;
};

struct ImapSelectResult {
    QString mailbox;
    quint32 exists = 0;
    std::optional<quint32> uidValidity;
    std::optional<quint32> uidNext;
    std::optional<quint64> highestModSeq;
    QList<QByteArray> flags;
    QList<QByteArray> permanentFlags;
    bool readOnly = false;
};

struct ImapFetchRequest {
    bool uid = true;
    bool flags = true;
    bool size = false;
    bool internalDate = false;
    bool envelope = false;
    bool bodyStructure = false;
    bool modSeq = false;
    // BODY.PEEK[section] for each; "" is the whole message.
    QList<QByteArray> sections;
    // Cut each section to this many bytes (BODY.PEEK[s]<0.N>).
    std::optional<quint64> maxSectionBytes;
    // CONDSTORE: only messages changed since this mod-sequence.
    std::optional<quint64> changedSince;

    static ImapFetchRequest envelopes(); // UID FLAGS RFC822.SIZE INTERNALDATE ENVELOPE
};

enum class ImapStoreMode { Add, Remove, Replace };

// How to reverse a move or delete on the server. `undoable` is false when the server gave no
// way to find the messages again (no COPYUID) or when they are gone for good.
struct ImapUndo {
    enum class Kind { None, MoveBack };
    Kind kind = Kind::None;
    bool undoable = false;
    QString sourceMailbox; // where the messages were
    QString targetMailbox; // where they are now
    ImapIdSet sourceUids;
    ImapIdSet targetUids; // their UIDs in the target (COPYUID)
    QString description;
};

enum class ImapSearchKind { From, To, Subject, Body, Text, ToOrSubject, AllTextHeaders, Header };

struct ImapSearchQuery {
    ImapSearchKind kind = ImapSearchKind::AllTextHeaders;
    QString text;
    QByteArray headerName; // for Header
    std::optional<QDate> since;
};

// Matching UIDs, newest first, and a cursor over pages of them.
struct ImapSearchResult {
    ImapSearchQuery query;
    QString mailbox;
    QList<quint32> uids;
    int pageSize = 25;
    int pageIndex = 0; // pages already fetched
    bool hasMore() const { return qsizetype(pageIndex) * pageSize < uids.size(); }
    QList<quint32> page(int index) const;
};

// The IMAP client: one connection, its commands, and new-mail watching (IDLE, or NOOP polling
// where IDLE is missing). Member coroutines guard their lifetime after every await.
class ImapClient : public QObject {
    Q_OBJECT
public:
    explicit ImapClient(QObject* parent = nullptr);
    ~ImapClient() override;

    // Connects, upgrades with STARTTLS when asked (never falls back to plain), logs in.
    QCoro::Task<> connectToServer(ImapConnectOptions options);
    QCoro::Task<> logout();
    void close();
    bool isConnected() const { return engine_->isOpen(); }
    ImapEngine& engine() { return *engine_; }
    const MailboxState& mailbox() const { return engine_->mailbox(); }
    bool hasCapability(const QByteArray& name) const { return engine_->hasCapability(name); }

    QCoro::Task<QList<QByteArray>> capability();
    QCoro::Task<QList<QByteArray>> enable(QList<QByteArray> extensions);
    QCoro::Task<ImapParams> id(ImapParams client);
    QCoro::Task<> noop();

    // All mailboxes with their roles (SPECIAL-USE attributes, else well-known names).
    QCoro::Task<QList<ImapMailbox>> list(QString reference = QString(),
                                         QString pattern = QStringLiteral("*"));
    QCoro::Task<ImapSelectResult> select(QString mailbox, bool readOnly = false);
    QCoro::Task<ImapSelectResult> examine(QString mailbox) { return select(mailbox, true); }
    QCoro::Task<> create(QString mailbox);
    QCoro::Task<ImapStatusData> status(QString mailbox);
    // Returns the new UID when the server reports it (UIDPLUS).
    QCoro::Task<std::optional<quint32>> append(QString mailbox, QByteArray message,
                                               QList<QByteArray> flags = {},
                                               std::optional<QDateTime> internalDate = {});

    // FETCH (byUid false: sequence numbers) for the selected mailbox, in server order.
    QCoro::Task<QList<ImapFetch>> fetch(ImapIdSet set, ImapFetchRequest request, bool byUid = true);
    // Learns every UID of the selected mailbox (UID SEARCH ALL) for the sequence map.
    QCoro::Task<> syncUidMap();
    QCoro::Task<> store(ImapIdSet uids, ImapStoreMode mode, QList<QByteArray> flags);
    // Moves (MOVE, else COPY + \Deleted + UID EXPUNGE) from the selected mailbox.
    QCoro::Task<ImapUndo> move(ImapIdSet uids, QString target);
    // To `trash` when given and different from the selected mailbox; else \Deleted + expunge.
    QCoro::Task<ImapUndo> remove(ImapIdSet uids, std::optional<QString> trash);
    QCoro::Task<> undo(ImapUndo undo);
    // UID EXPUNGE when offered (UIDPLUS), else EXPUNGE.
    QCoro::Task<> expunge(ImapIdSet uids);

    QCoro::Task<ImapSearchResult> search(ImapSearchQuery query, int pageSize = 25);
    // The next page of a search (advances its cursor), fetched with `request`.
    QCoro::Task<QList<ImapFetch>> fetchNextPage(ImapSearchResult& result, ImapFetchRequest request);

    // New-mail watching for the selected mailbox: IDLE when offered (renewed before the
    // 29-minute server limit), else NOOP every `pollInterval`. Other commands pause it.
    void startWatching(std::chrono::milliseconds pollInterval = std::chrono::seconds(60));
    QCoro::Task<> stopWatching();
    bool isWatching() const { return watching_; }
    bool isIdling() const { return idling_; }

    static ImapMailboxRole roleOf(const ImapListEntry& entry);

Q_SIGNALS:
    void exists(quint32 count);
    void expunged(quint32 sequence);
    void vanished(const wrenlow::mail::imap::ImapIdSet& uids);
    void flagsChanged(const wrenlow::mail::imap::ImapFetch& fetch);
    void lost(const QString& reason);
    void idleStarted();

private:
    QCoro::Task<> authenticate(ImapCredentials credentials);
    QCoro::Task<bool> authenticateXOAuth2(QString user, QString token);
    QCoro::Task<ImapCommandResult> run(ImapCommand command, ImapCommandOptions options = {});
    QCoro::Task<> pauseWatching();
    void resumeWatchingSoon();
    QCoro::Task<> idleCycle();
    QCoro::Task<> pollOnce();
    void onUntagged(const ImapResponse& response);
    void armWatchTimer();

    QPointer<ImapEngine> engine_;
    ImapConnectOptions options_;
    bool watching_ = false;
    bool idling_ = false;
    bool idleWanted_ = false;
    int activeCommands_ = 0;
    std::chrono::milliseconds pollInterval_{60000};
    std::optional<platform::Completer<ImapResponse>> idleDone_;
    std::optional<platform::Completer<void>> idleReady_;
    QTimer watchTimer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace wrenlow::mail::imap
