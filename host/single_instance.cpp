/*
 * Keeps one running copy per user. claimPrimaryInstance takes an exclusive, non-blocking flock on
 * the lock file, and listen serves a local socket on which later copies hand over their arguments.
 * Each connection is checked for the same user id and passed to receive. receive buffers bytes
 * until handover::decodeRequest reports a complete request, replies with the accepted byte and
 * emits activationRequested. The lock descriptor and the server are the shared state, and the
 * destructor closes the server before releasing the lock. listen removes a socket already in use
 * without checking the lock itself, so it belongs after a successful claim.
 */
#include "host/single_instance.h"

#include "host/handover_message.h"
#include "platform/atomic_file.h"
#include "platform/log.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wrenlow::host {

namespace {

// A later copy that connects and then says nothing is dropped after this long.
constexpr int kReceiveTimeoutMs = 5000;

// Reads errno at the moment of the call, so it must come before anything else can change errno.
QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Only the same user may hand over: the socket sits in a private directory, and the peer's
// credentials are checked as well (SO_PEERCRED) in case the directory is not private.
bool peerIsThisUser(const QLocalSocket& socket) {
    // SO_PEERCRED reports the peer's credentials from when it connected. A socket without a
    // descriptor, or a failed query, counts as another user.
    struct ucred credentials = {};
    socklen_t size = sizeof credentials;
    const auto descriptor = int(socket.socketDescriptor());
    if (descriptor < 0 ||
        ::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        return false;
    }
    // Compared against the effective user id, which owns the files this process creates.
    return credentials.uid == ::geteuid();
}

} // namespace

SingleInstance::SingleInstance(QString lockPath, QString serverName, QObject* parent)
    : QObject(parent), lockPath_(std::move(lockPath)), serverName_(std::move(serverName)) {}

SingleInstance::~SingleInstance() {
    if (server_) {
        server_->close(); // removes the socket file
    }
    releaseLock();
}

// An empty result means there is no data directory; claimPrimaryInstance then runs as primary
// without a lock.
QString SingleInstance::defaultLockPath() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty()) {
        return QString();
    }
    return data + QStringLiteral("/Wrenlow/primary-instance.lock");
}

QString SingleInstance::defaultServerName() {
    // Falls back to the temp directory when there is no runtime directory; the user id suffix
    // keeps different users' names apart there.
    QString directory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (directory.isEmpty()) {
        directory = QDir::tempPath();
    }
    return directory + QStringLiteral("/wrenlowapp.activate-primary.") +
           QString::number(::geteuid());
}

bool SingleInstance::claimPrimaryInstance() {
    // A repeated call while the lock is held does nothing and still answers primary.
    if (holdsLock()) {
        return true;
    }
    // Each setup failure below is logged and answers true, so the program starts as primary
    // instead of refusing to start.
    if (lockPath_.isEmpty()) {
        platform::logLine(QStringLiteral("wrenlow: no data directory for the instance lock"));
        return true;
    }
    const QString folder = QFileInfo(lockPath_).absolutePath();
    try {
        platform::ensureDirectory(folder); // the app's own folder: owner-only
    } catch (const platform::FileError&) {
        platform::logLine(QStringLiteral("wrenlow: could not create ") + folder);
        return true;
    }
    // Close-on-exec: a program started from here (an opened attachment) must not inherit
    // the lock and keep it after this process is gone.
    const int descriptor =
        ::open(QFile::encodeName(lockPath_).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        platform::logLine(QStringLiteral("wrenlow: could not open the instance lock: ") +
                          systemError());
        return true;
    }
    // LOCK_NB makes a lock held elsewhere fail at once instead of waiting; this is the only path
    // that answers false.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        ::close(descriptor);
        return false;
    }
    // The descriptor stays open to keep the lock, because closing it would release the lock.
    lockDescriptor_ = descriptor;
    return true;
}

void SingleInstance::releaseLock() {
    if (lockDescriptor_ < 0) {
        return;
    }
    ::flock(lockDescriptor_, LOCK_UN);
    ::close(lockDescriptor_);
    // Reset so that holdsLock turns false and a repeated call does nothing.
    lockDescriptor_ = -1;
}

bool SingleInstance::listen() {
    // Repeated calls reuse the one server and answer true while it is listening.
    if (server_ && server_->isListening()) {
        return true;
    }
    if (!server_) {
        server_ = new QLocalServer(this);
        // Created owner-only from the start (Qt makes it in a private directory first).
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    }
    if (server_->listen(serverName_)) {
        return true;
    }
    // Only an address already in use is retried, once, after its socket file is removed; other
    // errors are logged and answered false.
    if (server_->serverError() == QAbstractSocket::AddressInUseError) {
        // Left by a copy that did not end cleanly; the lock says it is gone.
        QLocalServer::removeServer(serverName_);
        if (server_->listen(serverName_)) {
            return true;
        }
    }
    platform::logLine(QStringLiteral("wrenlow: could not listen for other copies: ") +
                      server_->errorString());
    return false;
}

bool SingleInstance::isListening() const {
    return server_ && server_->isListening();
}

void SingleInstance::onNewConnection() {
    // Handles every queued connection, since one newConnection signal may stand for several.
    while (server_ && server_->hasPendingConnections()) {
        QLocalSocket* socket = server_->nextPendingConnection();
        if (!peerIsThisUser(*socket)) {
            platform::logLine(QStringLiteral("wrenlow: refused a hand-over from another user"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // receive is static and holds only a QPointer, so its callbacks can outlive this object
        // without touching it after deletion.
        receive(this, socket);
    }
}

void SingleInstance::receive(QPointer<SingleInstance> self, QLocalSocket* socket) {
    // The buffer and the done flag are shared by both lambdas and live as long as either one does.
    auto buffer = std::make_shared<QByteArray>();
    auto done = std::make_shared<bool>(false);
    // The socket is the timer's context, so the timer is dropped when the socket goes. After 5000
    // ms, a connection that has not delivered a whole request is aborted.
    QTimer::singleShot(kReceiveTimeoutMs, socket, [socket, done] {
        if (!*done) {
            socket->abort();
        }
    });
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [self, socket, buffer, done] {
        // Bytes arriving after a finished request are read and discarded.
        if (*done) {
            socket->readAll();
            return;
        }
        buffer->append(socket->readAll());
        QStringList arguments;
        // The whole buffer is decoded again on each arrival; Incomplete simply waits for more
        // bytes.
        switch (handover::decodeRequest(*buffer, &arguments)) {
        case handover::Status::Incomplete:
            return;
        case handover::Status::Malformed:
            *done = true;
            platform::logLine(QStringLiteral("wrenlow: ignored a malformed hand-over"));
            socket->abort();
            return;
        case handover::Status::Complete:
            break;
        }
        *done = true;
        // A single byte tells the later copy that its arguments were taken.
        socket->write(&handover::kAccepted, 1);
        socket->flush();
        socket->disconnectFromServer();
        // The signal is emitted only while the SingleInstance still exists; the reply has been
        // sent either way.
        if (self) {
            platform::logLine(QStringLiteral("wrenlow: activated by another copy"));
            Q_EMIT self->activationRequested(arguments);
        }
    });
}

} // namespace wrenlow::host
