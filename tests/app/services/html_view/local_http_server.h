/*
 * Serves canned HTTP responses on the loopback interface. Each accepted socket gets a readyRead
 * handler that buffers bytes until the header block ends, logs the request target, and answers
 * from routes_, which is keyed by path without the query. Unknown paths get a 404, and a route
 * with respond set to false leaves the connection open and unanswered.
 */
#pragma once

// A tiny HTTP/1.0 server on 127.0.0.1 standing in for the web: it answers from a table of
// paths and records every request, so tests can see what a page or a download asked for.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <memory>

namespace wrenlow::test {

class LocalHttpServer {
public:
    struct Route {
        int status = 200;
        QByteArray contentType = "application/octet-stream";
        QByteArray body;
        bool respond = true; // false: read the request and stay silent
    };

    LocalHttpServer() {
        server_ = std::make_unique<QTcpServer>();
        // Port 0 lets the system pick a free port, which port() reports after listen.
        server_->listen(QHostAddress::LocalHost, 0);
        QObject::connect(server_.get(), &QTcpServer::newConnection, server_.get(), [this] {
            while (QTcpSocket* socket = server_->nextPendingConnection()) {
                // Parenting each socket to the server ties its lifetime to the server object.
                socket->setParent(server_.get());
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket] { onReadable(socket); });
            }
        });
    }

    quint16 port() const { return server_->serverPort(); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
    QUrl url(const QString& path) const { return QUrl(base() + path); }

    void route(const QByteArray& path, Route route) { routes_.insert(path, std::move(route)); }
    // Request targets (path and query) in arrival order.
    const QList<QByteArray>& requests() const { return requests_; }

private:
    void onReadable(QTcpSocket* socket) {
        // Bytes are kept per socket until the blank line arrives, since a request may come in over
        // several reads.
        QByteArray& buffer = pending_[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            return;
        }
        // The target is the second space-separated word of the first line: for "GET /img.png?x=1
        // HTTP/1.0" it is "/img.png?x=1", and a line with fewer words yields an empty target.
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        const QByteArray target = requestLine.value(1);
        pending_.remove(socket);
        requests_.append(target);
        // The query is dropped before lookup, so "/img.png?x=1" matches the "/img.png" route.
        const QByteArray path =
            target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
        const auto found = routes_.constFind(path);
        Route route = found != routes_.cend() ? *found : Route{404, "text/plain", "missing"};
        if (!route.respond) {
            return;
        }
        socket->write("HTTP/1.0 " + QByteArray::number(route.status) +
                      " Status\r\nContent-Type: " + route.contentType +
                      "\r\nContent-Length: " + QByteArray::number(route.body.size()) +
                      "\r\nConnection: close\r\n\r\n" + route.body);
        socket->disconnectFromHost();
    }

    std::unique_ptr<QTcpServer> server_;
    QHash<QByteArray, Route> routes_;
    QHash<QTcpSocket*, QByteArray> pending_;
    QList<QByteArray> requests_;
};

} // namespace wrenlow::test
