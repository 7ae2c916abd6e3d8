#pragma once

#include "mail/imap/imap_engine.h"
#include "mail/imap/imap_types.h"

#include <QCoroTask>
#include <QDate>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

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
    // RFC 7162: ENABLE QRESYNC when offered (false: keep to CONDSTORE and plain SELECT).
    bool useQresync = true;
    // Watch with IDLE when offered (false: NOOP polling only).
    bool useIdle = true;
    // RFC 2177: an IDLE is ended and started again this often, so a silent link is found out
    // (the reply to DONE is bounded by `timeout`) and no server drops it for inactivity.
    std::chrono::milliseconds idleRenewInterval{std::chrono::minutes(25)};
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

// What a client already knows of a mailbox, for SELECT ... (QRESYNC ...) (RFC 7162 section
// 3.2.5): the server then reports only what changed since `modSeq`: the UIDs expunged since
// (VANISHED (EARLIER)) and the flags of messages changed since (FETCH ... MODSEQ).
struct ImapQresync {
    quint32 uidValidity = 0;
    quint64 modSeq = 0;
    ImapIdSet knownUids; // optional; limits the VANISHED report to these
};

// A change of a mailbox's messages that the server reported on its own: expunged or vanished
// UIDs, new flags of one message, or a change the client could not pin to a UID (a resync of
// the mailbox is due).
struct ImapMailboxEvent {
    enum class Kind { Vanished, Flags, Unknown };
    Kind kind = Kind::Unknown;
    QString mailbox;
    ImapIdSet uids;       // Vanished
    bool earlier = false; // VANISHED (EARLIER): reported while resynchronising
    quint32 uid = 0;      // Flags
    QList<QByteArray> flags;
    std::optional<quint64> modSeq;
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
    // Selected with QRESYNC against known state of the same UIDVALIDITY: every change since
    // that state was reported (as mailbox events) before the SELECT completed.
    bool changesReported = false;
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
    // Whether ENABLE turned the extension on for this session (upper case name).
    bool isEnabled(const QByteArray& extension) const { return enabled_.contains(extension); }
    bool qresyncEnabled() const { return isEnabled("QRESYNC"); }
    QCoro::Task<ImapParams> id(ImapParams client);
    QCoro::Task<> noop();

    // All mailboxes with their roles (SPECIAL-USE attributes, else well-known names).
    QCoro::Task<QList<ImapMailbox>> list(QString reference = QString(),
                                         QString pattern = QStringLiteral("*"));
    QCoro::Task<ImapSelectResult> select(QString mailbox, bool readOnly = false,
                                         std::optional<ImapQresync> qresync = std::nullopt);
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
    // The UIDs of the selected mailbox within `set` (UID SEARCH UID set; ESEARCH when
    // offered), ascending. "n:*" may also give the highest UID below n (RFC 9051 6.4.8).
    QCoro::Task<QList<quint32>> searchUids(ImapIdSet set);
    // The UIDs of the selected mailbox's messages that have every one of these headers
    // containing its value (UID SEARCH HEADER name value ...; an empty value: the header is
    // there), ascending.
    QCoro::Task<QList<quint32>> searchHeaders(QList<QPair<QByteArray, QByteArray>> headers);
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
    bool idleAvailable() const { return options_.useIdle && hasCapability("IDLE"); }
    bool isIdling() const { return idling_; }

    static ImapMailboxRole roleOf(const ImapListEntry& entry);

Q_SIGNALS:
    void exists(quint32 count);
    void expunged(quint32 sequence);
    void vanished(const wrenlow::mail::imap::ImapIdSet& uids);
    void flagsChanged(const wrenlow::mail::imap::ImapFetch& fetch);
    // Every change of messages the server reported outside the client's own FETCH replies:
    // during IDLE, NOOP and any other command, and a QRESYNC SELECT's report.
    void mailboxEvent(const wrenlow::mail::imap::ImapMailboxEvent& event);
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
    bool claimedByFetch(const ImapFetch& fetch) const;
    // Where untagged data about messages belongs right now: the selected mailbox, or while a
    // SELECT without QRESYNC runs, the mailbox being left (and only as an unknown change).
    void emitEvent(ImapMailboxEvent event);

    struct FetchClaim {
        ImapIdSet set;
        bool byUid = true;
    };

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
    QSet<QByteArray> enabled_;
    std::vector<std::shared_ptr<FetchClaim>> fetchClaims_;
    // A SELECT without QRESYNC is under way: message data that arrives meanwhile may still be
    // about this mailbox, the one being left.
    std::optional<QString> leaving_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace wrenlow::mail::imap
