/*
 * Implements MessageBodyCache as coroutines that share one State through a shared_ptr, so an
 * operation in flight keeps the index alive after the cache object is gone. Writes, removals,
 * clears and scheduled trims each take a Turn when called and wait on the previous operation's
 * future, forming a first-in-first-out chain through State::tail. Reads bypass the chain and only
 * raise per-path reader counts, which trimming respects. The first write scans the root to build
 * the index of path, size and time, and its running total. Writes then end with an oldest-first
 * trim. File work goes to body_cache_files on the worker, and index updates happen between awaits.
 */
#include "app/services/message_body_cache/message_body_cache.h"

#include "app/services/message_body_cache/body_cache_files.h"
#include "platform/async/completer.h"
#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/log.h"
#include "platform/worker.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCryptographicHash>
#include <algorithm>

namespace wrenlow::app {

namespace files = body_cache_files;

namespace {

// The label, a NUL byte, then the UTF-8 value are hashed with SHA-256 and hex-encoded as 64
// lower-case digits. The NUL keeps a label and value from running together into another pair's
// input.
QString hashHex(const char* label, const QString& value) {
    QByteArray input(label);
    input.append('\0');
    input.append(value.toUtf8());
    return QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex());
}

QString h16(const char* label, const QString& value) {
    // The first 16 hex digits (64 bits of the digest), used for directory names.
    return hashHex(label, value).left(16);
}

} // namespace

struct MessageBodyCache::State {
    struct Entry {
        qint64 size = 0;
        qint64 mtimeMs = 0;
    };

    DirectoryProvider provider;
    Limits limits;
    QString root; // resolved once
    // Keyed by full file path. setEntry and dropEntry keep total equal to the sum of the entries'
    // sizes.
    QHash<QString, Entry> index;
    qint64 total = 0;
    // scanned is set once the first listing has been merged. scanning covers the window while that
    // listing runs, during which reads may also add entries.
    bool scanned = false;
    bool scanning = false;
    bool trimScheduled = false;
    // Number of reads in progress per path. Trim never picks a path whose count is positive.
    QHash<QString, int> readers;
    QFuture<void> tail; // the last queued operation
    // Appended to temporary names, so two jobs in the same microsecond still get distinct files.
    quint64 writeCounter = 0;

    const QString& rootDir() {
        // The provider is asked lazily, and asked again as long as it returns an empty path.
        if (root.isEmpty()) {
            root = provider();
        }
        return root;
    }

    QString accountDir(const QString& accountId) {
        return rootDir() + QLatin1Char('/') + h16("account", accountId);
    }
    QString generationDir(const QString& accountId, const QString& poolKey, qint64 uidValidity) {
        return accountDir(accountId) + QLatin1Char('/') + h16("mailbox", poolKey) +
               QLatin1Char('/') + h16("uid-validity", QString::number(uidValidity));
    }
    QString fileFor(const MessageBodyCacheKey& key) {
        return generationDir(key.accountId, key.poolKey, key.uidValidity) + QLatin1Char('/') +
               hashHex("message", key.identity) + QStringLiteral(".eml");
    }

    void setEntry(const QString& path, qint64 size, qint64 mtimeMs) {
        auto it = index.find(path);
        if (it != index.end()) {
            // A replaced entry's old size is subtracted first: rewriting a 10 KB body as 12 KB
            // raises total by 2 KB, not 12 KB.
            total -= it->size;
            *it = Entry{size, mtimeMs};
        } else {
            index.insert(path, Entry{size, mtimeMs});
        }
        total += size;
    }
    void dropEntry(const QString& path) {
        auto it = index.find(path);
        if (it != index.end()) {
            total -= it->size;
            index.erase(it);
        }
    }
    void dropEntriesBelow(const QString& dir) {
        // The trailing slash stops a sibling directory whose name merely starts with the same text
        // from being dropped.
        const QString prefix = dir + QLatin1Char('/');
        for (auto it = index.begin(); it != index.end();) {
            if (it->size >= 0 && it.key().startsWith(prefix)) {
                total -= it->size;
                it = index.erase(it);
            } else {
                ++it;
            }
        }
    }
};

namespace {

using State = MessageBodyCache::State;
using Key = MessageBodyCacheKey;
using Bodies = QHash<Key, QByteArray>;

// One place in the operation queue. Taken synchronously when an operation is called, so the
// queue order is the call order.
struct Turn {
    QFuture<void> previous;
    platform::Completer<void> done;

    // The turn's own future becomes the tail before anything is awaited, so the next caller queues
    // behind this operation even if its body has not started.
    explicit Turn(State& s) : previous(s.tail) { s.tail = done.future(); }
};

// Releases the turn when the operation's body ends, however it ends. A local of the body, not
// a parameter: parameters live until the task object is destroyed, which may be much later.
struct TurnRelease {
    platform::Completer<void> done;
    // Completing on destruction releases the next operation on normal return, co_return or
    // exception alike.
    ~TurnRelease() { done.complete(); }
};

QCoro::Task<> waitFor(QFuture<void> previous) {
    // An invalid future, as for the very first operation, means there is nothing to wait for.
    if (previous.isValid()) {
        try {
            co_await previous;
        } catch (...) {
            // an operation's error belongs to its own caller
        }
    }
}

// Deletes the oldest files until the total is at most the trim target, sparing `protectedPath`
// and files being read. Runs inside a queued operation.
QCoro::Task<> trimUnlocked(std::shared_ptr<State> s, QString protectedPath) {
    // Nothing is evicted until the total exceeds the full limit. Once it does, eviction goes down
    // to the lower target, so a small write just over the limit does not trigger another trim
    // immediately.
    if (s->total <= s->limits.total) {
        co_return;
    }
    // Copied and sorted first, because dropEntry inside the loop would invalidate iterators over
    // the live hash.
    QList<std::pair<QString, State::Entry>> snapshot;
    snapshot.reserve(s->index.size());
    for (auto it = s->index.cbegin(); it != s->index.cend(); ++it) {
        snapshot.append({it.key(), it.value()});
    }
    std::sort(snapshot.begin(), snapshot.end(),
              [](const auto& a, const auto& b) { return a.second.mtimeMs < b.second.mtimeMs; });
    QStringList victims;
    const qint64 target = s->limits.trimTarget();
    for (const auto& [path, entry] : snapshot) {
        if (s->total <= target) {
            break;
        }
        if (path == protectedPath || s->readers.value(path) > 0) {
            continue;
        }
        const auto current = s->index.constFind(path);
        if (current == s->index.cend() || current->mtimeMs != entry.mtimeMs) {
            continue; // touched meanwhile
        }
        victims.append(path);
        // Dropped from the index at once, so total reflects each decision as the loop goes on; the
        // deletions then run as one worker batch.
        s->dropEntry(path);
    }
    if (!victims.isEmpty()) {
        co_await platform::runInWorker(files::removeFiles, victims);
    }
}

QCoro::Task<> ensureScanned(std::shared_ptr<State> s) {
    if (s->scanned) {
        co_return;
    }
    const QString root = s->rootDir();
    // Cleared before listing. Reads that finish during the scan may add entries, because
    // readCounted records while scanning is set.
    s->index.clear();
    s->total = 0;
    s->scanning = true;
    QList<files::FileState> found;
    try {
        platform::ensureDirectory(root);
        found = co_await platform::runInWorker(files::scan, root);
    } catch (...) {
        // On failure scanned stays false, so the next write retries the scan, and the error
        // reaches that write's caller.
        s->scanning = false;
        throw;
    }
    for (const files::FileState& f : found) {
        // A read that finished while the scan ran has already recorded the file with the
        // recency it gave it; the scan's older stat must not make it the oldest again.
        const auto seen = s->index.constFind(f.path);
        if (seen != s->index.cend() && seen->mtimeMs >= f.mtimeMs) {
            continue;
        }
        s->setEntry(f.path, f.size, f.mtimeMs);
    }
    s->scanned = true;
    s->scanning = false;
    // A directory already over the limit at startup is trimmed right away, with no path protected.
    co_await trimUnlocked(s, QString());
}

QCoro::Task<> scheduledTrim(std::shared_ptr<State> s, Turn turn) {
    TurnRelease release{turn.done};
    co_await waitFor(turn.previous);
    try {
        // A trim queued before any scan does nothing, because the scan trims on its own.
        if (s->scanned) {
            co_await trimUnlocked(s, QString());
        }
    } catch (...) {
        // Logged rather than thrown, because no caller awaits this task.
        platform::logLine(QStringLiteral("olvane: body cache trim failed: ") +
                          errorText(std::current_exception()));
    }
    // Cleared after the trim, even one that failed, so later reads can queue another.
    s->trimScheduled = false;
}

void scheduleTrim(const std::shared_ptr<State>& s) {
    // At most one trim waits in the queue at a time; reads that overflow the limit while it waits
    // rely on that one.
    if (s->trimScheduled) {
        return;
    }
    s->trimScheduled = true;
    // The Turn is taken synchronously, so this trim runs after every operation already queued.
    auto running = scheduledTrim(s, Turn(*s));
    Q_UNUSED(running); // eager; its frame lives until it finishes
}

// Reads `paths` with their readers counted, updates the index from what was seen.
QCoro::Task<QList<files::ReadResult>> readCounted(std::shared_ptr<State> s, QStringList paths) {
    for (const QString& p : paths) {
        // Counted before the worker starts, so a trim that runs while the read is in flight skips
        // these paths.
        ++s->readers[p];
    }
    QList<files::ReadResult> results;
    try {
        results = co_await platform::runInWorker(files::readAll, paths, s->limits.touchIntervalMs);
    } catch (...) {
    }
    for (const QString& p : paths) {
        auto it = s->readers.find(p);
        if (it != s->readers.end() && --*it <= 0) {
            s->readers.erase(it);
        }
    }
    for (const files::ReadResult& r : results) {
        if (r.vanished) {
            s->dropEntry(r.path);
        } else if (r.bytes && (s->scanned || s->scanning)) {
            s->setEntry(r.path, r.bytes->size(), r.mtimeMs);
        }
    }
    // A trim is queued rather than run here, because reads are outside the operation queue.
    if (s->scanned && s->total > s->limits.total) {
        scheduleTrim(s);
    }
    co_return results;
}

QCoro::Task<Bodies> readManyOp(std::shared_ptr<State> s, QList<Key> keys) {
    QStringList paths;
    paths.reserve(keys.size());
    for (const Key& k : keys) {
        paths.append(s->fileFor(k));
    }
    const QList<files::ReadResult> results = co_await readCounted(s, paths);
    Bodies out;
    // Results pair with keys by position. The bound on both sizes covers the empty list left by a
    // failed read.
    for (qsizetype i = 0; i < results.size() && i < keys.size(); ++i) {
        if (results[i].bytes) {
            out.insert(keys[i], *results[i].bytes);
        }
    }
    co_return out;
}

struct Candidate {
    qsizetype index = 0;
    files::FileState state;
};

// Plain files only, newest first.
QList<Candidate> newestFirst(const QList<std::optional<files::FileState>>& stats) {
    QList<Candidate> candidates;
    for (qsizetype i = 0; i < stats.size(); ++i) {
        if (stats[i]) {
            Candidate c;
            c.index = i;
            c.state = *stats[i];
            candidates.append(c);
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        return a.state.mtimeMs > b.state.mtimeMs;
    });
    return candidates;
}

QCoro::Task<Bodies> readMostRecentOp(std::shared_ptr<State> s, QList<Key> keys, qint64 budget) {
    Bodies out;
    // A zero or negative budget returns nothing without touching the disk.
    if (budget < 1) {
        co_return out;
    }
    QList<Key> distinct;
    QSet<Key> seen;
    QStringList paths;
    for (const Key& k : keys) {
        // Duplicates are dropped so stat results line up with distinct, and no body is charged
        // twice against the budget.
        if (!seen.contains(k)) {
            seen.insert(k);
            distinct.append(k);
            paths.append(s->fileFor(k));
        }
    }
    QList<std::optional<files::FileState>> stats;
    bool listed = true;
    try {
        stats = co_await platform::runInWorker(files::statAll, paths);
    } catch (...) {
        listed = false;
    }
    // A failed stat batch gives an empty result rather than an error.
    if (!listed) {
        co_return out;
    }
    const QList<Candidate> candidates = newestFirst(stats);
    for (const Candidate& c : candidates) {
        // Stops at mostRecentLimit (96) bodies even if budget remains.
        if (out.size() >= MessageBodyCache::mostRecentLimit) {
            break;
        }
        // The stat size screens out files that cannot fit before reading them, and the read size
        // is checked again in case the file changed. With a 100 KB budget, a newest body of 60 KB
        // leaves 40 KB; a next one of 50 KB is skipped, and one of 30 KB after it still fits.
        if (c.state.size > budget) {
            continue;
        }
        QStringList one;
        one.append(c.state.path);
        // Read one at a time, so each body's real size is charged before the next file is
        // considered.
        QList<files::ReadResult> read = co_await readCounted(s, one);
        if (read.isEmpty() || !read.first().bytes || read.first().bytes->size() > budget) {
            continue;
        }
        budget -= read.first().bytes->size();
        out.insert(distinct.at(c.index), *read.first().bytes);
    }
    co_return out;
}

QCoro::Task<QSet<Key>> writeManyOp(std::shared_ptr<State> s, Turn turn,
                                   QList<std::pair<Key, QByteArray>> entries) {
    TurnRelease release{turn.done};
    co_await waitFor(turn.previous);
    co_await ensureScanned(s);
    QList<files::WriteJob> jobs;
    QList<Key> jobKeys;
    // The process id in temporary names keeps processes that share the directory from colliding.
    const QString pid = QString::number(QCoreApplication::applicationPid());
    for (auto& [key, bytes] : entries) {
        // Bodies over the per-entry limit or the whole cache limit are skipped and left out of the
        // returned set.
        if (bytes.size() > s->limits.entry || bytes.size() > s->limits.total) {
            continue;
        }
        files::WriteJob job;
        job.path = s->fileFor(key);
        job.tempPath = job.path + QStringLiteral(".part-") + pid + QLatin1Char('-') +
                       QString::number(platform::currentMicroseconds()) + QLatin1Char('-') +
                       QString::number(s->writeCounter++);
        job.bytes = bytes;
        jobs.append(std::move(job));
        jobKeys.append(key);
    }
    QSet<Key> written;
    if (jobs.isEmpty()) {
        co_return written;
    }
    const files::WriteResult result = co_await platform::runInWorker(files::writeAll, jobs);
    QString lastPath;
    for (qsizetype i = 0; i < result.written.size(); ++i) {
        const files::FileState& f = result.written[i];
        s->setEntry(f.path, f.size, f.mtimeMs);
        // written is a prefix of jobs, so its positions map straight onto jobKeys.
        written.insert(jobKeys[i]);
        lastPath = f.path;
    }
    // The last body written is protected so a write is not evicted by its own trim. The trim runs
    // before a partial failure is thrown, so the bodies that did land are still counted and
    // bounded.
    co_await trimUnlocked(s, lastPath);
    if (!result.error.isEmpty()) {
        throw platform::FileError(result.error);
    }
    co_return written;
}

QCoro::Task<> removeOp(std::shared_ptr<State> s, Turn turn, Key key) {
    TurnRelease release{turn.done};
    co_await waitFor(turn.previous);
    const QString path = s->fileFor(key);
    QStringList paths; // no braced lists in a co_await expression: g++ 12 miscompiles them
    paths.append(path);
    co_await platform::runInWorker(files::removeFiles, paths);
    // The entry is dropped only after the worker returns; removeFiles ignores errors, so this also
    // runs when the file was already gone.
    s->dropEntry(path);
}

QCoro::Task<> removeTreeOp(std::shared_ptr<State> s, Turn turn, QString dir) {
    TurnRelease release{turn.done};
    co_await waitFor(turn.previous);
    co_await platform::runInWorker(files::removeTree, dir);
    // Index entries under the directory leave only after the tree removal has run.
    s->dropEntriesBelow(dir);
}

} // namespace

MessageBodyCache::MessageBodyCache(DirectoryProvider root, Limits limits)
    : state_(std::make_shared<State>()) {
    state_->provider = std::move(root);
    state_->limits = limits;
}

MessageBodyCache::~MessageBodyCache() = default;

QCoro::Task<Bodies> MessageBodyCache::readMany(QList<Key> keys) {
    // Reads take no Turn and run beside queued operations.
    return readManyOp(state_, std::move(keys));
}

QCoro::Task<Bodies> MessageBodyCache::readMostRecent(QList<Key> keys, qint64 byteBudget) {
    return readMostRecentOp(state_, std::move(keys), byteBudget);
}

QCoro::Task<QSet<Key>> MessageBodyCache::writeMany(QList<std::pair<Key, QByteArray>> entries) {
    // The Turn is built in this call, before the task body runs, which fixes the queue position in
    // call order.
    return writeManyOp(state_, Turn(*state_), std::move(entries));
}

QCoro::Task<> MessageBodyCache::remove(Key key) {
    return removeOp(state_, Turn(*state_), std::move(key));
}

QCoro::Task<> MessageBodyCache::clear(QString accountId) {
    // accountDir resolves the root synchronously, in the caller.
    return removeTreeOp(state_, Turn(*state_), state_->accountDir(accountId));
}

QCoro::Task<> MessageBodyCache::clearMailbox(QString accountId, QString poolKey,
                                             qint64 uidValidity) {
    return removeTreeOp(state_, Turn(*state_),
                        state_->generationDir(accountId, poolKey, uidValidity));
}

QString MessageBodyCache::fileFor(const Key& key) {
    return state_->fileFor(key);
}
// Zero until a write starts the first scan, because reads before then do not record entries.
qint64 MessageBodyCache::indexedTotal() const {
    return state_->total;
}
bool MessageBodyCache::isScanned() const {
    return state_->scanned;
}

} // namespace wrenlow::app
