// A message whose delivery fails shows in "Drafts & Outbox" with its error and "Retry"; a click
// on the row sends it again, and it arrives exactly once (real Dovecot and Postfix, the SMTP
// server cut off by the fault proxy while it fails).

#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/compose_manager/compose_manager.h"
#include "app/ui/compose_manager/compose_manager_rows.h"
#include "app/ui/compose_manager/compose_queue_row.h"
#include "app/ui/composer/composer.h"
#include "app/ui/composer/text_printing.h"
#include "support/fault_proxy.h"
#include "support/store_world.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

// Upper bound in milliseconds for each wait on the real servers: store start, IMAP connection, the
// failed attempt, the delivery and the emptied list.
constexpr int kWaitMs = 60000;

QString u(const char* text) {
    return QString::fromUtf8(text);
}

// Counts the peer's stored messages whose raw header bytes contain the subject. The subject
// carries a fresh UUID, so other messages do not match: 0 means not delivered, and 2 would mean
// delivered twice.
int arrived(const QString& user, const QString& subject) {
    int count = 0;
    for (const StoredMessage& m : TestServers::messages(user)) {
        count += m.header.contains(subject.toUtf8()) ? 1 : 0;
    }
    return count;
}

} // namespace

TEST(ComposeManagerDelivery, AFailedMessageShowsRetryAndARetryDeliversOnce) {
    // Skips instead of failing when the Dovecot and Postfix test servers are not reachable.
    if (!TestServers::available()) {
        GTEST_SKIP() << "test servers not running";
    }
    StoreWorld world;
    const TestAccount user = TestServers::freshAccount(QStringLiteral("cmf"));
    const TestAccount peer = TestServers::freshAccount(QStringLiteral("cmfp"));
    // The account's outgoing port is replaced by the proxy's listening port, so every SMTP
    // connection passes through the proxy to the real submission port.
    FaultProxy proxy(TestServers::submissionsPort());
    AccountConfig account = dovecotAccount(user);
    account.outgoingPort = proxy.listen();
    // A listening port of 0 means the proxy could not listen, and the test cannot go on.
    ASSERT_NE(account.outgoingPort, 0);
    // A server byte limit of 0 with Drop cuts each connection before any server byte arrives, so
    // every delivery attempt fails.
    proxy.setServerByteLimit(0, FaultProxy::Action::Drop); // SMTP unreachable
    world.seed({account});
    MailStoreOptions options = world.options();
    // A short undo window hands the queued message to delivery after half a second, so the failure
    // shows well within the wait.
    options.outboxUndoWindow = std::chrono::milliseconds(500);
    auto store = std::make_unique<MailStore>(options);
    runTask(store->init(), kWaitMs);
    // Waits for the IMAP session so the later failure comes from the cut SMTP path, not from an
    // account that never connected.
    ASSERT_TRUE(waitUntil(
        [&] {
            auto session = store->sessionById(account.id);
            return session && session->isConnected();
        },
        kWaitMs));

    Olv olv;
    QWidget window;
    window.resize(1280, 800);
    window.show();
    auto* composer = new Composer(*store, olv, ComposeRequest{}, &window);
    composer->setGeometry(260, 40, 760, 720);
    composer->show();
    // Text typed while the session is still preparing could be replaced by what preparation fills
    // in.
    ASSERT_TRUE(waitUntil([&] { return !composer->session().preparing(); }));
    const QString subject = u("Retry me ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QTest::keyClicks(composer->toField(), peer.email);
    QTest::keyClicks(composer->subjectField(), subject);
    composer->sendButton()->click();
    // Sending queues exactly one message. It turns failed only after the cut connection gives up,
    // which is why that wait is long.
    ASSERT_TRUE(waitUntil([&] { return store->outbox().size() == 1; }));
    ASSERT_TRUE(
        waitUntil([&] { return store->outbox().first().state == OutgoingState::failed; }, kWaitMs));
    // Records the connections made so far, so the test can show later that none are added without
    // a click.
    const int attempts = proxy.connectionCount();

    ComposeQueueRow sidebarRow(*store, olv, &window);
    // With a message in the outbox, the sidebar row points at the outbox section, and the manager
    // opens on that section.
    EXPECT_TRUE(sidebarRow.showsOutbox());
    EXPECT_EQ(sidebarRow.section(), u("outbox"));
    ComposeManager manager(*store, olv, sidebarRow.section(), &window);
    manager.setGeometry(300, 90, 680, 620);
    manager.show();
    ASSERT_EQ(manager.rows().size(), 1);
    ComposeQueueItem* row = manager.rows().first();
    EXPECT_EQ(row->look().title, subject);
    EXPECT_EQ(row->look().trailing, u("Retry"));
    EXPECT_TRUE(row->look().failed);
    // The row's detail is the store's recorded error text. The next check keeps this from passing
    // when both are empty.
    EXPECT_EQ(row->look().detail, store->outbox().first().lastError.value_or(QString()));
    EXPECT_FALSE(row->look().detail.isEmpty());

    // Nothing is sent again until the user asks.
    waitUntil([] { return false; }, 1500);
    EXPECT_EQ(proxy.connectionCount(), attempts);
    EXPECT_EQ(arrived(peer.email, subject), 0);

    // The faults are cleared before the click so the retry can reach the server.
    proxy.clearFaults();
    // A click inside the failed row, not on any button, is what sends it again.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(80, 20));
    ASSERT_TRUE(waitUntil([&] { return store->outbox().isEmpty(); }, kWaitMs));
    ASSERT_TRUE(waitUntil([&] { return arrived(peer.email, subject) == 1; }, kWaitMs));
    ASSERT_TRUE(waitUntil(
        [&] {
            // The rows are refreshed from the store on each poll. The loop ends only when no row
            // is left and the empty text is shown.
            manager.refresh();
            return manager.rows().isEmpty() && manager.emptyState();
        },
        kWaitMs));
    // Waits 2 s more so a second delivery would have time to arrive before the count is checked
    // again.
    waitUntil([] { return false; }, 2000);
    EXPECT_EQ(arrived(peer.email, subject), 1);
}
