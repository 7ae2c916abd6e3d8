#pragma once

#include "app/services/message_body_cache/message_body_cache_key.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <utility>

namespace wrenlow::app {

// Downloaded message bodies on disk, one RFC 5322 file per message, bounded in total size
// with oldest-first eviction. Bodies appear only by rename (never partly written), and a file
// being read is never evicted. Writes, removals, clears and trims run one at a time in call
// order; reads run beside them. File work happens on the background worker; the index lives
// on the event loop's thread.
//
// Layout: root/H16("account" NUL id)/H16("mailbox" NUL pool key)/H16("uid-validity" NUL n)/
// H("message" NUL identity).eml, H being lower-case hex SHA-256 (H16 its first 16 digits).
// A file's modification time is its recency.
struct MessageBodyCacheLimits {
    qint64 total = 1073741824; // 1 GiB
    qint64 entry = 26214400;   // 25 MiB; larger bodies are not stored
    qint64 touchIntervalMs = 900 * 1000;
    // 0.9 of the total, rounded down (966,367,641 bytes for 1 GiB).
    qint64 trimTarget() const { return total * 9 / 10; }
};

class MessageBodyCache {
public:
    using Limits = MessageBodyCacheLimits;
    static constexpr int mostRecentLimit = 96;

    using DirectoryProvider = std::function<QString()>;

    // Nothing is touched until the first operation; the root is resolved once then.
    explicit MessageBodyCache(DirectoryProvider root, Limits limits = Limits());
    ~MessageBodyCache();
    MessageBodyCache(const MessageBodyCache&) = delete;
    MessageBodyCache& operator=(const MessageBodyCache&) = delete;

    // The entries found; missing or unreadable ones are absent.
    QCoro::Task<QHash<MessageBodyCacheKey, QByteArray>> readMany(QList<MessageBodyCacheKey> keys);
    // The newest of the given entries whose sizes fit in `byteBudget`, at most 96.
    QCoro::Task<QHash<MessageBodyCacheKey, QByteArray>>
    readMostRecent(QList<MessageBodyCacheKey> keys, qint64 byteBudget);
    // Writes in order; returns the keys written (bodies over the entry limit are skipped).
    QCoro::Task<QSet<MessageBodyCacheKey>>
    writeMany(QList<std::pair<MessageBodyCacheKey, QByteArray>> entries);
    QCoro::Task<> remove(MessageBodyCacheKey key);
    // Every entry of the account.
    QCoro::Task<> clear(QString accountId);
    // Every entry of one mailbox generation.
    QCoro::Task<> clearMailbox(QString accountId, QString poolKey, qint64 uidValidity);

    // The file of a key (for tools and tests); resolves the root.
    QString fileFor(const MessageBodyCacheKey& key);
    // Sum of the sizes in the index (complete once a write has scanned the directory).
    qint64 indexedTotal() const;
    bool isScanned() const;

    struct State; // shared with the running operations

private:
    std::shared_ptr<State> state_;
};

} // namespace wrenlow::app
