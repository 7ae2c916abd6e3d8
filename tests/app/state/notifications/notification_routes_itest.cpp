// New-mail notifications of the store against the real test Dovecot and a notification server
// on the test world's private session bus: what gets posted, what the user's answers do on the
// server and in the window, answers that arrive before start-up, repeated clicks, and inbox
// snapshots left by background runs.

#include "app/models/thread/message_identity.h"
#include "app/services/mail_session/mail_session.h"
#include "app/state/mail_store.h"
#include "app/state/pool_keys.h"
#include "support/fake_notification_server.h"
#include "support/store_world.h"

#include <QDBusConnection>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

constexpr int kConnectMs = 20000;

// Note `n`, from its own sender unless `from` is given (one conversation per note).
QByteArray note(const QString& to, int n, QString from = {}) {
    if (from.isEmpty()) {
        from = QStringLiteral("sender%1@example.test").arg(n);
    }
    return "From: Ann Sender <" + from.toUtf8() + ">\r\nTo: " + to.toUtf8() + "\r\nSubject: Note " +
           QByteArray::number(n) + "\r\nDate: Mon, 14 Dec 2026 10:0" + QByteArray::number(n % 10) +
           ":00 +0000\r\nMessage-ID: <note" + QByteArray::number(n) +
           "@routes.test>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nBody of note " +
           QByteArray::number(n) + "\r\n";
}

QString messageIdOf(int n) {
    return QStringLiteral("<note%1@routes.test>").arg(n);
}

QJsonObject payloadOf(const PostedNotification& posted) {
    return QJsonDocument::fromJson(posted.hint(QStringLiteral("x-wrenlow-payload")).toUtf8())
        .object();
}

struct NotificationStoreTest : ::testing::Test {
    StoreWorld world;
    std::unique_ptr<FakeNotificationServer> server;
    std::unique_ptr<MailStore> store;
    QList<mail::MessagePtr> openRequests;

    void SetUp() override {
        if (!QDBusConnection::sessionBus().isConnected()) {
            GTEST_SKIP() << "no session bus (run inside tools/test-env)";
        }
        server =
            std::make_unique<FakeNotificationServer>(FakeNotificationServer::uniqueServiceName());
        server->start();
    }

    MailStoreOptions options() const {
        MailStoreOptions o = world.options();
        o.notificationService = server->serviceName();
        return o;
    }

    void makeStore(MailStoreOptions o) {
        store = std::make_unique<MailStore>(std::move(o));
        QObject::connect(store.get(), &MailStore::notificationOpenRequested,
                         [this](const mail::MessagePtr& m) { openRequests.append(m); });
    }
};

struct DovecotNotificationTest : NotificationStoreTest {
    TestAccount user;
    AccountConfig account;

    void SetUp() override {
        NotificationStoreTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (!TestServers::available()) {
            GTEST_SKIP() << "test servers not running";
        }
        user = TestServers::freshAccount(QStringLiteral("routes"));
        account = dovecotAccount(user);
        world.seed({account});
    }

    void waitConnected() {
        ASSERT_TRUE(waitUntil(
            [&] {
                auto session = store->sessionById(account.id);
                return session && session->isConnected() && store->mailboxes().contains(account.id);
            },
            kConnectMs));
    }

    QString inboxKey() const {
        for (const MailboxInfo& box : store->mailboxesOf(account.id)) {
            if (box.role == MailboxRole::Inbox) {
                return poolKeyFor(account.id, box);
            }
        }
        return {};
    }

    mail::MessagePtr inPool(const QString& messageId) const {
        for (const mail::MessagePtr& m : store->pool(inboxKey())) {
            if (canonicalMessageId(*m) == messageId) {
                return m;
            }
        }
        return nullptr;
    }

    bool seenOnServer(quint32 uid) const {
        for (const StoredMessage& m : TestServers::messages(user.email)) {
            if (m.uid == uid) {
                return m.flags.contains(QStringLiteral("\\Seen"));
            }
        }
        return false;
    }

    // Delivers note `n` and waits for the notification it raises (by IDLE push or by the
    // next incremental sync, whichever comes first).
    PostedNotification deliverAndAwaitNotification(int n) {
        const qsizetype before = server->posted().size();
        TestServers::deliver(user.email, note(user.email, n));
        store->incrementalSync();
        EXPECT_TRUE(waitUntil([&] { return server->posted().size() > before; }, kConnectMs));
        if (server->posted().size() <= before) {
            return {};
        }
        const PostedNotification got = server->posted()[before];
        // The server runs in this process, so it has the call before the client has the reply
        // with the notification's id, and a click on an id the client does not know yet is
        // taken for another program's. Replies of one server arrive in order: once a second
        // post has its answer, the client knows the first id too.
        runTask(store->notifications().showNewMail(QString(), QString(), QString(),
                                                   {QStringLiteral("fence"), {}, {}}));
        return got;
    }
};

} // namespace

TEST_F(DovecotNotificationTest, NewMailIsAnnouncedAndEachAnswerIsCarriedOut) {
    makeStore(options());
    runTask(store->init(), kConnectMs);
    waitConnected();
    EXPECT_TRUE(store->systemNotificationsAllowed());

    // Open: the thread is selected, the message shown and handed to the window.
    const PostedNotification first = deliverAndAwaitNotification(1);
    const QJsonObject payload = payloadOf(first);
    EXPECT_EQ(payload.value(QStringLiteral("accountId")).toString(), account.id);
    EXPECT_EQ(payload.value(QStringLiteral("messageId")).toString(), messageIdOf(1));
    const qint64 uid1 = payload.value(QStringLiteral("uid")).toInteger();
    EXPECT_EQ(uid1, 1);
    EXPECT_EQ(first.summary, QStringLiteral("Ann Sender"));
    EXPECT_TRUE(first.body.startsWith(QStringLiteral("Note 1\n"))) << first.body.toStdString();
    EXPECT_EQ(world.storage()->lastNotifiedUid(account.id), uid1);

    server->invokeAction(first.id, QStringLiteral("default"));
    ASSERT_TRUE(waitUntil([&] { return openRequests.size() == 1; }, kConnectMs));
    EXPECT_EQ(canonicalMessageId(*openRequests[0]), messageIdOf(1));
    ASSERT_TRUE(store->selectedThread());
    EXPECT_TRUE(store->selectedThread()->messages().contains(openRequests[0]));
    ASSERT_TRUE(store->paneMessage());
    EXPECT_EQ(canonicalMessageId(*store->paneMessage()), messageIdOf(1));
    EXPECT_TRUE(store->isUnified());

    // Mark Read: the server gets \Seen on that message, the other stays unread.
    const PostedNotification second = deliverAndAwaitNotification(2);
    const auto uid2 = quint32(payloadOf(second).value(QStringLiteral("uid")).toInteger());
    ASSERT_FALSE(seenOnServer(uid2));
    server->invokeAction(second.id, QStringLiteral("mark_read"));
    ASSERT_TRUE(waitUntil([&] { return seenOnServer(uid2); }, kConnectMs));
    EXPECT_EQ(openRequests.size(), 1) << "mark read opens nothing";

    // Reply: the message waits for the composer, once.
    const PostedNotification third = deliverAndAwaitNotification(3);
    server->invokeAction(third.id, QStringLiteral("reply"));
    mail::MessagePtr reply;
    ASSERT_TRUE(waitUntil(
        [&] {
            if (!reply) {
                reply = store->takePendingNotificationReply();
            }
            return reply != nullptr;
        },
        kConnectMs));
    EXPECT_EQ(canonicalMessageId(*reply), messageIdOf(3));
    EXPECT_EQ(store->takePendingNotificationReply(), nullptr);
    EXPECT_EQ(store->notificationRoutesQueued(), 3u);
}

TEST_F(DovecotNotificationTest, OwnAndBlockedAndSwitchedOffMailIsNotAnnounced) {
    {
        // The blocked sender, as an earlier session saved it.
        AccountStore storage(world.storeOptions());
        storage.setBlockedSenders({QStringLiteral("pest@example.test")});
    }
    makeStore(options());
    runTask(store->init(), kConnectMs);
    waitConnected();

    struct Case {
        const char* what;
        QString from;
        bool globalSwitch;
        bool accountSwitch;
    };
    const Case cases[] = {
        {"own address", user.email, true, true},
        {"blocked sender", QStringLiteral("Pest@Example.test"), true, true},
        {"global switch off", QString(), false, true},
        {"account switch off", QString(), true, false},
    };
    int n = 10;
    for (const Case& c : cases) {
        runTask(store->setNotificationsEnabled(c.globalSwitch));
        store->accountById(account.id)->notificationsEnabled = c.accountSwitch;
        ++n;
        TestServers::deliver(user.email, note(user.email, n, c.from));
        ASSERT_TRUE(waitUntil(
            [&] {
                store->incrementalSync();
                return inPool(messageIdOf(n)) != nullptr;
            },
            kConnectMs))
            << c.what;
    }
    EXPECT_EQ(world.storage()->lastNotifiedUid(account.id), -1);

    // With both switches on again the next message is announced; the bus keeps one sender's
    // calls in order, so nothing else was posted before it.
    runTask(store->setNotificationsEnabled(true));
    store->accountById(account.id)->notificationsEnabled = true;
    const PostedNotification posted = deliverAndAwaitNotification(20);
    EXPECT_EQ(payloadOf(posted).value(QStringLiteral("messageId")).toString(), messageIdOf(20));
    int announced = 0;
    for (const PostedNotification& each : server->posted()) {
        announced += payloadOf(each).value(QStringLiteral("accountId")).toString() == account.id;
    }
    EXPECT_EQ(announced, 1);
}

TEST_F(DovecotNotificationTest, ClickBeforeStartUpIsCarriedOutOnceAfterIt) {
    TestServers::deliver(user.email, note(user.email, 5));
    ASSERT_TRUE(waitUntil([&] { return TestServers::mailboxMessageCount(user.email) == 1; }));
    makeStore(options());

    // The click that launched the program: it reaches the service before the store has
    // started, and a direct route is asked for as well.
    ASSERT_TRUE(runTask(store->notifications().init()));
    const MailNotificationTarget target{account.id, messageIdOf(5), 1};
    ASSERT_TRUE(runTask(store->notifications().showNewMail(
        QStringLiteral("preview"), QStringLiteral("Ann"), QStringLiteral("Note 5"), target)));
    int answers = 0;
    QObject::connect(&store->notifications(), &NotificationService::responseHandled,
                     [&] { ++answers; });
    server->invokeAction(server->posted().last().id, QStringLiteral("default"));
    ASSERT_TRUE(waitUntil([&] { return answers == 1; }));
    store->routeNotificationTap(target);
    EXPECT_EQ(store->notificationRoutesQueued(), 1u);
    EXPECT_TRUE(openRequests.isEmpty());

    runTask(store->init(), kConnectMs);
    ASSERT_TRUE(waitUntil([&] { return openRequests.size() == 1; }, kConnectMs));
    EXPECT_EQ(canonicalMessageId(*openRequests[0]), messageIdOf(5));
    ASSERT_TRUE(store->paneMessage());
    EXPECT_EQ(canonicalMessageId(*store->paneMessage()), messageIdOf(5));
    // The service's held click arrived as the same route: one route, carried out once.
    EXPECT_EQ(store->notificationRoutesQueued(), 1u);
    EXPECT_EQ(store->notifications().pendingTapTarget(), std::nullopt);
}

TEST_F(NotificationStoreTest, TheSameClickWithinTheRepeatWindowIsOneRoute) {
    struct Case {
        std::chrono::milliseconds window;
        quint64 routes;
    };
    for (const Case& c :
         {Case{std::chrono::milliseconds(5000), 1}, Case{std::chrono::milliseconds(0), 2}}) {
        MailStoreOptions o = options();
        o.notificationRouteRepeatWindow = c.window;
        makeStore(o);
        runTask(store->init(), kConnectMs);
        ASSERT_TRUE(store->initialized());
        // An account that is not configured: the route is served at once.
        const MailNotificationTarget target{QStringLiteral("elsewhere"), messageIdOf(7), 7};
        ASSERT_TRUE(runTask(store->notifications().showNewMail(
            QStringLiteral("p"), QStringLiteral("s"), QStringLiteral("t"), target)));
        const uint id = server->posted().last().id;
        int answers = 0;
        QObject::connect(&store->notifications(), &NotificationService::responseHandled,
                         [&] { ++answers; });
        server->emitActionInvoked(id, QStringLiteral("default"));
        ASSERT_TRUE(waitUntil([&] { return answers == 1; }));
        server->invokeAction(id, QStringLiteral("default"));
        ASSERT_TRUE(waitUntil([&] { return answers == 2; }));
        EXPECT_EQ(store->notificationRoutesQueued(), c.routes) << c.window.count();
        store.reset();
    }
}

TEST_F(NotificationStoreTest, SnapshotOfAnotherMailboxGenerationReplacesThePool) {
    struct Case {
        const char* what;
        qint64 secondValidity;
        QStringList expected; // Message-IDs in the pool after the second snapshot
    };
    const Case cases[] = {
        {"same generation", 7, {messageIdOf(3), messageIdOf(2), messageIdOf(1)}},
        {"new generation", 9, {messageIdOf(3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreWorld local;
        const AccountConfig account = offlineAccount(QStringLiteral("snap"));
        local.seed({account});
        MailStoreOptions o = local.options();
        o.notificationService = server->serviceName();
        makeStore(o);

        auto snapshot = [&](qint64 validity, QList<int> notes) {
            BackgroundInboxSnapshot s;
            s.accountId = account.id;
            s.mailboxPath = QStringLiteral("INBOX");
            s.fetchedAt = QDateTime::currentDateTimeUtc();
            s.uidValidity = validity;
            s.highestModSequence = 40 + validity;
            for (int n : notes) {
                mail::MessagePtr m = mail::MimeMessage::parse(note(account.email, n));
                m->setUid(quint32(n));
                s.messages.append(m);
            }
            return s;
        };
        // Left by an earlier background run: merged during start-up.
        runTask(store->backgroundSnapshots().save(snapshot(7, {2, 1})));
        runTask(store->init(), kConnectMs);
        const QString key = account.id + QStringLiteral("|INBOX");
        ASSERT_EQ(store->pool(key).size(), 2);
        EXPECT_EQ(store->uidValidityOf(key), std::optional<qint64>(7));
        EXPECT_EQ(store->pageCountOf(key), std::optional<int>(1));

        const int revision = store->threadIndexRevision();
        runTask(store->backgroundSnapshots().save(snapshot(c.secondValidity, {3})));
        EXPECT_EQ(runTask(store->ingestBackgroundInboxSnapshots()), 1);
        QStringList ids;
        for (const mail::MessagePtr& m : store->pool(key)) {
            ids.append(canonicalMessageId(*m).value_or(QString()));
            EXPECT_EQ(MailStore::accountIdOf(m), std::optional<QString>(account.id));
        }
        EXPECT_EQ(ids, c.expected);
        EXPECT_EQ(store->uidValidityOf(key), std::optional<qint64>(c.secondValidity));
        EXPECT_EQ(store->highestModSequenceOf(key), std::optional<qint64>(40 + c.secondValidity));
        EXPECT_GT(store->threadIndexRevision(), revision);
        // Ingesting the same files again changes nothing; they stay for the next start.
        EXPECT_EQ(runTask(store->ingestBackgroundInboxSnapshots()), 0);
        const QString file =
            store->backgroundSnapshots().filePath(account.id, QStringLiteral("INBOX"));
        EXPECT_TRUE(QFileInfo::exists(file));

        // Removing the account removes its snapshot, so it cannot come back at the next start.
        runTask(store->removeAccount(account.id), kConnectMs);
        EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(file); }));
        store.reset();
    }
}

TEST_F(DovecotNotificationTest, RouteThatCannotBeShownYetIsRetriedOnReturnToTheForeground) {
    TestServers::deliver(user.email, note(user.email, 1));
    makeStore(options());
    runTask(store->init(), kConnectMs);
    waitConnected();
    ASSERT_TRUE(waitUntil([&] { return inPool(messageIdOf(1)) != nullptr; }, kConnectMs));

    // A background run saw a message this window has not loaded, and the server no longer
    // lists it on the first page (here: it never did).
    const MailNotificationTarget target{account.id, messageIdOf(9), 9};
    store->routeNotificationTap(target);
    EXPECT_EQ(store->notificationRoutesQueued(), 1u);
    // The drain fetches the Inbox again and still finds nothing: the route waits.
    ASSERT_TRUE(waitUntil([&] { return !store->drainingNotificationRoutes(); }, kConnectMs));
    EXPECT_TRUE(store->hasPendingNotificationRoute());
    EXPECT_TRUE(openRequests.isEmpty());

    BackgroundInboxSnapshot snapshot;
    snapshot.accountId = account.id;
    snapshot.mailboxPath = QStringLiteral("INBOX");
    snapshot.fetchedAt = QDateTime::currentDateTimeUtc();
    snapshot.uidValidity = store->uidValidityOf(inboxKey());
    mail::MessagePtr seen = mail::MimeMessage::parse(note(user.email, 9));
    seen->setUid(9);
    snapshot.messages = {seen};
    runTask(store->backgroundSnapshots().save(snapshot));
    // What the background run wrote to the preferences is seen after the return.
    world.storage()->setLastNotifiedUid(account.id, 9);

    runTask(store->resumeFromBackground(), kConnectMs);
    ASSERT_TRUE(waitUntil([&] { return openRequests.size() == 1; }, kConnectMs));
    EXPECT_EQ(canonicalMessageId(*openRequests[0]), messageIdOf(9));
    EXPECT_TRUE(inPool(messageIdOf(9)));
    EXPECT_EQ(store->accountStore().lastNotifiedUid(account.id), 9);
    EXPECT_EQ(store->notificationRoutesQueued(), 1u);
    EXPECT_FALSE(store->hasPendingNotificationRoute());
}
