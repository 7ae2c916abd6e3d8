// NotificationService against a notification server on the test world's private session bus:
// what a posted notification carries, how the user's answers are routed, and what happens
// without a server.
#include "app/services/notifications/notification_service.h"
#include "platform/engine/binary_messenger.h"
#include "platform/engine/method_channel.h"
#include "platform/log.h"
#include "support/async_test.h"
#include "support/fake_notification_server.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <gtest/gtest.h>
#include <memory>

using namespace wrenlow;
using namespace wrenlow::app;
using wrenlow::test::FakeNotificationServer;
using wrenlow::test::PostedNotification;
using wrenlow::test::runTask;
using wrenlow::test::waitUntil;

namespace {

// Builds a target with only an account id, for tests where the message fields do not matter.
MailNotificationTarget accountOnly(const QString& accountId) {
    return MailNotificationTarget{accountId, std::nullopt, std::nullopt};
}

// Points the service at one named bus service, so each test talks to its own fake server.
NotificationServiceOptions optionsFor(const QString& service) {
    NotificationServiceOptions options;
    options.service = service;
    return options;
}

class NotificationServiceTest : public ::testing::Test {
protected:
    // A missing session bus skips the test instead of failing it. Each test gets a freshly named
    // server, so neighbouring tests cannot see each other's notifications.
    void SetUp() override {
        if (!QDBusConnection::sessionBus().isConnected()) {
            GTEST_SKIP() << "no session bus (run inside tools/test-env)";
        }
        server =
            std::make_unique<FakeNotificationServer>(FakeNotificationServer::uniqueServiceName());
        server->start();
        service = std::make_unique<NotificationService>(optionsFor(server->serviceName()));
    }

    // Posts one notification and returns what the server received.
    PostedNotification post(const MailNotificationTarget& target,
                            const QString& subject = QStringLiteral("Lunch"),
                            const QString& sender = QStringLiteral("Ann Example")) {
        // Counting before the call makes the size check prove that exactly this call added one
        // notification, which is then the last one.
        const qsizetype before = server->posted().size();
        EXPECT_TRUE(runTask(
            service->showNewMail(QStringLiteral("See you at noon"), sender, subject, target)));
        EXPECT_EQ(server->posted().size(), before + 1);
        return server->posted().last();
    }

    // The server is declared before the service, so members are destroyed in reverse order and the
    // service goes first while its server still exists.
    std::unique_ptr<FakeNotificationServer> server;
    std::unique_ptr<NotificationService> service;
};

TEST_F(NotificationServiceTest, PostedNotificationCarriesTextsActionsAndPayload) {
    // With a server present, init(false) yields true.
    EXPECT_EQ(runTask(service->init(false)), std::optional<bool>(true));
    const MailNotificationTarget target{QStringLiteral("acc-1"), QStringLiteral("<m1@x.test>"), 17};
    const PostedNotification posted = post(target);

    EXPECT_EQ(posted.appName, QStringLiteral("Wrenlow"));
    // A replacesId of 0 asks the server for a new notification rather than replacing an earlier
    // one.
    EXPECT_EQ(posted.replacesId, 0u);
    EXPECT_EQ(posted.summary, QStringLiteral("Ann Example"));
    EXPECT_EQ(posted.body, QStringLiteral("Lunch\nSee you at noon"));
    // The action keys come in this order. Only the two non-default actions have their labels
    // checked.
    EXPECT_EQ(posted.actionKeys(),
              (QStringList{QStringLiteral("default"), QStringLiteral("mark_read"),
                           QStringLiteral("reply")}));
    EXPECT_EQ(posted.actionLabel(QStringLiteral("mark_read")), QStringLiteral("Mark Read"));
    EXPECT_EQ(posted.actionLabel(QStringLiteral("reply")), QStringLiteral("Reply"));
    EXPECT_EQ(posted.hint(QStringLiteral("x-wrenlow-category")), QStringLiteral("mail"));
    EXPECT_EQ(posted.hint(QStringLiteral("category")), QStringLiteral("email.arrived"));
    // The payload hint carries exactly the JSON that MailNotificationTarget writes, so an action
    // can be read back into the same target.
    EXPECT_EQ(posted.hint(QStringLiteral("x-wrenlow-payload")),
              QStringLiteral(R"({"v":1,"accountId":"acc-1","messageId":"<m1@x.test>","uid":17})"));

    // Two messages arriving in the same millisecond still get two notifications.
    const PostedNotification second = post(target);
    // Posting the identical target again still yields a distinct server id.
    EXPECT_NE(second.id, posted.id);
}

// Without the body-markup capability, mail text is sent as plain text with tags flattened. With
// it, &, < and > in the body are escaped, while the summary stays raw.
TEST_F(NotificationServiceTest, MailTextIsEscapedOnlyForServersThatReadMarkup) {
    const QString subject = QStringLiteral("Q&A: a<b and <img src=file:///etc/passwd>");
    ASSERT_TRUE(runTask(service->init()));
    const QString plainBody = post(accountOnly(QStringLiteral("a")), subject).body;
    // Only the part before the first '<' is asserted, so how the flattening treats the rest does
    // not affect this check.
    EXPECT_TRUE(plainBody.startsWith(QStringLiteral("Q&A: a"))) << plainBody.toStdString();
    EXPECT_FALSE(plainBody.contains(QStringLiteral("&amp;")));
    EXPECT_FALSE(plainBody.contains(QStringLiteral("<img"))) << "tags are flattened anyway";

    // This second server advertises body-markup among its capabilities, which switches the service
    // into escaping.
    FakeNotificationServer markup(
        FakeNotificationServer::uniqueServiceName(),
        {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")});
    markup.start();
    NotificationService markupClient(optionsFor(markup.serviceName()));
    ASSERT_TRUE(runTask(markupClient.init()));
    ASSERT_TRUE(
        runTask(markupClient.showNewMail(QStringLiteral("1 < 2 & 3 > 2"), QStringLiteral("A&B"),
                                         QStringLiteral("R&D"), accountOnly(QStringLiteral("a")))));
    ASSERT_EQ(markup.posted().size(), 1);
    // The subject and preview become the escaped body lines, in the same subject-then-preview
    // order as the plain case.
    EXPECT_EQ(markup.posted()[0].body, QStringLiteral("R&amp;D\n1 &lt; 2 &amp; 3 &gt; 2"));
    // The summary is never read as markup.
    EXPECT_EQ(markup.posted()[0].summary, QStringLiteral("A&B"));
}

// Collects the targets each of the three handlers receives, so a case can tell which handler an
// action reached.
struct Routed {
    QList<MailNotificationTarget> taps, markReads, replies;
};

TEST_F(NotificationServiceTest, AnswersReachTheirHandlers) {
    ASSERT_TRUE(runTask(service->init()));
    Routed routed;
    service->setOnTap([&](const MailNotificationTarget& t) { routed.taps.append(t); });
    service->setMarkReadHandler(
        [&](const MailNotificationTarget& t) { routed.markReads.append(t); });
    service->setReplyHandler([&](const MailNotificationTarget& t) { routed.replies.append(t); });

    // Each case pairs an action key with a pointer to the Routed list that must grow. An unknown
    // key such as "some-future-action" falls back to the tap handler.
    struct Case {
        const char* action;
        QList<MailNotificationTarget> Routed::*list;
    };
    const Case cases[] = {{"default", &Routed::taps},
                          {"mark_read", &Routed::markReads},
                          {"reply", &Routed::replies},
                          {"some-future-action", &Routed::taps}};
    // The uid goes up for each case, so every target differs and last() identifies the one just
    // routed.
    qint64 uid = 100;
    for (const auto& c : cases) {
        const MailNotificationTarget target{QStringLiteral("acc-9"), QStringLiteral("<r@x.test>"),
                                            ++uid};
        const PostedNotification posted = post(target);
        // The count is taken per list, because earlier cases have already added entries to other
        // lists.
        const qsizetype before = (routed.*c.list).size();
        server->invokeAction(posted.id, QString::fromLatin1(c.action));
        // Actions come back over the bus asynchronously, so the test polls instead of checking
        // right after invokeAction.
        ASSERT_TRUE(waitUntil([&] { return (routed.*c.list).size() == before + 1; })) << c.action;
        EXPECT_EQ((routed.*c.list).last(), target) << c.action;
    }
    // Four cases adding four entries in total proves that no action reached more than one handler.
    EXPECT_EQ(routed.taps.size() + routed.markReads.size() + routed.replies.size(), 4);
}

TEST_F(NotificationServiceTest, AnswersToOtherProgramsNotificationsAreIgnored) {
    ASSERT_TRUE(runTask(service->init()));
    int taps = 0;
    service->setOnTap([&](const MailNotificationTarget&) { ++taps; });
    QStringList handled;
    // responseHandled fires once for each answer the service acts on, which makes ignored answers
    // observable.
    QObject::connect(service.get(), &NotificationService::responseHandled,
                     [&](const QString& action) { handled.append(action); });
    const PostedNotification ours = post(accountOnly(QStringLiteral("a")));
    // The foreign id arrives first; the bus keeps the order of one sender's signals.
    server->emitActionInvoked(ours.id + 1000, QStringLiteral("default"));
    server->invokeAction(ours.id, QStringLiteral("mark_read"));
    // Once mark_read is handled, the earlier foreign "default" must already have been dropped, so
    // the handled list holds only mark_read and no tap happened.
    ASSERT_TRUE(waitUntil([&] { return !handled.isEmpty(); }));
    EXPECT_EQ(handled, QStringList{QStringLiteral("mark_read")});
    EXPECT_EQ(taps, 0);
}

TEST_F(NotificationServiceTest, ReplyWithoutHandlerStillBringsTheWindowForward) {
    // The main window's side of the channel, as the host answers "focus".
    platform::BinaryMessenger appSide;
    platform::BinaryMessenger hostSide;
    // Linking joins the two messengers, so a call sent on appSide arrives at hostSide's handlers.
    platform::BinaryMessenger::link(appSide, hostSide);
    int focusCalls = 0;
    // The host answers success to every method but counts only "focus".
    platform::MethodChannel(&hostSide, QStringLiteral("wrenlowapp/main_window"))
        .setMethodCallHandler([&](const platform::MethodCall& call) {
            if (call.method == QStringLiteral("focus")) {
                ++focusCalls;
            }
            return platform::MethodResult::success();
        });
    service->setMainWindowChannel(
        platform::MethodChannel(&appSide, QStringLiteral("wrenlowapp/main_window")));
    ASSERT_TRUE(runTask(service->init()));
    QStringList handled;
    QObject::connect(service.get(), &NotificationService::responseHandled,
                     [&](const QString& action) { handled.append(action); });

    // No reply handler is set, yet the reply action still sends one focus call to the main window.
    server->invokeAction(post({QStringLiteral("a"), std::nullopt, 5}).id, QStringLiteral("reply"));
    ASSERT_TRUE(waitUntil([&] { return handled.size() == 1; }));
    EXPECT_EQ(focusCalls, 1);
}

TEST_F(NotificationServiceTest, FailedFocusRequestDoesNotStopTheRoute) {
    // The messenger is left unlinked, so the focus request fails.
    platform::BinaryMessenger appSide; // nobody answers on the other end
    service->setMainWindowChannel(
        platform::MethodChannel(&appSide, QStringLiteral("wrenlowapp/main_window")));
    ASSERT_TRUE(runTask(service->init()));
    QList<MailNotificationTarget> marked;
    service->setMarkReadHandler([&](const MailNotificationTarget& t) { marked.append(t); });
    // Clearing the log first means any matching line found below came from this action.
    platform::clearRecentLogLines();
    server->invokeAction(post({QStringLiteral("a"), std::nullopt, 8}).id,
                         QStringLiteral("mark_read"));
    // The mark-read handler still runs even though focusing failed, and the failure is only
    // logged.
    ASSERT_TRUE(waitUntil([&] { return marked.size() == 1; }));
    bool logged = false;
    for (const QString& line : platform::recentLogLines()) {
        logged |= line.startsWith(
            QStringLiteral("olvane: could not focus main window from notification: "));
    }
    EXPECT_TRUE(logged);
}

// A click that arrives before any tap handler is set is stored as a pending target. A later click
// overwrites it, and setting a handler hands it over once.
TEST_F(NotificationServiceTest, ClickBeforeOnTapIsDeliveredOnceWhenItIsSet) {
    ASSERT_TRUE(runTask(service->init()));
    int handledCount = 0;
    QObject::connect(service.get(), &NotificationService::responseHandled,
                     [&](const QString&) { ++handledCount; });
    const MailNotificationTarget first{QStringLiteral("acc"), std::nullopt, 1};
    const MailNotificationTarget second{QStringLiteral("acc"), std::nullopt, 2};
    server->invokeAction(post(first).id, QStringLiteral("default"));
    server->invokeAction(post(second).id, QStringLiteral("default"));
    ASSERT_TRUE(waitUntil([&] { return handledCount == 2; }));
    EXPECT_EQ(service->pendingTapTarget(), second) << "a later click replaces an earlier one";

    QList<MailNotificationTarget> taps;
    service->setOnTap([&](const MailNotificationTarget& t) { taps.append(t); });
    EXPECT_TRUE(taps.isEmpty()) << "delivered after the current step, not inside the setter";
    EXPECT_FALSE(service->pendingTapTarget());
    // Setting the handler cleared the pending target at once, but the delivery itself only arrives
    // through the event loop.
    ASSERT_TRUE(waitUntil([&] { return !taps.isEmpty(); }));
    // A second handler does not get the same click again.
    QList<MailNotificationTarget> later;
    service->setOnTap([&](const MailNotificationTarget& t) { later.append(t); });
    // Anything still queued runs now.
    QCoreApplication::processEvents();
    EXPECT_EQ(taps, QList<MailNotificationTarget>{second});
    EXPECT_TRUE(later.isEmpty());
}

// Without a server, init(false) yields false yet the service still counts as initialised.
// Notifications are reported as disabled, and showNewMail returns false instead of throwing.
TEST(NotificationServiceWithoutServer, ReportsNotAllowedAndPostsQuietly) {
    if (!QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "no session bus (run inside tools/test-env)";
    }
    NotificationService service(optionsFor(FakeNotificationServer::uniqueServiceName()));
    EXPECT_EQ(runTask(service.init(false)), std::optional<bool>(false));
    EXPECT_TRUE(service.isInitialised());
    EXPECT_EQ(runTask(service.systemNotificationsEnabled()), std::optional<bool>(false));
    EXPECT_FALSE(
        runTask(service.showNewMail(QStringLiteral("p"), QStringLiteral("s"), QStringLiteral("t"),
                                    accountOnly(QStringLiteral("a")))));
}

// A false result from init is not final: calling init again finds a server that appeared in the
// meantime.
TEST(NotificationServiceWithoutServer, ServerThatAppearsLaterIsUsed) {
    if (!QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "no session bus (run inside tools/test-env)";
    }
    const QString name = FakeNotificationServer::uniqueServiceName();
    NotificationService service(optionsFor(name));
    EXPECT_EQ(runTask(service.init()), std::optional<bool>(false));
    FakeNotificationServer server(name);
    server.start();
    EXPECT_EQ(runTask(service.init()), std::optional<bool>(true));
    EXPECT_TRUE(runTask(
        service.showNewMail(QString(), QString(), QString(), accountOnly(QStringLiteral("a")))));
    ASSERT_EQ(server.posted().size(), 1);
    // With all three texts empty, the summary falls back to "New message" and the body stays
    // empty.
    EXPECT_EQ(server.posted()[0].summary, QStringLiteral("New message"));
    EXPECT_EQ(server.posted()[0].body, QString());

    // The server now refuses Notify calls, and showNewMail must report that as false.
    server.setRefuseNotify(true);
    EXPECT_FALSE(runTask(
        service.showNewMail(QString(), QString(), QString(), accountOnly(QStringLiteral("a")))))
        << "a refused post is reported, not thrown";
}

TEST(NotificationServiceWithoutServer, UnreachableBusIsLoggedAndNeverPosts) {
    NotificationServiceOptions options;
    // connectToBus on a path that does not exist gives a connection that never connects,
    // registered under the given name.
    options.connection = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/wrenlow-bus"), QStringLiteral("wrenlow-no-bus"));
    NotificationService service(options);
    platform::clearRecentLogLines();
    EXPECT_EQ(runTask(service.init()), std::optional<bool>(false));
    // Unlike the missing-server case, an unusable connection leaves the service uninitialised, and
    // a "notifications unavailable" line is logged.
    EXPECT_FALSE(service.isInitialised());
    EXPECT_FALSE(
        runTask(service.showNewMail(QStringLiteral("p"), QStringLiteral("s"), QStringLiteral("t"),
                                    accountOnly(QStringLiteral("a")))));
    bool logged = false;
    for (const QString& line : platform::recentLogLines()) {
        logged |= line.startsWith(QStringLiteral("olvane: notifications unavailable: "));
    }
    EXPECT_TRUE(logged);
    // Removing the named connection frees its name for any later test that connects under it.
    QDBusConnection::disconnectFromBus(QStringLiteral("wrenlow-no-bus"));
}

} // namespace
