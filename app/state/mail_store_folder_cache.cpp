// The folder cache: every pool of a real account mirrored on disk, so a window shows mail
// before any server answers, and a mailbox read once opens at once.
#include "app/models/thread/mailbox_message_index.h"
#include "app/models/thread/message_identity.h"
#include "app/models/thread/thread_facts.h"
#include "app/state/folder_cache/cached_envelope.h"
#include "app/state/folder_cache/folder_cache_codec.h"
#include "app/state/folder_cache/folder_catalog.h"
#include "app/state/mail_store.h"
#include "app/state/pool_keys.h"
#include "platform/async/spawn.h"
#include "platform/error.h"
#include "platform/log.h"
#include "platform/worker.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>
#include <malloc.h>

namespace wrenlow::app {

namespace {

void logFailure(const QString& what, std::exception_ptr error) {
    platform::logLine(QStringLiteral("olvane: ") + what + QStringLiteral(": ") + errorText(error));
}

// Worker side of a save: the document as text for the account store.
QString serializeToText(FolderCacheSnapshot snapshot) {
    return QString::fromUtf8(serializeFolderCache(snapshot));
}

// Worker side of a restore.
std::optional<DecodedFolderCache> decodeText(QString raw, std::optional<QString> fallbackKey,
                                             std::optional<QString> fallbackAccountId,
                                             std::optional<QSet<QString>> allowed) {
    return decodeFolderCache(raw.toUtf8(), fallbackKey, fallbackAccountId, allowed);
}

// Worker side of a start-up restore: one file read and decoded; its bytes are gone when this
// returns. For the pools of the first view, the values the thread list needs of each record
// are worked out here too, in parallel, instead of on the UI thread when the list is built.
std::optional<DecodedFolderCache> readAndDecode(QString path, QSet<QString> allowed,
                                                bool threadValues) {
    std::optional<DecodedFolderCache> decoded;
    {
        const std::optional<QByteArray> bytes = AccountStore::readFolderCacheFile(path);
        if (!bytes) {
            return std::nullopt;
        }
        decoded = decodeFolderCache(*bytes, std::nullopt, std::nullopt, allowed);
    }
    if (!decoded) {
        return decoded;
    }
    // A pool restored at start-up begins empty: its records need only be told apart from
    // each other, which is done here rather than on the UI thread.
    QList<mail::MessagePtr> records;
    records.reserve(decoded->entries.size());
    for (const DecodedFolderCacheEntry& entry : std::as_const(decoded->entries)) {
        records.append(entry.message);
    }
    decoded->distinctRecords = deduplicateMailboxMessages(records);
    if (threadValues) {
        for (const DecodedFolderCacheEntry& entry : std::as_const(decoded->entries)) {
            ThreadFacts::kept(*entry.message);
        }
    }
    return decoded;
}

// The start of each document: its key and role, without reading its entries.
QList<FolderCacheHead> peekHeads(QStringList paths) {
    constexpr qint64 kHeadBytes = 4096;
    QList<FolderCacheHead> heads;
    heads.reserve(paths.size());
    for (const QString& path : paths) {
        const std::optional<QByteArray> start = AccountStore::readFolderCacheFile(path, kHeadBytes);
        heads.append(start ? peekFolderCacheHead(*start) : FolderCacheHead());
    }
    return heads;
}

// Pools of the unified Inbox, the view a window opens with: every Inbox and every Sent pool.
// A document whose start does not name its key (a bare array, or members in another order)
// might be one of them, so it is read with them.
bool inFirstView(const FolderCacheHead& head) {
    if (!head.key) {
        return true;
    }
    const QString inbox = mailboxRoleName(MailboxRole::Inbox);
    const QString sent = mailboxRoleName(MailboxRole::Sent);
    return (head.flag && (*head.flag == inbox || *head.flag == sent)) ||
           head.key->endsWith(QStringLiteral("|@sent"));
}

bool envelopeOnly(const mail::MimeMessage& message) {
    const std::optional<QByteArray> value = message.rawHeader(mail::kEnvelopeOnlyHeader);
    return value && value->trimmed() == "1";
}

} // namespace

// ---- saving ------------------------------------------------------------------------------------

QFuture<void> MailStore::saveFolderCache(const QString& poolKey, std::optional<QString> accountId,
                                         std::optional<MailboxInfo> mailbox) {
    FolderCacheSaves& saves = folderCacheSaves_[poolKey];
    if (saves.running) {
        // The running drain writes the pool again once its current write is done.
        saves.saveAgain = true;
        return *saves.running;
    }
    platform::Completer<void> done;
    const quint64 drain = ++nextFolderCacheRun_;
    saves.running = done.future();
    saves.drain = drain;
    platform::spawn(
        drainFolderCacheSave(poolKey, std::move(accountId), std::move(mailbox), drain, done),
        QStringLiteral("cache save"));
    return done.future();
}

QCoro::Task<> MailStore::drainFolderCacheSave(QString poolKey, std::optional<QString> accountId,
                                              std::optional<MailboxInfo> mailbox, quint64 drain,
                                              platform::Completer<void> done) {
    Guard guard(this);
    try {
        bool again = true;
        while (again) {
            folderCacheSaves_[poolKey].saveAgain = false;
            co_await saveFolderCacheOnce(poolKey, accountId, mailbox);
            if (gone(guard)) {
                break;
            }
            again = folderCacheSaves_.value(poolKey).saveAgain;
        }
    } catch (...) {
        logFailure(QStringLiteral("cache save failed"), std::current_exception());
    }
    if (guard) {
        const auto saves = folderCacheSaves_.find(poolKey);
        if (saves != folderCacheSaves_.end() && saves->drain == drain) {
            saves->running.reset();
            saves->saveAgain = false;
        }
    }
    done.complete();
}

QCoro::Task<> MailStore::saveFolderCacheOnce(QString poolKey, std::optional<QString> accountId,
                                             std::optional<MailboxInfo> mailbox) {
    Guard guard(this);
    if (gone(guard)) {
        co_return;
    }
    try {
        const QString id = accountId ? *accountId : selectedAccountId_.value_or(QString());
        if (id.isEmpty()) {
            co_return;
        }
        const AccountPtr account = accountById(id);
        if (!account || account->kind == AccountKind::demo || !pools_.contains(poolKey)) {
            co_return;
        }
        if (const auto saves = folderCacheSaves_.constFind(poolKey);
            saves != folderCacheSaves_.constEnd() && saves->migration) {
            const QFuture<void> migration = *saves->migration;
            co_await migration;
            if (gone(guard)) {
                co_return;
            }
        }
        if (folderCacheSaves_.value(poolKey).skipSave) {
            // A failed legacy migration: the old file still holds bodies found nowhere else.
            co_return;
        }

        std::optional<MailboxRole> role;
        if (mailbox) {
            role = standardFlag(*mailbox);
        } else {
            for (const MailboxInfo& listed : mailboxes_.value(id)) {
                if (poolKeyFor(id, listed) == poolKey) {
                    role = standardFlag(listed);
                    break;
                }
            }
        }
        if (role) {
            flagAliases_.insert(poolKeyPrefix(id) + mailboxRoleName(*role), poolKey);
        }

        FolderCacheSnapshot snapshot;
        snapshot.key = poolKey;
        snapshot.accountId = id;
        if (role) {
            snapshot.flag = mailboxRoleName(*role);
        }
        snapshot.page = pageCounts_.value(poolKey, 1);
        snapshot.exhausted = exhausted_.value(poolKey, false);
        if (const auto v = uidValidities_.constFind(poolKey); v != uidValidities_.constEnd()) {
            snapshot.uidValidity = *v;
        }
        if (const auto v = highestModSequences_.constFind(poolKey);
            v != highestModSequences_.constEnd()) {
            snapshot.highestModSequence = *v;
        }
        snapshot.priorities = catalogPriorities_.value(poolKey);
        // Clones: the worker reads them while the pool's records go on changing here.
        const QList<MessagePtr> entries = planFolderCatalogSnapshot(
            pools_.value(poolKey), snapshot.priorities, kFolderCatalogLimit);
        snapshot.entries.reserve(entries.size());
        for (const MessagePtr& message : entries) {
            snapshot.entries.append({message->clone(), mailboxMessageIdentity(*message)});
        }

        const QString text = co_await platform::runInWorker(&serializeToText, snapshot);
        if (gone(guard)) {
            co_return;
        }
        const std::shared_ptr<AccountStore> store = accountStore_;
        co_await store->saveFolderCache(poolKey, text);
    } catch (...) {
        logFailure(QStringLiteral("cache save failed"), std::current_exception());
    }
}

bool MailStore::takeFolderCacheNeedsSave(const QString& poolKey) {
    const auto saves = folderCacheSaves_.find(poolKey);
    if (saves == folderCacheSaves_.end()) {
        return false;
    }
    return std::exchange(saves->needsSave, false);
}

// ---- restoring ---------------------------------------------------------------------------------

QCoro::Task<bool> MailStore::restoreFolderCache(QString raw, std::optional<QString> accountId,
                                                std::optional<QSet<QString>> allowedAccountIds,
                                                std::optional<QString> fallbackKey) {
    Guard guard(this);
    std::optional<DecodedFolderCache> decoded;
    try {
        decoded = co_await platform::runInWorker(&decodeText, std::move(raw), fallbackKey,
                                                 accountId, allowedAccountIds);
    } catch (...) {
        logFailure(QStringLiteral("cache restore failed"), std::current_exception());
        co_return false;
    }
    if (gone(guard) || !decoded) {
        co_return false;
    }
    co_return applyFolderCache(std::move(*decoded));
}

bool MailStore::applyFolderCache(DecodedFolderCache decoded) {
    try {
        const QString key = decoded.key;
        const QString id = decoded.accountId;
        if (decoded.uidValidity) {
            uidValidities_.insert(key, *decoded.uidValidity);
        }
        if (decoded.highestModSequence) {
            highestModSequences_.insert(key, *decoded.highestModSequence);
        }

        QList<MessagePtr> records;
        records.reserve(decoded.entries.size());
        QStringList touched;
        QHash<MessageBodyCacheKey, QByteArray> migration;
        for (const DecodedFolderCacheEntry& entry : std::as_const(decoded.entries)) {
            records.append(entry.message);
            const bool legacyBody = decoded.version == 4 && !envelopeOnly(*entry.message);
            if (entry.priority || legacyBody) {
                touched.append(mailboxMessageIdentity(*entry.message));
            }
            if (legacyBody) {
                if (const auto bodyKey = bodyCacheKeyFor(entry.message, id, key)) {
                    migration.insert(*bodyKey, entry.mime);
                }
            }
        }
        if (!touched.isEmpty()) {
            touchFolderCatalogPriorities(catalogPriorities_[key], touched, kCatalogPriorityLimit);
        }

        tagAccount(id, records);
        applyPendingInboxRead(key, records);
        if (!pools_.contains(key)) {
            poolOrder_.append(key);
        }
        const QList<MessagePtr> existing = pools_.value(key);
        pools_.insert(key, existing.isEmpty() && decoded.distinctRecords
                               ? *decoded.distinctRecords
                               : deduplicateMailboxMessages(records + existing));

        invalidateThreadIndex();

        const bool trusted = decoded.version >= kFolderCacheVersion && !decoded.repaired;
        if (trusted) {
            const int byEntries =
                int((decoded.entries.size() + kFolderCachePageSize - 1) / kFolderCachePageSize);
            pageCounts_.insert(key, std::max(decoded.page, byEntries));
            exhausted_.insert(key, decoded.exhausted);
        } else {
            pageCounts_.insert(key, 1);
            exhausted_.insert(key, false);
        }
        if (decoded.flag) {
            flagAliases_.insert(poolKeyPrefix(id) + *decoded.flag, key);
        }
        if (decoded.version < kFolderCacheVersion) {
            folderCacheSaves_[key].needsSave = true;
        }
        // Started last: its completion clears the marks set above.
        if (!migration.isEmpty()) {
            FolderCacheSaves& saves = folderCacheSaves_[key];
            platform::Completer<void> done;
            const quint64 run = ++nextFolderCacheRun_;
            saves.migration = done.future();
            saves.migrationRun = run;
            platform::spawn(migrateLegacyBodies(key, id, std::move(migration), run, done),
                            QStringLiteral("legacy body migration"));
        }
        return true;
    } catch (...) {
        logFailure(QStringLiteral("cache restore failed"), std::current_exception());
        return false;
    }
}

QCoro::Task<> MailStore::migrateLegacyBodies(QString poolKey, QString accountId,
                                             QHash<MessageBodyCacheKey, QByteArray> bodies,
                                             quint64 migration, platform::Completer<void> done) {
    Guard guard(this);
    std::exception_ptr failure;
    try {
        co_await persistRawBodies(std::move(bodies));
    } catch (...) {
        failure = std::current_exception();
    }
    if (gone(guard)) {
        done.complete();
        co_return;
    }
    FolderCacheSaves& saves = folderCacheSaves_[poolKey];
    const bool current = saves.migrationRun == migration;
    if (failure) {
        // The old document keeps the only copy of these bodies: it is never overwritten in
        // this run, and the next start tries again.
        saves.skipSave = true;
        if (current) {
            saves.migration.reset();
        }
        logFailure(QStringLiteral("legacy body migration failed"), failure);
        done.complete();
        co_return;
    }
    saves.skipSave = false;
    if (current) {
        saves.migration.reset();
    }
    saves.needsSave = false;
    done.complete();
    saveFolderCache(poolKey, accountId);
}

QCoro::Task<bool> MailStore::loadFolderCache(QString poolKey, QString accountId) {
    Guard guard(this);
    try {
        const std::shared_ptr<AccountStore> store = accountStore_;
        const std::optional<QString> text = co_await store->loadFolderCache(poolKey);
        if (gone(guard) || !text) {
            co_return false;
        }
        std::optional<QString> account;
        if (!accountId.isEmpty()) {
            account = accountId;
        }
        co_return co_await restoreFolderCache(*text, account, std::nullopt, poolKey);
    } catch (...) {
        logFailure(QStringLiteral("cache load failed"), std::current_exception());
        co_return false;
    }
}

QCoro::Task<> MailStore::loadStartupCaches(QStringList accountIds) {
    Guard guard(this);
    if (accountIds.isEmpty()) {
        co_return;
    }
    const QSet<QString> allowed(accountIds.cbegin(), accountIds.cend());
    const std::shared_ptr<AccountStore> store = accountStore_;
    const QStringList files = co_await store->listFolderCacheFiles();
    if (gone(guard)) {
        co_return;
    }
    // The documents the first view shows (the Inbox and Sent pools of the unified Inbox) are
    // restored first and announced, so that its thread list is painted before the other
    // pools are even read.
    QList<FolderCacheHead> heads;
    try {
        heads = co_await platform::runInWorker(&peekHeads, files);
    } catch (...) {
        logFailure(QStringLiteral("cache restore failed"), std::current_exception());
    }
    if (gone(guard)) {
        co_return;
    }
    QStringList first;
    QStringList rest;
    for (qsizetype i = 0; i < files.size(); ++i) {
        (i < heads.size() && inFirstView(heads[i]) ? first : rest).append(files[i]);
    }
    for (const QStringList* group : {&first, &rest}) {
        // The documents of a group are read and decoded on the worker pool at once (they are
        // independent, and each file's bytes are dropped as soon as it is decoded); the pools
        // take them in file order, one after the other, as single restores would.
        QList<QFuture<std::optional<DecodedFolderCache>>> decodes;
        decodes.reserve(group->size());
        for (const QString& path : *group) {
            decodes.append(QtConcurrent::run(&readAndDecode, path, allowed, group == &first));
        }
        bool restored = false;
        for (QFuture<std::optional<DecodedFolderCache>>& decode : decodes) {
            std::optional<DecodedFolderCache> decoded;
            try {
                decoded = co_await decode;
            } catch (...) {
                logFailure(QStringLiteral("cache restore failed"), std::current_exception());
            }
            if (gone(guard)) {
                co_return;
            }
            if (decoded) {
                restored = applyFolderCache(std::move(*decoded)) || restored;
            }
        }
        if (restored && group == &first) {
            notifyListeners();
        }
    }
    // Decoding left the heap full of freed file texts and working memory (on the worker
    // threads' arenas too); give it back to the system instead of holding it for the
    // process's life.
    ::malloc_trim(0);
    co_await warmMostRecentBodies(allowed);
}

// ---- catalog priorities ------------------------------------------------------------------------

bool MailStore::promoteCatalogMessages(const QString& poolKey, const QList<MessagePtr>& messages) {
    QStringList identities;
    identities.reserve(messages.size());
    for (const MessagePtr& message : messages) {
        if (message) {
            identities.append(mailboxMessageIdentity(*message));
        }
    }
    return touchFolderCatalogPriorities(catalogPriorities_[poolKey], identities,
                                        kCatalogPriorityLimit);
}

void MailStore::scheduleCatalogPromotionSave(const QString& poolKey, const QString& accountId) {
    if (disposed_) {
        return;
    }
    FolderCacheSaves& saves = folderCacheSaves_[poolKey];
    if (saves.promotionTimer) {
        saves.promotionTimer->stop();
        saves.promotionTimer->deleteLater();
    }
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    saves.promotionTimer = timer;
    connect(timer, &QTimer::timeout, this, [this, timer, poolKey, accountId] {
        const auto saves = folderCacheSaves_.find(poolKey);
        if (saves != folderCacheSaves_.end() && saves->promotionTimer == timer) {
            saves->promotionTimer = nullptr;
        }
        timer->deleteLater();
        if (!disposed_) {
            saveFolderCache(poolKey, accountId);
        }
    });
    timer->start(options_.catalogPromotionSaveDelay);
}

} // namespace wrenlow::app
