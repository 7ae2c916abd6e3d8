// The window's shortcuts, the order in which Escape closes things, and back in the foldable
// layout.
#include "app/ui/back_navigation/app_back_dispatcher.h"
#include "app/ui/back_navigation/right_pane_modal_frame.h"
#include "app/ui/shell/list_pane.h"
#include "app/ui/shell/reading_pane.h"
#include "app/ui/shell/shell.h"
#include "app/ui/sidebar/sidebar.h"
#include "app/ui/widgets/family_modal.h"
#include "app/ui/widgets/toast.h"
#include "tests/app/ui/shell/shell_world.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace wrenlow::app {
namespace {

using test::runTask;
using test::ShellWorld;
using test::waitUntil;

// Holds the test world, an opener log and a shell over the world's store. Members are built in
// declaration order, so the store exists before the shell needs it and the openers are set before
// the shell exists. The shell is destroyed first.
struct KeysFixture {
    ShellWorld w;
    test::OpenerLog opened;
    Shell shell{*w.store, w.olv};

    // The default width of 1280 lies between the widths the layout test treats as wide. Keys are
    // sent to the shell itself, so it must be the active window with focus before any press;
    // otherwise the clicks never reach its shortcuts.
    explicit KeysFixture(int width = 1280) {
        shell.resize(width, 800);
        shell.show();
        shell.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&shell));
        shell.setFocus();
    }
    // syncNow applies the store's state to the widgets at once, so the checks after a press see
    // the result without waiting for a later update.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&shell, Qt::Key(key), modifiers);
        shell.syncNow();
    }
};

// Ctrl+R with no selection records nothing. With a selected thread it records one request that
// replies to all on the thread's latest message.
TEST(ShellKeys, ReplyAllNeedsASelectedThread) {
    KeysFixture f;
    f.press(Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(f.opened.composed.isEmpty());

    const EmailThread thread = f.w.threads().first();
    f.w.store->selectThread(thread.id());
    f.press(Qt::Key_R, Qt::ControlModifier);
    ASSERT_EQ(f.opened.composed.size(), 1);
    EXPECT_EQ(f.opened.composed[0].reply, thread.latest());
    EXPECT_TRUE(f.opened.composed[0].replyAll);

    // Ctrl+N is a fresh message: it has no reply target and no preset recipient, even though a
    // thread is still selected.
    f.press(Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(f.opened.composed.size(), 2);
    EXPECT_EQ(f.opened.composed[1].reply, nullptr);
    EXPECT_FALSE(f.opened.composed[1].initialTo.has_value());
}

TEST(ShellKeys, SearchSidebarAndUndo) {
    KeysFixture f;
    f.press(Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(f.w.store->searchOpen());
    // Ctrl+Shift+S toggles, so a second press shows the sidebar again and leaves the fixture as it
    // started.
    f.press(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(f.w.store->sidebarHidden());
    EXPECT_FALSE(f.shell.sidebar()->isVisible());
    f.press(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(f.w.store->sidebarHidden());

    // Nothing to undo: no toast.
    f.press(Qt::Key_Z, Qt::ControlModifier);
    // The short wait gives a toast time to appear if the shortcut wrongly made one.
    QTest::qWait(30);
    EXPECT_EQ(currentToast(&f.shell), nullptr);

    // Archive a conversation, then undo it.
    const EmailThread thread = f.w.threads().first();
    // The archive runs to completion so an undo entry exists before Ctrl+Z is pressed.
    runTask(f.w.store->archiveThread(thread));
    ASSERT_TRUE(f.w.store->lastUndo().has_value());
    f.press(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return currentToast(&f.shell) != nullptr; }));
    QWidget* toast = currentToast(&f.shell);
    const QList<QLabel*> labels = toast->findChildren<QLabel*>();
    // The toast's text is accepted either as its accessible name or as any child label's text.
    const bool says = toast->accessibleName() == QStringLiteral("Undone \u2014 restored") ||
                      std::any_of(labels.begin(), labels.end(), [](QLabel* l) {
                          return l->text() == QStringLiteral("Undone \u2014 restored");
                      });
    EXPECT_TRUE(says);
}

// Stacks four things (search, HTML reader, lightbox, then a modal sheet) and expects each Escape
// to close only the topmost one.
TEST(ShellKeys, EscapeClosesOneThingAtATimeTopmostFirst) {
    KeysFixture f;
    const EmailThread thread = f.w.threads().first();
    MailStore& store = *f.w.store;
    store.selectThread(thread.id());
    store.openSearch();
    store.openHtmlReader(thread.latest(), QRectF(700, 300, 100, 40));
    store.showLightbox(QStringLiteral("photo.png"), QByteArray("png"));
    // Overlays are created during sync, so they exist only after this call.
    f.shell.syncNow();
    ASSERT_NE(f.shell.lightbox(), nullptr);
    ASSERT_NE(f.shell.readerOverlay(), nullptr);

    // A sheet over everything goes first.
    auto* sheet = new QLabel(QStringLiteral("sheet"));
    // The sheet's task ends when the sheet closes. An invalid QVariant means it was dismissed
    // rather than answered, and the lightbox under it must still be open.
    QCoro::Task<QVariant> open =
        showFamilyModal(&f.shell, QStringLiteral("Close sheet"), sheet, 300, 300);
    f.press(Qt::Key_Escape);
    EXPECT_FALSE(runTask(std::move(open)).isValid());
    EXPECT_TRUE(store.lightbox().has_value());

    f.press(Qt::Key_Escape);
    EXPECT_FALSE(store.lightbox().has_value());
    EXPECT_EQ(f.shell.lightbox(), nullptr);
    EXPECT_NE(store.htmlReaderMessage(), nullptr);

    f.press(Qt::Key_Escape);
    // The reader closes after a delay, so the test waits, unlike the lightbox, which is gone right
    // after the press.
    ASSERT_TRUE(waitUntil([&] { return store.htmlReaderMessage() == nullptr; }));
    EXPECT_TRUE(store.searchOpen());

    f.press(Qt::Key_Escape);
    EXPECT_FALSE(store.searchOpen());
    // Closing search must not clear the selected conversation.
    EXPECT_EQ(store.selectedThreadId(), thread.id());

    // Nothing open: nothing happens (the conversation stays).
    f.press(Qt::Key_Escape);
    // An Escape with nothing open still keeps the selection.
    EXPECT_EQ(store.selectedThreadId(), thread.id());

    // A pane message closes before the search.
    store.openSearch();
    // With both a pane message and search open, the pane message is closer to the top and goes
    // first.
    store.openMessageInPane(thread.latest());
    f.press(Qt::Key_Escape);
    EXPECT_EQ(store.paneMessage(), nullptr);
    EXPECT_TRUE(store.searchOpen());
}

// Swaps the HTML reader slot for a factory building a RightPaneModalFrame with a 500 argument and
// the store's source rect, so Escape is checked against the frame's close animation. The slot is
// global, so it is cleared at the end.
TEST(ShellKeys, TheReaderAnimatesOutOnEscapeWhenItIsAModalFrame) {
    ScreenSlots::setHtmlReader([](MailStore& store, Olv& olv, mail::MessagePtr,
                                  std::function<void()> onClose, QWidget* parent) -> QWidget* {
        return new RightPaneModalFrame(
            olv, [](std::function<void()>) { return new QLabel(QStringLiteral("reader")); },
            std::move(onClose), store.readerSourceRect(), 500, parent);
    });
    {
        // The inner scope destroys the shell and its frame before the slot is cleared.
        KeysFixture f;
        const EmailThread thread = f.w.threads().first();
        f.w.store->openHtmlReader(thread.latest(), QRectF(800, 200, 80, 40));
        f.shell.syncNow();
        // The frame may be a child of the overlay or the overlay itself, so both are tried.
        auto* frame = f.shell.readerOverlay()->findChild<RightPaneModalFrame*>();
        if (!frame) {
            frame = qobject_cast<RightPaneModalFrame*>(f.shell.readerOverlay());
        }
        ASSERT_NE(frame, nullptr);
        // Waits until the opening animation reaches 1.0, so Escape starts the close from fully
        // open.
        ASSERT_TRUE(waitUntil([&] { return frame->animationValue() >= 1.0; }));
        // Over the reading pane in the wide layout.
        EXPECT_EQ(f.shell.readerOverlay()->geometry(), f.shell.readingPane()->geometry());
        f.press(Qt::Key_Escape);
        // Escape only starts the close. The store's reader message goes away once the frame
        // finishes.
        EXPECT_TRUE(frame->closing());
        EXPECT_NE(f.w.store->htmlReaderMessage(), nullptr); // still on its way out
        ASSERT_TRUE(waitUntil([&] { return f.w.store->htmlReaderMessage() == nullptr; }));
    }
    ScreenSlots::setHtmlReader({});
}

TEST(ShellKeys, BackInTheFoldableLayoutClosesTheReaderThenReturnsToTheList) {
    ScreenSlots::setHtmlReader([](MailStore& store, Olv& olv, mail::MessagePtr,
                                  std::function<void()> onClose, QWidget* parent) -> QWidget* {
        return new RightPaneModalFrame(
            olv, [](std::function<void()>) { return new QLabel(QStringLiteral("reader")); },
            std::move(onClose), store.readerSourceRect(), 500, parent);
    });
    {
        // 900 falls in the foldable range (720 to 1099).
        KeysFixture f(900);
        MailStore& store = *f.w.store;
        const EmailThread thread = f.w.threads().first();
        store.selectThread(thread.id());
        f.shell.syncNow();
        // In the foldable layout, selecting a thread registers a back handler for the
        // conversation.
        ASSERT_TRUE(f.shell.hasConversationBackHandler());
        store.openHtmlReader(thread.latest(), {});
        f.shell.syncNow();

        // The dispatcher is a process-wide singleton. dispatch yields true when something handled
        // back, and the reader is handled before the conversation.
        AppBackDispatcher& back = AppBackDispatcher::instance();
        EXPECT_TRUE(runTask(back.dispatch()));
        ASSERT_TRUE(waitUntil([&] { return store.htmlReaderMessage() == nullptr; }));
        f.shell.syncNow();
        EXPECT_EQ(store.selectedThreadId(), thread.id());

        // The second back clears the selection, shows the list again and removes the
        // conversation's handler.
        EXPECT_TRUE(runTask(back.dispatch()));
        f.shell.syncNow();
        EXPECT_EQ(store.selectedThreadId(), std::nullopt);
        EXPECT_TRUE(f.shell.listPane()->isVisible());
        EXPECT_FALSE(f.shell.hasConversationBackHandler());
    }
    ScreenSlots::setHtmlReader({});
}

} // namespace
} // namespace wrenlow::app
