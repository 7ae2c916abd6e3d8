/*
 * A localhost TCP proxy that relays each accepted connection to one target port and injects
 * faults. These are a byte limit on server data, a client text trigger, stalls, drops and resets,
 * an added delay, and rewriting of server text. Each connection becomes a Session holding its
 * client and upstream sockets and buffering bytes until the other side is ready; sessions_ only
 * grows here, so a session's index stays valid for queries. With TLS enabled the proxy ends the
 * client's TLS with the given chain and opens its own TLS to the target, so it handles plain text.
 * Faults end in apply and closeSession, which marks the session closed so later events are
 * ignored.
 */
#include "support/fault_proxy.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <sys/socket.h>

namespace wrenlow::test {

struct FaultProxy::Session {
    int index = 0;
    QPointer<QTcpSocket> client;
    QPointer<QTcpSocket> server;
    QByteArray pendingToServer; // client bytes that arrived before the upstream connected
    QByteArray clientSeen;      // tail of client bytes, for triggers split across reads
    // Server bytes passed to the client so far, counted after rewriting; compared with limit.
    qint64 forwarded = 0;
    // -1 means no limit.
    qint64 limit = -1;
    Action limitAction = Action::Drop;
    QByteArray pendingToClient; // server bytes before the client's TLS handshake ended
    // While stalled, bytes from both sides are read and thrown away.
    bool stalled = false;
    // Set once by closeSession; every later event for the session returns early.
    bool closed = false;
    bool clientGone = false;
    // Set by a ForwardThenDrop trigger: the server's next data closes the session instead of
    // reaching the client.
    bool dropOnServerData = false;
    // True once the upstream is connected, or encrypted with TLS; until then client bytes wait in
    // pendingToServer.
    bool serverReady = false;
    // True for plain TCP; accept clears it for TLS until the client's handshake ends.
    bool clientReady = true;
};

// Hands each incoming descriptor to the proxy instead of queuing a socket, so the proxy can wrap
// it as plain or TLS.
class FaultProxy::Listener : public QTcpServer {
public:
    explicit Listener(FaultProxy* owner) : owner_(owner) {}

protected:
    void incomingConnection(qintptr descriptor) override { owner_->accept(descriptor); }

private:
    FaultProxy* owner_;
};

FaultProxy::FaultProxy(quint16 targetPort, QObject* parent)
    : QObject(parent), targetPort_(targetPort), listener_(std::make_unique<Listener>(this)) {}

// Detaches each socket's signals from this proxy before aborting and deleting it, so no handler
// runs during teardown; QPointer turns sockets already deleted into null.
FaultProxy::~FaultProxy() {
    listener_->close();
    for (auto& s : sessions_) {
        for (QTcpSocket* socket : {s->client.data(), s->server.data()}) {
            if (socket) {
                socket->disconnect(this);
                socket->abort();
                delete socket;
            }
        }
    }
}

// Binds to an ephemeral localhost port once, and later calls return the same port; 0 means
// listening failed.
quint16 FaultProxy::listen() {
    if (!listener_->isListening() && !listener_->listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    return listener_->serverPort();
}

// Only stores the settings; connections accepted before the call stay plain.
void FaultProxy::enableTls(const QList<QSslCertificate>& chain, const QSslKey& key,
                           const QList<QSslCertificate>& ca) {
    tls_ = true;
    chain_ = chain;
    key_ = key;
    ca_ = ca;
}

void FaultProxy::rewriteServerText(const QByteArray& from, const QByteArray& to) {
    rewriteFrom_ = from;
    rewriteTo_ = to;
}

quint16 FaultProxy::port() const {
    return listener_->serverPort();
}

// Applies to sessions already open as well as to later ones.
void FaultProxy::setServerByteLimit(qint64 bytes, Action action) {
    limit_ = bytes;
    limitAction_ = action;
    for (auto& s : sessions_) {
        s->limit = bytes;
        s->limitAction = action;
    }
}

void FaultProxy::setClientTrigger(const QByteArray& text, Action action) {
    trigger_ = text;
    triggerAction_ = action;
}

// Clears the delay, limit and trigger, but leaves limitAction_, rewriting and any stall or armed
// dropOnServerData in place.
void FaultProxy::clearFaults() {
    delayMs_ = 0;
    limit_ = -1;
    trigger_.clear();
    for (auto& s : sessions_) {
        s->limit = -1;
    }
}

void FaultProxy::dropAll() {
    for (auto& s : sessions_) {
        apply(s.get(), Action::Drop);
    }
}

void FaultProxy::resetAll() {
    for (auto& s : sessions_) {
        apply(s.get(), Action::Reset);
    }
}

void FaultProxy::stallAll() {
    for (auto& s : sessions_) {
        apply(s.get(), Action::Stall);
    }
}

// An out-of-range index gives 0 rather than failing.
qint64 FaultProxy::serverBytes(int index) const {
    if (index < 0 || index >= int(sessions_.size())) {
        return 0;
    }
    return sessions_[size_t(index)]->forwarded;
}

bool FaultProxy::clientDisconnected(int index) const {
    if (index < 0 || index >= int(sessions_.size())) {
        return false;
    }
    return sessions_[size_t(index)]->clientGone;
}

void FaultProxy::accept(qintptr descriptor) {
    // The session is recorded before its socket is set up, so even a failed descriptor gets an
    // index and reads as disconnected.
    auto session = std::make_unique<Session>();
    Session* s = session.get();
    s->index = int(sessions_.size());
    s->limit = limit_;
    s->limitAction = limitAction_;
    sessions_.push_back(std::move(session));

    QTcpSocket* client = tls_ ? new QSslSocket(this) : new QTcpSocket(this);
    if (!client->setSocketDescriptor(descriptor)) {
        delete client;
        s->closed = s->clientGone = true;
        return;
    }
    client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    s->client = client;
    QTcpSocket* server = tls_ ? new QSslSocket(this) : new QTcpSocket(this);
    server->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    s->server = server;

    // Marks the upstream ready and sends what the client said meanwhile; it runs on connected for
    // plain TCP and on encrypted for TLS.
    auto flushToServer = [s] {
        s->serverReady = true;
        if (!s->pendingToServer.isEmpty()) {
            s->server->write(s->pendingToServer);
            s->pendingToServer.clear();
        }
    };
    connect(client, &QTcpSocket::readyRead, this, [this, s] { fromClient(s); });
    connect(client, &QTcpSocket::disconnected, this, [this, s] {
        s->clientGone = true;
        closeSession(s);
    });
    connect(server, &QTcpSocket::readyRead, this, [this, s] { fromServer(s); });
    connect(server, &QTcpSocket::disconnected, this, [this, s] {
        // Pass on what the server said last, then close the client side.
        if (s->server && s->server->bytesAvailable() > 0) {
            fromServer(s);
        }
        // With a delay, earlier server bytes are still on their timers; closing one millisecond
        // after the delay lets them reach the client first. A stalled session is left open.
        if (!s->stalled && delayMs_ == 0) {
            closeSession(s);
        } else if (!s->stalled) {
            QTimer::singleShot(delayMs_ + 1, this, [this, s] { closeSession(s); });
        }
    });
    // A remote close is left to the disconnected handler above, which forwards the last bytes
    // first; any other error closes at once.
    connect(server, &QTcpSocket::errorOccurred, this, [this, s](QAbstractSocket::SocketError e) {
        if (e != QAbstractSocket::RemoteHostClosedError) {
            closeSession(s);
        }
    });
    if (!tls_) {
        connect(server, &QTcpSocket::connected, this, flushToServer);
        server->connectToHost(QHostAddress::LocalHost, targetPort_);
        return;
    }
    auto* secureClient = static_cast<QSslSocket*>(client);
    auto* secureServer = static_cast<QSslSocket*>(server);
    s->clientReady = false;
    secureClient->setLocalCertificateChain(chain_);
    secureClient->setPrivateKey(key_);
    connect(secureClient, &QSslSocket::encrypted, this, [this, s] {
        s->clientReady = true;
        if (!s->pendingToClient.isEmpty()) {
            // The buffer is emptied before delivery, so deliverToClient sees clientReady true and
            // writes instead of buffering again.
            const QByteArray bytes = std::exchange(s->pendingToClient, {});
            deliverToClient(s, bytes);
        }
    });
    QSslConfiguration upstream = QSslConfiguration::defaultConfiguration();
    // Adds the given CA to the defaults so the target's certificate verifies, with localhost as
    // the name checked.
    upstream.addCaCertificates(ca_);
    secureServer->setSslConfiguration(upstream);
    connect(secureServer, &QSslSocket::encrypted, this, flushToServer);
    secureClient->startServerEncryption();
    secureServer->connectToHostEncrypted(QStringLiteral("localhost"), targetPort_);
}

void FaultProxy::fromClient(Session* s) {
    if (!s->client || s->closed) {
        return;
    }
    // Reads even when stalled so the socket's buffer empties; stalled bytes are dropped.
    const QByteArray bytes = s->client->readAll();
    if (s->stalled) {
        return;
    }
    if (!trigger_.isEmpty()) {
        // The kept tail plus the new bytes lets a trigger split across reads be found: with
        // trigger LOGIN and reads LOG then IN, the first leaves LOG kept and the second makes
        // LOGIN.
        s->clientSeen += bytes;
        if (s->clientSeen.contains(trigger_)) {
            s->clientSeen.clear();
            // ForwardThenDrop lets this chunk reach the server and arms a drop on the server's
            // answer.
            if (triggerAction_ == Action::ForwardThenDrop) {
                if (s->serverReady) {
                    s->server->write(bytes);
                } else {
                    s->pendingToServer += bytes;
                }
                s->dropOnServerData = true;
                return;
            }
            apply(s, triggerAction_);
            return;
        }
        // Keeps only the last trigger-length bytes, which is enough for any match split across
        // reads.
        if (s->clientSeen.size() > trigger_.size()) {
            s->clientSeen = s->clientSeen.right(trigger_.size());
        }
    }
    if (s->server && s->serverReady) {
        s->server->write(bytes);
    } else {
        s->pendingToServer += bytes;
    }
}

void FaultProxy::fromServer(Session* s) {
    if (!s->server || s->closed) {
        return;
    }
    // Drains and discards server bytes while stalled, so the client gets nothing and nothing piles
    // up.
    if (s->stalled) {
        s->server->readAll();
        return;
    }
    QByteArray bytes = s->server->readAll();
    if (s->dropOnServerData) {
        // The server answered what the client sent last; the client never hears it.
        closeSession(s);
        return;
    }
    if (!rewriteFrom_.isEmpty()) {
        // Applied to each read on its own, so only text wholly inside one read is replaced; the
        // counts below use the rewritten size.
        bytes.replace(rewriteFrom_, rewriteTo_);
    }
    // Example: limit 100, forwarded 90, a 30-byte read: 10 bytes go out, forwarded becomes 100 and
    // the action follows. Reaching the limit exactly also triggers it.
    if (s->limit >= 0 && s->forwarded + bytes.size() >= s->limit) {
        const QByteArray head = bytes.left(s->limit - s->forwarded);
        const Action action = s->limitAction;
        deliverToClient(s, head);
        s->forwarded += head.size();
        auto act = [this, s, action] {
            apply(s, action);
        };
        // With a delay the action waits one millisecond past the delayed delivery of head, so the
        // client gets those bytes before the cut.
        if (delayMs_ > 0) {
            QTimer::singleShot(delayMs_ + 1, this, act);
        } else {
            act();
        }
        return;
    }
    s->forwarded += bytes.size();
    deliverToClient(s, bytes);
}

// Buffers until the client's TLS handshake ends, writes at once, or writes after delayMs_ on a
// precise timer; a delayed write is skipped if the session closed or stalled in the meantime.
void FaultProxy::deliverToClient(Session* s, const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        return;
    }
    if (!s->clientReady) {
        s->pendingToClient += bytes;
        return;
    }
    if (delayMs_ <= 0) {
        if (s->client) {
            s->client->write(bytes);
        }
        return;
    }
    // The timer's context is the proxy, so it does not fire once the proxy is gone.
    QTimer::singleShot(delayMs_, Qt::PreciseTimer, this, [s, bytes] {
        if (s->client && !s->closed && !s->stalled) {
            s->client->write(bytes);
        }
    });
}

// Does nothing on a closed session. Stall only sets the flag and keeps both sockets open; Reset
// sends a TCP reset to the client; Drop and ForwardThenDrop close normally.
void FaultProxy::apply(Session* s, Action action) {
    if (s->closed) {
        return;
    }
    switch (action) {
    case Action::Stall:
        s->stalled = true;
        break;
    case Action::Reset:
        if (s->client) {
            // Flushes first so bytes already queued, such as the head before a limit, are written
            // before the reset.
            s->client->flush();
            resetSocket(s->client);
        }
        closeSession(s);
        break;
    case Action::Drop:
    case Action::ForwardThenDrop:
        closeSession(s);
        break;
    }
}

void FaultProxy::resetSocket(QTcpSocket* socket) {
    // SO_LINGER with a zero time turns close() into a TCP reset.
    const int fd = int(socket->socketDescriptor());
    if (fd >= 0) {
        struct linger lingerOption {
            1, 0
        };
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lingerOption, sizeof lingerOption);
    }
    socket->abort();
}

// The client side is closed gracefully, letting queued bytes drain, while the upstream is aborted
// at once.
void FaultProxy::closeSession(Session* s) {
    if (s->closed) {
        return;
    }
    s->closed = true;
    if (s->client) {
        s->client->disconnectFromHost();
    }
    if (s->server) {
        s->server->abort();
    }
}

} // namespace wrenlow::test
