#include "platform/engine/binary_messenger.h"

#include "platform/error.h"
#include "platform/log.h"

#include <QCoroTimer>
#include <chrono>

namespace wrenlow::platform {

BinaryMessenger::BinaryMessenger(QObject* parent) : QObject(parent) {}

BinaryMessenger::~BinaryMessenger() {
    if (peer_ && peer_->peer_ == this) {
        peer_->peer_ = nullptr;
    }
}

void BinaryMessenger::link(BinaryMessenger& a, BinaryMessenger& b) {
    for (BinaryMessenger* end : {&a, &b}) {
        if (end->peer_ && end->peer_->peer_ == end) {
            end->peer_->peer_ = nullptr;
        }
    }
    a.peer_ = &b;
    b.peer_ = &a;
}

void BinaryMessenger::setMessageHandler(const QString& channel, MessageHandler handler) {
    if (handler) {
        handlers_.insert(channel, std::move(handler));
    } else {
        handlers_.remove(channel);
    }
}

bool BinaryMessenger::hasMessageHandler(const QString& channel) const {
    return handlers_.contains(channel);
}

QCoro::Task<QByteArray> BinaryMessenger::send(const QString& channel, const QByteArray& message) {
    return deliver(peer_, channel, message);
}

QCoro::Task<QByteArray> BinaryMessenger::deliver(QPointer<BinaryMessenger> receiver,
                                                 QString channel, QByteArray message) {
    // Never run the handler on the sender's stack: like a real engine boundary, the message
    // arrives on a later turn of the event loop.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!receiver) {
        co_return QByteArray();
    }
    // A copy: the handler may be replaced or removed while it runs.
    const MessageHandler handler = receiver->handlers_.value(channel);
    if (!handler) {
        co_return QByteArray();
    }
    try {
        co_return co_await handler(std::move(message));
    } catch (...) {
        logLine(QStringLiteral("wrenlow: message handler on ") + channel +
                QStringLiteral(" failed: ") + errorText(std::current_exception()));
    }
    co_return QByteArray();
}

} // namespace wrenlow::platform
