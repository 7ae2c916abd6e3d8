#pragma once

#include "platform/async/completer.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrlQuery>
#include <chrono>
#include <functional>
#include <memory>

class QHttpServerResponder;
class QTcpServer;
class QTcpSocket;

namespace wrenlow::app {

// The one-shot loopback HTTP listener of a browser sign-in (RFC 8252 §7.3): 127.0.0.1 on a port
// the system picks. The first request, on any path, is answered at once with the landing page
// (its success form when the query has a "code") and its query is handed to the waiter; later
// requests get 404. `close` stops listening and drops every open connection.
class OAuthRedirectListener : public QObject {
    Q_OBJECT
public:
    using LandingPage = std::function<QByteArray(bool success)>;

    explicit OAuthRedirectListener(LandingPage landingPage, QObject* parent = nullptr);
    ~OAuthRedirectListener() override;

    // Starts listening; returns the port. Throws OAuthError when no port could be opened.
    quint16 listen();
    quint16 port() const { return port_; }
    bool isListening() const;

    // The first request's query, once its answer has been written out. Throws OAuthTimeout
    // when none arrives within `limit`.
    QCoro::Task<QUrlQuery> waitForRedirect(std::chrono::milliseconds limit);

    void close();

private:
    class Server;
    friend class Server;

    bool handle(const QUrlQuery& query, QHttpServerResponder& responder, QTcpSocket* socket);
    void deliverWhenWritten(const QUrlQuery& query, QTcpSocket* socket);

    LandingPage landingPage_;
    QPointer<Server> server_;
    QPointer<QTcpServer> tcp_;
    quint16 port_ = 0;
    bool answered_ = false;
    platform::Completer<QUrlQuery> redirect_;
};

} // namespace wrenlow::app
