#pragma once

#include "platform/engine/binary_messenger.h"
#include "platform/engine/method_call.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>

namespace wrenlow::platform {

// A named channel of method calls over one end of a BinaryMessenger, encoded with
// StandardMethodCodec. A small value: copies address the same channel, and the handler stays
// installed on the messenger when the channel object goes away.
class MethodChannel {
public:
    using Handler = std::function<MethodResult(const MethodCall& call)>;
    // A coroutine handler. Exceptions it throws become error replies (PlatformException keeps
    // its code, message and details; anything else gives the code "error").
    using AsyncHandler = std::function<QCoro::Task<MethodResult>(MethodCall call)>;

    MethodChannel(BinaryMessenger* messenger, QString name);

    const QString& name() const { return name_; }

    // Calls `method` on the other end and returns its result. Throws PlatformException on an
    // error reply, MissingPluginException when nobody there handles the method, CodecError for
    // arguments the codec cannot carry or a reply that is not well formed.
    QCoro::Task<QVariant> invokeMethod(const QString& method, const QVariant& arguments = {}) const;

    void setMethodCallHandler(Handler handler) const;
    void setMethodCallHandler(AsyncHandler handler) const;
    void clearMethodCallHandler() const;

private:
    static QCoro::Task<QVariant> invoke(QPointer<BinaryMessenger> messenger, QString channel,
                                        QString method, QVariant arguments);

    QPointer<BinaryMessenger> messenger_;
    QString name_;
};

} // namespace wrenlow::platform
