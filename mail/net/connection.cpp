/*
 * Wraps one QSslSocket as an awaitable byte stream. open and startTls each park a Completer in
 * pendingStep_, which the socket signals or stepTimer_ settle. receive parks one in
 * pendingReceive_, which onReadyRead, markLost or receiveTimer_ settle. Incoming bytes are
 * gathered eagerly into buffer_ and handed out whole, so a receive either returns at once from the
 * buffer or waits for the next readyRead. state_ gates every entry point and slot: Connecting and
 * Handshaking only settle the step, Open allows reads and writes, and Lost or Closed refuse both.
 */
#include "mail/net/connection.h"

#include "platform/log.h"

#include <QCoroFuture>
#include <QSslConfiguration>

namespace wrenlow::mail::net {

namespace {

// Builds an exception of type E with the given text and wraps it as an exception_ptr, the form the
// fail helpers and Completer::completeError take.
template <typename E> std::exception_ptr errorPtr(const QString& text) {
    return std::make_exception_ptr(E(text));
}

} // namespace

// Both timers are single-shot, so each start arms exactly one deadline; the completion helpers
// stop them again.
Connection::Connection(QObject* parent) : QObject(parent) {
    stepTimer_.setSingleShot(true);
    receiveTimer_.setSingleShot(true);
    connect(&stepTimer_, &QTimer::timeout, this, &Connection::onStepTimeout);
    connect(&receiveTimer_, &QTimer::timeout, this, &Connection::onReceiveTimeout);
}

// Both waits fail before the socket goes, so awaiting coroutines resume with ConnectionLost
// instead of staying suspended on a dead object. An Open connection detaches in orderly mode so
// queued writes can still leave.
Connection::~Connection() {
    stepTimer_.stop();
    receiveTimer_.stop();
    const QString text = QStringLiteral("The connection to %1 was closed").arg(endpoint_.host);
    failStep(errorPtr<ConnectionLost>(text));
    failReceive(errorPtr<ConnectionLost>(text));
    detachSocket(state_ == State::Open);
}

QCoro::Task<> Connection::open(Endpoint endpoint) {
    // Leftovers from an earlier session are torn down before any member is reset, so a reused
    // Connection starts clean. These messages still name the previous host, since endpoint_ is
    // replaced only below.
    detachSocket(false);
    failStep(errorPtr<ConnectionLost>(lostText()));
    failReceive(errorPtr<ConnectionLost>(lostText()));
    buffer_.clear();
    sslErrors_.clear();
    lostReason_.clear();
    endpoint_ = std::move(endpoint);
    state_ = State::Connecting;

    // Parented to this object, so it is deleted with it unless detachSocket reparents it first.
    socket_ = new QSslSocket(this);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Extra CAs are added to the default set rather than replacing it. VerifyPeer plus the peer
    // verify name make the handshake check the certificate against endpoint_.host.
    if (!endpoint_.extraCaCertificates.isEmpty()) {
        config.addCaCertificates(endpoint_.extraCaCertificates);
    }
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket_->setSslConfiguration(config);
    socket_->setPeerVerifyName(endpoint_.host);
    attachSocket();

    // The completer and timer are armed before the connect call, so any completion signal finds
    // them in place.
    pendingStep_.emplace();
    QFuture<void> step = pendingStep_->future();
    // A zero or negative connectTimeout disables the deadline; the wait then lasts until the
    // socket reports success or an error.
    if (endpoint_.connectTimeout.count() > 0) {
        stepTimer_.start(endpoint_.connectTimeout);
    }
    // Tls connects and handshakes in one call and is settled by onEncrypted; StartTls and Plain
    // only connect and are settled by onConnected.
    if (endpoint_.security == Security::Tls) {
        socket_->connectToHostEncrypted(endpoint_.host, endpoint_.port);
    } else {
        socket_->connectToHost(endpoint_.host, endpoint_.port);
    }
    // Completion sites set the state before finishing the step, so nothing here touches
    // members after the wait.
    co_await step;
}

QCoro::Task<> Connection::startTls() {
    // Only an Open connection can be upgraded; a second call on an already encrypted socket
    // returns at once.
    if (state_ != State::Open || !socket_) {
        throw ConnectionLost(lostText());
    }
    if (socket_->isEncrypted()) {
        co_return;
    }
    // RFC 3207 §4.2 / CVE-2011-0411: anything read before the handshake is not trusted.
    buffer_.clear();
    // Also drops bytes the socket holds but has not yet delivered through readyRead.
    socket_->readAll();
    // Handshaking keeps onReadyRead from buffering and makes onEncrypted, onErrorOccurred and
    // onDisconnected treat the upgrade as the pending step.
    state_ = State::Handshaking;
    sslErrors_.clear();
    pendingStep_.emplace();
    QFuture<void> step = pendingStep_->future();
    // connectTimeout doubles as the handshake deadline; if it fires, onStepTimeout closes the
    // connection.
    if (endpoint_.connectTimeout.count() > 0) {
        stepTimer_.start(endpoint_.connectTimeout);
    }
    socket_->startClientEncryption();
    co_await step;
}

void Connection::send(const QByteArray& bytes) {
    if (state_ != State::Open || !socket_) {
        throw ConnectionLost(lostText());
    }
    // write only queues the bytes; nothing here waits for them to go out.
    socket_->write(bytes);
}

QCoro::Task<QByteArray> Connection::receive(std::chrono::milliseconds timeout) {
    // There is a single pendingReceive_ slot, so a second concurrent wait is refused rather than
    // replacing the first.
    if (pendingReceive_) {
        throw ConnectionError(
            QStringLiteral("Two reads at once on the connection to %1").arg(endpoint_.host));
    }
    // Buffered bytes are returned before the state check, so data that arrived before a loss is
    // still delivered. For example, if markLost left 40 bytes buffered, the next receive returns
    // those 40 and the one after throws ConnectionLost.
    QByteArray data = takeAvailable();
    if (!data.isEmpty()) {
        co_return data;
    }
    if (state_ != State::Open) {
        throw ConnectionLost(lostText());
    }
    pendingReceive_.emplace();
    QFuture<QByteArray> next = pendingReceive_->future();
    // A non-positive timeout waits without a deadline; onReceiveTimeout fails only this wait and
    // leaves state_ Open.
    if (timeout.count() > 0) {
        receiveTimer_.start(timeout);
    }
    // The completion site resets pendingReceive_ and stops the timer; the destructor fails the
    // wait, so a destroyed connection never leaves this suspended.
    co_return co_await next;
}

void Connection::close() {
    if (state_ == State::Closed) {
        return;
    }
    // Whether the connection was Open is captured before the state changes, so only a live
    // connection is flushed. Clearing lostReason_ makes the failed waits say "was closed" rather
    // than repeat an earlier loss reason.
    const bool wasOpen = state_ == State::Open;
    state_ = State::Closed;
    lostReason_.clear();
    stepTimer_.stop();
    receiveTimer_.stop();
    failStep(errorPtr<ConnectionLost>(lostText()));
    failReceive(errorPtr<ConnectionLost>(lostText()));
    detachSocket(wasOpen);
}

// Same as close except the socket is always aborted, so unwritten data is dropped.
void Connection::abort() {
    if (state_ == State::Closed) {
        return;
    }
    state_ = State::Closed;
    lostReason_.clear();
    stepTimer_.stop();
    receiveTimer_.stop();
    failStep(errorPtr<ConnectionLost>(lostText()));
    failReceive(errorPtr<ConnectionLost>(lostText()));
    detachSocket(false);
}

bool Connection::isEncrypted() const {
    // Requires Open, so Lost, Closed or a handshake still in progress all report false whatever
    // the socket says.
    return socket_ && state_ == State::Open && socket_->isEncrypted();
}

// Every socket signal goes to a slot on this object; detachSocket removes them all with
// disconnect(this).
void Connection::attachSocket() {
    connect(socket_, &QSslSocket::connected, this, &Connection::onConnected);
    connect(socket_, &QSslSocket::encrypted, this, &Connection::onEncrypted);
    connect(socket_, &QSslSocket::readyRead, this, &Connection::onReadyRead);
    connect(socket_, &QSslSocket::disconnected, this, &Connection::onDisconnected);
    connect(socket_, &QSslSocket::errorOccurred, this, &Connection::onErrorOccurred);
    connect(socket_, &QSslSocket::sslErrors, this, &Connection::onSslErrors);
}

// socket_ is cleared and the signals cut first, so slots and later calls see no socket while the
// old one is still shutting down.
void Connection::detachSocket(bool orderly) {
    if (!socket_) {
        return;
    }
    QSslSocket* socket = socket_;
    socket_ = nullptr;
    socket->disconnect(this);
    // Reparented to no owner so deleting this Connection does not take the socket along. It
    // deletes itself on disconnected, or after 2000 ms by aborting.
    if (orderly && socket->state() == QAbstractSocket::ConnectedState) {
        // Let queued writes (QUIT, LOGOUT) go out; the socket outlives this object briefly.
        socket->setParent(nullptr);
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(2000, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        socket->disconnectFromHost();
        return;
    }
    // Not orderly or not connected: abort drops pending output, and deleteLater defers deletion
    // since this may run inside one of the socket's own signals.
    socket->abort();
    socket->deleteLater();
}

void Connection::finishStep() {
    stepTimer_.stop();
    if (pendingStep_) {
        // The completer is moved out and the optional reset before completing. Code resumed by
        // complete may arm a new step, and that new step must not be cleared afterwards.
        auto step = std::move(*pendingStep_);
        pendingStep_.reset();
        step.complete();
    }
}

// Stops the timer even when nothing is pending, so teardown paths can call it unconditionally.
void Connection::failStep(std::exception_ptr error) {
    stepTimer_.stop();
    if (pendingStep_) {
        auto step = std::move(*pendingStep_);
        pendingStep_.reset();
        step.completeError(error);
    }
}

void Connection::failReceive(std::exception_ptr error) {
    receiveTimer_.stop();
    if (pendingReceive_) {
        auto receive = std::move(*pendingReceive_);
        pendingReceive_.reset();
        receive.completeError(error);
    }
}

// Returns the whole buffer and leaves it empty. There is no framing here, so a reply may arrive
// split across receives or joined with the next one.
QByteArray Connection::takeAvailable() {
    return std::exchange(buffer_, QByteArray());
}

void Connection::onConnected() {
    // For Tls, connected only ends TCP setup; the step then waits for onEncrypted.
    if (state_ == State::Connecting && endpoint_.security != Security::Tls) {
        state_ = State::Open;
        finishStep();
    }
}

void Connection::onEncrypted() {
    // Covers both a direct Tls connect and a startTls upgrade.
    if (state_ == State::Connecting || state_ == State::Handshaking) {
        state_ = State::Open;
        finishStep();
    }
}

void Connection::onReadyRead() {
    if (!socket_ || state_ != State::Open) {
        return;
    }
    // Read eagerly: once the peer has closed, QSslSocket no longer hands out what it buffered.
    buffer_ += socket_->readAll();
    // With no receive waiting, the bytes stay in buffer_ for the next receive to take at once.
    if (!pendingReceive_ || buffer_.isEmpty()) {
        return;
    }
    receiveTimer_.stop();
    auto receive = std::move(*pendingReceive_);
    pendingReceive_.reset();
    receive.complete(takeAvailable());
}

void Connection::onDisconnected() {
    // A close during connect or handshake fails the step through onErrorOccurred; a close while
    // Open becomes a loss.
    if (state_ == State::Connecting || state_ == State::Handshaking) {
        onErrorOccurred(QAbstractSocket::RemoteHostClosedError);
    } else if (state_ == State::Open) {
        markLost(QStringLiteral("the server closed the connection"));
    }
}

void Connection::onErrorOccurred(QAbstractSocket::SocketError error) {
    // These errors leave state and waits untouched.
    if (error == QAbstractSocket::TemporaryError || error == QAbstractSocket::SocketTimeoutError ||
        error == QAbstractSocket::UnfinishedSocketOperationError) {
        return;
    }
    const QString detail = socket_ ? socket_->errorString() : QString();
    if (state_ == State::Connecting || state_ == State::Handshaking) {
        // A Tls connect counts as a handshake failure once the socket's mode is no longer
        // UnencryptedMode.
        const bool handshaking = state_ == State::Handshaking ||
                                 (socket_ && socket_->mode() != QSslSocket::UnencryptedMode);
        std::exception_ptr failure;
        // Certificate problems recorded by onSslErrors take precedence; only the first one is
        // named in the message.
        if (!sslErrors_.isEmpty()) {
            failure = errorPtr<CertificateError>(
                QStringLiteral("The certificate of %1 is not trusted (%2)")
                    .arg(endpoint_.host, sslErrors_.first().errorString()));
        } else if (handshaking) {
            failure =
                errorPtr<ConnectionError>(QStringLiteral("The secure connection to %1 failed: %2")
                                              .arg(endpoint_.host, detail));
        } else {
            failure =
                errorPtr<ConnectionError>(QStringLiteral("Could not open a connection to %1: %2")
                                              .arg(endpoint_.host, detail));
        }
        // Closed is set before failStep, because failStep resumes the awaiting coroutine and that
        // coroutine must see the final state.
        state_ = State::Closed;
        detachSocket(false);
        failStep(failure);
        return;
    }
    // In Lost or Closed the error is ignored, since the loss was already handled or the close was
    // local.
    if (state_ == State::Open) {
        markLost(detail);
    }
}

void Connection::onSslErrors(const QList<QSslError>& errors) {
    // Never ignored: Qt aborts the handshake after this signal and reports
    // SslHandshakeFailedError, which becomes a CertificateError.
    sslErrors_ = errors;
    // Each error is logged with the host; the whole list is kept for onErrorOccurred to report.
    for (const QSslError& e : errors) {
        platform::logLine(QStringLiteral("olvane: TLS certificate of %1: %2")
                              .arg(endpoint_.host, e.errorString()));
    }
}

void Connection::onStepTimeout() {
    // A timeout with no pending step is stale and ignored.
    if (!pendingStep_) {
        return;
    }
    state_ = State::Closed;
    // Detaching cuts the socket's signals, so a late connected or encrypted signal cannot reopen
    // the connection.
    detachSocket(false);
    failStep(errorPtr<ConnectionTimeout>(timeoutText()));
}

void Connection::onReceiveTimeout() {
    // Fails only the waiting receive; the socket and state stay as they are, so the caller decides
    // whether to continue.
    failReceive(errorPtr<ConnectionTimeout>(timeoutText()));
}

void Connection::markLost(const QString& reason) {
    // Lost makes send and receive refuse further use, while close and abort still tear down.
    state_ = State::Lost;
    // An empty socket error string falls back to the wording onDisconnected uses.
    lostReason_ = reason.isEmpty() ? QStringLiteral("the server closed the connection") : reason;
    if (socket_) {
        // Bytes that arrived before the close are still delivered, then ConnectionLost.
        buffer_ += socket_->readAll();
    }
    detachSocket(false);
    if (pendingReceive_ && !buffer_.isEmpty()) {
        receiveTimer_.stop();
        auto receive = std::move(*pendingReceive_);
        pendingReceive_.reset();
        receive.complete(takeAvailable());
    } else {
        // With nothing to hand over, the waiting receive fails with the loss reason; with no
        // receive waiting, this only stops receiveTimer_.
        failReceive(errorPtr<ConnectionLost>(lostText()));
    }
    // Queued, so a slot that deletes this object never runs inside the socket's signal.
    QMetaObject::invokeMethod(
        this, [this, text = lostText()] { Q_EMIT lost(text); }, Qt::QueuedConnection);
}

QString Connection::timeoutText() const {
    return QStringLiteral("The connection to %1 timed out").arg(endpoint_.host);
}

QString Connection::lostText() const {
    // An empty lostReason_, which close, abort and open produce, gives the "was closed" wording.
    if (lostReason_.isEmpty()) {
        return QStringLiteral("The connection to %1 was closed").arg(endpoint_.host);
    }
    return QStringLiteral("The connection to %1 was lost: %2").arg(endpoint_.host, lostReason_);
}

} // namespace wrenlow::mail::net
