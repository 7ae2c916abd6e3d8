/*
 * Drives one QSslSocket synchronously by spinning short local event loops until a condition on the
 * socket holds or a deadline passes. connect and startTls wait for encryption or a connected
 * state, and on failure store the socket's error string in error_. send, readLine, readUntilTag
 * and imap build CRLF-terminated writes and line reads on top of that, and imap pairs a tagged
 * send with a read up to the tagged reply. error_ is shared state: readLine clears and sets it,
 * and readUntilTag relies on it to tell a blank line from a failed read.
 */
#include "support/sync_line_client.h"

#include "support/test_servers.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSslConfiguration>
#include <QTimer>

namespace wrenlow::test {

SyncLineClient::~SyncLineClient() {
    // abort drops the connection at once and discards unwritten data, so destruction never waits
    // for a graceful close.
    socket_.abort();
}

// done is checked before every wait, so a condition already true returns true without running a
// loop; false comes only when the deadline expires while done is still false.
template <typename P> bool SyncLineClient::spinUntil(P done, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        // A fresh loop each round; the timer or any of the socket signals below quits it so done
        // is checked again, and same-thread servers keep running while it waits.
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(&socket_, &QSslSocket::readyRead, &loop, &QEventLoop::quit);
        QObject::connect(&socket_, &QSslSocket::stateChanged, &loop, &QEventLoop::quit);
        QObject::connect(&socket_, &QSslSocket::encrypted, &loop, &QEventLoop::quit);
        QObject::connect(&socket_, &QSslSocket::errorOccurred, &loop, &QEventLoop::quit);
        QObject::connect(&socket_, &QSslSocket::bytesWritten, &loop, &QEventLoop::quit);
        // Each wait is bounded by the time left but is at least 1 ms, so an almost expired
        // deadline still waits briefly instead of passing zero.
        timer.start(int(std::max<qint64>(1, deadline.remainingTime())));
        if (!done()) {
            loop.exec();
        }
    }
    return true;
}

bool SyncLineClient::connect(quint16 port, Mode mode, int timeoutMs) {
    // Starts from Qt's defaults and adds the test CA, so system roots stay trusted too; the verify
    // name is set because the socket connects by address, not by name.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(TestServers::caCertificates());
    socket_.setSslConfiguration(config);
    socket_.setPeerVerifyName(TestServers::hostName());
    if (mode == Mode::Tls) {
        socket_.connectToHostEncrypted(TestServers::host(), port, TestServers::hostName());
        // Waiting also ends on UnconnectedState, so a refused connection or failed handshake
        // returns at once; the isEncrypted check then separates success from that case.
        if (!spinUntil(
                [&] {
                    return socket_.isEncrypted() ||
                           socket_.state() == QAbstractSocket::UnconnectedState;
                },
                timeoutMs) ||
            !socket_.isEncrypted()) {
            error_ = socket_.errorString();
            return false;
        }
        return true;
    }
    socket_.connectToHost(TestServers::host(), port);
    // Plain mode uses the same pattern: stop on connected or unconnected, and succeed only when
    // connected.
    if (!spinUntil(
            [&] {
                return socket_.state() == QAbstractSocket::ConnectedState ||
                       socket_.state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs) ||
        socket_.state() != QAbstractSocket::ConnectedState) {
        error_ = socket_.errorString();
        return false;
    }
    return true;
}

bool SyncLineClient::startTls(int timeoutMs) {
    // Upgrades the already connected plain socket in place; the caller must have sent the STARTTLS
    // command and read its reply first.
    socket_.startClientEncryption();
    if (!spinUntil(
            [&] {
                return socket_.isEncrypted() ||
                       socket_.state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs) ||
        !socket_.isEncrypted()) {
        error_ = socket_.errorString();
        return false;
    }
    return true;
}

void SyncLineClient::send(const QByteArray& line) {
    sendRaw(line + "\r\n");
}

void SyncLineClient::sendRaw(const QByteArray& bytes) {
    // flush hands bytes to the OS; the wait then covers both the plaintext and TLS buffers, and
    // its result is ignored, so sendRaw returns after 10 s even if bytes remain.
    socket_.write(bytes);
    socket_.flush();
    spinUntil([&] { return socket_.bytesToWrite() == 0 && socket_.encryptedBytesToWrite() == 0; },
              10000);
}

QByteArray SyncLineClient::readLine(int timeoutMs) {
    error_.clear();
    // The spin result is ignored and canReadLine decides, so a line already buffered is still
    // returned after the peer has closed.
    spinUntil(
        [&] {
            return socket_.canReadLine() || socket_.state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
    if (!socket_.canReadLine()) {
        // The message reflects the state at the end: still connected means the deadline ran out,
        // anything else is treated as closed.
        error_ = socket_.state() == QAbstractSocket::ConnectedState
                     ? QStringLiteral("timed out")
                     : QStringLiteral("connection closed");
        return {};
    }
    QByteArray line = socket_.readLine();
    // Strips any run of trailing CR and LF, so "A1 OK\r\n" becomes "A1 OK".
    while (line.endsWith('\n') || line.endsWith('\r')) {
        line.chop(1);
    }
    return line;
}

QByteArray SyncLineClient::readUntilTag(const QByteArray& tag, int timeoutMs) {
    // One deadline spans all lines; each readLine gets only what is left, at least 1 ms.
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray all;
    for (;;) {
        const QByteArray line = readLine(int(std::max<qint64>(1, deadline.remainingTime())));
        // An empty line with error_ clear is a real blank line and is kept; with error_ set, the
        // lines so far are returned without a tagged one.
        if (line.isEmpty() && !error_.isEmpty()) {
            return all;
        }
        all += line + '\n';
        // Requiring the space makes tag "A1" match "A1 OK done" but not "A10 OK"; untagged "* "
        // lines are collected along the way.
        if (line.startsWith(tag + ' ')) {
            return all;
        }
    }
}

QByteArray SyncLineClient::imap(const QByteArray& tag, const QByteArray& command, int timeoutMs) {
    send(tag + ' ' + command);
    return readUntilTag(tag, timeoutMs);
}

bool SyncLineClient::waitForClose(int timeoutMs) {
    return spinUntil(
        [&] {
            // Each check discards whatever the server sent before closing, such as a BYE line, so
            // unread data never holds up the wait.
            socket_.readAll();
            return socket_.state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
}

} // namespace wrenlow::test
