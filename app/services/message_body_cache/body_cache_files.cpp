/*
 * Does the disk side of the message body cache: it lists, atomically writes, reads, stats and
 * deletes body files. Each function takes and returns plain values, so it can run on the worker
 * away from the index. Modification time in milliseconds is the recency signal. Writes, and reads
 * whose time has gone stale, set it to now through touch and report the new time. scan and statAll
 * report it unchanged.
 */
#include "app/services/message_body_cache/body_cache_files.h"

#include "platform/atomic_file.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wrenlow::app::body_cache_files {

namespace {

bool statFile(const QString& path, FileState& out) {
    struct stat st {};
    // stat follows symbolic links, and anything that is not a regular file, such as a directory or
    // device node, is reported as absent.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    out.path = path;
    out.size = st.st_size;
    // Seconds plus truncated nanoseconds: 12 s and 345,678,901 ns give 12,000 + 345 = 12,345 ms.
    out.mtimeMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return true;
}

// A null times pointer stamps both access and modification times with the current time. The value
// returned is the process clock read just afterwards, and callers record it as the file's new
// recency.
qint64 touch(const QString& path) {
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), nullptr, 0); // now
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

QList<FileState> scan(QString root) {
    QList<FileState> found;
    const QFileInfo rootInfo(root);
    if (!rootInfo.isDir() || !rootInfo.isReadable()) {
        throw platform::FileError(QStringLiteral("could not list %1").arg(root));
    }
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // Links are skipped even when they point at a regular file, so a linked ".eml" is neither
        // listed nor followed.
        if (info.isSymLink() || !info.isFile()) {
            continue;
        }
        const QString name = info.fileName();
        // Temporary names carry ".part-", so any such file found while listing belongs to a write
        // that stopped before its rename.
        if (name.contains(QLatin1String(".part-"))) {
            QFile::remove(path); // left by a write that never finished
            continue;
        }
        if (name.endsWith(QLatin1String(".eml"))) {
            FileState s;
            // A file that disappears between listing and stat is left out of the result.
            if (statFile(path, s)) {
                found.append(s);
            }
        }
    }
    return found;
}

WriteResult writeAll(QList<WriteJob> jobs) {
    WriteResult result;
    for (const WriteJob& job : jobs) {
        try {
            platform::ensureDirectory(QFileInfo(job.path).absolutePath());
            // A body is only a copy of the server's: an fsync per body (two, with the
            // directory) would cost ~20 ms each here, and a body lost to a power cut is
            // simply fetched again. The rename still keeps readers from partial files.
            platform::writeFileAtomically(job.path, job.bytes, job.tempPath,
                                          platform::Durability::ProcessSafe);
            FileState s;
            s.path = job.path;
            s.size = job.bytes.size();
            // The size recorded is the byte count handed in, and the time is stamped after the
            // rename, so the caller's index and the disk agree on recency.
            s.mtimeMs = touch(job.path);
            result.written.append(s);
        } catch (const std::exception& e) {
            // Stopping at the first failure keeps written a prefix of jobs. The failed job's
            // temporary file is deleted here rather than left for a later scan.
            QFile::remove(job.tempPath);
            result.error = QString::fromUtf8(e.what());
            break;
        }
    }
    return result;
}

QList<ReadResult> readAll(QStringList paths, qint64 touchIntervalMs) {
    QList<ReadResult> results;
    results.reserve(paths.size());
    // One clock reading for the whole batch, so every path is judged against the same now.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const QString& path : paths) {
        ReadResult r;
        r.path = path;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            r.vanished = true; // missing file and the like
            results.append(r);
            continue;
        }
        FileState s;
        // A path that opened but is no longer a regular file also counts as vanished.
        if (!statFile(path, s)) {
            r.vanished = true;
            results.append(r);
            continue;
        }
        QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            // Neither vanished nor bytes: the caller keeps the index entry but returns nothing for
            // this path.
            results.append(r); // unreadable: no entry
            continue;
        }
        r.bytes = std::move(bytes);
        r.mtimeMs = s.mtimeMs;
        // With a 900,000 ms interval, a file stamped 10 minutes ago keeps its time and one stamped
        // 20 minutes ago is reset to now. A time in the future is always reset, so it cannot stay
        // newest forever.
        if (s.mtimeMs > now || now - s.mtimeMs >= touchIntervalMs) {
            r.mtimeMs = touch(path);
        }
        results.append(std::move(r));
    }
    return results;
}

QList<std::optional<FileState>> statAll(QStringList paths) {
    QList<std::optional<FileState>> out;
    out.reserve(paths.size());
    for (const QString& path : paths) {
        FileState s;
        // One slot per input path, so positions in the result match positions in paths.
        out.append(statFile(path, s) ? std::optional(s) : std::nullopt);
    }
    return out;
}

void removeFiles(QStringList paths) {
    for (const QString& path : paths) {
        QFile::remove(path);
    }
}

void removeTree(QString dir) {
    QDir(dir).removeRecursively();
}

} // namespace wrenlow::app::body_cache_files
