#pragma once

#include "platform/async/completer.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrlQuery>
#include <chrono>
#include <functional>

class QTcpServer;
class QTcpSocket;

namespace wrenlow::app {

// The one-shot loopback HTTP listener of a browser sign-in (RFC 8252 §7.3): 127.0.0.1 on a port
// the system picks, redirect address "http://127.0.0.1:PORT" with no path. The first GET of the
// redirect path "/" is answered at once with the landing page (its success form when the query
// has a "code") and its query is handed to the waiter. Every other request (another path such
// as a favicon fetch, another method, a second visit) gets 404 and the listener keeps waiting.
// A request whose line and headers do not end within `maxRequestHeadBytes` is dropped unread,
// so a local program cannot make the listener hold an endless header in memory. `close` stops
// listening and drops every open connection.
class OAuthRedirectListener : public QObject {
    Q_OBJECT
public:
    using LandingPage = std::function<QByteArray(bool success)>;

    static constexpr qsizetype maxRequestHeadBytes = 16 * 1024;

    explicit OAuthRedirectListener(LandingPage landingPage, QObject* parent = nullptr);
    ~OAuthRedirectListener() override;

    // Starts listening; returns the port. Throws OAuthError when no port could be opened.
    quint16 listen();
    quint16 port() const { return port_; }
    bool isListening() const;
    // "http://127.0.0.1:PORT": a loopback IP literal, never "localhost", whose name a browser
    // may resolve to [::1] where another local program could be listening on the same port.
    QString redirectUri() const;

    // The redirect's query, once its answer has been written out. Throws OAuthTimeout when
    // none arrives within `limit`.
    QCoro::Task<QUrlQuery> waitForRedirect(std::chrono::milliseconds limit);

    void close();

private:
    class Connection;
    friend class Connection;

    void acceptConnections();
    void handleRequest(QTcpSocket* socket, const QByteArray& head);
    void deliverWhenWritten(const QUrlQuery& query, QTcpSocket* socket);

    LandingPage landingPage_;
    QPointer<QTcpServer> tcp_;
    quint16 port_ = 0;
    bool answered_ = false;
    platform::Completer<QUrlQuery> redirect_;
};

} // namespace wrenlow::app
