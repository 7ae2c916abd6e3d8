// Bodies of the records in the pools: which records still need one, the body cache (read
// first, written after every complete download), shared downloads and the start-up warm-up.
#include "app/models/thread/mailbox_message_index.h"
#include "app/models/thread/message_identity.h"
#include "app/services/mail_session/bounded_wait.h"
#include "app/services/mail_session/mail_body_download.h"
#include "app/services/mail_session/mail_session.h"
#include "app/state/mail_store.h"
#include "app/state/pool_keys.h"
#include "platform/async/spawn.h"
#include "platform/error.h"
#include "platform/log.h"
#include "platform/worker.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <algorithm>
#include <chrono>
#include <vector>

namespace wrenlow::app {

namespace {

// Number of cache entries handed to one writeMany call. The writers yield to the event loop
// between chunks, so 25 entries go out as 10, 10 and 5, with two yields in between.
constexpr int kBodyCacheChunk = 10;
// Warm-up looks only at the first 240 records of each pool, in the pool's own order. A shorter
// pool is taken whole, because mid returns what exists.
constexpr int kWarmMessagesPerPool = 240;
// Passed as the byte limit of the warm-up read, so the warm-up never asks the cache for more than
// this.
constexpr qint64 kWarmByteBudget = 67108864; // 64 MiB
// How long a call waits for a download that another call owns. If the bounded wait throws, the
// record simply stays unhydrated for this call.
constexpr std::chrono::milliseconds kSharedFetchWait{35000};

// True only when the header exists and its trimmed value is exactly "1". A missing header, "0" or
// "yes" all count as unmarked.
bool markedOne(const mail::MimeMessage& message, const char* header) {
    const std::optional<QByteArray> value = message.rawHeader(QByteArrayView(header));
    return value && value->trimmed() == "1";
}

// A record counts as downloaded when the mail library holds its full content or at least some
// fetched sections.
bool downloadedByLibrary(const mail::MimeMessage& message) {
    return message.hasFullContent() || message.hasFetchedSections();
}

// Writes one log line made of the fixed prefix, the label and the error's text.
void logFailure(const QString& what, std::exception_ptr error) {
    platform::logLine(QStringLiteral("olvane: ") + what + QStringLiteral(": ") + errorText(error));
}

// Turns the shared future into a task so it can be handed to boundedWait like any other awaitable.
QCoro::Task<mail::MessagePtr> awaitFetch(QFuture<mail::MessagePtr> future) {
    co_return co_await future;
}

// Lets the event loop run (input, other replies) between two cache writes.
QCoro::Task<> yieldToEventLoop() {
    // A zero-length sleep still suspends, so the coroutine resumes on a later pass of the event
    // loop rather than at once.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

// Where a hydrated record of a session's mailbox is looked for in the session's answer.
struct DownloadGroup {
    MailStore::SessionPtr session;
    // An absent mailbox forms its own group, distinct from a mailbox whose path is empty.
    std::optional<MailboxInfo> mailbox;
    QList<int> candidates; // indexes into the candidate list
};

} // namespace

// ---- which records need a body ------------------------------------------------------------------

bool MailStore::messageNeedsContents(const MessagePtr& message) {
    if (!message) {
        return false;
    }
    // The checks run in priority order. The failure marker beats the envelope-only marker, so a
    // record with both is never retried. The envelope-only marker beats library content, so such a
    // record is fetched even if it holds parts.
    if (markedOne(*message, mail::kHydrationFailedHeader)) {
        return false;
    }
    if (markedOne(*message, mail::kEnvelopeOnlyHeader)) {
        return true;
    }
    if (downloadedByLibrary(*message)) {
        return false;
    }
    // Last resort: if a plain-text or HTML part decodes, the record already carries a readable
    // body.
    if (message->decodeTextPlainPart() || message->decodeTextHtmlPart()) {
        return false;
    }
    return true;
}

// ---- keys ---------------------------------------------------------------------------------------

std::optional<QString> MailStore::poolKeyHolding(const MessagePtr& message) const {
    // The fast lookup is tried first. The fallback scans poolOrder_ in order, so the first pool
    // holding the same pointer wins.
    if (const std::optional<QString> key = poolKeyForMessage(message)) {
        return key;
    }
    for (const QString& key : poolOrder_) {
        if (pools_.value(key).contains(message)) {
            return key;
        }
    }
    return std::nullopt;
}

// Builds the key that deduplicates downloads within and across calls, in the form
// account/number/message-id. For example, account "a", UID 7 and id "m" give "a/7/m". With neither
// a UID nor a sequence number the middle part is empty.
QString MailStore::bodyFetchKey(const MessagePtr& message) const {
    if (!message) {
        return QString();
    }
    // The account falls back to the selected account, then to an empty string. Two records with no
    // account can therefore share a prefix.
    const QString account = accountIdOf(message).value_or(selectedAccountId_.value_or(QString()));
    QString number;
    // The UID is preferred over the sequence number, which is used only when there is no UID.
    if (message->uid()) {
        number = QString::number(*message->uid());
    } else if (message->sequenceId()) {
        number = QString::number(*message->sequenceId());
    }
    const QString messageId = canonicalMessageId(*message).value_or(QString());
    // Without a message id the key alone cannot tell mailboxes apart, so the holding pool is
    // appended below.
    QString key = account + QLatin1Char('/') + number + QLatin1Char('/') + messageId;
    if (messageId.isEmpty()) {
        // UID 7 of one mailbox and UID 7 of another are different messages.
        key += QLatin1Char('/') + poolKeyHolding(message).value_or(QString());
    }
    return key;
}

// Explicit account and pool arguments win unless they are empty; otherwise both are resolved from
// the record. No key is returned when either stays empty, or when the record has no message id,
// UID or sequence number.
std::optional<MessageBodyCacheKey>
MailStore::bodyCacheKeyFor(const MessagePtr& message, std::optional<QString> accountId,
                           std::optional<QString> poolKey) const {
    if (!message) {
        return std::nullopt;
    }
    QString account = accountId.value_or(QString());
    if (account.isEmpty()) {
        account = accountIdOf(message).value_or(selectedAccountId_.value_or(QString()));
    }
    QString pool = poolKey.value_or(QString());
    if (pool.isEmpty()) {
        pool = poolKeyHolding(message).value_or(QString());
    }
    if (account.isEmpty() || pool.isEmpty()) {
        return std::nullopt;
    }
    const QString messageId = canonicalMessageId(*message).value_or(QString());
    MessageBodyCacheKey key;
    key.accountId = account;
    key.poolKey = pool;
    if (!messageId.isEmpty()) {
        key.identity = QStringLiteral("message-id:") + messageId;
        // An identity based on the message id does not depend on the mailbox's numbering, so its
        // validity is fixed at 0.
        key.uidValidity = 0;
        return key;
    }
    if (message->uid()) {
        key.identity = QStringLiteral("uid:") + QString::number(*message->uid());
    } else if (message->sequenceId()) {
        key.identity = QStringLiteral("sequence:") + QString::number(*message->sequenceId());
    } else {
        return std::nullopt;
    }
    // A UID only means something together with the pool's UID validity, which is 0 when none is
    // known. For example, UID 42 in a pool with validity 9 gives identity "uid:42" and validity 9.
    // After the validity changes, older entries no longer match.
    key.uidValidity = uidValidities_.value(pool, 0);
    return key;
}

// ---- hydration ----------------------------------------------------------------------------------

QCoro::Task<mail::MessagePtr> MailStore::ensureContents(MessagePtr message) {
    // Runs the batch path with one record. Because the batch replaces pointers in the pools, it
    // then looks for the equivalent record there. It returns the original when the store is gone
    // or nothing matches.
    Guard guard(this);
    QList<MessagePtr> one{message};
    co_await ensureContentsBatch(one);
    if (gone(guard) || !message) {
        co_return message;
    }
    // The record that took its place in a pool, if any did.
    const std::optional<QString> account = accountIdOf(message);
    for (const QString& key : std::as_const(poolOrder_)) {
        // Pools of other accounts are skipped only when the record's account is known; otherwise
        // every pool is searched.
        if (account && accountIdOfPoolKey(key) != *account) {
            continue;
        }
        const MailboxMessageIndex index(pools_.value(key));
        if (MessagePtr found = index.equivalentTo(message)) {
            co_return found;
        }
    }
    co_return message;
}

// Hydrates a batch in the numbered steps below. bodyFetchesInFlight_ is shared by every running
// call, so a given fetch key is downloaded by one call while the others await its result.
QCoro::Task<> MailStore::ensureContentsBatch(QList<MessagePtr> messages) {
    Guard guard(this);

    // 1. Candidates, one per job, in input order.
    QList<MessagePtr> candidates;
    QStringList keys;
    {
        QSet<QString> seen;
        for (const MessagePtr& message : std::as_const(messages)) {
            // Records that need no contents are dropped, and so are records whose fetch key
            // repeats. This keeps candidates[i] and keys[i] aligned; of two records with the same
            // key, only the first is kept.
            if (!messageNeedsContents(message)) {
                continue;
            }
            const QString key = bodyFetchKey(message);
            if (seen.contains(key)) {
                continue;
            }
            seen.insert(key);
            candidates.append(message);
            keys.append(key);
        }
    }
    if (candidates.isEmpty()) {
        co_return;
    }

    // 2. Own a job or wait for its owner.
    const quint64 owner = ++nextBodyFetchOwner_;
    QList<int> owned;
    QList<int> waiting;
    QHash<int, platform::Completer<MessagePtr>> ownResults;
    QHash<int, QFuture<MessagePtr>> waitFor;
    for (int i = 0; i < candidates.size(); ++i) {
        // When another call already downloads this key, this call shares its future instead of
        // downloading a second time.
        const auto running = bodyFetchesInFlight_.constFind(keys[i]);
        if (running != bodyFetchesInFlight_.constEnd()) {
            waiting.append(i);
            waitFor.insert(i, running->result.future());
        } else {
            BodyFetch fetch;
            fetch.owner = owner;
            // The entry is registered before any await, so a call that starts while this one is
            // suspended finds it and waits.
            bodyFetchesInFlight_.insert(keys[i], fetch);
            ownResults.insert(i, fetch.result);
            owned.append(i);
        }
    }

    QHash<int, MessagePtr> hydrated;
    std::exception_ptr failure;
    // Failures are captured rather than left to escape, so step 8 still completes every owned
    // job's future.
    try {
        // 3. The body cache.
        try {
            QList<MessageBodyCacheKey> cacheKeys;
            QHash<MessageBodyCacheKey, int> byKey;
            for (int i : std::as_const(owned)) {
                if (const auto key = bodyCacheKeyFor(candidates[i])) {
                    // Two candidates with the same cache key are read once, and only the first
                    // index receives the result.
                    if (!byKey.contains(*key)) {
                        byKey.insert(*key, i);
                        cacheKeys.append(*key);
                    }
                }
            }
            if (!cacheKeys.isEmpty()) {
                const QHash<MessageBodyCacheKey, QByteArray> found =
                    co_await bodyCache_->readMany(cacheKeys);
                if (gone(guard)) {
                    throw Error(QStringLiteral("store disposed"));
                }
                QList<MessageBodyCacheKey> foundKeys;
                QList<std::pair<QByteArray, MessagePtr>> inputs;
                for (const MessageBodyCacheKey& key : std::as_const(cacheKeys)) {
                    const auto bytes = found.constFind(key);
                    if (bytes != found.constEnd()) {
                        foundKeys.append(key);
                        // Parsing works on a clone, so the live record is not touched from the
                        // worker.
                        inputs.append({*bytes, candidates[byKey.value(key)]->clone()});
                    }
                }
                if (!inputs.isEmpty()) {
                    const QList<MessagePtr> parsed =
                        co_await platform::runInWorker(&MailStore::parseCachedBodyBatch, inputs);
                    if (gone(guard)) {
                        throw Error(QStringLiteral("store disposed"));
                    }
                    for (int n = 0; n < foundKeys.size() && n < parsed.size(); ++n) {
                        if (parsed[n]) {
                            hydrated.insert(byKey.value(foundKeys[n]), parsed[n]);
                        } else {
                            // A cached entry that fails to parse or to match is deleted, so later
                            // reads fall through to a download.
                            platform::spawn(bodyCache_->remove(foundKeys[n]),
                                            QStringLiteral("body cache removal"));
                        }
                    }
                }
            }
        } catch (...) {
            // When the store is gone the error is rethrown to the outer catch without logging.
            if (gone(guard)) {
                throw;
            }
            logFailure(QStringLiteral("body cache batch read failed"), std::current_exception());
        }

        // 4. Jobs another call owns, all waited for together.
        if (!waiting.isEmpty()) {
            // Every bounded wait is created before the first one is awaited, so the waits run side
            // by side.
            std::vector<std::pair<int, QCoro::Task<MessagePtr>>> waits;
            for (int i : std::as_const(waiting)) {
                QCoro::Task<MessagePtr> pending = awaitFetch(waitFor.value(i));
                const QString what = QStringLiteral("shared body download");
                waits.emplace_back(i, boundedWait(std::move(pending), kSharedFetchWait, what));
            }
            for (auto& [i, wait] : waits) {
                MessagePtr result;
                try {
                    result = co_await std::move(wait);
                } catch (...) {
                    // A timeout or a failed owner counts as no result, and the record is left as
                    // it is.
                    result = nullptr;
                }
                if (gone(guard)) {
                    throw Error(QStringLiteral("store disposed"));
                }
                if (result) {
                    hydrated.insert(i, result);
                }
            }
        }

        // 5. Downloads, per session and mailbox, ten messages per call.
        QList<DownloadGroup> groups;
        // Only owned jobs download, and cache hits are skipped. A key this call waited on is not
        // downloaded again here, even if its owner failed.
        for (int i : std::as_const(owned)) {
            if (hydrated.contains(i)) {
                continue;
            }
            const SessionPtr session = sessionForMessage(candidates[i]);
            // Records without a session are skipped without being marked as failed, so a later
            // call can retry them.
            if (!session) {
                continue;
            }
            const std::optional<MailboxInfo> mailbox = mailboxForMessage(candidates[i]);
            const QString path = mailbox ? mailbox->path : QString();
            auto group = std::find_if(groups.begin(), groups.end(), [&](const DownloadGroup& g) {
                // Groups are matched by session pointer, mailbox path and whether a mailbox is
                // present at all.
                return g.session == session && (g.mailbox ? g.mailbox->path : QString()) == path &&
                       g.mailbox.has_value() == mailbox.has_value();
            });
            if (group == groups.end()) {
                groups.append(DownloadGroup{session, mailbox, {}});
                group = groups.end() - 1;
            }
            group->candidates.append(i);
        }
        for (const DownloadGroup& group : std::as_const(groups)) {
            for (qsizetype start = 0; start < group.candidates.size();
                 start += kBodyFetchBatchSize) {
                const QList<int> chunk = group.candidates.mid(start, kBodyFetchBatchSize);
                QList<MessagePtr> request;
                for (int i : chunk) {
                    request.append(candidates[i]);
                }
                QList<MessagePtr> answer;
                std::exception_ptr chunkError;
                try {
                    const SessionPtr session = group.session;
                    answer = co_await session->fetchContentsBatch(group.mailbox, request);
                } catch (...) {
                    chunkError = std::current_exception();
                }
                if (gone(guard)) {
                    throw Error(QStringLiteral("store disposed"));
                }
                if (chunkError) {
                    for (const MessagePtr& message : std::as_const(request)) {
                        // The whole slice is marked as failed, so messageNeedsContents turns these
                        // records away from later calls instead of retrying them.
                        message->setHeader(mail::kHydrationFailedHeader, "1");
                    }
                    logFailure(QStringLiteral("ensureContentsBatch failed"), chunkError);
                    continue;
                }
                const MailboxMessageIndex index(answer);
                QList<std::pair<MessageBodyCacheKey, MessagePtr>> toCache;
                for (int i : chunk) {
                    const MessagePtr match = index.equivalentTo(candidates[i]);
                    // A missing match, or the session handing back the same pointer, counts as a
                    // failed download for that record only.
                    if (!match || match == candidates[i]) {
                        candidates[i]->setHeader(mail::kHydrationFailedHeader, "1");
                        continue;
                    }
                    hydrated.insert(i, match);
                    // The cache key comes from the candidate, which still sits in its pool, not
                    // from the downloaded record.
                    if (const auto key = bodyCacheKeyFor(candidates[i])) {
                        toCache.append({*key, match});
                    }
                }
                if (!toCache.isEmpty()) {
                    // The cache write runs detached, and this call does not wait for it.
                    platform::spawn(persistCompleteBodies(toCache),
                                    QStringLiteral("body cache write"));
                }
            }
        }

        // 6. Put the bodies in place.
        for (int i = 0; i < candidates.size(); ++i) {
            if (const MessagePtr h = hydrated.value(i)) {
                applyHydratedContents(candidates[i], h);
            }
        }

        // 7. One notification for the whole batch.
        notifyListeners();
    } catch (...) {
        failure = std::current_exception();
    }

    // 8. Hand the results to the waiters, also after a failure.
    const bool alive = static_cast<bool>(guard);
    for (int i : std::as_const(owned)) {
        if (alive) {
            const auto entry = bodyFetchesInFlight_.constFind(keys[i]);
            if (entry != bodyFetchesInFlight_.constEnd() && entry->owner == owner) {
                // An entry is removed only while it still belongs to this call.
                bodyFetchesInFlight_.remove(keys[i]);
            }
        }
        platform::Completer<MessagePtr> result = ownResults.value(i);
        // Every owned future is completed, with null when nothing was hydrated, so waiters never
        // hang on this call.
        result.complete(hydrated.value(i));
    }
    // The error is rethrown only while the store is alive and not disposed; otherwise it is
    // dropped.
    if (failure && alive && !guard->disposed_) {
        std::rethrow_exception(failure);
    }
}

// A record can sit in several pools, so every occurrence of the envelope pointer is swapped. The
// thread index is invalidated only if at least one swap happened.
void MailStore::applyHydratedContents(const MessagePtr& envelope, const MessagePtr& hydrated) {
    if (!envelope || !hydrated || envelope == hydrated) {
        return;
    }
    const QString account = accountIdOf(envelope).value_or(selectedAccountId_.value_or(QString()));
    // The hydrated record is tagged with the envelope's account so that account lookups keep
    // working on it.
    tagAccount(account, {hydrated});
    bool replaced = false;
    for (auto pool = pools_.begin(); pool != pools_.end(); ++pool) {
        for (MessagePtr& message : *pool) {
            if (message == envelope) {
                message = hydrated;
                replaced = true;
            }
        }
    }
    if (replaced) {
        invalidateThreadIndex();
    }
}

void MailStore::invalidateThreadIndex() {
    // The thread index is rebuilt from the pools on its next read.
    ++threadIndexRevision_;
}

// ---- writing the body cache ---------------------------------------------------------------------

void MailStore::cacheCompleteBodies(const QString& accountId, const QString& poolKey,
                                    const QList<MessagePtr>& messages) {
    // Only records the library has downloaded, and that are not marked envelope-only, are cached.
    // Records for which no cache key resolves are skipped.
    QList<std::pair<MessageBodyCacheKey, MessagePtr>> pairs;
    for (const MessagePtr& message : messages) {
        if (!message || !downloadedByLibrary(*message) ||
            markedOne(*message, mail::kEnvelopeOnlyHeader)) {
            continue;
        }
        if (const auto key = bodyCacheKeyFor(message, accountId, poolKey)) {
            pairs.append({*key, message});
        }
    }
    if (!pairs.isEmpty()) {
        platform::spawn(persistCompleteBodies(pairs), QStringLiteral("body cache write"));
    }
}

// Renders copies in a worker, then writes them in chunks, checking the guard after each await. It
// is started detached, so errors are logged here and never rethrown.
QCoro::Task<>
MailStore::persistCompleteBodies(QList<std::pair<MessageBodyCacheKey, MessagePtr>> pairs) {
    if (pairs.isEmpty()) {
        co_return;
    }
    Guard guard(this);
    try {
        // The worker renders copies: the records stay the event loop's to change.
        QList<MessagePtr> copies;
        for (const auto& pair : std::as_const(pairs)) {
            // A null record stays null and renders as nullopt, which keeps positions aligned.
            copies.append(pair.second ? pair.second->clone() : MessagePtr());
        }
        const QList<std::optional<QByteArray>> rendered =
            co_await platform::runInWorker(&MailStore::renderBodyCacheBatch, copies);
        if (!guard) {
            co_return;
        }
        QList<std::pair<MessageBodyCacheKey, QByteArray>> entries;
        // Entries whose rendering failed are left out and are not written.
        for (int i = 0; i < pairs.size() && i < rendered.size(); ++i) {
            if (rendered[i]) {
                entries.append({pairs[i].first, *rendered[i]});
            }
        }
        for (qsizetype start = 0; start < entries.size(); start += kBodyCacheChunk) {
            if (start > 0) {
                co_await yieldToEventLoop();
                if (!guard) {
                    co_return;
                }
            }
            const QList<std::pair<MessageBodyCacheKey, QByteArray>> chunk =
                entries.mid(start, kBodyCacheChunk);
            co_await guard->bodyCache_->writeMany(chunk);
            if (!guard) {
                co_return;
            }
        }
    } catch (...) {
        logFailure(QStringLiteral("body cache write failed"), std::current_exception());
    }
}

// Writes bytes that are already serialized, with no rendering step. Order follows hash iteration,
// and the guard is checked before every chunk, including the first. Nothing is caught here, so a
// writeMany error reaches the awaiting caller.
QCoro::Task<> MailStore::persistRawBodies(QHash<MessageBodyCacheKey, QByteArray> entries) {
    Guard guard(this);
    QList<std::pair<MessageBodyCacheKey, QByteArray>> all;
    for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry) {
        all.append({entry.key(), entry.value()});
    }
    for (qsizetype start = 0; start < all.size(); start += kBodyCacheChunk) {
        if (start > 0) {
            co_await yieldToEventLoop();
        }
        if (!guard) {
            co_return;
        }
        const QList<std::pair<MessageBodyCacheKey, QByteArray>> chunk =
            all.mid(start, kBodyCacheChunk);
        co_await guard->bodyCache_->writeMany(chunk);
    }
}

// ---- start-up warm-up ---------------------------------------------------------------------------

QCoro::Task<> MailStore::warmMostRecentBodies(QSet<QString> accountIds) {
    // Reads cached bodies for the first records of the chosen accounts' pools and swaps them in.
    // Errors are only logged.
    Guard guard(this);
    try {
        struct Origin {
            MessagePtr envelope;
            QString poolKey;
        };
        QHash<MessageBodyCacheKey, Origin> origins;
        QList<MessageBodyCacheKey> keys;
        for (const QString& poolKey : std::as_const(poolOrder_)) {
            const QString account = accountIdOfPoolKey(poolKey);
            if (!accountIds.contains(account)) {
                continue;
            }
            const QList<MessagePtr> pool = pools_.value(poolKey).mid(0, kWarmMessagesPerPool);
            for (const MessagePtr& message : pool) {
                const auto key = bodyCacheKeyFor(message, account, poolKey);
                // A cache key seen in an earlier pool is kept with that pool's record.
                if (key && !origins.contains(*key)) {
                    origins.insert(*key, Origin{message, poolKey});
                    keys.append(*key);
                }
            }
        }
        if (keys.isEmpty()) {
            co_return;
        }
        const QHash<MessageBodyCacheKey, QByteArray> found =
            co_await bodyCache_->readMostRecent(keys, kWarmByteBudget);
        if (gone(guard)) {
            co_return;
        }
        QList<MessageBodyCacheKey> foundKeys;
        QList<std::pair<QByteArray, MessagePtr>> inputs;
        // found is walked in hash order. foundKeys and inputs grow together, so their positions
        // stay paired.
        for (auto entry = found.cbegin(); entry != found.cend(); ++entry) {
            const Origin origin = origins.value(entry.key());
            // A returned key that was never asked for has no origin and is ignored.
            if (origin.envelope) {
                foundKeys.append(entry.key());
                inputs.append({entry.value(), origin.envelope->clone()});
            }
        }
        const QList<MessagePtr> parsed =
            co_await platform::runInWorker(&MailStore::parseCachedBodyBatch, inputs);
        if (gone(guard)) {
            co_return;
        }
        bool changedPools = false;
        for (int n = 0; n < foundKeys.size() && n < parsed.size(); ++n) {
            const MessageBodyCacheKey& key = foundKeys[n];
            if (!parsed[n]) {
                platform::spawn(bodyCache_->remove(key), QStringLiteral("body cache removal"));
                continue;
            }
            const Origin origin = origins.value(key);
            auto pool = pools_.find(origin.poolKey);
            if (pool == pools_.end()) {
                continue;
            }
            const MailboxMessageIndex index(*pool);
            // The pool may have changed during the awaits, so the current equivalent record is
            // looked up again; if it is gone, the entry is skipped.
            const MessagePtr current = index.equivalentTo(origin.envelope);
            const qsizetype at = current ? pool->indexOf(current) : -1;
            if (at < 0) {
                continue;
            }
            tagAccount(accountIdOf(origin.envelope).value_or(key.accountId), {parsed[n]});
            (*pool)[at] = parsed[n];
            changedPools = true;
        }
        // Here only the thread index is invalidated; listeners are not notified.
        if (changedPools) {
            invalidateThreadIndex();
        }
    } catch (...) {
        logFailure(QStringLiteral("body cache warm failed"), std::current_exception());
    }
}

// ---- worker functions ---------------------------------------------------------------------------

QList<std::optional<QByteArray>> MailStore::renderBodyCacheBatch(QList<MessagePtr> messages) {
    // Produces one output per input, in order. A null record or a render that throws yields
    // nullopt, so callers can pair the output by index.
    QList<std::optional<QByteArray>> out;
    out.reserve(messages.size());
    for (const MessagePtr& message : std::as_const(messages)) {
        try {
            if (message) {
                out.append(message->render());
                continue;
            }
        } catch (...) {
        }
        out.append(std::nullopt);
    }
    return out;
}

// Rejects empty bytes, a missing envelope, a parse without full content, and a message id that
// differs from the envelope's. Each rejection yields null at that position.
QList<mail::MessagePtr>
MailStore::parseCachedBodyBatch(QList<std::pair<QByteArray, MessagePtr>> entries) {
    QList<MessagePtr> out;
    out.reserve(entries.size());
    for (const auto& [bytes, envelope] : std::as_const(entries)) {
        MessagePtr parsed;
        try {
            if (!bytes.isEmpty() && envelope) {
                parsed = mail::MimeMessage::parse(bytes);
                if (parsed && !parsed->hasFullContent()) {
                    parsed = nullptr;
                }
            }
            if (parsed) {
                // The id check applies only when the envelope has a message id.
                const std::optional<QString> expected = canonicalMessageId(*envelope);
                if (expected && canonicalMessageId(*parsed) != expected) {
                    parsed = nullptr;
                }
            }
            if (parsed) {
                // UID, sequence number, size and flags are taken from the current envelope rather
                // than from the cached bytes, which may hold values from when the body was cached.
                parsed->setUid(envelope->uid());
                parsed->setSequenceId(envelope->sequenceId());
                parsed->setSize(envelope->size());
                parsed->setSeen(envelope->isSeen());
                parsed->setFlagged(envelope->isFlagged());
            }
        } catch (...) {
            parsed = nullptr;
        }
        out.append(parsed);
    }
    return out;
}

} // namespace wrenlow::app
