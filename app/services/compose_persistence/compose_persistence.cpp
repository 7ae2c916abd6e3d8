/*
 * Keeps drafts and outbox messages in one versioned JSON file. load parses the file on a worker
 * thread and sorts the records. If the file exists but cannot be used, load returns an empty
 * snapshot and sets a shared flag. save runs each write as a job on a chain, so writes happen one
 * at a time in call order. When the flag is set, the job first renames the old file aside and
 * prunes older kept copies, then writes the new contents atomically through a temporary file. The
 * path and the flag sit in a shared object that each queued job holds, so a job can still reach
 * them if it runs after the ComposePersistence is gone.
 */
#include "app/services/compose_persistence/compose_persistence.h"

#include "platform/error.h"
#include "platform/log.h"
#include "platform/worker.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <algorithm>
#include <atomic>
#include <cstdio>

namespace wrenlow::app {

namespace {

const QString fileName = QStringLiteral("wrenlow-compose-v1.json");
const QString keptAsideInfix = QStringLiteral(".unreadable-");

// Missing means there is no file and nothing to move aside. Loaded means a version-1 object was
// read. Unusable means the file exists but its contents were not taken, so it is moved aside
// before the next save.
enum class LoadStatus { Missing, Loaded, Unusable };

struct LoadResult {
    ComposeSnapshot snapshot;
    LoadStatus status = LoadStatus::Missing;
    QString error; // for the log line; empty when nothing is to be logged
};

LoadResult readComposeFile(QString path) {
    LoadResult result;
    if (!QFileInfo::exists(path)) {
        return result;
    }
    // From here on, every early return leaves the status Unusable; only a version-1 object reaches
    // Loaded.
    result.status = LoadStatus::Unusable;
    QByteArray bytes;
    try {
        bytes = platform::readWholeFile(path);
    } catch (const std::exception&) {
        result.error = wrenlow::errorText(std::current_exception());
        return result;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        result.error =
            QStringLiteral("%1 at offset %2").arg(parseError.errorString()).arg(parseError.offset);
        return result;
    }
    if (!doc.isObject()) {
        result.error = QStringLiteral("not a JSON object");
        return result;
    }
    const QJsonObject root = doc.object();
    const QJsonValue version = root.value(QLatin1String("version"));
    // For example, "version": 2 or "version": "1" both return Unusable with an empty error, so the
    // file is still moved aside before the next save, but no log line is written.
    if (!version.isDouble() || version.toDouble() != 1) {
        return result; // another version: empty, without a log line
    }
    result.status = LoadStatus::Loaded;
    for (const QJsonValue& v : root.value(QLatin1String("drafts")).toArray()) {
        // Each record that fails to parse, and each draft that is empty after trimming, is dropped
        // on its own; the remaining records still load.
        if (auto d = SavedDraft::fromJson(v); d && !d->isEmpty()) {
            result.snapshot.drafts.append(std::move(*d));
        }
    }
    for (const QJsonValue& v : root.value(QLatin1String("outbox")).toArray()) {
        if (auto m = QueuedOutgoingMessage::fromJson(v)) {
            result.snapshot.outbox.append(std::move(*m));
        }
    }
    // stable_sort keeps file order among records with equal timestamps. Drafts come newest
    // updatedAt first, and the outbox comes earliest sendAt first.
    std::stable_sort(
        result.snapshot.drafts.begin(), result.snapshot.drafts.end(),
        [](const SavedDraft& a, const SavedDraft& b) { return a.updatedAt > b.updatedAt; });
    std::stable_sort(result.snapshot.outbox.begin(), result.snapshot.outbox.end(),
                     [](const QueuedOutgoingMessage& a, const QueuedOutgoingMessage& b) {
                         return a.sendAt < b.sendAt;
                     });
    return result;
}

QByteArray encode(const QList<SavedDraft>& drafts, const QList<QueuedOutgoingMessage>& outbox) {
    QJsonArray d;
    for (const SavedDraft& draft : drafts) {
        d.append(draft.toJson());
    }
    QJsonArray o;
    for (const QueuedOutgoingMessage& m : outbox) {
        o.append(m.toJson());
    }
    QJsonObject root;
    // The version is written as the number 1, which is the only value readComposeFile accepts.
    root.insert(QStringLiteral("version"), 1);
    root.insert(QStringLiteral("drafts"), d);
    root.insert(QStringLiteral("outbox"), o);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// Moves the unusable file out of the way under a new name and drops the oldest kept copies
// beyond the limit. Throws FileError when the file could not be moved.
void keepAside(const QString& path) {
    if (!QFileInfo::exists(path)) {
        return;
    }
    // The stamp runs from year down to milliseconds in fixed-width fields, so kept copies sort by
    // time when sorted by name.
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
    QString target = path + keptAsideInfix + stamp;
    // If a copy with the same stamp already exists, the suffixes -1, -2 and so on are tried until
    // a name is free.
    for (int n = 1; QFileInfo::exists(target); ++n) {
        target = path + keptAsideInfix + stamp + QLatin1Char('-') + QString::number(n);
    }
    // When the rename fails, the throw leaves the shared flag set, so the save does not overwrite
    // the unusable file.
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) !=
        0) {
        throw platform::FileError(QStringLiteral("could not move %1 to %2").arg(path, target));
    }
    platform::logLine(QStringLiteral("wrenlow: unreadable compose queue kept as ") + target);

    const QFileInfo info(path);
    // The list covers every kept copy of this file, including the one just made, sorted by name.
    QStringList kept = QDir(info.absolutePath())
                           .entryList({info.fileName() + keptAsideInfix + QLatin1Char('*')},
                                      QDir::Files | QDir::Hidden, QDir::Name);
    // Time stamps sort by name; the oldest go first.
    while (kept.size() > ComposePersistence::keptAsideLimit) {
        QFile::remove(info.absoluteDir().filePath(kept.takeFirst()));
    }
}

} // namespace

// The state that load and the queued save jobs share through one shared_ptr.
struct ComposePersistence::Shared {
    QString path;
    // Set by a load that found a file it could not use; cleared once that file is kept aside.
    std::atomic<bool> keepAsideBeforeSave{false};
};

ComposePersistence::ComposePersistence(QString directory) : shared_(std::make_shared<Shared>()) {
    // An empty directory falls back to Qt's AppDataLocation.
    if (directory.isEmpty()) {
        directory = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    }
    shared_->path = directory + QLatin1Char('/') + fileName;
}

QString ComposePersistence::filePath() const {
    return shared_->path;
}

QCoro::Task<ComposeSnapshot> ComposePersistence::load() {
    // The pointer is copied before the first suspension, so the state stays reachable across the
    // co_await.
    std::shared_ptr<Shared> shared = shared_;
    LoadResult result;
    try {
        // readComposeFile runs on a worker thread. Anything it throws is caught below and handled
        // like an unusable file.
        result = co_await platform::runInWorker(readComposeFile, shared->path);
    } catch (...) {
        result.status = LoadStatus::Unusable;
        result.error = wrenlow::errorText(std::current_exception());
    }
    if (result.status == LoadStatus::Unusable) {
        // The flag is read by the next save job and stays set until a job has moved the file
        // aside.
        shared->keepAsideBeforeSave = true;
        if (!result.error.isEmpty()) {
            platform::logLine(QStringLiteral("wrenlow: compose queue could not be loaded: ") +
                              result.error);
        }
        co_return ComposeSnapshot{};
    }
    co_return std::move(result.snapshot);
}

QCoro::Task<> ComposePersistence::save(QList<SavedDraft> drafts,
                                       QList<QueuedOutgoingMessage> outbox) {
    // Not a coroutine itself: the chain takes its place in call order right here, and the
    // lists become this save's own copies (encoding happens on the worker).
    std::shared_ptr<Shared> shared = shared_;
    // The lambda owns its copies of both lists; they are encoded only when the chain runs the job.
    return chain_.run([shared, drafts = std::move(drafts), outbox = std::move(outbox)] {
        const QString& path = shared->path;
        platform::ensureDirectory(QFileInfo(path).absolutePath());
        // If keepAside throws, the flag stays true and the write below is skipped, so the next
        // save tries the move again.
        if (shared->keepAsideBeforeSave) {
            keepAside(path);
            shared->keepAsideBeforeSave = false;
        }
        // The temporary file is the target path plus ".tmp".
        platform::writeFileAtomically(path, encode(drafts, outbox), path + QStringLiteral(".tmp"));
    });
}

QCoro::Task<> ComposePersistence::idle() {
    // Completes only after every save queued on the chain before this call has finished.
    co_await chain_.idle();
}

} // namespace wrenlow::app
