#include "host/redirect_to_primary.h"

#include "host/handover_message.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QLocalSocket>

namespace wrenlow::host {

using namespace std::chrono_literals;

namespace {

// Waits are sliced so that a hang-up or the deadline is noticed soon.
constexpr auto kSlice = 50ms;

std::chrono::milliseconds nextWait(const QDeadlineTimer& deadline) {
    return std::clamp(std::chrono::milliseconds(deadline.remainingTime()), 1ms,
                      std::chrono::milliseconds(kSlice));
}

} // namespace

QCoro::Task<bool> redirectToPrimaryInstance(QString serverName, QStringList arguments,
                                            std::chrono::milliseconds budget) {
    const QDeadlineTimer deadline(budget);
    QLocalSocket socket;
    while (true) {
        // A local socket connects or fails at once; a missing or refusing server is a first
        // copy that does not listen yet.
        socket.connectToServer(serverName);
        while (socket.state() == QLocalSocket::ConnectingState && !deadline.hasExpired()) {
            co_await qCoro(&socket, &QLocalSocket::stateChanged, nextWait(deadline));
        }
        if (socket.state() == QLocalSocket::ConnectedState) {
            break;
        }
        socket.abort();
        if (deadline.hasExpired()) {
            co_return false;
        }
        co_await QCoro::sleepFor(25ms);
    }
    socket.write(handover::encodeRequest(arguments));
    while (socket.bytesAvailable() == 0 && socket.state() == QLocalSocket::ConnectedState &&
           !deadline.hasExpired()) {
        co_await qCoro(&socket, &QLocalSocket::readyRead, nextWait(deadline));
    }
    co_return socket.bytesAvailable() > 0 && socket.read(1).startsWith(handover::kAccepted);
}

} // namespace wrenlow::host
