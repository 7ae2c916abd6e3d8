#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// File work of the message body cache, run on the background worker. Pure functions of their
// arguments; the cache's index lives on the event loop's thread.
namespace wrenlow::app::body_cache_files {

struct FileState {
    QString path;
    qint64 size = 0;
    qint64 mtimeMs = 0;
};

struct WriteJob {
    QString path;
    QString tempPath;
    QByteArray bytes;
};

struct WriteResult {
    QList<FileState> written; // in job order, up to the first failure
    QString error;            // empty when every job was written
};

struct ReadResult {
    QString path;
    std::optional<QByteArray> bytes; // none: missing or unreadable
    bool vanished = false;           // a file-system error: the path leaves the index
    qint64 mtimeMs = 0;
};

// Lists `root` recursively without following links: deletes ".part-" files, returns the
// ".eml" files. Throws FileError when the listing itself fails.
QList<FileState> scan(QString root);

// Writes each job atomically (parents created), sets its time to now.
WriteResult writeAll(QList<WriteJob> jobs);

// Reads whole files; a time in the future or `touchIntervalMs` or more in the past is set to
// now first.
QList<ReadResult> readAll(QStringList paths, qint64 touchIntervalMs);

// Status of files (none for missing or non-plain files).
QList<std::optional<FileState>> statAll(QStringList paths);

// Deletes files or directory trees, ignoring errors.
void removeFiles(QStringList paths);
void removeTree(QString dir);

} // namespace wrenlow::app::body_cache_files
