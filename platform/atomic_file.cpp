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

[[noreturn]] void fail(const char* what, const QString& path, int error) {
    throw FileError(
        QStringLiteral("%1 %2: %3")
            .arg(QString::fromLatin1(what), path, QString::fromLocal8Bit(std::strerror(error))));
}

void writeAll(int fd, const QByteArray& bytes, const QString& path) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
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

void syncDirectoryOf(const QString& path) {
    // Makes the rename itself durable; a failure here loses nothing that a reader could see.
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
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
    if (QFileInfo(dir).isDir()) {
        return;
    }
    if (!QDir().mkpath(dir)) {
        throw FileError(QStringLiteral("could not create directory %1").arg(dir));
    }
}

void writeFileAtomically(const QString& path, const QByteArray& bytes, const QString& tempPath,
                         Durability durability) {
    const bool sync = durability == Durability::Synced;
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = QFile::encodeName(tempPath);
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        fail("could not create", tempPath, errno);
    }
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
        if (::rename(temp.constData(), target.constData()) != 0) {
            // Some file systems refuse to rename over an existing file.
            ::unlink(target.constData());
            if (::rename(temp.constData(), target.constData()) != 0) {
                fail("could not replace", path, errno);
            }
        }
    } catch (...) {
        if (open) {
            ::close(fd);
        }
        ::unlink(temp.constData());
        throw;
    }
    if (sync) {
        syncDirectoryOf(path);
    }
}

QByteArray readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileError(QStringLiteral("could not open %1: %2").arg(path, file.errorString()));
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw FileError(QStringLiteral("could not read %1: %2").arg(path, file.errorString()));
    }
    return bytes;
}

QCoro::Task<> SaveChain::run(std::function<void()> write, bool inWorker) {
    // Everything that touches the chain happens before the first suspension.
    QFuture<void> previous = tail_;
    Completer<void> mine;
    tail_ = mine.future();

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
        mine.completeError(std::current_exception());
        throw;
    }
    mine.complete();
}

QCoro::Task<> SaveChain::idle() {
    QFuture<void> last = tail_;
    if (last.isValid()) {
        try {
            co_await last;
        } catch (...) {
        }
    }
}

} // namespace wrenlow::platform
