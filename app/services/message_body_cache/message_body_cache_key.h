#pragma once

#include <QHashFunctions>
#include <QString>

namespace wrenlow::app {

// Names one cached body: the account, the folder pool, the mailbox generation and the
// message's identity within it.
struct MessageBodyCacheKey {
    QString accountId;
    QString poolKey;        // account id "|" mailbox path, or account id "|@sent"
    qint64 uidValidity = 0; // 0 when the identity is a Message-ID
    QString identity;       // "message-id:<...>", "uid:N" or "sequence:N"

    friend bool operator==(const MessageBodyCacheKey&, const MessageBodyCacheKey&) = default;
};

inline size_t qHash(const MessageBodyCacheKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.accountId, key.poolKey, key.uidValidity, key.identity);
}

} // namespace wrenlow::app
