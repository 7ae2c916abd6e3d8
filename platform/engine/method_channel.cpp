/*
 * Connects method calls to a BinaryMessenger channel in both directions. Outgoing, invoke encodes
 * the call, sends it, and turns the decoded reply into a value or an exception. Incoming, the
 * installed message handler runs dispatchCall, which decodes the call, awaits the handler and
 * always answers with an encoded envelope. Plain handlers are wrapped as coroutines through
 * runSyncHandler, so both kinds of handler share one dispatch path.
 */
#include "platform/engine/method_channel.h"

#include "platform/engine/engine_errors.h"
#include "platform/engine/standard_method_codec.h"
#include "platform/error.h"

namespace wrenlow::platform {

namespace {

// Wraps a plain handler as a coroutine, so an exception it throws reaches dispatchCall's catch
// blocks through the awaited task, just as one from an async handler would.
QCoro::Task<MethodResult> runSyncHandler(MethodChannel::Handler handler, MethodCall call) {
    co_return handler(call);
}

// Every failure becomes a reply rather than an exception. A call that does not decode gets
// "malformed_message" without reaching the handler, a throwing handler gets an error envelope, and
// an answer the codec cannot encode gets "encoding_failed". A NotImplemented answer encodes as an
// empty reply.
QCoro::Task<QByteArray> dispatchCall(MethodChannel::AsyncHandler handler, QByteArray message) {
    MethodCall call;
    try {
        call = StandardMethodCodec::decodeMethodCall(message);
    } catch (const CodecError& error) {
        co_return StandardMethodCodec::encodeErrorEnvelope(QStringLiteral("malformed_message"),
                                                           error.userText());
    }
    MethodResult result;
    try {
        result = co_await handler(std::move(call));
    } catch (const PlatformException& error) {
        result = MethodResult::error(error.code(), error.message(), error.details());
    } catch (...) {
        result = MethodResult::error(QStringLiteral("error"), errorText(std::current_exception()));
    }
    try {
        co_return StandardMethodCodec::encodeResult(result);
    } catch (const CodecError& error) {
        // The handler answered something the codec cannot carry.
        co_return StandardMethodCodec::encodeErrorEnvelope(QStringLiteral("encoding_failed"),
                                                           error.userText());
    }
}

} // namespace

MethodChannel::MethodChannel(BinaryMessenger* messenger, QString name)
    : messenger_(messenger), name_(std::move(name)) {}

// Delegates to a static coroutine that takes the messenger and the names by value, so the running
// call does not depend on this channel object staying alive.
QCoro::Task<QVariant> MethodChannel::invokeMethod(const QString& method,
                                                  const QVariant& arguments) const {
    return invoke(messenger_, name_, method, arguments);
}

QCoro::Task<QVariant> MethodChannel::invoke(QPointer<BinaryMessenger> messenger, QString channel,
                                            QString method, QVariant arguments) {
    const QByteArray request = StandardMethodCodec::encodeMethodCall({method, arguments});
    // The messenger is held as a QPointer; once it is gone, the call fails as if no plugin
    // answered. The arguments are encoded before this check, so a value the codec cannot carry
    // throws CodecError here too.
    if (!messenger) {
        throw MissingPluginException(method, channel);
    }
    const QByteArray reply = co_await messenger->send(channel, request);
    const MethodResult result = StandardMethodCodec::decodeEnvelope(reply);
    // An empty reply decodes as not implemented and is reported the same way as a missing
    // messenger.
    if (result.isNotImplemented()) {
        throw MissingPluginException(method, channel);
    }
    if (result.isError()) {
        throw PlatformException(result.code(), result.message(), result.details());
    }
    co_return result.value();
}

void MethodChannel::setMethodCallHandler(Handler handler) const {
    // An empty function clears the handler instead of installing a wrapper that could not be
    // called.
    if (!handler) {
        clearMethodCallHandler();
        return;
    }
    setMethodCallHandler(AsyncHandler([handler = std::move(handler)](MethodCall call) {
        return runSyncHandler(handler, std::move(call));
    }));
}

void MethodChannel::setMethodCallHandler(AsyncHandler handler) const {
    if (!messenger_) {
        return;
    }
    if (!handler) {
        clearMethodCallHandler();
        return;
    }
    // The handler is captured by value into the messenger's callback, so it outlives this channel
    // object until clearMethodCallHandler removes it.
    messenger_->setMessageHandler(name_, [handler = std::move(handler)](QByteArray message) {
        return dispatchCall(handler, std::move(message));
    });
}

void MethodChannel::clearMethodCallHandler() const {
    if (messenger_) {
        messenger_->setMessageHandler(name_, {});
    }
}

} // namespace wrenlow::platform
