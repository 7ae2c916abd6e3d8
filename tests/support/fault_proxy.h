#pragma once

// A TCP proxy on 127.0.0.1 (port 0) in front of a real server port, for link faults a real
// server won't produce: delay, stall, drop or reset after N bytes from the server, drop when the
// client sends some text. TLS passes through untouched (byte counts are then TLS bytes), so a
// test's certificate checks still see the real server.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <memory>
#include <vector>

class QTcpSocket;

namespace wrenlow::test {

class FaultProxy : public QObject {
    Q_OBJECT
public:
    // ForwardThenDrop (client triggers only): the client's bytes reach the server, then the
    // connection is dropped as soon as the server answers, its answer never forwarded (a
    // reply the server sent that the client never read).
    enum class Action { Drop, Reset, Stall, ForwardThenDrop };

    explicit FaultProxy(quint16 targetPort, QObject* parent = nullptr);
    ~FaultProxy() override;

    quint16 listen(); // returns the port to connect to (0 on failure)
    // Ends TLS in the proxy, so faults can see the protocol: clients get `chain` and `key`
    // (the real server's, so their checks still pass), and the proxy talks TLS to the server,
    // trusting `ca`. Byte counts are then of the protocol's own bytes. Before listen().
    void enableTls(const QList<QSslCertificate>& chain, const QSslKey& key,
                   const QList<QSslCertificate>& ca);
    // Replaces `from` by `to` in what the server sends (needs enableTls for a TLS server), for
    // example to hide a capability.
    void rewriteServerText(const QByteArray& from, const QByteArray& to);
    quint16 port() const;

    // Every piece from the server reaches the client `ms` later (order kept).
    void setServerDelay(int ms) { delayMs_ = ms; }
    // After `bytes` bytes from the server on a connection: close both sides (Drop), reset the
    // client side (Reset), or keep both open but forward nothing more from the server (Stall).
    // Counted per connection; applies to connections accepted from now on (and live ones).
    void setServerByteLimit(qint64 bytes, Action action);
    // When the client's bytes contain `text` (before it is forwarded): apply `action`.
    void setClientTrigger(const QByteArray& text, Action action);
    void clearFaults();

    // Faults on the live connections, now.
    void dropAll();
    void resetAll();
    void stallAll(); // both directions

    int connectionCount() const { return int(sessions_.size()); }
    qint64 serverBytes(int index) const; // forwarded to the client so far
    bool clientDisconnected(int index) const;

private:
    struct Session;
    class Listener;

    void accept(qintptr descriptor);
    void fromServer(Session* s);
    void fromClient(Session* s);
    void deliverToClient(Session* s, const QByteArray& bytes);
    void apply(Session* s, Action action);
    void closeSession(Session* s);
    static void resetSocket(QTcpSocket* socket);

    quint16 targetPort_;
    std::unique_ptr<Listener> listener_;
    std::vector<std::unique_ptr<Session>> sessions_;
    int delayMs_ = 0;
    qint64 limit_ = -1;
    Action limitAction_ = Action::Drop;
    QByteArray trigger_;
    Action triggerAction_ = Action::Drop;
    bool tls_ = false;
    QList<QSslCertificate> chain_;
    QSslKey key_;
    QList<QSslCertificate> ca_;
    QByteArray rewriteFrom_;
    QByteArray rewriteTo_;
};

} // namespace wrenlow::test
