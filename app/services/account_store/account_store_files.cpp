// AccountStore: folder-cache files and account portraits under the application-support
// directory. File work runs on the background worker.
#include "app/services/account_store/account_store.h"
#include "app/services/account_store/account_store_shared.h"
#include "app/services/account_store/storage_names.h"
#include "platform/log.h"
#include "platform/worker.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace wrenlow::app {

namespace {

// Creates the support directory (the parent of dir) before dir itself, so a first save works on a
// fresh install. The file under the legacy name is removed only after the new file is in place, so
// a failed write never leaves the cache under neither name.
void writeFolderCache(QString dir, QString key, QString text) {
    platform::ensureDirectory(QFileInfo(dir).absolutePath()); // the support directory
    platform::ensureDirectory(dir);
    const QString finalPath = dir + QLatin1Char('/') + folderCacheFileName(key);
    // Written, flushed and renamed into place; a reader never sees a partial file and the
    // temporary file is gone when this returns, also after a failure.
    platform::writeFileAtomically(
        finalPath, text.toUtf8(),
        platform::timestampedTempPath(finalPath, QStringLiteral(".tmp-")));
    // For some keys the legacy name can equal the current one; comparing the paths first keeps the
    // file just written from being deleted. A missing legacy file is not an error, but one that
    // exists and cannot be removed throws after the new file is already written.
    const QString legacy = dir + QLatin1Char('/') + legacyFolderCacheFileName(key);
    if (legacy != finalPath && QFileInfo::exists(legacy) && !QFile::remove(legacy)) {
        throw platform::FileError(QStringLiteral("could not delete %1").arg(legacy));
    }
}

// Tries the current name first and falls back to the legacy name, so a cache stored under the old
// name still loads until the next save replaces it. The result is nullopt only when neither name
// is a regular file; a read error from readWholeFile propagates to the caller.
std::optional<QString> readFolderCache(QString dir, QString key) {
    for (const QString& name : {folderCacheFileName(key), legacyFolderCacheFileName(key)}) {
        const QString path = dir + QLatin1Char('/') + name;
        if (QFileInfo(path).isFile()) {
            return QString::fromUtf8(platform::readWholeFile(path));
        }
    }
    return std::nullopt;
}

// A missing folder gives an empty catalog rather than an error, since nothing has been cached yet.
// A path that exists but is not a directory, or cannot be read, throws. The results are full paths
// sorted by file name, with hidden files included.
QStringList listFolderCaches(QString dir) {
    QStringList paths;
    const QFileInfo info(dir);
    if (!info.exists()) {
        return paths;
    }
    if (!info.isDir() || !info.isReadable()) {
        throw platform::FileError(QStringLiteral("could not list %1").arg(dir));
    }
    const QFileInfoList entries =
        QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& e : entries) {
        const QString name = e.fileName();
        // Temporary files of a write in progress (or of a crash) are never read.
        if (!e.isFile() || !name.endsWith(QLatin1String(".json")) ||
            e.filePath().contains(QLatin1String(".tmp-"))) {
            continue;
        }
        paths.append(e.filePath());
    }
    return paths;
}

// Each listed file is read through readFolderCacheFile, which returns nullopt on failure, so an
// unreadable file drops only its own text. A failure to list the folder still throws to the
// caller.
QStringList readAllFolderCaches(QString dir) {
    QStringList texts;
    for (const QString& path : listFolderCaches(dir)) {
        if (const std::optional<QByteArray> bytes = AccountStore::readFolderCacheFile(path)) {
            texts.append(QString::fromUtf8(*bytes)); // a failing file is skipped
        }
    }
    return texts;
}

// Keeps going past failures so that one undeletable file does not stop the rest, then throws once
// with the names of all the files that could not be removed. A missing directory means there is
// nothing to clear.
void deleteFilesStartingWith(QString dir, QString prefix) {
    if (!QFileInfo(dir).isDir()) {
        return;
    }
    QStringList failed;
    const QFileInfoList entries =
        QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries) {
        if (e.fileName().startsWith(prefix) && !QFile::remove(e.absoluteFilePath())) {
            failed.append(e.fileName());
        }
    }
    if (!failed.isEmpty()) {
        throw platform::FileError(
            QStringLiteral("could not delete %1").arg(failed.join(QStringLiteral(", "))));
    }
}

// Deletes the portraits of the accounts whose stems are keys of `keep`, except the file each
// key names (empty: keep none). One look at the folder, whatever the number of accounts.
void deleteAvatarsOf(const QString& dir, const QHash<QString, QString>& keep) {
    QStringList failed;
    const QFileInfoList entries =
        QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries) {
        // Files whose names do not parse as a portrait name are never touched.
        const std::optional<QString> stem = avatarStemOfFileName(e.fileName());
        if (!stem) {
            continue;
        }
        // A stem that is not in keep belongs to another account and is skipped. Both sides of the
        // comparison are absolute paths, which is why callers store absoluteFilePath values. An
        // empty value matches no file, so every portrait of that account is deleted.
        const auto owner = keep.constFind(*stem);
        if (owner == keep.constEnd() || e.absoluteFilePath() == *owner) {
            continue;
        }
        if (!QFile::remove(e.absoluteFilePath())) {
            failed.append(e.fileName());
        }
    }
    if (!failed.isEmpty()) {
        throw platform::FileError(
            QStringLiteral("could not delete %1").arg(failed.join(QStringLiteral(", "))));
    }
}

// Result of writeAvatars. The new paths are valid even when the cleanup fails, so the cleanup
// failure travels as text instead of being thrown and taking the paths with it.
struct SavedAvatars {
    QMap<QString, QString> paths; // account id -> new file
    QString cleanupError;         // empty when the old portraits are all gone
};

// All portraits in a batch are named with one shared timestamp, so the new files differ from the
// existing portraits of the same accounts. All of them are written in one writeFilesAtomically
// call before any old file is deleted. A write failure throws out of the function before any
// deletion happens.
SavedAvatars writeAvatars(QString supportDir, QString dir, QMap<QString, QByteArray> portraits) {
    platform::ensureDirectory(supportDir);
    platform::ensureDirectory(dir);
    const qint64 stamp = platform::currentMicroseconds();
    QList<platform::FileWrite> writes;
    writes.reserve(portraits.size());
    SavedAvatars saved;
    QHash<QString, QString> keep; // stem -> the file to keep
    for (auto it = portraits.constBegin(); it != portraits.constEnd(); ++it) {
        const QString path = dir + QLatin1Char('/') + avatarFileName(it.key(), stamp);
        writes.append(
            {path, it.value(), platform::timestampedTempPath(path, QStringLiteral(".tmp-"))});
        saved.paths.insert(it.key(), path);
        // Maps each account's stem to the absolute path of its new file, which is the form
        // deleteAvatarsOf compares against.
        keep.insert(avatarFileStem(it.key()), QFileInfo(path).absoluteFilePath());
    }
    platform::writeFilesAtomically(writes);
    // Catching the cleanup failure here means the caller still receives the new paths even when
    // old portraits remain on disk.
    try {
        deleteAvatarsOf(dir, keep);
    } catch (const std::exception& e) {
        saved.cleanupError = QString::fromUtf8(e.what());
    }
    return saved;
}

// Deletes every portrait of one account except exceptPath. An empty exceptPath becomes an empty
// keep value, which matches no file, so all of that account's portraits are removed.
void removeAvatars(QString dir, QString accountId, QString exceptPath) {
    platform::ensureDirectory(dir);
    deleteAvatarsOf(
        dir, {{avatarFileStem(accountId),
               exceptPath.isEmpty() ? QString() : QFileInfo(exceptPath).absoluteFilePath()}});
}

} // namespace

// Builds only the current file name; a cache still stored under the legacy name lives at a
// different path.
QString AccountStore::folderCacheFilePath(const QString& key) const {
    return folderCacheDirectory() + QLatin1Char('/') + folderCacheFileName(key);
}

// The directory is resolved on the calling thread before the hop to the worker. Errors are logged
// and swallowed, so a failed cache write never reaches the caller.
QCoro::Task<> AccountStore::saveFolderCache(QString key, QString text) {
    const QString dir = folderCacheDirectory();
    try {
        co_await platform::runInWorker(writeFolderCache, dir, std::move(key), std::move(text));
    } catch (...) {
        platform::logLine(QStringLiteral("olvane: cache write failed: ") +
                          errorText(std::current_exception()));
    }
}

// Errors are logged and returned as nullopt, which is the same answer as a missing cache, so
// callers cannot tell the two apart.
QCoro::Task<std::optional<QString>> AccountStore::loadFolderCache(QString key) {
    const QString dir = folderCacheDirectory();
    try {
        co_return co_await platform::runInWorker(readFolderCache, dir, std::move(key));
    } catch (...) {
        platform::logLine(QStringLiteral("olvane: cache read failed: ") +
                          errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

// Any failure yields an empty list after logging, which is indistinguishable from having no
// caches.
QCoro::Task<QStringList> AccountStore::loadAllFolderCaches() {
    const QString dir = folderCacheDirectory();
    try {
        co_return co_await platform::runInWorker(readAllFolderCaches, dir);
    } catch (...) {
        platform::logLine(QStringLiteral("olvane: cache catalog read failed: ") +
                          errorText(std::current_exception()));
    }
    co_return QStringList();
}

// Returns paths only, with the same filters as the catalog read; on failure the result is an empty
// list after logging.
QCoro::Task<QStringList> AccountStore::listFolderCacheFiles() {
    const QString dir = folderCacheDirectory();
    try {
        co_return co_await platform::runInWorker(listFolderCaches, dir);
    } catch (...) {
        platform::logLine(QStringLiteral("olvane: cache catalog read failed: ") +
                          errorText(std::current_exception()));
    }
    co_return QStringList();
}

// A non-negative maxBytes opens the file directly and returns at most that many bytes, so 4096
// reads just the first 4 KiB of a larger file; a failure to open gives nullopt. A negative limit
// reads the whole file, and only a FileError turns into nullopt.
std::optional<QByteArray> AccountStore::readFolderCacheFile(const QString& path, qint64 maxBytes) {
    if (maxBytes >= 0) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        return file.read(maxBytes);
    }
    try {
        return platform::readWholeFile(path);
    } catch (const platform::FileError&) {
        return std::nullopt;
    }
}

// Files deleted before a failure stay deleted. The failure, including the list of files that could
// not be removed, is logged rather than thrown.
QCoro::Task<> AccountStore::clearCache(QString keyPrefix) {
    const QString dir = folderCacheDirectory();
    try {
        co_await platform::runInWorker(deleteFilesStartingWith, dir, safeAccountId(keyPrefix));
    } catch (...) {
        platform::logLine(QStringLiteral("olvane: cache clear failed: ") +
                          errorText(std::current_exception()));
    }
}

// Sends a batch of one. value() returns an empty string if the batch stored nothing for this id.
QCoro::Task<QString> AccountStore::saveAccountAvatar(QString accountId, QByteArray bytes) {
    QMap<QString, QByteArray> one;
    one.insert(accountId, std::move(bytes));
    const QMap<QString, QString> paths = co_await saveAccountAvatars(std::move(one));
    co_return paths.value(accountId);
}

QCoro::Task<QMap<QString, QString>>
AccountStore::saveAccountAvatars(QMap<QString, QByteArray> portraits) {
    // An empty map returns before the worker hop, so no directory is created and no old portrait
    // is touched.
    if (portraits.isEmpty()) {
        co_return {};
    }
    // Unlike the other calls here, a write failure is not caught and reaches the caller; only the
    // cleanup error is logged.
    const SavedAvatars saved = co_await platform::runInWorker(
        writeAvatars, supportDirectory(), avatarDirectory(), std::move(portraits));
    if (!saved.cleanupError.isEmpty()) {
        platform::logLine(QStringLiteral("olvane: avatar cleanup failed: ") + saved.cleanupError);
    }
    co_return saved.paths;
}

// A failure is logged only; portraits deleted before the failure stay deleted.
QCoro::Task<> AccountStore::removeAccountAvatar(QString accountId, QString exceptPath) {
    const QString dir = avatarDirectory();
    try {
        co_await platform::runInWorker(removeAvatars, dir, std::move(accountId),
                                       std::move(exceptPath));
    } catch (...) {
        platform::logLine(QStringLiteral("olvane: avatar cleanup failed: ") +
                          errorText(std::current_exception()));
    }
}

} // namespace wrenlow::app
