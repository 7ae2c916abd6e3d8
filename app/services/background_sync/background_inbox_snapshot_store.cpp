/*
 * Keeps one background-inbox snapshot file per account and mailbox in a directory and does all
 * file work on worker threads through platform::runInWorker. The public coroutines only compute
 * paths and hand copies to free functions that read, merge, write or delete files. A save merges
 * the new messages with the file's current contents and replaces the file atomically. Failures are
 * logged; reads fall back to none or an empty list, while the write function rethrows after
 * logging.
 */
#include "app/services/background_sync/background_inbox_snapshot_store.h"

#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/log.h"
#include "platform/worker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>

namespace wrenlow::app {

namespace {

// Reads and decodes one file. None when the file is absent or too large to be ours; throws
// FileError when it cannot be read.
std::optional<BackgroundInboxSnapshot> readSnapshotFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) {
        return std::nullopt;
    }
    if (info.size() > BackgroundInboxSnapshot::kFileSizeLimit) {
        throw platform::FileError(QStringLiteral("file too large: ") + path);
    }
    return BackgroundInboxSnapshot::decode(platform::readWholeFile(path));
}

void logFailure(const QString& what, const std::exception& error) {
    platform::logLine(QStringLiteral("olvane: background Inbox snapshot ") + what +
                      QStringLiteral(" failed: ") + QString::fromUtf8(error.what()));
}

QStringList snapshotFiles(const QString& directory) {
    const QDir dir(directory);
    if (!dir.exists()) {
        return {};
    }
    QStringList paths;
    const QFileInfoList entries = dir.entryInfoList(
        {QStringLiteral("*.json")}, QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.isFile() && !entry.isSymLink()) {
            paths.append(entry.filePath());
        }
    }
    return paths;
}

void saveInWorker(QString path, BackgroundInboxSnapshot snapshot) {
    QString tempPath;
    try {
        platform::ensureDirectory(QFileInfo(path).absolutePath());
        std::optional<BackgroundInboxSnapshot> previous;
        try {
            previous = readSnapshotFile(path);
        } catch (const std::exception& error) {
            logFailure(QStringLiteral("read"), error);
        }
        if (previous) {
            // The old file's messages are merged only when both UID validities are known and
            // equal, or either is unknown. A changed validity means old UIDs may name other
            // messages, so the old list is dropped.
            const bool sameGeneration = !snapshot.uidValidity || !previous->uidValidity ||
                                        *snapshot.uidValidity == *previous->uidValidity;
            snapshot.messages = mergeBackgroundInboxMessages(
                snapshot.messages, sameGeneration ? previous->messages : QList<mail::MessagePtr>{});
        } else {
            // Merging with nothing still removes duplicates and applies the 250-message cap.
            snapshot.messages = mergeBackgroundInboxMessages(snapshot.messages, {});
        }
        const QByteArray bytes = snapshot.encode();
        // The temporary path is remembered before writing, so the catch block can remove a partial
        // file.
        tempPath = platform::timestampedTempPath(path, QStringLiteral(".tmp-"));
        platform::writeFileAtomically(path, bytes, tempPath, platform::Durability::Synced);
    } catch (const std::exception& error) {
        logFailure(QStringLiteral("write"), error);
        if (!tempPath.isEmpty()) {
            QFile::remove(tempPath);
        }
        throw;
    }
    // Removes any temporary file still present after a successful write.
    if (QFile::exists(tempPath)) {
        QFile::remove(tempPath);
    }
}

std::optional<BackgroundInboxSnapshot> loadInWorker(QString path) {
    try {
        return readSnapshotFile(path);
    } catch (const std::exception& error) {
        logFailure(QStringLiteral("read"), error);
        return std::nullopt;
    }
}

QList<BackgroundInboxSnapshot> loadAllInWorker(QString directory, QSet<QString> accountIds) {
    QList<BackgroundInboxSnapshot> snapshots;
    try {
        for (const QString& path : snapshotFiles(directory)) {
            std::optional<BackgroundInboxSnapshot> snapshot;
            try {
                snapshot = readSnapshotFile(path);
            } catch (const std::exception&) {
                continue; // one unreadable file does not hide the others
            }
            // Files of accounts not in accountIds are ignored, not removed.
            if (snapshot && accountIds.contains(snapshot->accountId)) {
                snapshots.append(std::move(*snapshot));
            }
        }
    } catch (const std::exception& error) {
        logFailure(QStringLiteral("scan"), error);
        return {};
    }
    // Newest fetch first; stable_sort keeps equal times in file-name order.
    std::stable_sort(snapshots.begin(), snapshots.end(),
                     [](const BackgroundInboxSnapshot& a, const BackgroundInboxSnapshot& b) {
                         return a.fetchedAt > b.fetchedAt;
                     });
    return snapshots;
}

void removeAccountInWorker(QString directory, QString accountId) {
    try {
        // File names are hashes, so each file has to be read to learn its account id.
        for (const QString& path : snapshotFiles(directory)) {
            std::optional<BackgroundInboxSnapshot> snapshot;
            try {
                snapshot = readSnapshotFile(path);
            } catch (const std::exception&) {
                continue;
            }
            // A failed delete throws to the outer catch, which logs it and skips the remaining
            // files.
            if (snapshot && snapshot->accountId == accountId && !QFile::remove(path)) {
                throw platform::FileError(QStringLiteral("could not delete ") + path);
            }
        }
    } catch (const std::exception& error) {
        logFailure(QStringLiteral("removal"), error);
    }
}

} // namespace

BackgroundInboxSnapshotStore::BackgroundInboxSnapshotStore(DirectoryFunction directory)
    : directory_(std::move(directory)) {}

QString BackgroundInboxSnapshotStore::defaultDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/background_inbox");
}

QString BackgroundInboxSnapshotStore::directory() const {
    // The directory function is called on every lookup, so it may return a different place each
    // time; without one the app-data default is used.
    return directory_ ? directory_() : defaultDirectory();
}

QString BackgroundInboxSnapshotStore::filePath(const QString& accountId,
                                               const QString& mailboxPath) const {
    return directory() + QLatin1Char('/') + backgroundInboxFileName(accountId, mailboxPath);
}

QCoro::Task<> BackgroundInboxSnapshotStore::save(BackgroundInboxSnapshot snapshot) {
    // The worker gets its own copies: the caller keeps using its records.
    for (mail::MessagePtr& message : snapshot.messages) {
        if (message) {
            message = message->clone();
        }
    }
    // Null pointers are dropped so merging and encoding get only real messages.
    snapshot.messages.removeAll(mail::MessagePtr());
    // The path is worked out on the calling thread; only the path and the snapshot go to the
    // worker.
    co_await platform::runInWorker(saveInWorker, filePath(snapshot.accountId, snapshot.mailboxPath),
                                   std::move(snapshot));
}

QCoro::Task<std::optional<BackgroundInboxSnapshot>>
BackgroundInboxSnapshotStore::load(QString accountId, QString mailboxPath) {
    // A read failure is logged in the worker and reported as none.
    co_return co_await platform::runInWorker(loadInWorker, filePath(accountId, mailboxPath));
}

QCoro::Task<QList<BackgroundInboxSnapshot>>
BackgroundInboxSnapshotStore::loadAll(QSet<QString> accountIds) {
    co_return co_await platform::runInWorker(loadAllInWorker, directory(), std::move(accountIds));
}

QCoro::Task<> BackgroundInboxSnapshotStore::removeAccount(QString accountId) {
    // Failures are only logged, so this task completes normally.
    co_await platform::runInWorker(removeAccountInWorker, directory(), std::move(accountId));
}

} // namespace wrenlow::app
