#include "host/redirect_to_primary.h"

#include "host/handover_message.h"

#include <QCoroLocalSocket>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QLocalSocket>

namespace wrenlow::host {

using namespace std::chrono_literals;

QCoro::Task<bool> redirectToPrimaryInstance(QString serverName, QStringList arguments,
                                            std::chrono::milliseconds budget) {
    const QDeadlineTimer deadline(budget);
    QLocalSocket socket;
    while (true) {
        const auto left = std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 1));
        if (co_await qCoro(socket).connectToServer(serverName, QIODevice::ReadWrite, left)) {
            break;
        }
        socket.abort();
        if (deadline.hasExpired()) {
            co_return false;
        }
        co_await QCoro::sleepFor(25ms);
    }
    socket.write(handover::encodeRequest(arguments));
    QByteArray reply;
    while (reply.isEmpty() && socket.state() == QLocalSocket::ConnectedState &&
           !deadline.hasExpired()) {
        const auto left = std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 1));
        reply += co_await qCoro(socket).read(1, left);
    }
    if (reply.isEmpty() && socket.bytesAvailable() > 0) {
        reply = socket.read(1);
    }
    co_return reply.startsWith(handover::kAccepted);
}

} // namespace wrenlow::host
