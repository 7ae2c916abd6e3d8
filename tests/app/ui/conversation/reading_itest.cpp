// Reading mail against the real test Dovecot and Postfix: a conversation whose bodies are not
// loaded yet, a quick reply that reaches the other person, an attachment fetched from the
// server and saved.

#include "app/services/mail_session/mail_session.h"
#include "app/state/mail_store.h"
#include "app/state/pool_keys.h"
#include "app/theme/olv.h"
#include "app/ui/attachments/attachment_actions.h"
#include "app/ui/conversation/conversation_view.h"
#include "app/ui/conversation/conversation_world.h"
#include "app/ui/conversation/quick_reply_bar.h"
#include "app/ui/conversation/transcript_model.h"
#include "app/ui/widgets/toast.h"
#include "support/store_world.h"

#include <QFile>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

// Shared timeout in milliseconds for each wait on the live servers; a wait that runs past it fails
// its assertion instead of hanging the run.
constexpr int kWaitMs = 30000;

// Builds one raw text/plain message. The Date is n minutes after a fixed start, so letters 1 to 14
// sort oldest to newest by n, and the Message-ID contains n, so the reply test can match
// In-Reply-To against note 1. The sender's display name and the subject are the same for every n.
QByteArray letter(const TestAccount& from, const TestAccount& to, int n, const QByteArray& body) {
    const QDateTime date = QDateTime(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC).addSecs(n * 60);
    return "From: Ann Archer <" + from.email.toUtf8() + ">\r\nTo: " + to.email.toUtf8() +
           "\r\nSubject: Project notes\r\nDate: " + date.toString(Qt::RFC2822Date).toUtf8() +
           "\r\nMessage-ID: <note-" + QByteArray::number(n) +
           "@reading.test>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; "
           "charset=utf-8\r\n\r\n" +
           body + "\r\n";
}

// Counts only the items that carry a bubble, so the result is the number of messages shown. Items
// without one, such as a status line, are skipped.
int bubbles(const TranscriptModel& model) {
    int n = 0;
    for (const TranscriptItem& item : model.items()) {
        n += item.bubble ? 1 : 0;
    }
    return n;
}

// The store is built later, in start(), so a test can deliver mail first and the store's first
// load already finds it on the server.
struct ReadingTest : ::testing::Test {
    StoreWorld world;
    TestAccount user;
    TestAccount ann;
    AccountConfig account;
    std::unique_ptr<MailStore> store;
    Olv olv;
    TestWindow window{900, 460};

    void SetUp() override {
        // GTEST_SKIP in SetUp skips the test body, but TearDown still runs, which is why TearDown
        // checks store before using it.
        if (!TestServers::available()) {
            GTEST_SKIP() << "test servers not running";
        }
        user = TestServers::freshAccount(QStringLiteral("read"));
        ann = TestServers::freshAccount(QStringLiteral("ann"));
        account = dovecotAccount(user);
    }
    void TearDown() override {
        // store stays null when the test was skipped or stopped before start().
        if (store) {
            store->dispose();
        }
    }

    // The order matters: seed the account, build the store, finish init, then wait until the
    // session is connected and its mailboxes are listed. Only then can inboxKey() find the inbox,
    // so the wait for the inbox page count comes last.
    void start() {
        world.seed({account});
        store = world.make();
        runTask(store->init(), kWaitMs);
        ASSERT_TRUE(waitUntil(
            [&] {
                auto session = store->sessionById(account.id);
                return session && session->isConnected() && store->mailboxes().contains(account.id);
            },
            kWaitMs));
        ASSERT_TRUE(waitUntil([&] { return store->pageCountOf(inboxKey()).has_value(); }, kWaitMs));
    }

    // Finds the inbox by role. Before the mailboxes are listed this returns a default MailboxInfo,
    // and inboxKey() would then be built from it.
    MailboxInfo inbox() const {
        for (const MailboxInfo& box : store->mailboxesOf(account.id)) {
            if (box.role == MailboxRole::Inbox) {
                return box;
            }
        }
        return {};
    }
    QString inboxKey() const { return poolKeyFor(account.id, inbox()); }
    // The person thread id uses the lowercased address, so an address written with capitals still
    // names the same thread.
    QString threadId() const { return QStringLiteral("people:") + ann.email.toLower(); }
};

} // namespace

TEST_F(ReadingTest, BodiesNotLoadedYetDownloadAndThePositionHolds) {
    for (int n = 1; n <= 14; ++n) {
        TestServers::deliver(user.email,
                             letter(ann, user, n,
                                    "Note " + QByteArray::number(n) +
                                        ".\r\n\r\nA few lines of text so that\r\nthe bubble "
                                        "takes some room\r\non the screen."));
    }
    start();
    // What a folder cache restores: envelopes only.
    auto session = store->sessionById(account.id);
    // All 14 envelopes must come back without bodies, as a folder cache would restore them.
    const QList<mail::MessagePtr> envelopes = runTask(
        session->fetchMessages(inbox(), MailSession::FetchPreference::EnvelopeOnly, 1, true));
    ASSERT_EQ(envelopes.size(), 14);
    // Nothing cached either: the store's own first page wrote the bodies it had.
    ASSERT_TRUE(waitUntil([&] { return store->bodyFetchesInFlight() == 0; }, kWaitMs));
    runTask(store->bodyCache().clear(account.id));
    // The inbox pool now holds only body-less envelopes, so every message in the thread needs its
    // contents.
    store->setPool(inboxKey(), envelopes);

    auto* view = window.hold(new ConversationView(*store, olv, threadId()));
    // The model is read only after a flush, so each poll below flushes before it counts.
    view->flushUpdates();
    TranscriptModel& model = *view->model();
    // Nothing to show until the ten newest bodies are in.
    EXPECT_EQ(bubbles(model), 0);
    // Only the newest ten bodies are fetched at first. Items run oldest to newest, so the last
    // bubble is note 14.
    ASSERT_TRUE(waitUntil(
        [&] {
            view->flushUpdates();
            return bubbles(model) == 10;
        },
        kWaitMs));
    EXPECT_EQ(model.items().last().bubble->text.left(8), QStringLiteral("Note 14."));

    // Read in the middle, then load the four older ones from the server.
    QScrollBar* bar = view->transcript()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 200);
    // Sets a reading position halfway down the range, well away from both ends.
    bar->setValue(bar->maximum() / 2);
    const std::optional<TranscriptView::Anchor> anchor = view->transcript()->captureAnchor();
    ASSERT_TRUE(anchor);
    // What the tail says while the step runs.
    int missing = 0;
    for (const EmailThread& thread : store->threads()) {
        if (thread.id() == threadId()) {
            for (qsizetype i = 0; i < 4 && i < thread.messages().size(); ++i) {
                missing += MailStore::messageNeedsContents(thread.messages().at(i)) ? 1 : 0;
            }
        }
    }
    QStringList tails;
    // The tail shows only while the older step runs, so every rebuild records the first item's
    // tail text to catch it before it goes away.
    QObject::connect(view, &ConversationView::built, view, [&] {
        if (const auto& first = model.items().first(); first.tail) {
            tails.append(first.tail->text);
        }
    });
    view->loadOlder();
    view->flushUpdates();
    ASSERT_TRUE(waitUntil(
        [&] {
            view->flushUpdates();
            // Done only when all 14 bubbles are present and the older step has finished.
            return bubbles(model) == 14 && !view->loadingOlder();
        },
        kWaitMs));
    EXPECT_EQ(model.items().first().bubble->text.left(7), QStringLiteral("Note 1."));
    EXPECT_EQ(missing, 4);
    EXPECT_TRUE(tails.contains(QStringLiteral("Retrieving 4 messages…")))
        << tails.join(QLatin1Char('/')).toStdString();
    EXPECT_LT(std::abs(view->transcript()->rowRect(anchor->key).top() - anchor->top), 1.0);
}

TEST_F(ReadingTest, QuickReplyWithAnAttachmentReachesTheOtherPerson) {
    TestServers::deliver(user.email, letter(ann, user, 1, "Can you send the figures?"));
    start();
    ASSERT_TRUE(waitUntil([&] { return !store->threads().isEmpty(); }, kWaitMs));
    auto* view = window.hold(new ConversationView(*store, olv, threadId()));
    view->flushUpdates();
    ASSERT_FALSE(view->unavailable());

    QTemporaryDir files;
    QByteArray figures;
    for (int i = 0; i < 2000; ++i) {
        figures += QByteArray::number(QRandomGenerator::global()->generate()) + ';';
    }
    QFile file(files.filePath(QStringLiteral("figures.csv")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(figures);
    file.close();
    view->quickReply()->setText(QStringLiteral("Here they are."));
    view->quickReply()->addAttachments({file.fileName()});
    // Success is read from the "Sent" toast on the view.
    view->sendQuickReply();
    ASSERT_TRUE(waitUntil(
        [&] {
            return currentToast(view) &&
                   currentToast(view)->accessibleName() == QStringLiteral("Sent");
        },
        kWaitMs));

    // Postfix hands it to Ann's mailbox.
    QString stored;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Delivery to the other account is asynchronous, so this polls until the message lands
            // and then fetches its text once with doveadm.
            if (TestServers::mailboxMessageCount(ann.email) == 0) {
                return false;
            }
            stored = TestServers::doveadm({QStringLiteral("-f"), QStringLiteral("pager"),
                                           QStringLiteral("fetch"), QStringLiteral("-u"), ann.email,
                                           QStringLiteral("text"), QStringLiteral("mailbox"),
                                           QStringLiteral("INBOX"), QStringLiteral("all")});
            return true;
        },
        kWaitMs));
    // Everything after the 5 characters of "text:" is the message. Form-feed characters are
    // removed because they are not part of the message.
    const qsizetype at = stored.indexOf(QStringLiteral("text:"));
    ASSERT_GE(at, 0);
    QString raw = stored.mid(at + 5);
    raw.remove(QLatin1Char('\f'));
    const mail::MessagePtr arrived = mail::MimeMessage::parse(raw.trimmed().toUtf8());
    // The reply is threaded on note 1: its subject gains "Re: " and In-Reply-To carries note 1's
    // Message-ID.
    EXPECT_EQ(arrived->subject(), QStringLiteral("Re: Project notes"));
    EXPECT_EQ(arrived->inReplyTo(), "<note-1@reading.test>");
    EXPECT_EQ(arrived->decodeTextPlainPart().value_or(QString()).trimmed(),
              QStringLiteral("Here they are."));
    const QList<mail::MailAttachment> attachments = arrived->attachments();
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_EQ(attachments.first().fileName, QStringLiteral("figures.csv"));
    EXPECT_EQ(arrived->decodedPartContent(attachments.first().section), figures);
    // The reply shows in the conversation at once (sent directly, not through the outbox).
    EXPECT_TRUE(store->outbox().isEmpty());
    // This wait uses waitUntil's default timeout.
    EXPECT_TRUE(waitUntil([&] {
        view->flushUpdates();
        return bubbles(*view->model()) == 2;
    }));
}

TEST_F(ReadingTest, AnAttachmentFetchedFromTheServerIsSavedByteForByte) {
    // Larger than the session's automatic download size: the folder load brings only its
    // structure, so the attachment comes from the server when asked for.
    QByteArray payload(400 * 1024, Qt::Uninitialized);
    for (char& c : payload) {
        c = char(QRandomGenerator::global()->bounded(256));
    }
    QByteArray raw = "From: Ann Archer <" + ann.email.toUtf8() + ">\r\nTo: " + user.email.toUtf8() +
                     "\r\nSubject: Data\r\nMessage-ID: <data@reading.test>\r\n"
                     "Date: Tue, 01 Dec 2026 09:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                     "Content-Type: multipart/mixed; boundary=zz\r\n\r\n--zz\r\n"
                     "Content-Type: text/plain\r\n\r\nThe data.\r\n--zz\r\n"
                     "Content-Type: application/octet-stream\r\n"
                     "Content-Transfer-Encoding: base64\r\n"
                     "Content-Disposition: attachment; filename=\"data.bin\"\r\n\r\n";
    // Base64 wrapped at 76 characters per CRLF-terminated line. 409600 bytes encode to 546136
    // characters, which makes exactly 7186 lines.
    const QByteArray encoded = payload.toBase64();
    for (qsizetype i = 0; i < encoded.size(); i += 76) {
        raw += encoded.mid(i, 76) + "\r\n";
    }
    raw += "--zz--\r\n";
    TestServers::deliver(user.email, raw);
    start();
    ASSERT_TRUE(waitUntil([&] { return !store->pool(inboxKey()).isEmpty(); }, kWaitMs));
    const mail::MessagePtr message = store->pool(inboxKey()).first();
    const QList<AttachmentInfo> infos = attachmentsOf(*message);
    ASSERT_EQ(infos.size(), 1);
    // fetchId is the section key, and nothing is decoded for it yet, so the download has to go to
    // the server.
    ASSERT_FALSE(message->decodedPartContent(infos.first().fetchId).has_value());

    // A bare widget gives downloadAttachment a place to show its toast.
    auto* context = window.hold(new QWidget());
    downloadAttachment(context, *store, message, infos.first());
    ASSERT_TRUE(waitUntil(
        [&] {
            return currentToast(context) &&
                   currentToast(context)->accessibleName().startsWith(QStringLiteral("Saved"));
        },
        kWaitMs));
    EXPECT_EQ(currentToast(context)->accessibleName(), QStringLiteral("Saved data.bin"));
    // The file is saved in the downloads directory under the attachment's own file name.
    QFile saved(downloadsDirectory() + QStringLiteral("/data.bin"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), payload);
}
