// Opening the composer and the compose manager through the window's openers: a modal panel of
// the stated size and barrier label in a wide window, a drawer in a narrow one; the barrier,
// Escape and a drawer's scrim all ask the composer, which keeps the words as a draft.

#include "app/main/app_root.h"
#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/compose_manager/compose_manager.h"
#include "app/ui/composer/compose_body_edit.h"
#include "app/ui/composer/composer.h"
#include "app/ui/composer/text_printing.h"
#include "app/ui/shell/screen_slots.h"
#include "app/ui/widgets/family_modal.h"
#include "app/ui/widgets/mobile_task_drawer.h"
#include "app/ui/widgets/toast.h"
#include "app/ui/widgets/window_context.h"
#include "support/store_world.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

// Used only for waits that go through the store, such as starting it or a close that must save a
// draft first; the other waits call waitUntil without a limit.
constexpr int kWaitMs = 20000;

QString u(const char* text) {
    return QString::fromUtf8(text);
}

// A window root over the test's store, with an empty screen.
class Root : public AppRoot {
public:
    // rebuild() runs in this body, after store_ is set, so mailStore() and buildScreen() below are
    // the overrides in force when it runs; from inside AppRoot's own constructor they would not
    // be.
    explicit Root(MailStore* store) : AppRoot(new Olv), store_(store) { rebuild(); }
    // The openers reach the store through this override. The fixture owns the store, and the root
    // only points at it.
    MailStore* mailStore() override { return store_; }

protected:
    // A bare screen leaves the window without other widgets, so findChild<Composer*> and
    // findChild<ComposeManager*> can only find what the openers put there.
    QWidget* buildScreen() override { return new QWidget; }

private:
    MailStore* store_;
};

// Gives an empty string when no toast is showing, so comparing it with an expected text fails the
// check instead of dereferencing null.
QString toastText(QWidget* window) {
    QWidget* toast = currentToast(window);
    return toast ? toast->accessibleName() : QString();
}

struct OpenerTest : ::testing::Test {
    StoreWorld world;
    std::unique_ptr<MailStore> store;
    std::unique_ptr<Root> root;

    void SetUp() override {
        // Motion is off, so panels and drawers open and close without animation. TearDown turns it
        // back on for later tests in the same process.
        setMotionEnabled(false);
        world.seed({offlineAccount(u("first"))});
        store = world.make();
        runTask(store->init(), kWaitMs);
    }
    void TearDown() override { setMotionEnabled(true); }

    // Each call builds a new root and destroys the one before it. The height defaults to 900, and
    // the tests pick panel or drawer layouts through the width alone.
    void showRoot(int width, int height = 900) {
        root = std::make_unique<Root>(store.get());
        root->resize(width, height);
        root->show();
        root->activateWindow();
        // The window must be active before typing, so that key clicks and Escape reach focused
        // widgets in it.
        EXPECT_TRUE(QTest::qWaitForWindowActive(root.get()));
    }

    // Polls until a composer exists and has finished preparing. If the wait runs out, it returns
    // whatever was last found, possibly null, which every caller asserts on.
    Composer* openedComposer() {
        Composer* composer = nullptr;
        waitUntil([&] {
            composer = root->findChild<Composer*>();
            return composer && !composer->session().preparing();
        });
        return composer;
    }

    // Counts exact matches rather than testing for any, so a close that saved the same words twice
    // would fail the == 1 checks.
    int draftsWithSubject(const QString& subject) const {
        int n = 0;
        for (const SavedDraft& d : store->drafts()) {
            n += d.subject == subject ? 1 : 0;
        }
        return n;
    }
};

} // namespace

TEST_F(OpenerTest, AWideWindowShowsTheComposerAsAPanelWhoseBarrierAsksToClose) {
    showRoot(1280);
    openComposer(root.get());
    Composer* composer = openedComposer();
    ASSERT_TRUE(composer);
    FamilyModal* modal = FamilyModal::of(composer);
    ASSERT_TRUE(modal);
    EXPECT_EQ(modal->accessibleName(), u("New message"));
    // The panel surface is expected at 760 by 720 in a 1280-wide window.
    EXPECT_EQ(modal->surfaceGeometry().size(), QSize(760, 720));
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == composer->toField(); }))
        << "a new message starts in To";

    QTest::keyClicks(composer->subjectField(), u("Barrier"));
    // A click on the scrim, outside the surface.
    const QPoint outside = modal->surfaceGeometry().topLeft() - QPoint(20, 20);
    QTest::mouseClick(modal, Qt::LeftButton, {}, outside);
    // The composer goes away only after its draft is saved, so the draft count and toast checked
    // next are already settled when this wait ends.
    ASSERT_TRUE(waitUntil([&] { return root->findChild<Composer*>() == nullptr; }, kWaitMs))
        << "the barrier closes the panel once the draft is saved";
    EXPECT_EQ(draftsWithSubject(u("Barrier")), 1);
    EXPECT_EQ(toastText(root.get()), u("Draft saved"));

    // Escape does the same.
    openComposer(root.get());
    // Escape typed in the body takes the same close path as the barrier. The body text found among
    // the drafts afterwards shows that the words were saved.
    composer = openedComposer();
    ASSERT_TRUE(composer);
    QTest::keyClicks(composer->bodyEdit(), u("escape words"));
    QTest::keyClick(composer->bodyEdit(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return root->findChild<Composer*>() == nullptr; }, kWaitMs));
    bool found = false;
    for (const SavedDraft& d : store->drafts()) {
        found = found || d.body == u("escape words");
    }
    EXPECT_TRUE(found);

    // A reply's panel carries its own label.
    ComposeRequest reply;
    // A minimal parsed message is enough to make this a reply, which changes the panel label and
    // starts focus in the body.
    reply.reply = mail::MimeMessage::parse(
        "From: ann@x.example\r\nSubject: Hi\r\nContent-Type: text/plain\r\n\r\nHello\r\n");
    openComposer(root.get(), reply);
    composer = openedComposer();
    ASSERT_TRUE(composer);
    EXPECT_EQ(FamilyModal::of(composer)->accessibleName(), u("Reply"));
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == composer->bodyEdit(); }))
        << "a reply starts in the body";
}

TEST_F(OpenerTest, ANarrowWindowShowsADrawerThatKeepsTheWordsHoweverItCloses) {
    showRoot(600);
    openComposer(root.get());
    Composer* composer = openedComposer();
    ASSERT_TRUE(composer);
    // In a narrow window there is no FamilyModal. The ModalLayer around the composer is a
    // MobileTaskDrawer instead.
    EXPECT_FALSE(FamilyModal::of(composer));
    auto* drawer = qobject_cast<MobileTaskDrawer*>(ModalLayer::enclosing(composer));
    ASSERT_TRUE(drawer);
    EXPECT_EQ(drawer->accessibleName(), u("New message"));

    QTest::keyClicks(composer->subjectField(), u("Escaped"));
    QTest::keyClick(composer->subjectField(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return root->findChild<Composer*>() == nullptr; }, kWaitMs));
    EXPECT_EQ(draftsWithSubject(u("Escaped")), 1);
    EXPECT_EQ(toastText(root.get()), u("Draft saved"));

    // The drawer's scrim closes the drawer itself; the composer still keeps its words.
    openComposer(root.get());
    // A new composer is opened for the scrim case, because the previous one was destroyed when it
    // closed.
    composer = openedComposer();
    ASSERT_TRUE(composer);
    drawer = qobject_cast<MobileTaskDrawer*>(ModalLayer::enclosing(composer));
    ASSERT_TRUE(drawer);
    QTest::keyClicks(composer->subjectField(), u("Scrim"));
    // Point (5, 2) lies near the drawer widget's top-left corner, which the test treats as a point
    // on the scrim.
    QTest::mouseClick(drawer, Qt::LeftButton, {}, QPoint(5, 2));
    // The scrim closes the drawer itself, and the composer saves as it goes. So the draft is
    // awaited first, and the composer's removal is checked only afterwards.
    ASSERT_TRUE(waitUntil([&] { return draftsWithSubject(u("Scrim")) == 1; }, kWaitMs));
    EXPECT_TRUE(waitUntil([&] { return root->findChild<Composer*>() == nullptr; }, kWaitMs));
}

TEST_F(OpenerTest, TheComposeManagerOpensAsAPanelOrADrawer) {
    showRoot(1280);
    // The section name passed here is the one the manager reports back through section().
    showComposeManager(root.get(), u("outbox"));
    ComposeManager* manager = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (manager = root->findChild<ComposeManager*>()); }));
    FamilyModal* modal = FamilyModal::of(manager);
    ASSERT_TRUE(modal);
    EXPECT_EQ(modal->accessibleName(), u("Close Drafts and Outbox"));
    // The compose manager's panel is smaller than the composer's, at 680 by 620.
    EXPECT_EQ(modal->surfaceGeometry().size(), QSize(680, 620));
    EXPECT_EQ(manager->section(), u("outbox"));
    QTest::keyClick(manager, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return root->findChild<ComposeManager*>() == nullptr; }));

    // Resizing the same root to 600 wide makes the next opener use a drawer, with no new window
    // needed.
    root->resize(600, 900);
    showComposeManager(root.get(), u("drafts"));
    ASSERT_TRUE(waitUntil([&] { return (manager = root->findChild<ComposeManager*>()); }));
    EXPECT_TRUE(qobject_cast<MobileTaskDrawer*>(ModalLayer::enclosing(manager)));
    EXPECT_EQ(manager->section(), u("drafts"));
}

TEST_F(OpenerTest, UndoingASendReopensTheComposerWithTheWords) {
    showRoot(1280);
    ComposeRequest reply;
    reply.reply = mail::MimeMessage::parse(
        "From: ann@x.example\r\nSubject: Plans\r\nMessage-ID: <p@x.example>\r\n"
        "Content-Type: text/plain\r\n\r\nShall we?\r\n");
    openComposer(root.get(), reply);
    Composer* composer = openedComposer();
    ASSERT_TRUE(composer);
    QTest::keyClicks(composer->bodyEdit(), u("Yes, Thursday"));
    // Sending queues the reply in the outbox and closes the composer. A toast with an Undo action
    // takes its place.
    composer->sendButton()->click();
    ASSERT_TRUE(waitUntil([&] { return store->outbox().size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return root->findChild<Composer*>() == nullptr; }));
    QWidget* toast = currentToast(root.get());
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->accessibleName(), u("Sending\u2026"));
    QPushButton* undo = nullptr;
    // The Undo button is found by its text alone, because the toast may hold other buttons.
    for (QPushButton* b : toast->findChildren<QPushButton*>()) {
        undo = b->text() == u("Undo") ? b : undo;
    }
    ASSERT_TRUE(undo);
    // Undo takes the message out of the outbox, and the window's opener builds a new composer from
    // it. openedComposer waits for that new composer.
    undo->click();
    ASSERT_TRUE(waitUntil([&] { return store->outbox().isEmpty(); }));
    composer = openedComposer();
    ASSERT_TRUE(composer) << "the undone message opens again";
    EXPECT_EQ(composer->bodyEdit()->toPlainText(), u("Yes, Thursday"));
    EXPECT_EQ(composer->subjectField()->text(), u("Re: Plans"));
    EXPECT_EQ(composer->toField()->text(), u("ann@x.example"));
    // The reopened composer keeps the reply kind and its quotation, not just the typed words.
    EXPECT_EQ(composer->session().kind(), ComposeSession::Kind::reply) << "still a reply";
    EXPECT_TRUE(composer->session().quotedText().has_value());
    // Besides reopening, the undone words are also kept as exactly one draft.
    EXPECT_EQ(store->drafts().size(), 1);
}
