// The composer as a screen, over a real store whose accounts never connect: titles and the
// From picker's rules, the account menu, Cc/Bcc and the quoted message, recipient suggestions
// by keyboard, the draft timer and the close rules, file drops, and the send shortcuts.

#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/composer/account_menu.h"
#include "app/ui/composer/attachment_tokens.h"
#include "app/ui/composer/compose_body_edit.h"
#include "app/ui/composer/composer.h"
#include "app/ui/composer/outgoing_text.h"
#include "app/ui/composer/recipient_field.h"
#include "app/ui/composer/text_printing.h"
#include "app/ui/widgets/menu_popup.h"
#include "app/ui/widgets/toast.h"
#include "support/store_world.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using namespace wrenlow::test;
using namespace std::chrono_literals;

namespace {

// No network is involved, but starting the store and preparing a composer are still awaited.
constexpr int kWaitMs = 20000;

QString u(const char* text) {
    return QString::fromUtf8(text);
}

QString toastText(QWidget* window) {
    QWidget* toast = currentToast(window);
    return toast ? toast->accessibleName() : QString();
}

// The source's To is the "first" account's address. Its body ends with a second line, which the
// quotation test looks for at the end of the quote.
mail::MessagePtr sourceMessage() {
    return mail::MimeMessage::parse(
        "From: Ann Lee <ann@x.example>\r\nTo: first@example.test\r\nSubject: Plans\r\n"
        "Message-ID: <plans@x.example>\r\nDate: Tue, 04 Mar 2025 09:05:00 +0000\r\n"
        "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
        "Shall we meet?\r\nThursday works.\r\n");
}

struct ComposerScreenTest : ::testing::Test {
    StoreWorld world;
    std::unique_ptr<MailStore> store;
    Olv olv;
    QWidget window;

    // Recent recipients are written to storage before the store is made, so init loads them for
    // suggestions.
    void start(QList<AccountConfig> accounts, QStringList recent = {}) {
        world.seed(accounts);
        if (!recent.isEmpty()) {
            world.storage()->saveRecentRecipients(recent);
        }
        store = world.make();
        runTask(store->init(), kWaitMs);
        window.resize(1280, 800);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Custom timings let a test change ComposeSession's limits. Every composer is parented to the
    // window, at the panel's usual geometry.
    Composer* open(ComposeRequest request = {},
                   ComposeSession::Timings timings = ComposeSession::Timings{}) {
        auto* composer = new Composer(*store, olv, std::move(request), timings, &window);
        composer->setGeometry(260, 40, 760, 720);
        composer->show();
        EXPECT_TRUE(waitUntil([&] { return !composer->session().preparing(); }, kWaitMs));
        return composer;
    }

    // Gives nullopt while the draft has not been saved, which the autosave and close tests rely
    // on.
    std::optional<SavedDraft> draft(const QString& id) const {
        for (const SavedDraft& d : store->drafts()) {
            if (d.id == id) {
                return d;
            }
        }
        return std::nullopt;
    }
};

} // namespace

TEST_F(ComposerScreenTest, TitlesAndTheFromPickerFollowTheKindOfMessage) {
    start({offlineAccount(u("first")), offlineAccount(u("second"))});
    const mail::MessagePtr source = sourceMessage();
    // Tagging the source with "second" makes replies and forwards use that account, instead of the
    // default "first".
    MailStore::tagAccount(u("second"), {source});
    struct Case {
        const char* name;
        ComposeRequest request;
        QString title;
        QString barrier;
        bool choosable;
        QString tooltip;
        QString account;
    };
    ComposeRequest reply;
    reply.reply = source;
    ComposeRequest forward;
    forward.forward = source;
    ComposeRequest chosen;
    chosen.initialAccountId = u("second");
    // A new message starts on the first account and can switch. A reply or forward is fixed to the
    // source's account and says why in the tooltip. An initial account id chooses the sender, but
    // the choice stays open.
    const Case cases[] = {
        {"new message", {}, u("New Message"), u("New message"), true, QString(), u("first")},
        {"reply uses the source's account", reply, u("Reply"), u("Reply"), false,
         u("Replies and forwards use the source account"), u("second")},
        {"forward", forward, u("Forward"), u("Forward"), false,
         u("Replies and forwards use the source account"), u("second")},
        {"initial account", chosen, u("New Message"), u("New message"), true, QString(),
         u("second")},
    };
    for (const Case& c : cases) {
        Composer* composer = open(c.request);
        EXPECT_EQ(composer->session().title(), c.title) << c.name;
        EXPECT_EQ(composer->session().barrierLabel(), c.barrier) << c.name;
        EXPECT_EQ(composer->session().canChooseAccount(), c.choosable) << c.name;
        EXPECT_EQ(composer->fromRow()->toolTip(), c.tooltip) << c.name;
        ASSERT_TRUE(composer->session().account()) << c.name;
        EXPECT_EQ(composer->session().account()->id, c.account) << c.name;
        EXPECT_TRUE(composer->fromRow()->isVisibleTo(composer)) << c.name;
        // Each composer is deleted before the next opens, so the session checks only ever see one.
        delete composer;
    }
}

TEST_F(ComposerScreenTest, WithOneAccountTheFromRowExplainsAndWithNoneItIsHidden) {
    start({offlineAccount(u("only"))});
    Composer* composer = open();
    EXPECT_FALSE(composer->session().canChooseAccount());
    EXPECT_EQ(composer->fromRow()->toolTip(), u("This is your sending account"));
    delete composer;

    // Removing the only account leaves none, the case where the From row is hidden.
    runTask(store->removeAccount(u("only")), kWaitMs);
    composer = open();
    EXPECT_FALSE(composer->session().account());
    EXPECT_FALSE(composer->fromRow()->isVisibleTo(composer));
    QTest::keyClicks(composer->bodyEdit(), u("words"));
    composer->toField()->setText(u("bob@x.example"));
    composer->sendButton()->click();
    // A recipient and body are not enough: with no account, sending stops with this toast.
    EXPECT_TRUE(waitUntil([&] { return toastText(&window) == u("Add a sending account first."); }));
    delete composer;
}

TEST_F(ComposerScreenTest, TheAccountMenuListsAccountsAndChangesTheSender) {
    AccountConfig named = offlineAccount(u("named"));
    named.displayName = u("Work");
    start({offlineAccount(u("first")), named});
    Composer* composer = open();
    ASSERT_EQ(composer->session().account()->id, u("first"));
    composer->openAccountMenu();
    auto* menu = composer->findChild<AccountMenu*>();
    ASSERT_TRUE(menu);
    // Each row reads the display name (or address), a comma, the address and a status. These
    // offline accounts show "Reconnect". The named account shows its display name first.
    EXPECT_EQ(menu->rowNames(),
              QStringList({u("first@example.test, first@example.test \u00B7 Reconnect"),
                           u("Work, named@example.test \u00B7 Reconnect")}));
    menu->choose(u("named"));
    EXPECT_EQ(composer->session().account()->id, u("named"));
    // Changing the sender counts as an edit and restarts the autosave timer.
    EXPECT_TRUE(composer->session().autosave().pending()) << "a new account restarts the timer";
    EXPECT_TRUE(waitUntil([&] { return composer->findChild<AccountMenu*>() == nullptr; }));

    // A click outside the panel closes the menu without a change.
    composer->openAccountMenu();
    menu = composer->findChild<AccountMenu*>();
    ASSERT_TRUE(menu);
    // The click lands near the menu widget's lower-left corner, outside its panel, which closes it
    // as a dismissal.
    QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(5, menu->height() - 5));
    EXPECT_TRUE(waitUntil([&] { return composer->findChild<AccountMenu*>() == nullptr; }));
    EXPECT_EQ(composer->session().account()->id, u("named"));
    delete composer;
}

TEST_F(ComposerScreenTest, CcBccAndTheQuotedMessageToggle) {
    start({offlineAccount(u("first"))});
    ComposeRequest reply;
    reply.reply = sourceMessage();
    Composer* composer = open(reply);
    EXPECT_EQ(composer->ccBccToggle()->text(), u("Cc/Bcc"));
    EXPECT_FALSE(composer->ccField()->isVisibleTo(composer));
    composer->ccBccToggle()->click();
    EXPECT_EQ(composer->ccBccToggle()->text(), u("Hide Cc/Bcc"));
    EXPECT_TRUE(composer->ccField()->isVisibleTo(composer));
    EXPECT_TRUE(composer->bccField()->isVisibleTo(composer));

    EXPECT_EQ(composer->quoteToggle()->text(), u("Show quoted message"));
    EXPECT_FALSE(composer->quotationView()->isVisibleTo(composer));
    composer->quoteToggle()->click();
    EXPECT_EQ(composer->quoteToggle()->text(), u("Hide quoted message"));
    EXPECT_TRUE(composer->quotationView()->isReadOnly());
    EXPECT_EQ(composer->quotationView()->toPlainText(),
              composer->session().quotedText().value_or(QString()));
    EXPECT_TRUE(composer->quotationView()->toPlainText().endsWith(u("> Thursday works.")));
    EXPECT_LE(composer->quotationView()->maximumHeight(), 150);
    EXPECT_TRUE(composer->bodyEdit()->toPlainText().isEmpty()) << "the quotation is not typed";
    delete composer;

    ComposeRequest fresh;
    fresh.initialBcc = u("boss@x.example");
    composer = open(fresh);
    EXPECT_TRUE(composer->bccField()->isVisibleTo(composer));
    EXPECT_EQ(composer->bccField()->text(), u("boss@x.example"));
    EXPECT_FALSE(composer->quoteToggle()->isVisibleTo(composer));
    delete composer;
}

TEST_F(ComposerScreenTest, SuggestionsComeFromRecentRecipientsAndTheKeyboardPicksThem) {
    start({offlineAccount(u("first"))},
          {u("zoe@x.example"), u("bob@y.example"), u("bill@z.example")});
    Composer* composer = open();
    QLineEdit* to = composer->toField();
    to->setFocus();
    // Only the part after the last comma is matched. "B" picks the two recent addresses starting
    // with b, in their stored order, and leaves out the one starting with z.
    QTest::keyClicks(to, u("ann@a.example, B"));
    SuggestionPopup* popup = composer->suggestions();
    ASSERT_TRUE(waitUntil([&] { return popup->isOpen(); }, 2000));
    EXPECT_EQ(popup->model().suggestions().size(), 2);
    EXPECT_EQ(popup->currentEmail(), u("bob@y.example"));
    // Down moves the highlight from the first suggestion to the second.
    QTest::keyClick(to, Qt::Key_Down);
    EXPECT_EQ(popup->currentEmail(), u("bill@z.example"));
    QTest::keyClick(to, Qt::Key_Return);
    // Return replaces only the partial token with the chosen address and keeps what was typed
    // before it.
    EXPECT_EQ(to->text(), u("ann@a.example, bill@z.example"));
    EXPECT_FALSE(popup->isOpen());

    // Tab takes the highlighted one too; Escape only closes the list.
    QTest::keyClicks(to, u("; zo"));
    // A semicolon also starts a new token, and "zo" matches a single suggestion.
    ASSERT_TRUE(popup->isOpen());
    QTest::keyClick(to, Qt::Key_Tab);
    EXPECT_EQ(to->text(), u("ann@a.example, bill@z.example; zoe@x.example"));
    QTest::keyClicks(to, u(", b"));
    ASSERT_TRUE(popup->isOpen());
    QTest::keyClick(to, Qt::Key_Escape);
    EXPECT_FALSE(popup->isOpen());
    // Escape is taken by the open list, so it does not reach the composer's close handling.
    EXPECT_FALSE(composer->closingInProgress());

    // Not for the subject.
    QTest::keyClicks(composer->subjectField(), u("bo"));
    // The subject field has no suggestions.
    EXPECT_FALSE(popup->isOpen());
    delete composer;
}

TEST_F(ComposerScreenTest, TheDraftIsSavedOnce700MillisecondsAfterTheLastKey) {
    start({offlineAccount(u("first"))});
    Composer* composer = open();
    int saves = 0;
    QObject::connect(store.get(), &MailStore::changed,
                     [&] { saves += draft(composer->session().draftId()) ? 1 : 0; });
    QElapsedTimer clock;
    clock.start();
    qint64 lastKey = 0;
    // Keys arrive 40 ms apart, well under the 700 ms quiet time, so no save can start during the
    // typing.
    for (const QChar c : u("Hello there")) {
        QTest::keyClicks(composer->bodyEdit(), QString(c));
        lastKey = clock.elapsed();
        QTest::qWait(40);
    }
    EXPECT_TRUE(composer->session().autosave().pending());
    ASSERT_TRUE(waitUntil([&] { return draft(composer->session().draftId()).has_value(); }, 5000));
    // A 690 ms floor gives 10 ms of slack on the 700 ms quiet time, measured from the last key.
    EXPECT_GE(clock.elapsed() - lastKey, 690);
    // Waiting another 900 ms shows that no second save follows the first.
    QTest::qWait(900);
    EXPECT_EQ(composer->session().autosave().saves(), 1);
    const SavedDraft saved = *draft(composer->session().draftId());
    EXPECT_EQ(saved.body, u("Hello there"));
    EXPECT_EQ(saved.accountId, u("first"));
    EXPECT_FALSE(composer->session().autosave().pending());
    delete composer;
}

TEST_F(ComposerScreenTest, ChangesWhilePreparingStartNoSave) {
    start({offlineAccount(u("first"))});
    // The session runs without a Composer. Its fields provider returns fixed values, so its
    // autosave rules can be tested alone.
    ComposeSession session(*store, ComposeRequest{});
    ComposeFields fields{u("a@x.example"), {}, {}, {}, u("typed early")};
    session.setFieldsProvider([&] { return fields; });
    ASSERT_TRUE(session.preparing());
    // Both a field change and an added attachment during preparation leave no save pending.
    session.fieldsChanged();
    session.addAttachments({u("/etc/hostname")});
    EXPECT_FALSE(session.autosave().pending()) << "preparing";
    runTask(session.prepare());
    // After prepare() has completed, the same kind of change does schedule a save.
    session.fieldsChanged();
    EXPECT_TRUE(session.autosave().pending());
}

TEST_F(ComposerScreenTest, ClosingSavesOnlyWhatTheUserWrote) {
    start({offlineAccount(u("first"))});
    // Untouched new message: no toast, no draft.
    Composer* composer = open();
    const QString untouched = composer->session().draftId();
    // Closing an untouched message skips the save, so there is no toast and no draft.
    composer->requestClose();
    ASSERT_TRUE(waitUntil([&] { return composer->session().closing(); }));
    EXPECT_TRUE(toastText(&window).isEmpty());
    EXPECT_FALSE(draft(untouched));
    delete composer;

    // Untouched reply: its prepared recipients and subject are no draft either.
    ComposeRequest reply;
    // Recipients and subject that a reply fills in itself do not count as writing, so they make no
    // draft either.
    reply.reply = sourceMessage();
    composer = open(reply);
    const QString replyId = composer->session().draftId();
    composer->requestClose();
    ASSERT_TRUE(waitUntil([&] { return composer->session().closing(); }));
    EXPECT_TRUE(toastText(&window).isEmpty());
    EXPECT_FALSE(draft(replyId));
    delete composer;

    // Typed: saved at once on close with "Draft saved", before the timer.
    composer = open();
    // The close saves typed words at once, without waiting for the quiet-time timer, and shows
    // "Draft saved".
    QTest::keyClicks(composer->subjectField(), u("Half a thought"));
    composer->requestClose();
    ASSERT_TRUE(waitUntil([&] { return composer->session().closing(); }));
    EXPECT_EQ(toastText(&window), u("Draft saved"));
    ASSERT_TRUE(draft(composer->session().draftId()));
    EXPECT_EQ(draft(composer->session().draftId())->subject, u("Half a thought"));
    delete composer;
}

TEST_F(ComposerScreenTest, DroppedFilesBecomeTokensThatCanBeRemoved) {
    start({offlineAccount(u("first"))});
    QTemporaryDir dir;
    QStringList paths;
    for (const char* name : {"one.txt", "two.pdf"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        paths.append(file.fileName());
    }
    Composer* composer = open();
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(paths.at(0)), QUrl::fromLocalFile(paths.at(1))});
    QDropEvent drop(QPointF(100, 300), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    // The drop is only accepted if the drag-enter is accepted first, so both are sent to the
    // subject field in that order.
    QDragEnterEvent enter(QPoint(100, 300), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(composer->subjectField(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QApplication::sendEvent(composer->subjectField(), &drop);
    // Dropped files become attachments in drop order, and the field does not insert their paths as
    // text.
    EXPECT_EQ(composer->session().attachments(), paths);
    EXPECT_TRUE(composer->subjectField()->text().isEmpty()) << "the paths are not typed";
    EXPECT_EQ(composer->attachmentTokens()->paths(), paths);

    // Onto the body as well.
    auto* again = new QMimeData;
    again->setUrls({QUrl::fromLocalFile(paths.at(0))});
    composer->bodyEdit()->setFocus();
    QTextCursor cursor = composer->bodyEdit()->textCursor();
    composer->bodyEdit()->setTextCursor(cursor);
    QDragEnterEvent bodyEnter(QPoint(20, 20), Qt::CopyAction, again, Qt::LeftButton,
                              Qt::NoModifier);
    // Drag events for the body go to its viewport, the widget that receives them in a scrolling
    // text edit.
    QApplication::sendEvent(composer->bodyEdit()->viewport(), &bodyEnter);
    EXPECT_TRUE(bodyEnter.isAccepted());
    QDragMoveEvent bodyMove(QPoint(20, 20), Qt::CopyAction, again, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(composer->bodyEdit()->viewport(), &bodyMove);
    QDropEvent bodyDrop(QPointF(20, 20), Qt::CopyAction, again, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(composer->bodyEdit()->viewport(), &bodyDrop);
    // The same file dropped again is added a second time, making three entries.
    EXPECT_EQ(composer->session().attachments().size(), 3);
    EXPECT_TRUE(composer->bodyEdit()->toPlainText().isEmpty());

    // The autosave is cancelled here, so the pending check below can only come from the removal.
    composer->session().autosave().cancel();
    QList<QToolButton*> removes;
    for (QToolButton* b : composer->attachmentTokens()->findChildren<QToolButton*>()) {
        if (b->accessibleName() == u("Remove attachment") && b->isVisibleTo(composer)) {
            removes.append(b);
        }
    }
    // Only visible remove buttons are counted, one for each of the three attachments.
    ASSERT_EQ(removes.size(), 3);
    removes.first()->click();
    // The first token's removal drops the first entry and keeps the rest in order: the second
    // file, then the repeated first file.
    EXPECT_EQ(composer->session().attachments(), QStringList({paths.at(1), paths.at(0)}));
    EXPECT_TRUE(composer->session().autosave().pending());
    delete composer;
    delete data;
    delete again;
}

TEST_F(ComposerScreenTest, ControlReturnAndShiftReturnSend) {
    start({offlineAccount(u("first"))});
    Composer* composer = open();
    struct Case {
        const char* name;
        QWidget* target;
        Qt::KeyboardModifiers modifiers;
        Qt::Key key;
    };
    const Case cases[] = {
        {"Ctrl+Return in the body", composer->bodyEdit(), Qt::ControlModifier, Qt::Key_Return},
        {"Ctrl+Return in the subject", composer->subjectField(), Qt::ControlModifier,
         Qt::Key_Return},
        {"Shift+Return in the body", composer->bodyEdit(), Qt::ShiftModifier, Qt::Key_Return},
        {"Shift+Enter on the keypad in To", composer->toField(),
         Qt::ShiftModifier | Qt::KeypadModifier, Qt::Key_Enter},
    };
    for (const Case& c : cases) {
        // Showing a different toast first means each case's wait sees a fresh toast, not one left
        // over from the previous case.
        showToast(&window, u("reset"));
        c.target->setFocus();
        QTest::keyClick(c.target, c.key, c.modifiers);
        // With no recipients, a send attempt ends with this toast, which proves the shortcut
        // started a send.
        EXPECT_TRUE(
            waitUntil([&] { return toastText(&window) == u("Add at least one recipient."); }, 3000))
            << c.name;
    }
    // Shift+Return in the body sends instead of inserting a line break.
    EXPECT_FALSE(composer->bodyEdit()->toPlainText().contains(QLatin1Char('\n')))
        << "Shift+Return sends instead of breaking the line";
    delete composer;
}

TEST_F(ComposerScreenTest, SendLaterQueuesForTheChosenTimeAndSaysSo) {
    start({offlineAccount(u("first"))});
    Composer* composer = open();
    QTest::keyClicks(composer->toField(), u("bob@x.example"));
    QTest::keyClicks(composer->subjectField(), u("Later"));
    composer->sendLaterButton()->click();
    MenuPopup* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (menu = window.findChild<MenuPopup*>()) != nullptr; }));
    QStringList labels;
    for (const std::optional<MenuEntry>& entry : menu->entries()) {
        // Entries without a value are shown as empty labels, so the comparison lists exactly the
        // three choices.
        labels.append(entry ? entry->label : QString());
    }
    EXPECT_EQ(labels,
              QStringList({u("In one hour"), u("Tomorrow morning"), u("Next Monday morning")}));
    const QDateTime before = QDateTime::currentDateTimeUtc();
    // The first entry is "In one hour". The 3590 to 3610 second range allows ten seconds either
    // way around the hour.
    menu->choose(0);
    ASSERT_TRUE(waitUntil([&] { return store->outbox().size() == 1; }));
    const QDateTime sendAt = store->outbox().first().sendAt;
    EXPECT_GE(before.secsTo(sendAt), 3590);
    EXPECT_LE(before.secsTo(sendAt), 3610);
    EXPECT_TRUE(waitUntil([&] { return composer->session().closing(); }));
    // The toast names the queued time through shortSendTime, the same formatting used to build the
    // expected text.
    EXPECT_EQ(toastText(&window), u("Scheduled ") + shortSendTime(sendAt));
    // A scheduled message is held in the outbox, and no draft is left behind.
    EXPECT_TRUE(store->drafts().isEmpty());
    delete composer;
}
