#pragma once

// A one-connection fake server on 127.0.0.1, port 0, for faults a real server won't produce:
// replies split at every byte, silence, a drop in the middle of an exchange. The script is a
// list of steps run in order as the client's bytes arrive.

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <sys/socket.h>

namespace wrenlow::test {

class ScriptedPeer : public QObject {
public:
    struct Step {
        enum Kind { Send, Expect, Pause, Drop, Reset } kind;
        QByteArray bytes;
        bool split = false; // Send: one byte per write, each in its own event-loop turn
    };
    static Step send(QByteArray b) { return {Step::Send, std::move(b), false}; }
    static Step sendSplit(QByteArray b) { return {Step::Send, std::move(b), true}; }
    // Waits until the client has sent a line starting with `prefix` (case-sensitive; a prefix
    // ending in "\n" must match the whole line) and consumes everything up to the end of that
    // line.
    static Step expect(QByteArray prefix) { return {Step::Expect, std::move(prefix), false}; }
    // Lets the event loop run `ms` milliseconds before the next step, so the bytes before and
    // after arrive in separate reads.
    static Step pause(int ms) { return {Step::Pause, QByteArray::number(ms), false}; }
    static Step drop() { return {Step::Drop, {}, false}; }
    static Step reset() { return {Step::Reset, {}, false}; }

    explicit ScriptedPeer(QList<Step> steps) : steps_(std::move(steps)) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            socket_ = server_.nextPendingConnection();
            if (!socket_) {
                return;
            }
            QObject::connect(socket_, &QTcpSocket::readyRead, this, [this] {
                const QByteArray chunk = socket_->readAll();
                input_ += chunk;
                received_ += chunk;
                run();
            });
            run();
        });
    }

    quint16 port() const { return server_.serverPort(); }
    // Everything the client sent, in order.
    const QByteArray& received() const { return received_; }
    bool finished() const { return next_ >= steps_.size() && splitPending_ == 0; }
    bool connected() const { return socket_ != nullptr; }
    // Writes more bytes now (outside the script).
    void write(const QByteArray& b) {
        if (socket_) {
            socket_->write(b);
        }
    }

private:
    void run() {
        if (!socket_) {
            return;
        }
        while (next_ < steps_.size() && splitPending_ == 0) {
            const Step& step = steps_[next_];
            switch (step.kind) {
            case Step::Send:
                ++next_;
                if (step.split) {
                    writeSplit(step.bytes, 0);
                    return;
                }
                socket_->write(step.bytes);
                break;
            case Step::Expect: {
                qsizetype pos = 0;
                bool found = false;
                while (pos < input_.size()) {
                    const qsizetype eol = input_.indexOf('\n', pos);
                    if (eol < 0) {
                        break;
                    }
                    const QByteArray line = input_.mid(pos, eol + 1 - pos);
                    if (step.bytes.endsWith('\n') ? line == step.bytes
                                                  : line.startsWith(step.bytes)) {
                        input_.remove(0, eol + 1);
                        found = true;
                        break;
                    }
                    pos = eol + 1;
                }
                if (!found) {
                    return;
                }
                ++next_;
                break;
            }
            case Step::Pause:
                ++next_;
                splitPending_ = 1;
                QTimer::singleShot(step.bytes.toInt(), this, [this] {
                    splitPending_ = 0;
                    run();
                });
                return;
            case Step::Drop:
                ++next_;
                socket_->flush();
                socket_->disconnectFromHost();
                return;
            case Step::Reset:
                ++next_;
                {
                    // SO_LINGER 0: the close sends RST instead of FIN.
                    struct linger hard {
                        1, 0
                    };
                    ::setsockopt(int(socket_->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard,
                                 sizeof hard);
                    socket_->abort();
                }
                return;
            }
        }
    }

    void writeSplit(const QByteArray& bytes, qsizetype at) {
        if (!socket_ || at >= bytes.size()) {
            splitPending_ = 0;
            run();
            return;
        }
        splitPending_ = 1;
        socket_->write(bytes.mid(at, 1));
        socket_->flush();
        QTimer::singleShot(1, this, [this, bytes, at] { writeSplit(bytes, at + 1); });
    }

    QTcpServer server_;
    QTcpSocket* socket_ = nullptr;
    QList<Step> steps_;
    qsizetype next_ = 0;
    int splitPending_ = 0;
    QByteArray input_;
    QByteArray received_;
};

} // namespace wrenlow::test
