#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

namespace wrenlow::platform {

// One end of an engine's message pipe. Two ends are linked; bytes sent on a named channel
// from one end reach the handler registered for that name on the other end, on a later turn of
// the event loop, and the handler's reply bytes come back as the result of `send`.
class BinaryMessenger : public QObject {
    Q_OBJECT

public:
    // Receives the message bytes and answers reply bytes. An empty reply means "nobody
    // answered" (for method channels: not implemented).
    using MessageHandler = std::function<QCoro::Task<QByteArray>(QByteArray message)>;

    explicit BinaryMessenger(QObject* parent = nullptr);
    ~BinaryMessenger() override;

    // Links two ends to each other (any earlier links of either end are dropped).
    static void link(BinaryMessenger& a, BinaryMessenger& b);

    // Installs or replaces the handler of `channel`; an empty function removes it.
    void setMessageHandler(const QString& channel, MessageHandler handler);
    bool hasMessageHandler(const QString& channel) const;

    // Sends to the other end. The reply is empty when the other end has no handler for the
    // channel, is gone, or its handler failed.
    QCoro::Task<QByteArray> send(const QString& channel, const QByteArray& message);

private:
    static QCoro::Task<QByteArray> deliver(QPointer<BinaryMessenger> receiver, QString channel,
                                           QByteArray message);

    QPointer<BinaryMessenger> peer_;
    QHash<QString, MessageHandler> handlers_;
};

} // namespace wrenlow::platform
