/*
 * Drives MethodChannel end to end over one Engine's two messengers. Each test gets a fresh Engine
 * with the same channel name opened on the host side and the app side, so a call from either side
 * reaches the other side's handler. The host answers with the plain function hostHandler and the
 * app with the coroutine appHandler, so both handler kinds are covered. runTask drives each
 * pending call to completion, and the tests check which value or exception comes back.
 */
#include "platform/engine/engine.h"
#include "platform/engine/engine_errors.h"
#include "platform/engine/method_channel.h"
#include "platform/engine/standard_method_codec.h"
#include "support/async_test.h"

#include <QCoroTimer>
#include <QVariantMap>
#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>

namespace wrenlow::platform {
namespace {

using test::runTask;

const QString kChannel = QStringLiteral("test/channel");

// Picks a reply by method name so that one handler produces every reply kind: a value, an error
// reply, a thrown PlatformException, a thrown plain std::exception, a value the codec refuses (a
// QPoint), and notImplemented for anything else.
MethodResult hostHandler(const MethodCall& call) {
    if (call.method == QLatin1String("echo")) {
        return MethodResult::success(call.arguments);
    }
    if (call.method == QLatin1String("fail")) {
        return MethodResult::error(QStringLiteral("bad_thing"), QStringLiteral("It broke"),
                                   QVariantMap{{QStringLiteral("where"), QStringLiteral("here")}});
    }
    if (call.method == QLatin1String("throwPlatform")) {
        throw PlatformException(QStringLiteral("thrown"), QStringLiteral("Thrown on purpose"));
    }
    if (call.method == QLatin1String("throwOther")) {
        throw std::runtime_error("plain failure");
    }
    if (call.method == QLatin1String("unencodable")) {
        return MethodResult::success(QVariant::fromValue(QPoint(1, 2)));
    }
    return MethodResult::notImplemented();
}

// A coroutine handler that answers after a wait of its own.
QCoro::Task<MethodResult> appHandler(MethodCall call) {
    // The wait makes the handler suspend before it answers, so the reply is produced after control
    // has gone back to the channel.
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    if (call.method == QLatin1String("back")) {
        co_return MethodResult::success(true);
    }
    co_return MethodResult::notImplemented();
}

class MethodChannelTest : public ::testing::Test {
protected:
    // engine_ must be declared before host_ and app_, because members are built in declaration
    // order and both channels read the engine's messengers in their initializers.
    MethodChannelTest()
        : engine_(new Engine(0)), host_(engine_->hostMessenger(), kChannel),
          app_(engine_->appMessenger(), kChannel) {
        host_.setMethodCallHandler(MethodChannel::Handler(hostHandler));
        app_.setMethodCallHandler(MethodChannel::AsyncHandler(appHandler));
    }
    // When a test has already deleted the engine, the QPointer holds null, so this delete does
    // nothing.
    ~MethodChannelTest() override { delete engine_.data(); }

    QPointer<Engine> engine_;
    MethodChannel host_;
    MethodChannel app_;
};

TEST_F(MethodChannelTest, AppCallsHostAndGetsTheResultBack) {
    const QVariant arguments =
        QVariantMap{{QStringLiteral("n"), 42}, {QStringLiteral("list"), QVariantList{1.5, true}}};
    EXPECT_EQ(runTask(app_.invokeMethod(QStringLiteral("echo"), arguments)), arguments);
    // The other direction, with a coroutine handler.
    EXPECT_EQ(runTask(host_.invokeMethod(QStringLiteral("back"))), QVariant(true));
}

// Each row names a host method and the PlatformException fields the caller should see. A plain
// std::runtime_error arrives with code "error" and its what() text, and an unencodable reply
// arrives as "encoding_failed".
TEST_F(MethodChannelTest, ErrorRepliesBecomePlatformExceptions) {
    const struct {
        const char* method;
        QString code;
        QString message;
        QVariant details;
    } cases[] = {
        {"fail", QStringLiteral("bad_thing"), QStringLiteral("It broke"),
         QVariantMap{{QStringLiteral("where"), QStringLiteral("here")}}},
        {"throwPlatform", QStringLiteral("thrown"), QStringLiteral("Thrown on purpose"), {}},
        {"throwOther", QStringLiteral("error"), QStringLiteral("plain failure"), {}},
        {"unencodable", QStringLiteral("encoding_failed"), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        try {
            runTask(app_.invokeMethod(QString::fromLatin1(c.method)));
            ADD_FAILURE() << "no error";
        } catch (const PlatformException& e) {
            EXPECT_EQ(e.code(), c.code);
            // The unencodable row leaves its message empty, so its message is not compared.
            if (!c.message.isEmpty()) {
                EXPECT_EQ(e.message(), c.message);
            }
            EXPECT_EQ(e.details(), c.details);
        }
    }
}

// A notImplemented reply from either handler, a channel name nobody registered, and a handler
// cleared after setup all surface as MissingPluginException.
TEST_F(MethodChannelTest, NotImplementedAndMissingHandlersThrowMissingPlugin) {
    EXPECT_THROW(runTask(app_.invokeMethod(QStringLiteral("unknown"))), MissingPluginException);
    EXPECT_THROW(runTask(host_.invokeMethod(QStringLiteral("unknown"))), MissingPluginException);
    const MethodChannel nobody(engine_->appMessenger(), QStringLiteral("test/nobody"));
    EXPECT_THROW(runTask(nobody.invokeMethod(QStringLiteral("echo"))), MissingPluginException);
    host_.clearMethodCallHandler();
    EXPECT_THROW(runTask(app_.invokeMethod(QStringLiteral("echo"))), MissingPluginException);
}

// A raw byte handler under its own name lets the test see exactly what the channel sends and reply
// with a hand-built envelope.
TEST_F(MethodChannelTest, MessagesTravelAsCodecBytesOnALaterTurn) {
    QByteArray seen;
    engine_->hostMessenger()->setMessageHandler(
        QStringLiteral("test/raw"), [&seen](QByteArray message) -> QCoro::Task<QByteArray> {
            seen = message;
            // The outer lambda is not itself a coroutine, so it stores the bytes in seen as soon
            // as the messenger calls it. The bytes then enter the inner coroutine as a by-value
            // parameter, which that coroutine's frame owns, rather than as a capture of a lambda
            // that is gone once this expression ends.
            return [](QByteArray m) -> QCoro::Task<QByteArray> {
                co_return StandardMethodCodec::encodeSuccessEnvelope(
                    StandardMethodCodec::decodeMethodCall(m).arguments);
            }(std::move(message));
        });
    const MethodChannel raw(engine_->appMessenger(), QStringLiteral("test/raw"));
    auto task = raw.invokeMethod(QStringLiteral("m"), QStringLiteral("v"));
    // invokeMethod only creates the task. If the messenger had run the handler before returning,
    // seen would already hold bytes here.
    EXPECT_TRUE(seen.isEmpty()) << "the handler ran on the caller's stack";
    EXPECT_EQ(runTask(std::move(task)), QVariant(QStringLiteral("v")));
    EXPECT_EQ(seen,
              StandardMethodCodec::encodeMethodCall({QStringLiteral("m"), QStringLiteral("v")}));
}

// These bytes go straight through the app messenger and skip the codec, so the host channel
// receives input it cannot decode as a method call. It must answer with a malformed_message error
// envelope rather than fail the send.
TEST_F(MethodChannelTest, MalformedBytesGetAnErrorReply) {
    const QByteArray garbage[] = {QByteArray(), QByteArray::fromHex("07ffffffffff"),
                                  QByteArray::fromHex("0301000000"
                                                      "00"),
                                  QByteArray::fromHex("07016d"
                                                      "00"
                                                      "00")};
    for (const QByteArray& bytes : garbage) {
        SCOPED_TRACE(bytes.toHex().constData());
        const QByteArray reply = runTask(engine_->appMessenger()->send(kChannel, bytes));
        const MethodResult result = StandardMethodCodec::decodeEnvelope(reply);
        ASSERT_TRUE(result.isError());
        EXPECT_EQ(result.code(), QStringLiteral("malformed_message"));
    }
    // The channel still works afterwards.
    EXPECT_EQ(runTask(app_.invokeMethod(QStringLiteral("echo"), 5)), QVariant(5));
}

TEST_F(MethodChannelTest, MalformedRepliesAndUnencodableArgumentsThrowCodecError) {
    engine_->hostMessenger()->setMessageHandler(QStringLiteral("test/broken"),
                                                [](QByteArray) -> QCoro::Task<QByteArray> {
                                                    // Replies with fixed bytes that the caller's
                                                    // envelope decoding rejects, so the channel has to
                                                    // report CodecError.
                                                    return []() -> QCoro::Task<QByteArray> {
                                                        co_return QByteArray::fromHex("0207");
                                                    }();
                                                });
    const MethodChannel broken(engine_->appMessenger(), QStringLiteral("test/broken"));
    EXPECT_THROW(runTask(broken.invokeMethod(QStringLiteral("x"))), CodecError);
    // Here the refused value is the call's own argument rather than the reply.
    EXPECT_THROW(runTask(app_.invokeMethod(QStringLiteral("echo"), QPoint(1, 1))), CodecError);
}

// The task is created before the engine is deleted but only runs afterwards. Both this pending
// call and a new call on the now stale channel are expected to fail with MissingPluginException.
TEST_F(MethodChannelTest, CallToAnEngineThatGoesAwayFails) {
    auto task = app_.invokeMethod(QStringLiteral("echo"), 1);
    delete engine_.data();
    EXPECT_THROW(runTask(std::move(task)), MissingPluginException);
    // A channel whose messenger is gone fails too.
    EXPECT_THROW(runTask(app_.invokeMethod(QStringLiteral("echo"), 1)), MissingPluginException);
}

} // namespace
} // namespace wrenlow::platform
