#include "app/services/oauth/oauth_redirect_listener.h"

#include "app/services/oauth/oauth_errors.h"

#include <QCoroFuture>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <memory>
#include <optional>

namespace wrenlow::app {

namespace {

QByteArray httpResponse(int status, const char* reason, const QByteArray& contentType,
                        const QByteArray& body) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    if (!contentType.isEmpty()) {
        out += "Content-Type: " + contentType + "\r\n";
    }
    out += "Content-Length: " + QByteArray::number(body.size()) +
           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
    return out;
}

// The end of the head (request line and header fields): the empty line after them. RFC 9112
// §2.2 lets a recipient accept a bare LF as line end, so "\n\n" ends it as well as "\r\n\r\n".
qsizetype headEnd(const QByteArray& head, qsizetype from) {
    const qsizetype crlf = head.indexOf("\n\r\n", from);
    const qsizetype lf = head.indexOf("\n\n", from);
    if (crlf < 0) {
        return lf;
    }
    return lf < 0 ? crlf : std::min(crlf, lf);
}

struct RequestLine {
    QByteArray method;
    QString path;
    QUrlQuery query;
};

std::optional<RequestLine> parseRequestLine(const QByteArray& head) {
    QByteArray line = head.left(head.indexOf('\n'));
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || !parts[2].startsWith("HTTP/")) {
        return std::nullopt;
    }
    const QByteArray& target = parts[1];
    // Origin form "/path?query" (RFC 9112 §3.2.1); the absolute form is also allowed.
    const QUrl url = target.startsWith('/')
                         ? QUrl::fromEncoded("http://127.0.0.1" + target, QUrl::StrictMode)
                         : QUrl::fromEncoded(target, QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    const QString path = url.path(QUrl::FullyEncoded);
    return RequestLine{parts[0], path.isEmpty() ? QStringLiteral("/") : path, QUrlQuery(url)};
}

} // namespace

// Collects one request's head from its socket, never more than the cap.
class OAuthRedirectListener::Connection : public QObject {
public:
    Connection(OAuthRedirectListener* owner, QTcpSocket* socket)
        : QObject(socket), owner_(owner), socket_(socket) {
        // Qt's own buffer stays bounded too, whatever the peer sends.
        socket->setReadBufferSize(maxRequestHeadBytes);
        connect(socket, &QTcpSocket::readyRead, this, &Connection::read);
    }

    void read() {
        if (done_) {
            return;
        }
        const qsizetype searchFrom = std::max<qsizetype>(0, head_.size() - 2);
        const qint64 room = maxRequestHeadBytes - head_.size();
        head_ += socket_->read(room);
        const qsizetype end = headEnd(head_, searchFrom);
        if (end >= 0) {
            done_ = true;
            disconnect(socket_, &QTcpSocket::readyRead, this, &Connection::read);
            if (owner_) {
                owner_->handleRequest(socket_, head_.left(end + 1));
            }
            return;
        }
        if (head_.size() >= maxRequestHeadBytes) {
            // No end in sight: drop the connection rather than keep reading.
            done_ = true;
            socket_->abort();
        }
    }

private:
    QPointer<OAuthRedirectListener> owner_;
    QTcpSocket* socket_;
    QByteArray head_;
    bool done_ = false;
};

OAuthRedirectListener::OAuthRedirectListener(LandingPage landingPage, QObject* parent)
    : QObject(parent), landingPage_(std::move(landingPage)) {}

OAuthRedirectListener::~OAuthRedirectListener() {
    close();
}

quint16 OAuthRedirectListener::listen() {
    tcp_ = new QTcpServer(this);
    if (!tcp_->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        const QString reason = tcp_->errorString();
        close();
        throw OAuthError(QStringLiteral("Could not start the sign-in listener: %1").arg(reason));
    }
    connect(tcp_, &QTcpServer::newConnection, this, &OAuthRedirectListener::acceptConnections);
    port_ = tcp_->serverPort();
    return port_;
}

bool OAuthRedirectListener::isListening() const {
    return tcp_ && tcp_->isListening();
}

QString OAuthRedirectListener::redirectUri() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

void OAuthRedirectListener::acceptConnections() {
    while (tcp_ && tcp_->hasPendingConnections()) {
        QTcpSocket* socket = tcp_->nextPendingConnection();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto* connection = new Connection(this, socket);
        // Bytes may have arrived with the connection already.
        if (socket->bytesAvailable() > 0) {
            connection->read();
        }
    }
}

void OAuthRedirectListener::handleRequest(QTcpSocket* socket, const QByteArray& head) {
    const std::optional<RequestLine> request = parseRequestLine(head);
    if (!request) {
        socket->write(httpResponse(400, "Bad Request", {}, {}));
        socket->disconnectFromHost();
        return;
    }
    // The redirect address has no path, so the browser comes back to "/". Anything else (a
    // favicon fetch, a probe by another local program) must not end the sign-in.
    if (answered_ || request->method != "GET" || request->path != QLatin1String("/")) {
        socket->write(httpResponse(404, "Not Found", {}, {}));
        socket->disconnectFromHost();
        return;
    }
    answered_ = true;
    const bool success = request->query.hasQueryItem(QStringLiteral("code"));
    socket->write(httpResponse(200, "OK", "text/html; charset=utf-8", landingPage_(success)));
    deliverWhenWritten(request->query, socket);
    socket->disconnectFromHost();
}

void OAuthRedirectListener::deliverWhenWritten(const QUrlQuery& query, QTcpSocket* socket) {
    // The listener is closed as soon as the waiter has the query; hand it over only once the
    // page has left, or the browser would see a dropped connection instead of the page.
    auto done = std::make_shared<bool>(false);
    auto finish = [this, query, done] {
        if (!*done) {
            *done = true;
            redirect_.complete(query);
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, this, [socket, finish](qint64) {
        if (socket->bytesToWrite() == 0) {
            finish();
        }
    });
    connect(socket, &QTcpSocket::disconnected, this, finish);
    connect(socket, &QObject::destroyed, this, finish);
    socket->flush();
    if (socket->bytesToWrite() == 0) {
        finish();
    }
}

QCoro::Task<QUrlQuery> OAuthRedirectListener::waitForRedirect(std::chrono::milliseconds limit) {
    platform::Completer<QUrlQuery> pending = redirect_;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [pending, limit]() mutable {
        pending.completeError(std::make_exception_ptr(OAuthTimeout(
            QStringLiteral("Sign-in timed out: the browser did not come back within %1 seconds.")
                .arg(std::chrono::duration_cast<std::chrono::seconds>(limit).count()))));
    });
    timer.start(limit);
    co_return co_await pending.future();
}

void OAuthRedirectListener::close() {
    if (!tcp_) {
        return;
    }
    QTcpServer* tcp = tcp_;
    tcp_ = nullptr;
    tcp->close();
    for (QTcpSocket* socket : tcp->findChildren<QTcpSocket*>()) {
        socket->abort();
    }
    tcp->deleteLater();
}

} // namespace wrenlow::app
