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

void writeFolderCache(QString dir, QString key, QString text) {
    platform::ensureDirectory(dir);
    const QString finalPath = dir + QLatin1Char('/') + folderCacheFileName(key);
    // Written, flushed and renamed into place; a reader never sees a partial file and the
    // temporary file is gone when this returns, also after a failure.
    platform::writeFileAtomically(
        finalPath, text.toUtf8(),
        platform::timestampedTempPath(finalPath, QStringLiteral(".tmp-")));
    const QString legacy = dir + QLatin1Char('/') + legacyFolderCacheFileName(key);
    if (legacy != finalPath && QFileInfo::exists(legacy) && !QFile::remove(legacy)) {
        throw platform::FileError(QStringLiteral("could not delete %1").arg(legacy));
    }
}

std::optional<QString> readFolderCache(QString dir, QString key) {
    for (const QString& name : {folderCacheFileName(key), legacyFolderCacheFileName(key)}) {
        const QString path = dir + QLatin1Char('/') + name;
        if (QFileInfo(path).isFile()) {
            return QString::fromUtf8(platform::readWholeFile(path));
        }
    }
    return std::nullopt;
}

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

QStringList readAllFolderCaches(QString dir) {
    QStringList texts;
    for (const QString& path : listFolderCaches(dir)) {
        if (const std::optional<QByteArray> bytes = AccountStore::readFolderCacheFile(path)) {
            texts.append(QString::fromUtf8(*bytes)); // a failing file is skipped
        }
    }
    return texts;
}

void deleteFilesStartingWith(QString dir, QString prefix, QString exceptPath) {
    if (!QFileInfo(dir).isDir()) {
        return;
    }
    const QString except =
        exceptPath.isEmpty() ? QString() : QFileInfo(exceptPath).absoluteFilePath();
    QStringList failed;
    const QFileInfoList entries =
        QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries) {
        if (!e.fileName().startsWith(prefix) || e.absoluteFilePath() == except) {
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

QString writeAvatar(QString dir, QString accountId, QByteArray bytes) {
    platform::ensureDirectory(dir);
    const QString path = dir + QLatin1Char('/') + safeAccountId(accountId) + QLatin1Char('-') +
                         QString::number(platform::currentMicroseconds()) + QStringLiteral(".png");
    platform::writeFileAtomically(path, bytes,
                                  platform::timestampedTempPath(path, QStringLiteral(".tmp-")));
    return path;
}

void removeAvatars(QString dir, QString accountId, QString exceptPath) {
    platform::ensureDirectory(dir);
    deleteFilesStartingWith(dir, safeAccountId(accountId) + QLatin1Char('-'), exceptPath);
}

} // namespace

QString AccountStore::folderCacheFilePath(const QString& key) const {
    return folderCacheDirectory() + QLatin1Char('/') + folderCacheFileName(key);
}

QCoro::Task<> AccountStore::saveFolderCache(QString key, QString text) {
    const QString dir = folderCacheDirectory();
    try {
        co_await platform::runInWorker(writeFolderCache, dir, std::move(key), std::move(text));
    } catch (...) {
        platform::logLine(QStringLiteral("olvane: cache write failed: ") +
                          errorText(std::current_exception()));
    }
}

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

QCoro::Task<> AccountStore::clearCache(QString keyPrefix) {
    const QString dir = folderCacheDirectory();
    try {
        co_await platform::runInWorker(deleteFilesStartingWith, dir, safeAccountId(keyPrefix),
                                       QString());
    } catch (...) {
        platform::logLine(QStringLiteral("olvane: cache clear failed: ") +
                          errorText(std::current_exception()));
    }
}

QCoro::Task<QString> AccountStore::saveAccountAvatar(QString accountId, QByteArray bytes) {
    const QString dir = avatarDirectory();
    const QString path =
        co_await platform::runInWorker(writeAvatar, dir, accountId, std::move(bytes));
    try {
        co_await platform::runInWorker(removeAvatars, dir, accountId, path);
    } catch (...) {
        platform::logLine(QStringLiteral("olvane: avatar cleanup failed: ") +
                          errorText(std::current_exception()));
    }
    co_return path;
}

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
