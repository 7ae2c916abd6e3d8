#pragma once

#include "mail/imap/imap_client.h"
#include "mail/mime/mime_message.h"
#include "mail/net/connection.h"
#include "mail/sasl/credentials.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

namespace wrenlow::mail::client {

enum class MailProtocol { Imap, Pop3 };

// What a combined client needs to reach and log in to one account's incoming server.
struct MailClientSettings {
    MailProtocol protocol = MailProtocol::Imap;
    net::Endpoint endpoint;
    QString username;
    QString password;    // password login
    QString accessToken; // XOAUTH2 login when not empty
    // Called once when the server refuses the token; returns a fresh one.
    sasl::TokenRefresher refreshToken;
    QString logName; // the account's address, for log lines; never a secret
    // With FetchPreference::FullWhenWithinLimit, larger messages arrive as envelope + structure.
    qint64 downloadSizeLimit = 262144;
    std::chrono::milliseconds responseTimeout{30000};
    // Reconnect back-off after a lost connection: first wait, doubled up to the maximum.
    std::chrono::milliseconds reconnectDelay{1000};
    std::chrono::milliseconds maxReconnectDelay{60000};
    // IMAP: use QRESYNC (RFC 7162) when the server offers it.
    bool useQresync = true;
    // IMAP: watch with IDLE when the server offers it (else NOOP polling).
    bool useIdle = true;
    // IMAP IDLE is ended and started again this often (RFC 2177 advises under 29 minutes).
    std::chrono::milliseconds idleRenewInterval{std::chrono::minutes(25)};
    // While watching, the watched mailbox is selected again once the connection has had
    // nothing else to do for this long after reading another mailbox.
    std::chrono::milliseconds returnToWatchedDelay{300};

    bool usesOAuth() const { return !accessToken.isEmpty(); }
};

// RFC 6154 special-use roles (plus INBOX).
enum class MailboxRole { None, Inbox, Flagged, Drafts, Sent, Archive, Junk, Trash, All };

struct MailboxInfo {
    QString path; // full name, as used in commands
    QString name; // last hierarchy level, for display
    QChar delimiter;
    MailboxRole role = MailboxRole::None;
    QStringList flags; // LIST attributes as sent, e.g. "\\HasNoChildren"
    bool selectable = true;
};

struct MailboxStatus {
    QString path;
    quint32 exists = 0;
    std::optional<quint32> uidValidity;
    std::optional<quint32> uidNext;
    std::optional<quint64> highestModSeq;
    // The selection was made against the caller's knowledge (MailboxKnowledge) with QRESYNC:
    // every change since was reported through MailClient::mailboxChanged before it completed.
    bool changesReported = false;
};

// What the owner already holds of a mailbox, so that selecting it again reports only what
// changed since (RFC 7162 QRESYNC).
struct MailboxKnowledge {
    quint32 uidValidity = 0;
    quint64 highestModSeq = 0;
    QList<quint32> knownUids; // any order; narrows the report of expunges
};
using MailboxKnowledgeProvider =
    std::function<std::optional<MailboxKnowledge>(const QString& mailboxPath)>;

struct MessageFlagsChange {
    quint32 uid = 0;
    QStringList flags;
    std::optional<quint64> modSeq;
};

// Changes of one mailbox's messages that the server reported: UIDs gone (expunged, moved
// away), new flags, or a change that could not be pinned to a message (check the mailbox).
struct MailboxChange {
    QString mailbox;
    QList<quint32> vanished;
    QList<MessageFlagsChange> flags;
    bool unknown = false;
    bool isEmpty() const { return vanished.isEmpty() && flags.isEmpty() && !unknown; }
};

enum class FetchPreference { EnvelopeOnly, FullWhenWithinLimit, Full };

enum class SearchKind { From, To, Subject, ToOrSubject, AllTextHeaders, Body };

struct SearchQuery {
    SearchKind kind = SearchKind::AllTextHeaders;
    QString text;
    std::optional<QDate> since;
};

// A server search and its paging cursor. `messages` holds the first page.
struct MailSearchResult {
    QString mailbox;
    SearchQuery query;
    FetchPreference preference = FetchPreference::EnvelopeOnly;
    QList<MessagePtr> messages;
    imap::ImapSearchResult imap; // empty for POP3
    int totalMatches() const { return int(imap.uids.size()); }
    bool hasMore() const { return imap.hasMore(); }
};

// How to reverse a move, archive, junk or delete on the server; run with MailClient::undo.
struct MailUndo {
    QString description;
    imap::ImapUndo imap;
};

} // namespace wrenlow::mail::client
