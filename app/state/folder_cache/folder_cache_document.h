#pragma once

#include "mail/mime/mime_message.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace wrenlow::app {

// The on-disk mirror of one pool: the pool's bookkeeping and its messages as small synthetic
// envelopes. Written as a version-5 JSON document; versions 1 to 4 (and the bare array of the
// first files) are still read.
inline constexpr int kFolderCacheVersion = 5;
// At most this many messages of a pool are written; prioritised ones always among them.
inline constexpr int kFolderCatalogLimit = 5000;
// Message identities kept as catalog priorities per pool.
inline constexpr int kCatalogPriorityLimit = 1000;
// Characters of preview text in a cached envelope.
inline constexpr int kCachedSnippetLength = 260;
// The server's page size: a restored pool counts at least one page per 60 messages.
inline constexpr int kFolderCachePageSize = 60;

// What a save writes, as value copies that a background worker may read while the pool
// changes: the records are clones and the priorities a copy.
struct FolderCacheSnapshot {
    struct Entry {
        mail::MessagePtr message;
        // The message's identity, taken from the pool's record (a clone has another object
        // identity); empty: computed from `message`.
        QString identity;
    };

    QString key;
    QString accountId;
    std::optional<QString> flag; // "inbox", "sent", "archive", "trash", "junk", "drafts"
    int page = 1;
    bool exhausted = false;
    std::optional<qint64> uidValidity;
    std::optional<qint64> highestModSequence;
    QStringList priorities;
    QList<Entry> entries;
};

// One message read back from a document.
struct DecodedFolderCacheEntry {
    mail::MessagePtr message;
    QByteArray mime; // the entry's "mime" text as UTF-8 (shared with the record's bytes)
    bool priority = false;
};

// A document read back. `repaired`: entries without any address were dropped, so the page
// bookkeeping no longer matches the messages.
struct DecodedFolderCache {
    int version = 1;
    QString key;
    QString accountId;
    std::optional<QString> flag;
    int page = 1;
    bool exhausted = false;
    std::optional<qint64> uidValidity;
    std::optional<qint64> highestModSequence;
    bool repaired = false;
    // The entries' records without repeats of a message (deduplicateMailboxMessages of them),
    // when worked out already on the worker.
    std::optional<QList<mail::MessagePtr>> distinctRecords;
    QList<DecodedFolderCacheEntry> entries;
};

} // namespace wrenlow::app
