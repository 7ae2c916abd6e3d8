/*
 * Plays a per-connection line script against clients on loopback. The Listener hands each accepted
 * descriptor to accept(), which wraps it in a QSslSocket and a Session holding a copy of the
 * script. Client bytes flow through onReadyRead(), which splits them into lines and calls
 * advance(); advance() interprets steps until one must wait, while sends go through queueWrite()
 * and flushWrites(). Pending close, reset or STARTTLS actions run only after all output has
 * drained, and the session flags (closed, silent, delaying, afterWrites) gate advance().
 * Certificates come from WRENLOW_TEST_* variables or from a CA and server certificate generated
 * once with openssl.
 */
#include "support/scripted_server.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <sys/socket.h>

namespace wrenlow::test {

namespace {

// What flushWrites() does once every queued and buffered byte has left. advance() plays no further
// step while this is anything but None.
enum AfterWrites { None = 0, Close = 1, Reset = 2, Tls = 3 };

// `*` matches any run of characters; everything else is literal.
QRegularExpression globToRegex(const QString& glob) {
    // For example, "A* OK" splits into "A" and " OK". Each piece is escaped, so brackets stay
    // literal, then the pieces are joined with ".*" and anchored so the whole line must match.
    // DotMatchesEverything lets `*` cover any character.
    QStringList pieces = glob.split(QLatin1Char('*'));
    for (QString& piece : pieces) {
        piece = QRegularExpression::escape(piece);
    }
    return QRegularExpression(
        QRegularExpression::anchoredPattern(pieces.join(QStringLiteral(".*"))),
        QRegularExpression::DotMatchesEverythingOption);
}

// Made once per test program when the real test servers' certificate isn't around.
struct OwnCertificate {
    QTemporaryDir dir;
    bool ok = false;
    OwnCertificate() {
        // Run under sh with the directory as $1 (the "sh" argument fills $0). set -e stops at the
        // first failing command. A CA is made first, then a localhost server certificate it signs,
        // valid for both the DNS name and 127.0.0.1.
        const QString script = QStringLiteral(
            "set -e; cd \"$1\";"
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30"
            " -subj '/CN=Scripted Test CA' -keyout ca.key -out ca.crt"
            " -addext basicConstraints=critical,CA:TRUE"
            " -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null;"
            "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
            " -subj /CN=localhost -keyout server.key -out server.csr 2>/dev/null;"
            "printf 'basicConstraints=CA:FALSE\\nextendedKeyUsage=serverAuth\\n"
            "subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > ext;"
            "openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 30"
            " -extfile ext -out server.crt 2>/dev/null");
        QProcess openssl;
        openssl.start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"), script, QStringLiteral("sh"), dir.path()});
        // ok is false if the shell takes longer than 30 seconds or any openssl step fails.
        ok = openssl.waitForFinished(30000) && openssl.exitCode() == 0;
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

// A function-local static, so it is built on first call only and its temporary directory lives
// until the program exits.
OwnCertificate& ownCertificate() {
    static OwnCertificate cert;
    return cert;
}

// All three variables must be non-empty. Otherwise the generated certificate and CA are used
// together, so the leaf and the CA always come from the same source.
bool haveTestServerCertificate() {
    return !qEnvironmentVariableIsEmpty("WRENLOW_TEST_SERVER_CERT") &&
           !qEnvironmentVariableIsEmpty("WRENLOW_TEST_SERVER_KEY") &&
           !qEnvironmentVariableIsEmpty("WRENLOW_TEST_CA");
}

} // namespace

struct ScriptedServer::Session {
    int index = 0;
    QPointer<QSslSocket> socket;
    QStringList script;
    // Index into script of the step being played. It only grows.
    int pc = 0;
    QByteArray input;
    // received keeps every line for the test to inspect. lines is a queue that C steps consume.
    QStringList lines; // received, not yet consumed by a C step
    QStringList received;
    QByteArray output;
    // Set while a timer-driven chunk write is pending, so bytesWritten callbacks do not push extra
    // pieces in the same event-loop turn.
    bool writeScheduled = false;
    bool silent = false;
    bool delaying = false;
    bool closed = false;
    int afterWrites = None;
};

// Overriding incomingConnection lets accept() adopt the raw descriptor into a QSslSocket, instead
// of the plain socket QTcpServer would queue.
class ScriptedServer::Listener : public QTcpServer {
public:
    explicit Listener(ScriptedServer* owner) : owner_(owner) {}

protected:
    void incomingConnection(qintptr descriptor) override { owner_->accept(descriptor); }

private:
    ScriptedServer* owner_;
};

ScriptedServer::ScriptedServer(QStringList script, QObject* parent)
    : QObject(parent), listener_(std::make_unique<Listener>(this)) {
    // An empty default script is not stored, so the first addScript() becomes connection 0's
    // script.
    if (!script.isEmpty()) {
        scripts_.append(std::move(script));
    }
}

ScriptedServer::~ScriptedServer() {
    listener_->close();
    for (auto& session : connections_) {
        if (session->socket) {
            // Disconnecting first keeps abort() from triggering flushWrites or the other session
            // lambdas while the sockets are torn down.
            session->socket->disconnect(this);
            session->socket->abort();
            delete session->socket.data();
        }
    }
}

void ScriptedServer::addScript(QStringList script) {
    scripts_.append(std::move(script));
}

quint16 ScriptedServer::listen() {
    // A second call returns the existing port. A failure is also recorded in failures_.
    if (!listener_->isListening() && !listener_->listen(QHostAddress::LocalHost, 0)) {
        failures_.append(QStringLiteral("listen failed: ") + listener_->errorString());
        return 0;
    }
    return listener_->serverPort();
}

quint16 ScriptedServer::port() const {
    return listener_->serverPort();
}

bool ScriptedServer::finished(int index) const {
    if (index < 0 || index >= int(connections_.size())) {
        return false;
    }
    const Session& s = *connections_[size_t(index)];
    // Finished only counts output not yet handed to the socket. Bytes still in the socket's
    // buffers do not hold it back.
    return s.pc >= s.script.size() && s.output.isEmpty();
}

int ScriptedServer::step(int index) const {
    if (index < 0 || index >= int(connections_.size())) {
        return -1;
    }
    return connections_[size_t(index)]->pc;
}

QStringList ScriptedServer::received(int index) const {
    if (index < 0 || index >= int(connections_.size())) {
        return {};
    }
    return connections_[size_t(index)]->received;
}

bool ScriptedServer::disconnected(int index) const {
    if (index < 0 || index >= int(connections_.size())) {
        return false;
    }
    return connections_[size_t(index)]->closed;
}

void ScriptedServer::loadCertificate(QSslCertificate* cert, QList<QSslCertificate>* chain,
                                     QSslKey* key) {
    QString certPath;
    QString keyPath;
    if (haveTestServerCertificate()) {
        certPath = qEnvironmentVariable("WRENLOW_TEST_SERVER_CERT");
        keyPath = qEnvironmentVariable("WRENLOW_TEST_SERVER_KEY");
    } else {
        certPath = ownCertificate().path("server.crt");
        keyPath = ownCertificate().path("server.key");
    }
    // The whole PEM file is taken as the chain, and its first certificate as the leaf. If a file
    // cannot be read, the outputs are left untouched.
    const auto certs = QSslCertificate::fromPath(certPath, QSsl::Pem);
    if (!certs.isEmpty()) {
        *cert = certs.first();
        *chain = certs;
    }
    QFile file(keyPath);
    if (file.open(QIODevice::ReadOnly)) {
        *key = QSslKey(file.readAll(), QSsl::Ec, QSsl::Pem);
    }
}

QList<QSslCertificate> ScriptedServer::caCertificates() {
    const QString path = haveTestServerCertificate() ? qEnvironmentVariable("WRENLOW_TEST_CA")
                                                     : ownCertificate().path("ca.crt");
    return QSslCertificate::fromPath(path, QSsl::Pem);
}

void ScriptedServer::accept(qintptr descriptor) {
    auto session = std::make_unique<Session>();
    Session* s = session.get();
    s->index = int(connections_.size());
    if (!scripts_.isEmpty()) {
        // The script is chosen by clamping the index to the last script. With three scripts,
        // connection 5 plays scripts_[2]. With no scripts the session's script is empty and
        // advance() does nothing.
        s->script = scripts_.at(std::min<qsizetype>(s->index, scripts_.size() - 1));
    }
    auto* socket = new QSslSocket(this);
    s->socket = socket;
    // Stored before adoption, so a failed descriptor still counts as a connection, marked closed.
    connections_.push_back(std::move(session));
    if (!socket->setSocketDescriptor(descriptor)) {
        failures_.append(QStringLiteral("cannot adopt the connection"));
        s->closed = true;
        return;
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // The lambdas hold a raw Session pointer. This stays valid because each Session is owned by a
    // unique_ptr that stays in connections_ until destruction, even when the vector grows.
    connect(socket, &QSslSocket::readyRead, this, [this, s] { onReadyRead(s); });
    connect(socket, &QSslSocket::bytesWritten, this, [this, s] { flushWrites(s); });
    // Under TLS, flushWrites() also waits on encryptedBytesToWrite(), so this signal must re-run
    // it too.
    connect(socket, &QSslSocket::encryptedBytesWritten, this, [this, s] { flushWrites(s); });
    connect(socket, &QSslSocket::disconnected, this, [s] { s->closed = true; });
    // Both implicit TLS and STARTTLS resume the script here once the handshake completes.
    connect(socket, &QSslSocket::encrypted, this, [this, s] { advance(s); });
    if (implicitTls_) {
        QSslCertificate cert;
        QList<QSslCertificate> chain;
        QSslKey key;
        loadCertificate(&cert, &chain, &key);
        socket->setLocalCertificateChain(chain);
        socket->setPrivateKey(key);
        socket->startServerEncryption();
        return; // the script starts once the handshake is done
    }
    advance(s);
}

void ScriptedServer::queueWrite(Session* s, const QByteArray& bytes) {
    s->output += bytes;
    flushWrites(s);
}

void ScriptedServer::flushWrites(Session* s) {
    QSslSocket* socket = s->socket;
    if (!socket || s->closed) {
        return;
    }
    if (!s->output.isEmpty()) {
        // A chunk size of 0 or less writes everything at once. Otherwise, with chunk size 1,
        // "OK\r\n" goes out as four single-byte writes about a millisecond apart.
        if (chunkSize_ <= 0) {
            socket->write(s->output);
            s->output.clear();
        } else if (!s->writeScheduled) {
            // One piece now, the next on a later event-loop turn, so they travel apart.
            const QByteArray piece = s->output.left(chunkSize_);
            s->output.remove(0, piece.size());
            socket->write(piece);
            socket->flush();
            if (!s->output.isEmpty()) {
                s->writeScheduled = true;
                QTimer::singleShot(1, Qt::PreciseTimer, this, [this, s] {
                    s->writeScheduled = false;
                    flushWrites(s);
                });
            }
        }
    }
    // The deferred action waits until nothing is left in the session or the socket. Otherwise a
    // reset would throw away the partial reply a DROP step just queued.
    if (s->output.isEmpty() && socket->bytesToWrite() == 0 &&
        socket->encryptedBytesToWrite() == 0 && s->afterWrites != None) {
        const int how = s->afterWrites;
        // Cleared before acting, so re-entry through bytesWritten cannot run the action twice.
        // Once TLS is done, advance() can continue.
        s->afterWrites = None;
        if (how == Close) {
            socket->disconnectFromHost();
        } else if (how == Reset) {
            reset(s);
        } else if (how == Tls) {
            QSslCertificate cert;
            QList<QSslCertificate> chain;
            QSslKey key;
            loadCertificate(&cert, &chain, &key);
            socket->setLocalCertificateChain(chain);
            socket->setPrivateKey(key);
            socket->startServerEncryption(); // `encrypted` resumes the script
        }
    }
}

void ScriptedServer::finishAfterWrites(Session* s, int how) {
    s->afterWrites = how;
    flushWrites(s);
}

void ScriptedServer::reset(Session* s) {
    if (!s->socket) {
        return;
    }
    // SO_LINGER with a zero time turns close() into a TCP reset.
    const int fd = int(s->socket->socketDescriptor());
    if (fd >= 0) {
        struct linger lingerOption {
            1, 0
        };
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lingerOption, sizeof lingerOption);
    }
    s->socket->abort();
    s->closed = true;
}

void ScriptedServer::onReadyRead(Session* s) {
    if (!s->socket) {
        return;
    }
    // Partial lines stay in input. For example, "A1 OK\r\nA2" yields the line "A1 OK" and leaves
    // "A2". A trailing CR is stripped, and a bare LF also ends a line.
    s->input += s->socket->readAll();
    for (;;) {
        const qsizetype end = s->input.indexOf('\n');
        if (end < 0) {
            break;
        }
        QByteArray line = s->input.left(end);
        s->input.remove(0, end + 1);
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        const QString text = QString::fromUtf8(line);
        s->received.append(text);
        s->lines.append(text);
    }
    // Called even for SILENT or delaying sessions, where advance() returns at once, so lines are
    // still recorded.
    advance(s);
}

void ScriptedServer::advance(Session* s) {
    while (!s->closed && !s->silent && !s->delaying && s->afterWrites == None &&
           s->pc < s->script.size()) {
        // A handshake has started but not finished (the mode left Unencrypted). The encrypted
        // signal calls advance() again.
        if (s->socket && s->socket->isEncrypted() == false &&
            s->socket->mode() != QSslSocket::UnencryptedMode) {
            return; // handshake still running
        }
        const QString& line = s->script.at(s->pc);
        if (line.startsWith(QStringLiteral("S: "))) {
            queueWrite(s, line.mid(3).toUtf8() + "\r\n");
        } else if (line.startsWith(QStringLiteral("S+ "))) {
            queueWrite(s, line.mid(3).toUtf8());
        } else if (line.startsWith(QStringLiteral("C: ")) ||
                   line.startsWith(QStringLiteral("C~ ")) ||
                   line.startsWith(QStringLiteral("C* "))) {
            const QChar kind = line.at(1);
            const QString pattern = line.mid(3);
            const QRegularExpression re =
                kind == QLatin1Char('~')
                    ? QRegularExpression(QRegularExpression::anchoredPattern(pattern))
                    : globToRegex(pattern);
            bool matched = false;
            // "C:" and "C~" consume exactly one line, and a mismatch fails the connection. "C*"
            // discards non-matching lines until one matches. Lines sent before the step was
            // reached wait in lines.
            while (!s->lines.isEmpty() && !matched) {
                const QString got = s->lines.takeFirst();
                matched = re.match(got).hasMatch();
                if (!matched && kind != QLatin1Char('*')) {
                    failures_.append(
                        QStringLiteral("connection %1, step %2: expected \"%3\", got \"%4\"")
                            .arg(s->index)
                            .arg(s->pc)
                            .arg(pattern, got));
                    reset(s);
                    return;
                }
            }
            // Nothing has arrived yet. The next onReadyRead() calls advance() again and retries
            // this same step.
            if (!matched) {
                return; // wait for more client lines
            }
        } else if (line.startsWith(QStringLiteral("DROP "))) {
            // For example, "DROP 3: hello" puts the colon at 6, so count = "3" → 3 and text =
            // "hello\r\n". Only "hel" is sent, then the connection is reset. pc moves first
            // because the reset may happen inside finishAfterWrites().
            const qsizetype colon = line.indexOf(QStringLiteral(": "));
            const int count = line.mid(5, colon - 5).toInt();
            const QByteArray text = line.mid(colon + 2).toUtf8() + "\r\n";
            ++s->pc;
            Q_EMIT stepReached(s->index, s->pc);
            queueWrite(s, text.left(count));
            finishAfterWrites(s, Reset);
            return;
        } else if (line == QStringLiteral("STARTTLS")) {
            ++s->pc;
            finishAfterWrites(s, Tls);
            return;
        } else if (line.startsWith(QStringLiteral("DELAY "))) {
            // pc moves past DELAY now, and the timer clears delaying and resumes at the next step.
            s->delaying = true;
            QTimer::singleShot(line.mid(6).toInt(), this, [this, s] {
                s->delaying = false;
                advance(s);
            });
            ++s->pc;
            Q_EMIT stepReached(s->index, s->pc);
            return;
        } else if (line == QStringLiteral("SILENT")) {
            // pc stays on this line, so step() keeps reporting it and finished() never becomes
            // true.
            s->silent = true;
            Q_EMIT stepReached(s->index, s->pc);
            return;
        } else if (line == QStringLiteral("CLOSE")) {
            ++s->pc;
            Q_EMIT stepReached(s->index, s->pc);
            finishAfterWrites(s, Close);
            return;
        } else if (line == QStringLiteral("RESET")) {
            ++s->pc;
            Q_EMIT stepReached(s->index, s->pc);
            finishAfterWrites(s, Reset);
            return;
        } else {
            // An unknown step is recorded and the connection is reset, so the test sees both a
            // failure and a dropped link.
            failures_.append(QStringLiteral("bad script line: ") + line);
            reset(s);
            return;
        }
        // Only S, S+ and matched C steps reach here, and the loop goes on to the next step.
        ++s->pc;
        Q_EMIT stepReached(s->index, s->pc);
    }
}

} // namespace wrenlow::test
