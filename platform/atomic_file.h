#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QCoroTask>
#include <QFuture>
#include <QList>
#include <QString>
#include <functional>

namespace wrenlow::platform {

// A file-system failure; the text names the operation and the path, never the contents.
class FileError : public Error {
public:
    using Error::Error;
};

// Writes `bytes` so that a reader of `path` sees either the old or the new complete file and
// never a mixture: the bytes go to `tempPath` (which must lie in the same directory), are
// flushed and fsynced, and the temporary file is renamed over `path` in one step; the directory
// is fsynced afterwards so the rename survives a power loss. When the rename fails, an
// existing target is deleted and the rename tried once more. The temporary file never outlives
// the call. The file is created readable and writable by its owner only (0600): the app's
// files hold mail, addresses and settings. Throws FileError. Safe to call from the background
// worker.
enum class Durability {
    Synced,      // fsync the file and the directory: survives a power loss
    ProcessSafe, // no fsync: survives a crash of this process, not of the machine (caches)
};
void writeFileAtomically(const QString& path, const QByteArray& bytes, const QString& tempPath,
                         Durability durability = Durability::Synced);

// Several files written like writeFileAtomically, for the cost of one flush: every temporary
// file is written, the file system is synced once, then each is renamed into place and each
// directory synced. A failure throws FileError after removing the temporaries that were not
// renamed yet; files already renamed stay.
struct FileWrite {
    QString path;
    QByteArray bytes;
    QString tempPath; // in the same directory as `path`
};
void writeFilesAtomically(const QList<FileWrite>& writes);

// `path` + `infix` + process id + "-" + the current time in microseconds since the epoch.
QString timestampedTempPath(const QString& path, const QString& infix);

// Reads a whole file. Throws FileError when it cannot be opened or read.
QByteArray readWholeFile(const QString& path);

// Makes `dir` one of the app's private folders: missing folders on the way are created 0700
// (as the XDG base-directory rules ask), and `dir` itself, when it exists with access for
// group or others, is narrowed to 0700. Only for the app's own folders, never a user folder
// such as Downloads. Throws FileError.
void ensureDirectory(const QString& dir);

// Narrows an existing file or folder of the app to its owner (0600 or 0700) when group or
// others have any access; true when it is private afterwards (or does not exist).
bool makePrivate(const QString& path);

// Current time in microseconds since the epoch.
qint64 currentMicroseconds();

// Lands repeated saves of one document in call order. Each save waits for the previous one
// (whose failure is ignored), then runs; at most one runs at a time. The order is fixed when
// `run` is called, not when its task is awaited, so a caller may start several saves at once.
class SaveChain {
public:
    // Runs `write` after every earlier save of this chain has finished, on the background
    // worker (`inWorker`) or on the calling thread's event loop. Completes when this write has
    // finished and fails with its error only. The chain object may be destroyed while saves are
    // pending: each save holds what it needs.
    QCoro::Task<> run(std::function<void()> write, bool inWorker = true);

    // Completes when every save started so far has finished (failures ignored).
    QCoro::Task<> idle();

private:
    QFuture<void> tail_;
};

} // namespace wrenlow::platform
