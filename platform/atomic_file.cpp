/*
 * Writes files so that readers see either the old or the new contents, never a mixture. The bytes
 * go to a private temporary file, which is optionally fsynced, renamed over the target, and
 * unlinked on any failure. The batch variant writes every temporary first, flushes the file system
 * once with syncfs, then renames the files in order and fsyncs each distinct folder. The folder
 * helpers create missing folders 0700 from the top down and narrow the app's over-open paths.
 * SaveChain serializes saves by keeping the last started save's future as the tail that each new
 * save awaits.
 */
#include "platform/atomic_file.h"

#include "platform/async/completer.h"
#include "platform/worker.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wrenlow::platform {

namespace {

// Produces messages such as "could not create <path>: <strerror text>"; the error number is passed
// by value, so callers must read errno before anything else can change it.
[[noreturn]] void fail(const char* what, const QString& path, int error) {
    throw FileError(
        QStringLiteral("%1 %2: %3")
            .arg(QString::fromLatin1(what), path, QString::fromLocal8Bit(std::strerror(error))));
}

void writeAll(int fd, const QByteArray& bytes, const QString& path) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // A write may store fewer bytes than asked; the loop advances by n until nothing is left,
        // and retries a call interrupted by a signal (EINTR).
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("could not write", path, errno);
        }
        data += n;
        left -= n;
    }
}

// Owner-only access for the app's files and folders.
constexpr mode_t privateFileMode = 0600;
constexpr mode_t privateDirectoryMode = 0700;

void narrowIfShared(const QByteArray& path, const struct stat& st) {
    // The mode is left alone when group and others already have no access or when the effective
    // user does not own the path. Otherwise only the owner bits are kept, so 0755 becomes 0700 and
    // 0644 becomes 0600.
    if ((st.st_mode & 077) == 0 || st.st_uid != ::geteuid()) {
        return;
    }
    // A shared folder such as /tmp (sticky) or the home folder is never the app's own.
    if (S_ISDIR(st.st_mode) &&
        ((st.st_mode & S_ISVTX) != 0 || QFileInfo(QFile::decodeName(path)).canonicalFilePath() ==
                                            QFileInfo(QDir::homePath()).canonicalFilePath())) {
        return;
    }
    ::chmod(path.constData(), st.st_mode & 0700);
}

void renameOver(const QByteArray& temp, const QByteArray& target, const QString& path) {
    if (::rename(temp.constData(), target.constData()) != 0) {
        // Some file systems refuse to rename over an existing file.
        ::unlink(target.constData());
        if (::rename(temp.constData(), target.constData()) != 0) {
            fail("could not replace", path, errno);
        }
    }
}

void syncDirectoryOf(const QString& path) {
    // Makes the rename itself durable; a failure here loses nothing that a reader could see.
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    // A read-only descriptor of the folder is enough for fsync; failures to open or fsync are
    // ignored.
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

qint64 currentMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

QString timestampedTempPath(const QString& path, const QString& infix) {
    return path + infix + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-') +
           QString::number(currentMicroseconds());
}

void ensureDirectory(const QString& dir) {
    // cleanPath drops trailing slashes and "." or ".." parts, so the stat and the upward walk both
    // see one spelling of the path.
    const QString path = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            fail("could not create directory", path, ENOTDIR);
        }
        narrowIfShared(QFile::encodeName(path), st);
        return;
    }
    // Create the missing folders from the top down, each private from its first moment.
    QStringList missing;
    // The walk stops at the first existing ancestor, or at the root, where QFileInfo::path returns
    // the same string. Because each entry is prepended, the outermost folder comes first: for
    // /a/b/c with only /a present, missing becomes /a/b, /a/b/c.
    for (QString current = path; !current.isEmpty();) {
        if (::stat(QFile::encodeName(current).constData(), &st) == 0) {
            break;
        }
        missing.prepend(current);
        const QString parent = QFileInfo(current).path();
        if (parent == current) {
            break;
        }
        current = parent;
    }
    for (const QString& folder : missing) {
        // EEXIST is tolerated because the folder may have appeared between the stat and the mkdir.
        if (::mkdir(QFile::encodeName(folder).constData(), privateDirectoryMode) != 0 &&
            errno != EEXIST) {
            fail("could not create directory", folder, errno);
        }
    }
}

bool makePrivate(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    struct stat st {};
    if (::stat(encoded.constData(), &st) != 0) {
        // A missing path counts as private; any other stat failure does not.
        return errno == ENOENT;
    }
    narrowIfShared(encoded, st);
    // The second stat is needed because narrowIfShared ignores chmod's result and skips sticky
    // folders, the home folder and paths it does not own, so those report false here.
    return ::stat(encoded.constData(), &st) == 0 && (st.st_mode & 077) == 0;
}

void writeFileAtomically(const QString& path, const QByteArray& bytes, const QString& tempPath,
                         Durability durability) {
    const bool sync = durability == Durability::Synced;
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = QFile::encodeName(tempPath);
    // O_TRUNC reuses a leftover temporary of the same name; the 0600 mode applies only when the
    // file is newly created.
    const int fd =
        ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, privateFileMode);
    if (fd < 0) {
        fail("could not create", tempPath, errno);
    }
    // The flag is cleared before close, so a failing close is not followed by a second close in
    // the catch.
    bool open = true;
    try {
        writeAll(fd, bytes, tempPath);
        if (sync && ::fsync(fd) != 0) {
            fail("could not flush", tempPath, errno);
        }
        open = false;
        if (::close(fd) != 0) {
            fail("could not close", tempPath, errno);
        }
        renameOver(temp, target, path);
    } catch (...) {
        if (open) {
            ::close(fd);
        }
        ::unlink(temp.constData());
        throw;
    }
    // The folder is synced only after the rename, so that the new directory entry itself reaches
    // the disk.
    if (sync) {
        syncDirectoryOf(path);
    }
}

void writeFilesAtomically(const QList<FileWrite>& writes) {
    QList<QByteArray> pending; // temporaries not renamed yet
    try {
        for (const FileWrite& w : writes) {
            const QByteArray temp = QFile::encodeName(w.tempPath);
            const int fd =
                ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, privateFileMode);
            if (fd < 0) {
                fail("could not create", w.tempPath, errno);
            }
            // The temporary is recorded before writing, so a failed write or close still gets it
            // unlinked. Its order matches writes, so the front of pending is always the next file
            // to rename.
            pending.append(temp);
            try {
                writeAll(fd, w.bytes, w.tempPath);
            } catch (...) {
                ::close(fd);
                throw;
            }
            if (::close(fd) != 0) {
                fail("could not close", w.tempPath, errno);
            }
        }
        if (writes.isEmpty()) {
            return;
        }
        // One flush of the file system instead of one per file (each costs a journal commit).
        const QByteArray dir = QFile::encodeName(QFileInfo(writes.first().path).absolutePath());
        const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0) {
            fail("could not open", QFileInfo(writes.first().path).absolutePath(), errno);
        }
        // syncfs flushes the whole file system that holds the first target's folder, which covers
        // every temporary on that same file system.
        const int synced = ::syncfs(dirFd);
        const int syncError = errno;
        ::close(dirFd);
        if (synced != 0) {
            fail("could not flush", QFileInfo(writes.first().path).absolutePath(), syncError);
        }
        QStringList directories;
        for (const FileWrite& w : writes) {
            renameOver(pending.first(), QFile::encodeName(w.path), w.path);
            pending.removeFirst();
            const QString folder = QFileInfo(w.path).absolutePath();
            if (directories.isEmpty() || directories.last() != folder) {
                directories.append(folder);
            }
        }
        directories.removeDuplicates();
        for (const QString& folder : directories) {
            // Appending "/." makes syncDirectoryOf's absolutePath yield the folder itself rather
            // than its parent: "/a/b/." gives "/a/b".
            syncDirectoryOf(folder + QStringLiteral("/."));
        }
    } catch (...) {
        for (const QByteArray& temp : pending) {
            ::unlink(temp.constData());
        }
        throw;
    }
}

QByteArray readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileError(QStringLiteral("could not open %1: %2").arg(path, file.errorString()));
    }
    QByteArray bytes = file.readAll();
    // This check tells a failed read apart from an empty file, since both return no bytes.
    if (file.error() != QFileDevice::NoError) {
        throw FileError(QStringLiteral("could not read %1: %2").arg(path, file.errorString()));
    }
    return bytes;
}

QCoro::Task<> SaveChain::run(std::function<void()> write, bool inWorker) {
    // Everything that touches the chain happens before the first suspension.
    QFuture<void> previous = tail_;
    // Each save leaves its own future as the tail. With saves A then B, B's previous is A's
    // future, so B writes only after A's completer has finished.
    Completer<void> mine;
    tail_ = mine.future();

    // A default-constructed QFuture is invalid, so the chain's first save starts without waiting.
    if (previous.isValid()) {
        try {
            co_await previous;
        } catch (...) {
            // The previous save's failure belongs to its own caller.
        }
    }
    try {
        if (inWorker) {
            co_await runInWorker(std::move(write));
        } else {
            write();
        }
    } catch (...) {
        // The completer must finish on failure too, or every later save would wait on it forever.
        mine.completeError(std::current_exception());
        throw;
    }
    mine.complete();
}

QCoro::Task<> SaveChain::idle() {
    // Only the tail present now is awaited. Because each save waits on its predecessor, that one
    // future covers every earlier save.
    QFuture<void> last = tail_;
    if (last.isValid()) {
        try {
            co_await last;
        } catch (...) {
        }
    }
}

} // namespace wrenlow::platform
