#pragma once

#include "mail/net/net_errors.h"
#include "platform/async/completer.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslError>
#include <QSslSocket>
#include <QString>
#include <QTimer>
#include <chrono>
#include <optional>

namespace wrenlow::mail::net {

// Transport security of one server connection.
enum class Security {
    Tls,      // TLS from the first byte (IMAPS 993, POP3S 995, submissions 465)
    StartTls, // plain connect; the protocol upgrades with startTls() when the server agrees
    Plain,    // no encryption
};

struct Endpoint {
    QString host;
    quint16 port = 0;
    Security security = Security::Tls;
    std::chrono::milliseconds connectTimeout{30000};
    // Trusted in addition to the system's CAs (a private CA); never a way around verification.
    QList<QSslCertificate> extraCaCertificates;
};

// One byte stream to a mail server over QSslSocket. Pull model: protocol code sends commands
// and awaits `receive` for the next bytes. Nothing blocks; every wait is bounded.
//
// Errors thrown: ConnectionError (connect failed), ConnectionTimeout, ConnectionLost,
// CertificateError. When the peer closes or resets while open, `lost` is emitted once (queued)
// and the pending or next `receive` throws ConnectionLost after any bytes already received.
class Connection : public QObject {
    Q_OBJECT
public:
    explicit Connection(QObject* parent = nullptr);
    ~Connection() override;

    // TCP connect and, for Security::Tls, the TLS handshake; bounded by connectTimeout.
    QCoro::Task<> open(Endpoint endpoint);
    // Upgrades a plain connection after the protocol's go-ahead (RFC 3207, RFC 2595). Bytes
    // received before the handshake are discarded, so nothing injected in the clear can be
    // taken for a reply sent under TLS.
    QCoro::Task<> startTls();
    // Queues bytes for writing; throws ConnectionLost when the connection is not open.
    void send(const QByteArray& bytes);
    // Everything received and not yet handed out (never empty). Throws ConnectionTimeout
    // when nothing arrives in `timeout` (the connection stays open) and ConnectionLost once the
    // connection is gone. One receive at a time.
    QCoro::Task<QByteArray> receive(std::chrono::milliseconds timeout);
    // Orderly close: pending writes are flushed, then the socket closes. Idempotent; emits no
    // `lost`. A pending receive fails with ConnectionLost.
    void close();
    // Closes at once without flushing.
    void abort();

    bool isOpen() const { return state_ == State::Open; }
    bool isEncrypted() const;
    const Endpoint& endpoint() const { return endpoint_; }
    const QString& host() const { return endpoint_.host; }

Q_SIGNALS:
    // The peer closed, reset, or TLS failed while the connection was open.
    void lost(const QString& reason);

private:
    enum class State { Idle, Connecting, Handshaking, Open, Lost, Closed };

    void attachSocket();
    void detachSocket(bool orderly);
    QCoro::Task<> waitStep(std::chrono::milliseconds timeout);
    void finishStep();
    void failStep(std::exception_ptr error);
    void failReceive(std::exception_ptr error);
    QByteArray takeAvailable();

    void onConnected();
    void onEncrypted();
    void onReadyRead();
    void onDisconnected();
    void onErrorOccurred(QAbstractSocket::SocketError error);
    void onSslErrors(const QList<QSslError>& errors);
    void onStepTimeout();
    void onReceiveTimeout();
    void markLost(const QString& reason);

    QString timeoutText() const;
    QString lostText() const;

    Endpoint endpoint_;
    State state_ = State::Idle;
    QSslSocket* socket_ = nullptr;
    QByteArray buffer_; // received, not yet handed out
    QList<QSslError> sslErrors_;
    QString lostReason_;
    QTimer stepTimer_;
    QTimer receiveTimer_;
    std::optional<platform::Completer<void>> pendingStep_;
    std::optional<platform::Completer<QByteArray>> pendingReceive_;
};

} // namespace wrenlow::mail::net
