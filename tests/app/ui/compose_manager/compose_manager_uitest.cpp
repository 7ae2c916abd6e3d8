// "Drafts & Outbox" over a real store whose account never connects: the sections with their
// counts, the rows' texts in every state, the empty texts, removing entries, reopening a draft
// in the composer, and the sidebar row.

#include "app/main/wrenlow_app.h"
#include "app/services/compose_persistence/compose_persistence.h"
#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/compose_manager/compose_manager.h"
#include "app/ui/compose_manager/compose_manager_rows.h"
#include "app/ui/compose_manager/compose_queue_row.h"
#include "app/ui/compose_manager/compose_queue_texts.h"
#include "app/ui/composer/compose_body_edit.h"
#include "app/ui/composer/composer.h"
#include "app/ui/composer/outgoing_text.h"
#include "app/ui/composer/text_printing.h"
#include "app/ui/shell/screen_slots.h"
#include "support/store_world.h"

#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

// Shorter bound than the server test: here nothing goes over the network.
constexpr int kWaitMs = 20000;

QString u(const char* text) {
    return QString::fromUtf8(text);
}

// Builds a draft for account "acc" with a fixed body. Only the id, recipient, subject and update
// time vary between tests.
SavedDraft makeDraft(const QString& id, const QString& to, const QString& subject,
                     const QDateTime& updated) {
    SavedDraft d;
    d.id = id;
    d.accountId = u("acc");
    d.to = to;
    d.subject = subject;
    d.body = u("words");
    d.updatedAt = updated;
    return d;
}

// Builds an outbox entry whose raw MIME has subjectHeader placed between To and MIME-Version. An
// empty subjectHeader gives a message with no Subject line. createdAt is set ten seconds before
// sendAt.
QueuedOutgoingMessage makeQueued(const QString& id, const QByteArray& subjectHeader,
                                 OutgoingState state, const QDateTime& sendAt,
                                 std::optional<QString> error = std::nullopt) {
    QueuedOutgoingMessage m;
    m.id = id;
    m.accountId = u("acc");
    m.rawMime = QString::fromUtf8("From: acc@example.test\r\nTo: b@example.test\r\n" +
                                  subjectHeader + "MIME-Version: 1.0\r\n\r\nHi\r\n");
    m.fromEmail = u("acc@example.test");
    m.createdAt = sendAt.addSecs(-10);
    m.sendAt = sendAt;
    m.state = state;
    m.lastError = error;
    return m;
}

// Members are destroyed in reverse order: the window and its child widgets go before the store,
// and the store goes before the world's directory.
struct ComposeManagerTest : ::testing::Test {
    StoreWorld world;
    std::unique_ptr<MailStore> store;
    Olv olv;
    QWidget window;
    QDateTime now = QDateTime::currentDateTimeUtc();

    // Writes drafts and outbox to the support directory before the store exists, so the store's
    // init loads them as saved data. The one account is offline, so nothing is sent.
    void start(QList<SavedDraft> drafts, QList<QueuedOutgoingMessage> outbox) {
        world.seed({offlineAccount(u("acc"))});
        ComposePersistence disk(world.dir.filePath(u("support")));
        runTask(disk.save(drafts, outbox));
        store = world.make();
        runTask(store->init(), kWaitMs);
        window.resize(900, 700);
        window.show();
    }

    // Row titles in the order the manager shows them.
    static QStringList titles(const ComposeManager& manager) {
        QStringList out;
        for (ComposeQueueItem* row : manager.rows()) {
            out.append(row->look().title);
        }
        return out;
    }
};

} // namespace

TEST_F(ComposeManagerTest, ShowsDraftsAndOutboxWithTheirTexts) {
    const QDateTime future = now.addSecs(3600);
    const QDateTime past = now.addSecs(-60);
    // "  Plans  " is expected trimmed. d2 has no recipient and no subject, so it is expected to
    // show both placeholder texts.
    start({makeDraft(u("d1"), u("ann@x.example"), u("  Plans  "), now.addSecs(-30)),
           makeDraft(u("d2"), QString(), QString(), now.addSecs(-90))},
          // A due message of an account that is not connected is left out here: the store's
          // outbox scheduler would hand it to its flush again and again.
          {makeQueued(u("o2"), "", OutgoingState::failed, past.addSecs(1),
                      u("The server did not confirm delivery in time.")),
           makeQueued(u("o3"), "Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\r\n", OutgoingState::waiting,
                      future),
           makeQueued(u("o4"), "Subject: Broken\r\n", OutgoingState::failed, past.addSecs(2))});
    ASSERT_EQ(store->drafts().size(), 2);
    ASSERT_EQ(store->outbox().size(), 3);

    // Opens on the drafts section, yet each section button counts its own list: 2 drafts and 3
    // outbox entries.
    ComposeManager manager(*store, olv, u("drafts"), &window);
    manager.resize(680, 620);
    manager.show();
    EXPECT_EQ(manager.draftsButton()->count(), 2);
    EXPECT_EQ(manager.outboxButton()->count(), 3);
    EXPECT_TRUE(manager.draftsButton()->isChecked());
    ASSERT_EQ(manager.rows().size(), 2);
    // The newest draft comes first: d1 was updated 30 s ago, d2 90 s ago.
    const ComposeQueueItem::Look plans = manager.rows().at(0)->look();
    EXPECT_EQ(plans.title, u("Plans"));
    EXPECT_EQ(plans.detail, u("To ann@x.example"));
    EXPECT_EQ(plans.time, shortSendTime(now.addSecs(-30)));
    EXPECT_EQ(manager.rows().at(1)->look().title, u("(No subject)"));
    EXPECT_EQ(manager.rows().at(1)->look().detail, u("No recipient yet"));

    manager.outboxButton()->click();
    ASSERT_EQ(manager.rows().size(), 3);
    struct Expected {
        QString title;
        QString detail;
        QString trailing;
        bool failed;
        bool hasTime;
    };
    // o2 has no Subject line, so it shows the placeholder and its stored error. o4 failed without
    // an error, so it falls back to "Delivery failed". o3's encoded subject is decoded, and being
    // an hour ahead it reads "Scheduled to send" with a time and no Retry. The order checked is:
    // the two failed entries, earlier sendAt first, then the scheduled one.
    const Expected expected[] = {
        {u("(No subject)"), u("The server did not confirm delivery in time."), u("Retry"), true,
         false},
        {u("Broken"), u("Delivery failed"), u("Retry"), true, false},
        {u("Grüße"), u("Scheduled to send"), QString(), false, true},
    };
    for (int i = 0; i < 3; ++i) {
        const ComposeQueueItem::Look look = manager.rows().at(i)->look();
        EXPECT_EQ(look.title, expected[i].title) << i;
        EXPECT_EQ(look.detail, expected[i].detail) << i;
        EXPECT_EQ(look.trailing, expected[i].trailing) << i;
        EXPECT_EQ(look.failed, expected[i].failed) << i;
        EXPECT_EQ(!look.time.isEmpty(), expected[i].hasTime) << i;
    }
    // The scheduled row's time is its sendAt in the short form.
    EXPECT_EQ(manager.rows().at(2)->look().time, shortSendTime(future));
}

TEST_F(ComposeManagerTest, RemovingEntriesUpdatesRowsInPlaceAndShowsTheEmptyTexts) {
    // d1 is newer than d2 by 5 s, so the drafts are listed One, Two.
    start({makeDraft(u("d1"), u("a@x.example"), u("One"), now),
           makeDraft(u("d2"), u("b@x.example"), u("Two"), now.addSecs(-5))},
          {makeQueued(u("o1"), "Subject: Out\r\n", OutgoingState::failed, now, u("Nope"))});
    ComposeManager manager(*store, olv, u("outbox"), &window);
    manager.show();
    ASSERT_EQ(titles(manager), QStringList{u("Out")});
    ComposeQueueItem* kept = nullptr;

    manager.showSection(u("drafts"));
    ASSERT_EQ(titles(manager), QStringList({u("One"), u("Two")}));
    // Keeps the second row's pointer, to check after the first removal that this row survived as
    // the same widget.
    kept = manager.rows().at(1);
    manager.rows().at(0)->removeButton()->click();
    // Removal goes through the store and is not finished at once, so each poll refreshes the
    // manager before counting rows.
    ASSERT_TRUE(waitUntil([&] {
        manager.refresh();
        return manager.rows().size() == 1;
    }));
    EXPECT_EQ(manager.rows().first(), kept) << "the remaining row is the same widget";
    EXPECT_EQ(manager.draftsButton()->count(), 1);
    // The empty-state widget exists only while the section has no rows.
    EXPECT_EQ(manager.emptyState(), nullptr);
    kept->removeButton()->click();
    ASSERT_TRUE(waitUntil([&] {
        manager.refresh();
        return manager.rows().isEmpty();
    }));
    ASSERT_TRUE(manager.emptyState());
    // Each section has its own empty text, read here through the accessible name.
    EXPECT_EQ(manager.emptyState()->accessibleName(), u("No saved drafts."));

    manager.showSection(u("outbox"));
    manager.rows().first()->removeButton()->click();
    ASSERT_TRUE(waitUntil([&] {
        manager.refresh();
        return manager.rows().isEmpty();
    }));
    // The entry had failed with "Nope", and its remove button still takes it out of the store.
    EXPECT_TRUE(store->outbox().isEmpty()) << "a failed message is removed whatever its state";
    ASSERT_TRUE(manager.emptyState());
    EXPECT_EQ(manager.emptyState()->accessibleName(), u("Nothing is waiting to send."));
    // Waits for pending writes to finish before reading the file back; an earlier read could still
    // see the entries.
    runTask(store->composePersistence().idle());
    ComposePersistence disk(world.dir.filePath(u("support")));
    const ComposeSnapshot onDisk = runTask(disk.load());
    EXPECT_TRUE(onDisk.drafts.isEmpty());
    EXPECT_TRUE(onDisk.outbox.isEmpty());
}

TEST_F(ComposeManagerTest, TheSidebarRowCountsBothAndOpensTheRightSection) {
    // With nothing saved or queued, the row starts hidden.
    start({}, {});
    ComposeQueueRow row(*store, olv, &window);
    EXPECT_FALSE(row.isVisible()) << "hidden with nothing saved or queued";

    // Saving a draft through the store is enough to show the row; no manager is open.
    runTask(store->saveDraft(makeDraft(u("d1"), u("a@x.example"), u("One"), now)));
    ASSERT_TRUE(waitUntil([&] { return row.isVisible(); }));
    EXPECT_EQ(row.count(), 1);
    EXPECT_FALSE(row.showsOutbox());
    EXPECT_EQ(row.section(), u("drafts"));
    EXPECT_EQ(row.accessibleName(), u("Drafts & Outbox"));
    // The row's height follows the theme's sidebar row height.
    EXPECT_EQ(row.height(), int(olv.sidebarRowHeight()));

    const auto message = mail::MimeMessage::parse(
        "From: acc@example.test\r\nTo: b@example.test\r\nSubject: Q\r\n\r\nHi\r\n");
    // After one draft and one queued message the count is 2, the sum of both lists. Any outbox
    // entry makes the row point at the outbox.
    runTask(store->enqueueOutgoing(u("acc"), u("acc@example.test"), message));
    ASSERT_TRUE(waitUntil([&] { return row.count() == 2; }));
    EXPECT_TRUE(row.showsOutbox());
    EXPECT_EQ(row.section(), u("outbox"));

    // Registered for the sidebar.
    QWidget* fromSlot = ScreenSlots::composeQueueRow(*store, olv, &window);
    EXPECT_TRUE(qobject_cast<ComposeQueueRow*>(fromSlot));
    EXPECT_TRUE(ScreenSlots::has("composer"));
    EXPECT_TRUE(ScreenSlots::has("composeManager"));
}

TEST_F(ComposeManagerTest, ADraftReopensInTheComposerFromTheWindow) {
    // Not using start(): the app builds its own store from the world's options and loads the saved
    // draft itself.
    world.seed({offlineAccount(u("acc"))});
    ComposePersistence disk(world.dir.filePath(u("support")));
    SavedDraft saved = makeDraft(u("d1"), u("ann@x.example"), u("Plans"), now);
    saved.cc = u("cy@x.example");
    saved.body = u("Where were we");
    runTask(disk.save({saved}, {}));
    auto* root = new WrenlowApp(nullptr, new Olv, world.options());
    root->resize(1280, 800);
    root->show();
    MailStore* rootStore = root->mailStore();
    ASSERT_TRUE(waitUntil([&] { return rootStore->initialized(); }, kWaitMs));

    showComposeManager(root, u("drafts"));
    ComposeManager* manager = nullptr;
    // The predicate both tests and stores the manager once the app has created it.
    ASSERT_TRUE(waitUntil([&] { return (manager = root->findChild<ComposeManager*>()); }));
    ASSERT_EQ(manager->rows().size(), 1);
    // A click on the draft row reopens it in a composer inside the app window.
    QTest::mouseClick(manager->rows().first(), Qt::LeftButton, {}, QPoint(60, 20));

    Composer* composer = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        composer = root->findChild<Composer*>();
        return composer && !composer->session().preparing();
    }));
    // The composer's session keeps the draft's id, so its saves go to d1 and not to a new draft.
    EXPECT_EQ(composer->session().draftId(), u("d1"));
    EXPECT_EQ(composer->toField()->text(), u("ann@x.example"));
    EXPECT_EQ(composer->ccField()->text(), u("cy@x.example"));
    EXPECT_TRUE(composer->ccField()->isVisibleTo(composer)) << "Cc shown for a draft with Cc";
    EXPECT_EQ(composer->bodyEdit()->toPlainText(), u("Where were we"));
    // "Where were we" has 13 characters, so position 13 is the end of the body.
    EXPECT_EQ(composer->bodyEdit()->textCursor().position(), 13) << "cursor at the end";
    // Opening the draft also closes the manager.
    EXPECT_TRUE(waitUntil([&] { return root->findChild<ComposeManager*>() == nullptr; }))
        << "the manager closes";
    delete root;
}
