/*
 * Sends quick replies through the demo account, whose sent messages land in an in-memory sent pool
 * that the tests read back. The fixture initialises a store, adds the demo account, waits for its
 * first thread and opens a ConversationView on it. The tests cover an attachment-only reply,
 * whitespace-only text and a repeated press. They also cover an attachment that cannot be read
 * within ConversationView::attachmentReadLimit, which is static and is restored in the fixture's
 * destructor.
 */
#include "app/state/pool_keys.h"
#include "app/ui/conversation/conversation_view.h"
#include "app/ui/conversation/quick_reply_bar.h"
#include "app/ui/widgets/toast.h"
#include "conversation_world.h"

#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace wrenlow::app {
namespace {

using test::runTask;
using test::StoreWorld;
using test::TestWindow;
using test::waitUntil;

// The demo account sends in memory, so the quick reply's message can be read back.
struct QuickReplyTest : ::testing::Test {
    StoreWorld world;
    std::unique_ptr<MailStore> store = world.make();
    Olv olv;
    TestWindow window;
    QTemporaryDir files;
    ConversationView* view = nullptr;
    // Members initialise in declaration order, so store exists when this runs, and the constructor
    // body that opens the view on thread runs after it.
    EmailThread thread = [this] {
        runTask(store->init());
        runTask(store->addDemoAccount());
        // The demo account's threads appear asynchronously, so the fixture waits up to ten seconds
        // for the first one.
        EXPECT_TRUE(waitUntil([&] { return !store->threads().isEmpty(); }, 10000));
        return store->threads().first();
    }();

    QuickReplyTest() {
        view = window.hold(new ConversationView(*store, olv, thread.id()));
        view->flushUpdates();
    }
    ~QuickReplyTest() override {
        // The limit is static and shared by every test, so a test that shortens it must not leave
        // the short value behind.
        ConversationView::attachmentReadLimit = std::chrono::seconds(15);
        store->dispose();
    }

    // Writes bytes into the temporary directory and returns the path; the file closes when f goes
    // out of scope, before the caller uses the path.
    QString file(const QString& name, const QByteArray& bytes) {
        QFile f(files.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    QString toast() const {
        QWidget* t = currentToast(view);
        // An empty string when no toast is showing, so polls can compare text directly.
        return t ? t->accessibleName() : QString();
    }
    QList<mail::MessagePtr> sent() const {
        return store->pool(sentPoolKeyFor(QString::fromLatin1(AccountConfig::demoId)));
    }
};

TEST_F(QuickReplyTest, OnlyAnAttachmentIsSentAsSeeAttachment) {
    const QByteArray bytes("minutes of the meeting\n");
    const QString path = file(QStringLiteral("minutes.txt"), bytes);
    // Counting before the send lets the checks prove exactly one message was added.
    const qsizetype before = sent().size();
    view->quickReply()->addAttachments({path});
    // Shift+Enter in the field sends.
    QTest::keyClick(view->quickReply()->editor(), Qt::Key_Return, Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return toast() == QStringLiteral("Sent"); }, 10000));
    ASSERT_EQ(sent().size(), before + 1);
    const mail::MessagePtr reply = sent().first();
    // A reply with only an attachment gets "(see attachment)" as its text body.
    EXPECT_EQ(reply->decodeTextPlainPart().value_or(QString()).trimmed(),
              QStringLiteral("(see attachment)"));
    const QList<mail::MailAttachment> attachments = reply->attachments();
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_EQ(attachments.first().fileName, QStringLiteral("minutes.txt"));
    EXPECT_EQ(attachments.first().mimeType, "text/plain");
    // The attachment's bytes come back unchanged from its MIME part.
    EXPECT_EQ(reply->decodedPartContent(attachments.first().section), bytes);
    // A reply to all on the newest message.
    EXPECT_EQ(reply->inReplyTo(), thread.latest()->messageId());
    // The bar is empty again.
    EXPECT_TRUE(view->quickReply()->attachments().isEmpty());
    EXPECT_FALSE(view->sending());
}

// Whitespace-only text sends nothing, and trimmed text sends once even when pressed twice.
TEST_F(QuickReplyTest, TextIsSentAndNothingEmptyIs) {
    const qsizetype before = sent().size();
    view->quickReply()->setText(QStringLiteral("   \n "));
    view->sendQuickReply();
    // Gives a wrongly started send time to reach the sent pool before the count is checked.
    QTest::qWait(50);
    EXPECT_EQ(sent().size(), before);
    view->quickReply()->setText(QStringLiteral("  See you at ten.  "));
    view->sendQuickReply();
    view->sendQuickReply(); // while one runs, a second press does nothing
    ASSERT_TRUE(waitUntil([&] { return toast() == QStringLiteral("Sent"); }, 10000));
    ASSERT_EQ(sent().size(), before + 1);
    EXPECT_EQ(sent().first()->decodeTextPlainPart().value_or(QString()).trimmed(),
              QStringLiteral("See you at ten."));
    // A successful send clears the field.
    EXPECT_TRUE(view->quickReply()->text().isEmpty());
}

TEST_F(QuickReplyTest, AFileThatCannotBeReadInTimeFailsTheSend) {
    // A FIFO with no writer blocks whoever opens it for reading, so its read cannot finish within
    // 300 ms.
    ConversationView::attachmentReadLimit = std::chrono::milliseconds(300);
    const QString pipe = files.filePath(QStringLiteral("stalled"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString readable = file(QStringLiteral("ok.txt"), "ok");
    view->quickReply()->setText(QStringLiteral("Here"));
    view->quickReply()->addAttachments({readable, pipe});
    const qsizetype before = sent().size();
    view->sendQuickReply();
    ASSERT_TRUE(
        waitUntil([&] { return toast().startsWith(QStringLiteral("Send failed")); }, 10000));
    EXPECT_EQ(toast(),
              QStringLiteral("Send failed: The attachment “stalled” could not be read in time."));
    EXPECT_EQ(sent().size(), before);
    // Nothing was cleared; the user can try again.
    EXPECT_EQ(view->quickReply()->text(), QStringLiteral("Here"));
    EXPECT_EQ(view->quickReply()->attachments().size(), 2);
    EXPECT_FALSE(view->sending());
    // Let the stalled read finish so the worker is free again.
    QFile writer(pipe);
    // Opening the write end releases the reader's blocked open, and closing it gives the reader
    // end of file.
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
    writer.close();
}

} // namespace
} // namespace wrenlow::app
