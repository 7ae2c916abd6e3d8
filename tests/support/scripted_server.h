#pragma once

// A fake line-protocol server on 127.0.0.1, port 0, that plays a script. For faults a real
// server won't produce: replies split at every byte, silence, drops mid-reply.
//
// Script lines (one step each):
//   "S: text"       send text + CRLF
//   "S+ text"       send text without CRLF (for a literal's bytes or a partial line)
//   "C: pattern"    wait for one client line that matches; `*` matches any run of characters,
//                   everything else is literal (brackets, backslashes and all)
//   "C~ regex"      the same with a regular expression (matched against the whole line)
//   "C* pattern"    take client lines until one matches (e.g. "C* ." for the end of DATA)
//   "DROP n: text"  send the first n bytes of text + CRLF, then reset the connection
//   "STARTTLS"      start TLS (server side) now, with the test certificate
//   "DELAY ms"      pause before the next step (the server side is slow, not the test)
//   "SILENT"        stop here: read and record client lines, never answer, keep the socket open
//   "CLOSE"         send what is queued, then close the connection orderly (FIN)
//   "RESET"         abort the connection with a TCP reset (RST)
// Lines of the script's text are sent as UTF-8. A client line that does not match is recorded in
// failures(), and the connection is reset.
//
// Each accepted connection plays the next script added with addScript() (the last one repeats),
// so reconnect paths can be scripted.

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>
#include <QTcpServer>
#include <memory>

class QSslSocket;

namespace wrenlow::test {

class ScriptedServer : public QObject {
    Q_OBJECT
public:
    explicit ScriptedServer(QStringList script = {}, QObject* parent = nullptr);
    ~ScriptedServer() override;

    // Adds the script for the next connection that has none of its own yet.
    void addScript(QStringList script);

    // Every write goes out in pieces of `bytes` bytes, one per event-loop turn, with
    // TCP_NODELAY, so the client sees many small reads (1 = one byte at a time).
    void setWriteChunkSize(int bytes) { chunkSize_ = bytes; }
    void setSplitWrites(bool everyByte) { chunkSize_ = everyByte ? 1 : 0; }

    // Implicit TLS from the first byte, with the test server certificate (WRENLOW_TEST_SERVER_*
    // when the test servers run, otherwise a certificate made with openssl on first use, whose
    // CA is returned by caCertificates()).
    void setImplicitTls(bool on) { implicitTls_ = on; }
    static QList<QSslCertificate> caCertificates();

    // Starts listening; returns the port (0 when listening failed).
    quint16 listen();
    quint16 port() const;

    int connectionCount() const { return int(connections_.size()); }
    // True once connection `index` has played its whole script.
    bool finished(int index = 0) const;
    // The step connection `index` is waiting at (its script's line index).
    int step(int index = 0) const;
    // Client lines connection `index` received, in order (without CRLF).
    QStringList received(int index = 0) const;
    // True once connection `index` has been closed by either side.
    bool disconnected(int index = 0) const;
    // Script mismatches and other errors, across all connections.
    QStringList failures() const { return failures_; }

Q_SIGNALS:
    void stepReached(int connection, int step);

private:
    struct Session;
    class Listener;

    void accept(qintptr descriptor);
    void advance(Session* session);
    void onReadyRead(Session* session);
    void flushWrites(Session* session);
    void queueWrite(Session* session, const QByteArray& bytes);
    void finishAfterWrites(Session* session, int how);
    void reset(Session* session);
    static void loadCertificate(QSslCertificate* cert, QList<QSslCertificate>* chain, QSslKey* key);

    QList<QStringList> scripts_;
    std::unique_ptr<Listener> listener_;
    std::vector<std::unique_ptr<Session>> connections_;
    QStringList failures_;
    int chunkSize_ = 0;
    bool implicitTls_ = false;
};

} // namespace wrenlow::test
