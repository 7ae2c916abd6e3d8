#pragma once

// A blocking line client for tests that talk to a server directly (checks on the servers
// themselves, or preparing state): TLS with the test CA, STARTTLS, line and IMAP-tag reads.
// It waits by running a local event loop (test support only), so servers and proxies living in
// the same thread (ScriptedServer, FaultProxy) keep working while it waits.

#include <QByteArray>
#include <QSslSocket>
#include <QString>

namespace wrenlow::test {

class SyncLineClient {
public:
    enum class Mode { Plain, Tls };

    SyncLineClient() = default;
    ~SyncLineClient();
    SyncLineClient(const SyncLineClient&) = delete;
    SyncLineClient& operator=(const SyncLineClient&) = delete;

    // Connects to 127.0.0.1:port; with Tls, verifies the certificate for "localhost" against
    // the test CA. Returns false (see error()) when that fails.
    bool connect(quint16 port, Mode mode, int timeoutMs = 10000);
    bool startTls(int timeoutMs = 10000);

    void send(const QByteArray& line); // appends CRLF
    void sendRaw(const QByteArray& bytes);
    // The next line without CRLF; empty with error() set on time-out or close.
    QByteArray readLine(int timeoutMs = 10000);
    // Lines up to and including the one that starts with "<tag> "; returns them all.
    QByteArray readUntilTag(const QByteArray& tag, int timeoutMs = 10000);
    // Sends "<tag> <command>" and returns everything up to the tagged reply.
    QByteArray imap(const QByteArray& tag, const QByteArray& command, int timeoutMs = 10000);
    // True when the server closed the connection (reads up to `timeoutMs` for it).
    bool waitForClose(int timeoutMs = 10000);

    bool isEncrypted() const { return socket_.isEncrypted(); }
    QString error() const { return error_; }
    QSslSocket& socket() { return socket_; }

private:
    // Runs the event loop until `done()` holds, the socket reports something, or time is up.
    template <typename P> bool spinUntil(P done, int timeoutMs);

    QSslSocket socket_;
    QString error_;
};

} // namespace wrenlow::test
