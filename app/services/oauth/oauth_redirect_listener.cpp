#include "app/services/oauth/oauth_redirect_listener.h"

#include "app/services/oauth/oauth_errors.h"

#include <QAbstractHttpServer>
#include <QCoroFuture>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace wrenlow::app {

class OAuthRedirectListener::Server : public QAbstractHttpServer {
public:
    explicit Server(OAuthRedirectListener* owner) : owner_(owner) {}

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        if (!owner_) {
            return false;
        }
        QHttpServerResponder responder = makeResponder(request, socket);
        if (!owner_->handle(request.query(), responder, socket)) {
            responder.write(QHttpServerResponder::StatusCode::NotFound);
        }
        return true;
    }
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override {
        makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
    }

private:
    QPointer<OAuthRedirectListener> owner_;
};

OAuthRedirectListener::OAuthRedirectListener(LandingPage landingPage, QObject* parent)
    : QObject(parent), landingPage_(std::move(landingPage)) {}

OAuthRedirectListener::~OAuthRedirectListener() {
    close();
}

quint16 OAuthRedirectListener::listen() {
    server_ = new Server(this);
    tcp_ = new QTcpServer(server_);
    if (!tcp_->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        const QString reason = tcp_->errorString();
        close();
        throw OAuthError(QStringLiteral("Could not start the sign-in listener: %1").arg(reason));
    }
    server_->bind(tcp_);
    port_ = tcp_->serverPort();
    return port_;
}

bool OAuthRedirectListener::isListening() const {
    return tcp_ && tcp_->isListening();
}

bool OAuthRedirectListener::handle(const QUrlQuery& query, QHttpServerResponder& responder,
                                   QTcpSocket* socket) {
    if (answered_) {
        return false; // one request only; a favicon fetch or a reload gets 404
    }
    answered_ = true;
    const bool success = query.hasQueryItem(QStringLiteral("code"));
    responder.write(landingPage_(success), "text/html; charset=utf-8");
    deliverWhenWritten(query, socket);
    return true;
}

void OAuthRedirectListener::deliverWhenWritten(const QUrlQuery& query, QTcpSocket* socket) {
    // The listener is closed as soon as the waiter has the query; hand it over only once the
    // page has left, or the browser would see a dropped connection instead of the page.
    if (!socket || socket->bytesToWrite() == 0) {
        redirect_.complete(query);
        return;
    }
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
    if (tcp_) {
        tcp_->close();
        for (QTcpSocket* socket : tcp_->findChildren<QTcpSocket*>()) {
            socket->abort();
        }
    }
    if (server_) {
        for (QTcpSocket* socket : server_->findChildren<QTcpSocket*>()) {
            socket->abort();
        }
        server_->deleteLater();
        server_ = nullptr;
    }
    tcp_ = nullptr;
}

} // namespace wrenlow::app
