#include "host/compose_intent_channel.h"
#include "platform/engine/engine_errors.h"
#include "platform/engine/method_channel.h"
#include "support/async_test.h"

#include <gtest/gtest.h>

namespace wrenlow::host {
namespace {

using platform::MethodCall;
using platform::MethodChannel;
using platform::MethodResult;
using test::runTask;
using test::waitUntil;

QVariantMap request(const char* to) {
    return {{QStringLiteral("to"), QString::fromUtf8(to)}};
}

// The app's side of the channel as the main window's screens use it: a "compose" handler
// that records what it receives, and the "initial" question.
class AppSide {
public:
    explicit AppSide(platform::Engine& engine)
        : channel_(engine.appMessenger(), ComposeIntentChannel::kName) {}

    void listen(bool failing = false) {
        channel_.setMethodCallHandler(MethodChannel::Handler([this, failing](const MethodCall& c) {
            if (c.method != QLatin1String("compose")) {
                return MethodResult::notImplemented();
            }
            received.append(c.arguments.toMap());
            if (failing) {
                return MethodResult::error(QStringLiteral("compose_failed"));
            }
            return MethodResult::success();
        }));
    }

    QVariant initial() { return runTask(channel_.invokeMethod(QStringLiteral("initial"))); }

    QList<QVariantMap> received;

private:
    MethodChannel channel_;
};

// Lets every queued call and reply go through.
void settle() {
    int turns = 0;
    waitUntil([&] { return ++turns > 20; }, 1000);
}

TEST(ComposeIntentChannel, HandsOutWhatArrivedBeforeTheAppAsked) {
    platform::Engine engine(0);
    ComposeIntentChannel channel;
    channel.submit(request("a@x.example")); // before the channel exists
    channel.install(engine);
    AppSide app(engine);
    EXPECT_EQ(app.initial(), QVariant(request("a@x.example")));
    EXPECT_TRUE(channel.pending().isEmpty());
    EXPECT_EQ(app.initial(), QVariant()); // handed out once
    // Nothing else is answered on this channel.
    EXPECT_THROW(runTask(MethodChannel(engine.appMessenger(), ComposeIntentChannel::kName)
                             .invokeMethod(QStringLiteral("compose"), request("b"))),
                 platform::MissingPluginException);
}

TEST(ComposeIntentChannel, KeepsALinkThatArrivesBeforeTheAppListens) {
    platform::Engine engine(0);
    ComposeIntentChannel channel;
    channel.install(engine);
    AppSide app(engine);
    // The channel exists, but the app has not installed its handler yet: the "compose" call
    // finds nobody, and the request must wait rather than vanish.
    channel.submit(request("early@x.example"));
    ASSERT_TRUE(waitUntil([&] { return !channel.pending().isEmpty(); }));
    settle();
    EXPECT_EQ(channel.pending().size(), 1);

    app.listen();
    EXPECT_EQ(app.initial(), QVariant(request("early@x.example")));
    settle();
    EXPECT_TRUE(app.received.isEmpty()); // not delivered a second time
    EXPECT_TRUE(channel.pending().isEmpty());
}

TEST(ComposeIntentChannel, DeliversEveryPendingLinkInOrder) {
    platform::Engine engine(0);
    ComposeIntentChannel channel;
    channel.submit(request("1@x.example"));
    channel.submit(request("2@x.example"));
    channel.install(engine);
    channel.submit(request("3@x.example"));
    settle();

    AppSide app(engine);
    app.listen();
    EXPECT_EQ(app.initial(), QVariant(request("1@x.example")));
    ASSERT_TRUE(waitUntil([&] { return app.received.size() == 2; }));
    EXPECT_EQ(app.received, (QList<QVariantMap>{request("2@x.example"), request("3@x.example")}));

    // Once the app listens, links go straight to it, in order.
    for (const char* to : {"4@x.example", "5@x.example", "6@x.example"}) {
        channel.submit(request(to));
    }
    ASSERT_TRUE(waitUntil([&] { return app.received.size() == 5; }));
    EXPECT_EQ(app.received.mid(2),
              (QList<QVariantMap>{request("4@x.example"), request("5@x.example"),
                                  request("6@x.example")}));
    EXPECT_TRUE(channel.pending().isEmpty());
    settle();
    EXPECT_EQ(app.received.size(), 5);
}

TEST(ComposeIntentChannel, AnInitialQuestionDuringADeliveryGetsNoCopy) {
    platform::Engine engine(0);
    ComposeIntentChannel channel;
    channel.install(engine);
    AppSide app(engine);
    app.listen();
    // "compose" is on its way while the app asks "initial": the app must see the request
    // exactly once, whichever way it comes.
    channel.submit(request("once@x.example"));
    const MethodChannel appChannel(engine.appMessenger(), ComposeIntentChannel::kName);
    const QVariant initial = runTask(appChannel.invokeMethod(QStringLiteral("initial")));
    settle();
    const int copies = app.received.count(request("once@x.example")) +
                       (initial == QVariant(request("once@x.example")) ? 1 : 0);
    EXPECT_EQ(copies, 1);
    EXPECT_TRUE(channel.pending().isEmpty());
}

TEST(ComposeIntentChannel, ARequestTheAppFailsOnIsNotSentAgain) {
    platform::Engine engine(0);
    ComposeIntentChannel channel;
    channel.install(engine);
    AppSide app(engine);
    app.listen(/*failing=*/true);
    channel.submit(request("a@x.example"));
    channel.submit(request("b@x.example"));
    ASSERT_TRUE(waitUntil([&] { return app.received.size() == 2; }));
    settle();
    EXPECT_EQ(app.received, (QList<QVariantMap>{request("a@x.example"), request("b@x.example")}));
    EXPECT_TRUE(channel.pending().isEmpty());
}

TEST(ComposeIntentChannel, GoingAwayWithAnEngineLeftIsQuiet) {
    platform::Engine engine(0);
    {
        ComposeIntentChannel channel;
        channel.install(engine);
        channel.submit(request("a@x.example"));
    }
    // The handler went with the channel.
    EXPECT_FALSE(engine.hostMessenger()->hasMessageHandler(ComposeIntentChannel::kName));
    settle();
}

} // namespace
} // namespace wrenlow::host
