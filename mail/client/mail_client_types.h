#pragma once

#include "mail/imap/imap_client.h"
#include "mail/mime/mime_message.h"
#include "mail/net/connection.h"
#include "mail/sasl/credentials.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <chrono>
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
