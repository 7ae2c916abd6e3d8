// The main window host's duties towards the native side, over a real engine whose host end
// answers as the native window would: the unread badge once per change, compose intents,
// notification taps, and the message a notification asks for.
#include "app/main/wrenlow_app.h"
#include "app/models/thread/message_identity.h"
#include "app/services/notifications/mail_notification_target.h"
#include "app/ui/shell/host_duties.h"
#include "app/ui/shell/main_window_host.h"
#include "app/ui/shell/shell.h"
#include "platform/engine/engine.h"
#include "platform/engine/engine_errors.h"
#include "platform/engine/method_channel.h"
#include "tests/app/ui/shell/shell_world.h"

#include <QTest>
#include <gtest/gtest.h>

namespace wrenlow::app {
namespace {

using platform::MethodCall;
using platform::MethodChannel;
using platform::MethodResult;
using test::runTask;
using test::waitUntil;

// The native window's end of the channels.
struct NativeSide {
    // Registers handlers on the host messenger for the three channels the app talks to, so the
    // app's calls to the native window land here and can be counted and answered.
    explicit NativeSide(platform::Engine& engine) : engine(engine) {
        MethodChannel(engine.hostMessenger(), QStringLiteral("wrenlowapp/main_window"))
            .setMethodCallHandler(MethodChannel::Handler([this](const MethodCall& call) {
                // Each unread count the app sends is appended in order, which lets the badge test
                // check both the last value and that no value repeats; every other method on this
                // channel still answers success.
                if (call.method == QLatin1String("setUnreadCount")) {
                    badges.append(call.arguments.toInt());
                }
                return MethodResult::success();
            }));
        MethodChannel(engine.hostMessenger(), QStringLiteral("wrenlowapp/compose_intent"))
            .setMethodCallHandler(MethodChannel::Handler([this](const MethodCall& call) {
                // Only "initial" is answered here; later compose requests travel the other way,
                // from the native side to the app, through call().
                if (call.method != QLatin1String("initial")) {
                    return MethodResult::notImplemented();
                }
                ++composeInitialAsked;
                // std::exchange hands the launch request out once and leaves an empty QVariant
                // behind, so a second "initial" would get nothing to open.
                return MethodResult::success(std::exchange(launchCompose, QVariant()));
            }));
        MethodChannel(engine.hostMessenger(), QStringLiteral("wrenlowapp/notification_intent"))
            .setMethodCallHandler(MethodChannel::Handler([this](const MethodCall& call) {
                if (call.method != QLatin1String("initial")) {
                    return MethodResult::notImplemented();
                }
                ++notificationInitialAsked;
                // Same one-shot hand-out as for compose: the pending notification payload is
                // returned once, then cleared.
                return MethodResult::success(std::exchange(launchNotification, QVariant()));
            }));
    }
    // Invokes a method on the app's end of the channel and runs it to completion; an error answer
    // from the app surfaces as an exception, which the tests catch with EXPECT_THROW.
    QVariant call(const char* channel, const QString& method, const QVariant& arguments) {
        return runTask(MethodChannel(engine.hostMessenger(), QString::fromLatin1(channel))
                           .invokeMethod(method, arguments));
    }

    platform::Engine& engine;
    QList<int> badges;
    QVariant launchCompose;
    QVariant launchNotification;
    // Counts of "initial" requests, checked to stay at one after the window is rebuilt.
    int composeInitialAsked = 0;
    int notificationInitialAsked = 0;
};

// A message of the demo account's Inbox (a notification is about new Inbox mail).
mail::MessagePtr inboxMessage(MailStore& store, int index) {
    // Returns the message at `index` in the demo account's first Inbox, found by its role rather
    // than its path; the pool key joins the account id and the mailbox path with "|".
    for (const MailboxInfo& box : store.mailboxesOf(QStringLiteral("demo"))) {
        if (mailboxHasRole(box, MailboxRole::Inbox)) {
            const QList<mail::MessagePtr> pool = store.pool(QStringLiteral("demo|") + box.path);
            // QList::value gives a null pointer when `index` is out of range, so callers assert on
            // the result.
            return pool.value(index);
        }
    }
    return nullptr;
}

struct HostFixture {
    test::StoreWorld world;
    // Members are built in declaration order, so the engine exists before NativeSide registers its
    // handlers on it and before the app root is made.
    platform::Engine engine{3};
    NativeSide native{engine};
    test::OpenerLog opened;
    std::unique_ptr<WrenlowApp> root;

    // Setting launchCompose or launchNotification must happen before this, since building the root
    // is when the app asks for the initial intents.
    void start() {
        root = std::make_unique<WrenlowApp>(&engine, new Olv, world.options());
        root->resize(1280, 800);
        root->show();
        ASSERT_TRUE(waitUntil([&] { return store().initialized(); }));
        // Waits for the first threads but does not fail if none arrive; tests that need them
        // assert on their own.
        waitUntil([&] { return !store().threads().isEmpty(); });
    }
    ~HostFixture() { root.reset(); }
    MailStore& store() { return *root->mailStore(); }
    Shell* shell() {
        auto* host = qobject_cast<MainWindowHost*>(root->screen());
        return host ? host->shell() : nullptr;
    }
    // Waits 3 * 16 + 10 = 58 ms, about three frames with some margin, so coalesced per-frame work
    // such as the badge send has run.
    void settle() { QTest::qWait(3 * 16 + 10); }
};

TEST(HostChannels, TheUnreadBadgeIsSentOncePerChange) {
    HostFixture f;
    f.start();
    ASSERT_NO_FATAL_FAILURE(f.settle());
    MailStore& store = f.store();
    const int total = store.totalUnseen();
    ASSERT_GT(total, 0);
    ASSERT_FALSE(f.native.badges.isEmpty());
    EXPECT_EQ(f.native.badges.last(), total);
    // Every value sent differs from the one before it.
    for (int i = 1; i < f.native.badges.size(); ++i) {
        EXPECT_NE(f.native.badges[i], f.native.badges[i - 1]);
    }
    // Badge sends seen so far; later steps compare against it to prove that nothing extra was
    // sent.
    const qsizetype sent = f.native.badges.size();

    // Changes that leave the count alone send nothing, however many frames they take.
    store.toggleSearch();
    f.settle();
    store.selectThread(store.threads().first().id());
    f.settle();
    store.toggleSearch();
    f.settle();
    EXPECT_EQ(f.native.badges.size(), sent);

    // Reading a conversation sends the new count, once.
    EmailThread unread = store.threads().first();
    // Picks the first thread with unseen mail, falling back to the first thread; the assertion
    // below catches the fallback when nothing is unread.
    for (const EmailThread& t : store.threads()) {
        if (t.hasUnseen()) {
            unread = t;
            break;
        }
    }
    ASSERT_TRUE(unread.hasUnseen());
    runTask(store.markThreadSeen(unread));
    f.settle();
    // Two settle periods allow the seen change to reach the store's count and then the badge send
    // before counting.
    f.settle();
    ASSERT_EQ(f.native.badges.size(), sent + 1);
    EXPECT_EQ(f.native.badges.last(), store.totalUnseen());
    EXPECT_LT(store.totalUnseen(), total);

    // A rebuild of the window (a theme change) sends nothing again.
    f.root->olv().setTheme(WorkspaceTheme::byKey(QStringLiteral("Midnight")));
    f.settle();
    EXPECT_EQ(f.native.badges.size(), sent + 1);
    // A rebuild must not ask for the launch intents again, otherwise a launch compose or
    // notification would be replayed.
    EXPECT_EQ(f.native.composeInitialAsked, 1);
    EXPECT_EQ(f.native.notificationInitialAsked, 1);
}

TEST(HostChannels, ComposeIntentsOpenTheComposerWithEmptyFieldsForWhatIsMissing) {
    HostFixture f;
    f.native.launchCompose = QVariantMap{{QStringLiteral("to"), QStringLiteral("ana@example.com")},
                                         {QStringLiteral("subject"), QStringLiteral("Hello")}};
    f.start();
    // The launch map has no body or attachments, so those come through as an empty text and an
    // empty list.
    ASSERT_TRUE(waitUntil([&] { return f.opened.composed.size() == 1; }));
    const ComposeRequest launch = f.opened.composed[0];
    EXPECT_EQ(launch.initialTo, QStringLiteral("ana@example.com"));
    EXPECT_EQ(launch.initialSubject, QStringLiteral("Hello"));
    EXPECT_EQ(launch.initialBody, QString());
    EXPECT_TRUE(launch.initialAttachmentPaths.isEmpty());

    // Later links arrive as "compose"; only texts among the attachments are paths.
    f.native.call(
        "wrenlowapp/compose_intent", QStringLiteral("compose"),
        QVariantMap{{QStringLiteral("body"), QStringLiteral("Hi")},
                    {QStringLiteral("to"), 42},
                    {QStringLiteral("attachments"),
                     QVariantList{QStringLiteral("/tmp/a.pdf"), 7, QStringLiteral("/tmp/b.png")}}});
    ASSERT_TRUE(waitUntil([&] { return f.opened.composed.size() == 2; }));
    const ComposeRequest link = f.opened.composed[1];
    EXPECT_EQ(link.initialTo, QString());
    EXPECT_EQ(link.initialSubject, QString());
    EXPECT_EQ(link.initialBody, QStringLiteral("Hi"));
    EXPECT_EQ(link.initialAttachmentPaths,
              QStringList({QStringLiteral("/tmp/a.pdf"), QStringLiteral("/tmp/b.png")}));

    // An argument that is a plain text rather than a map is refused as a platform error, and an
    // unknown method as a missing plugin; neither opens a composer.
    EXPECT_THROW(f.native.call("wrenlowapp/compose_intent", QStringLiteral("compose"),
                               QStringLiteral("mailto:x@example.com")),
                 platform::PlatformException);
    EXPECT_THROW(f.native.call("wrenlowapp/compose_intent", QStringLiteral("other"), {}),
                 platform::MissingPluginException);
    f.settle();
    EXPECT_EQ(f.opened.composed.size(), 2);
}

TEST(HostChannels, NotificationTapsOpenTheirMessage) {
    HostFixture f;
    f.native.launchNotification = QStringLiteral("[1]"); // decodes to no target
    f.start();
    MailStore& store = f.store();
    f.settle();
    // The "[1]" launch payload gives no target, so no route is queued at start.
    EXPECT_EQ(store.notificationRoutesQueued(), 0u);

    // A tap on a demo message: the store finds it and the host shows it in the reading pane.
    const mail::MessagePtr message = inboxMessage(store, 2);
    ASSERT_NE(message, nullptr);
    MailNotificationTarget target;
    target.accountId = QStringLiteral("demo");
    target.messageId = canonicalMessageId(*message);
    target.uid = message->uid();
    f.native.call("wrenlowapp/notification_intent", QStringLiteral("open"), target.toPayload());
    // The route is queued as soon as the call returns; opening the message in the pane happens
    // afterwards, hence the wait.
    EXPECT_EQ(store.notificationRoutesQueued(), 1u);
    ASSERT_TRUE(waitUntil([&] { return store.paneMessage() != nullptr; }));
    EXPECT_EQ(store.paneMessage()->messageId(), message->messageId());

    // A payload that is not a target is refused with a platform error.
    EXPECT_THROW(f.native.call("wrenlowapp/notification_intent", QStringLiteral("open"), 5),
                 platform::PlatformException);

    // In a narrow window it is a page of its own above the list.
    store.closePaneMessage();
    // At 600 wide the shell switches to its narrow layout, where a message is pushed as a page
    // instead of shown in the pane.
    f.root->resize(600, 800);
    f.settle();
    ASSERT_EQ(f.shell()->currentLayout(), Shell::Layout::narrow);
    const mail::MessagePtr other = inboxMessage(store, 4);
    ASSERT_NE(other, nullptr);
    MailNotificationTarget second;
    second.accountId = QStringLiteral("demo");
    second.messageId = canonicalMessageId(*other);
    second.uid = other->uid();
    f.native.call("wrenlowapp/notification_intent", QStringLiteral("open"), second.toPayload());
    ASSERT_TRUE(
        waitUntil([&] { return f.shell()->findChild<QWidget*>(QStringLiteral("messagePage")); }));
    EXPECT_EQ(store.paneMessage(), nullptr);
    EXPECT_EQ(f.shell()->pageDepth(), 1);
    // Popping returns true while a page is open and leaves the depth at zero.
    EXPECT_TRUE(f.shell()->popPage());
    EXPECT_EQ(f.shell()->pageDepth(), 0);
}

TEST(HostChannels, NativeBackGoesThroughTheWindowsBackRegion) {
    HostFixture f;
    f.start();
    MailStore& store = f.store();
    store.openSearch();
    // "back" answers true when something, here the open search, was closed, and false when there
    // was nothing left to close.
    const QVariant handled = f.native.call("wrenlowapp/main_window", QStringLiteral("back"), {});
    EXPECT_EQ(handled, QVariant(true));
    EXPECT_FALSE(store.searchOpen());
    EXPECT_EQ(f.native.call("wrenlowapp/main_window", QStringLiteral("back"), {}), QVariant(false));

    // The menu bar's commands arrive by name on the same channel.
    f.native.call("wrenlowapp/main_window", QStringLiteral("menuAction"), QStringLiteral("search"));
    EXPECT_TRUE(store.searchOpen());
    f.native.call("wrenlowapp/main_window", QStringLiteral("menuAction"),
                  QStringLiteral("toggleSidebar"));
    EXPECT_TRUE(store.sidebarHidden());
    // A selected thread gives "forward" something to act on; the composer gets the latest message
    // of that first thread.
    store.selectThread(store.threads().first().id());
    f.native.call("wrenlowapp/main_window", QStringLiteral("menuAction"),
                  QStringLiteral("forward"));
    ASSERT_EQ(f.opened.composed.size(), 1);
    EXPECT_EQ(f.opened.composed[0].forward, store.threads().first().latest());
    // An unknown command name is a missing plugin, while a non-text argument is a platform error.
    EXPECT_THROW(f.native.call("wrenlowapp/main_window", QStringLiteral("menuAction"),
                               QStringLiteral("launchRockets")),
                 platform::MissingPluginException);
    EXPECT_THROW(f.native.call("wrenlowapp/main_window", QStringLiteral("menuAction"), 3),
                 platform::PlatformException);
}

} // namespace
} // namespace wrenlow::app
