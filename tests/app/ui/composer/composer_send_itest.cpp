// The composer against the real test Dovecot and Postfix: a message undone inside its window
// never leaves and its words come back as a draft; a message left alone arrives exactly once,
// with its attachment byte for byte and a copy in the account's Sent folder; a reply all skips
// the user's own address and is threaded to its source; validation keeps the composer open.

#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/composer/compose_body_edit.h"
#include "app/ui/composer/composer.h"
#include "app/ui/composer/text_printing.h"
#include "app/ui/widgets/toast.h"
#include "support/store_world.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

// The limit is long because sending, delivery and the Sent copy go through real servers.
constexpr int kWaitMs = 30000;

QString u(const char* text) {
    return QString::fromUtf8(text);
}

// Every message file in a user's Maildir (new and cur of the INBOX).
QList<mail::MessagePtr> inboxMessages(const QString& user) {
    QList<mail::MessagePtr> out;
    const QString root = TestServers::maildirPath(user);
    for (const QString& sub : {QStringLiteral("new"), QStringLiteral("cur")}) {
        const QDir dir(root + QLatin1Char('/') + sub);
        for (const QString& name : dir.entryList(QDir::Files)) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly)) {
                out.append(mail::MimeMessage::parse(file.readAll()));
            }
        }
    }
    return out;
}

// Matches the subject exactly. Every test adds a fresh UUID to its subject, so messages from other
// runs in the same Maildir never match.
QList<mail::MessagePtr> arrivedWithSubject(const QString& user, const QString& subject) {
    QList<mail::MessagePtr> out;
    for (const mail::MessagePtr& m : inboxMessages(user)) {
        if (m->subject() == subject) {
            out.append(m);
        }
    }
    return out;
}

QString toastText(QWidget* window) {
    QWidget* toast = currentToast(window);
    return toast ? toast->accessibleName() : QString();
}

// Clicks the first button whose text equals the label. It returns false when there is no toast or
// no such button, so callers can assert on it.
bool clickToastAction(QWidget* window, const QString& label) {
    QWidget* toast = currentToast(window);
    if (!toast) {
        return false;
    }
    for (QPushButton* button : toast->findChildren<QPushButton*>()) {
        if (button->text() == label) {
            button->click();
            return true;
        }
    }
    return false;
}

struct ComposerSendTest : ::testing::Test {
    StoreWorld world;
    TestAccount user;
    TestAccount peer;
    AccountConfig account;
    std::unique_ptr<MailStore> store;
    Olv olv;
    QWidget window;

    void SetUp() override {
        if (!TestServers::available()) {
            GTEST_SKIP() << "test servers not running";
        }
        // Fresh accounts give each test empty mailboxes, so delivery counts start at zero.
        user = TestServers::freshAccount(QStringLiteral("cmp"));
        peer = TestServers::freshAccount(QStringLiteral("cmpp"));
        account = dovecotAccount(user);
        // The signature is added to outgoing text after a "-- " separator line, which the
        // attachment test checks.
        account.signature = u("Tester\n");
        world.seed({account});
        MailStoreOptions options = world.options();
        // The 2.5-second undo window is short enough for the later waits of 3 and 4 seconds to
        // outlast it, and long enough to click Undo before it ends.
        options.outboxUndoWindow = std::chrono::milliseconds(2500);
        store = std::make_unique<MailStore>(options);
        runTask(store->init(), kWaitMs);
        // Tests start only once the session is connected and the account's mailboxes are known,
        // because sending and filing the Sent copy need both.
        ASSERT_TRUE(waitUntil(
            [&] {
                auto session = store->sessionById(account.id);
                return session && session->isConnected() && store->mailboxes().contains(account.id);
            },
            kWaitMs));
        window.resize(1280, 800);
        window.show();
    }

    Composer* open(ComposeRequest request = {}) {
        auto* composer = new Composer(*store, olv, std::move(request), &window);
        // The geometry matches the composer panel's size, so layout-dependent widgets behave as
        // they do in the app.
        composer->setGeometry(260, 40, 760, 720);
        composer->show();
        EXPECT_TRUE(waitUntil([&] { return !composer->session().preparing(); }, kWaitMs));
        return composer;
    }

    // The text is typed as key clicks rather than set directly, so the fields emit the same change
    // signals as for a user. To gets focus first so typing starts there.
    static void fill(Composer* composer, const QString& to, const QString& subject,
                     const QString& body) {
        composer->toField()->setFocus();
        QTest::keyClicks(composer->toField(), to);
        QTest::keyClicks(composer->subjectField(), subject);
        QTest::keyClicks(composer->bodyEdit(), body);
    }
};

} // namespace

TEST_F(ComposerSendTest, UndoInsideTheWindowSendsNothingAndBringsTheWordsBack) {
    // QPointer turns null if the composer deletes itself after closing, which the wait below
    // allows for.
    QPointer<Composer> composer = open();
    const QString subject = u("Undo me ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    fill(composer, peer.email, subject, u("Second thoughts"));
    composer->sendButton()->click();
    ASSERT_TRUE(waitUntil([&] { return store->outbox().size() == 1; }, kWaitMs));
    EXPECT_TRUE(waitUntil([&] { return composer.isNull() || composer->session().closing(); }));
    EXPECT_EQ(toastText(&window), u("Sending\u2026"));
    // While the message waits in the outbox, its words are held only there, not as a draft.
    EXPECT_TRUE(store->drafts().isEmpty()) << "a queued message leaves no draft behind";

    ASSERT_TRUE(clickToastAction(&window, u("Undo")));
    ASSERT_TRUE(waitUntil([&] { return store->outbox().isEmpty(); }, kWaitMs));
    // The words are kept as a draft (and reopened in a composer by the window's opener).
    ASSERT_TRUE(waitUntil([&] { return store->drafts().size() == 1; }, kWaitMs));
    EXPECT_EQ(store->drafts().first().subject, subject);
    EXPECT_EQ(store->drafts().first().body, u("Second thoughts"));
    EXPECT_EQ(store->drafts().first().to, peer.email);

    // Four seconds passes the 2500 ms undo window with room to spare. If Undo had not held the
    // message back, it would have been delivered by now.
    waitUntil([] { return false; }, 4000); // well past the undo window
    EXPECT_TRUE(arrivedWithSubject(peer.email, subject).isEmpty());
}

TEST_F(ComposerSendTest, ALeftAloneMessageArrivesOnceWithItsAttachmentAndASentCopy) {
    QTemporaryDir files;
    QByteArray bytes;
    // 300000 bytes from an arithmetic formula make an attachment large enough to span many encoded
    // lines. The byte-for-byte comparison then catches truncation or encoding faults.
    for (int i = 0; i < 300000; ++i) {
        bytes.append(char((i * 131 + i / 7) % 256));
    }
    const QString path = files.filePath(u("Quarterly report.pdf"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QPointer<Composer> composer = open();
    const QString subject = u("Figures ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The display name holds a comma, so it has to be quoted on the way out. The arrived To header
    // must give back that name unsplit.
    fill(composer, u("\"Peer, The\" <") + peer.email + u(">"), subject, u("Attached."));
    composer->addAttachments({path});
    composer->sendButton()->click();
    ASSERT_TRUE(waitUntil([&] { return store->outbox().size() == 1; }, kWaitMs));
    // The outbox empties only after the undo window ends and the message has been handed off.
    ASSERT_TRUE(waitUntil([&] { return store->outbox().isEmpty(); }, kWaitMs)) << "never sent";

    ASSERT_TRUE(
        waitUntil([&] { return arrivedWithSubject(peer.email, subject).size() == 1; }, kWaitMs));
    const mail::MessagePtr arrived = arrivedWithSubject(peer.email, subject).first();
    ASSERT_EQ(arrived->to().size(), 1);
    EXPECT_EQ(arrived->to().first().name, u("Peer, The"));
    EXPECT_EQ(arrived->to().first().email, peer.email);
    // Line endings are normalised before comparing. The expected text is the body, a blank line,
    // the signature separator and the signature, without its trailing newline.
    EXPECT_EQ(arrived->decodeTextPlainPart().value_or(QString()).replace(u("\r\n"), u("\n")),
              u("Attached.\n\n-- \nTester"));
    const QList<mail::MailAttachment> attachments = arrived->attachments();
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_EQ(attachments.first().fileName, u("Quarterly report.pdf"));
    // The MIME type is inferred from the file's .pdf extension, since the bytes themselves are not
    // a PDF.
    EXPECT_EQ(attachments.first().mimeType, QByteArray("application/pdf"));
    EXPECT_EQ(arrived->decodedPartContent(attachments.first().section), bytes);

    // The Sent copy on the server, and still one delivery a while later.
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const StoredMessage& m : TestServers::messages(user.email, u("Sent"))) {
                // The Sent copy is matched by its raw header bytes containing the unique subject.
                if (m.header.contains(subject.toUtf8())) {
                    return true;
                }
            }
            return false;
        },
        kWaitMs));
    // Waiting three more seconds shows that a retry or double hand-off did not deliver a second
    // copy.
    waitUntil([] { return false; }, 3000);
    EXPECT_EQ(arrivedWithSubject(peer.email, subject).size(), 1);
    // The recipient is recorded in lower case at the front of the recent list.
    EXPECT_EQ(store->recentRecipients().value(0), peer.email.toLower());
}

TEST_F(ComposerSendTest, ReplyAllLeavesTheUserOutAndThreadsToTheSource) {
    const TestAccount third = TestServers::freshAccount(QStringLiteral("cmpt"));
    const QString subject = u("Plans ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The user's own address appears upper-cased in To, so leaving the user out of a reply all has
    // to ignore case.
    const auto source = mail::MimeMessage::parse(
        "From: Peer <" + peer.email.toUtf8() + ">\r\nTo: " + user.email.toUpper().toUtf8() + ", " +
        third.email.toUtf8() + "\r\nSubject: " + subject.toUtf8() + "\r\nMessage-ID: <src-" +
        QUuid::createUuid().toByteArray(QUuid::WithoutBraces) +
        "@x.test>\r\nDate: Tue, 04 Mar 2025 09:05:00 +0000\r\nMIME-Version: 1.0\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n\r\nShall we meet?\r\n");
    // Tagging the source with the account makes the reply use that account, as a message loaded
    // from it would.
    MailStore::tagAccount(account.id, {source});
    ComposeRequest request;
    request.reply = source;
    request.replyAll = true;
    QPointer<Composer> composer = open(request);
    // The sender comes first, then the other recipient, joined with ", ". The user's address is
    // dropped.
    EXPECT_EQ(composer->toField()->text(), peer.email + u(", ") + third.email);
    EXPECT_EQ(composer->subjectField()->text(), u("Re: ") + subject);
    EXPECT_EQ(composer->focusWidget(), composer->bodyEdit());
    QTest::keyClicks(composer->bodyEdit(), u("Yes"));
    composer->sendButton()->click();
    const QString replySubject = u("Re: ") + subject;
    for (const TestAccount& who : {peer, third}) {
        ASSERT_TRUE(waitUntil(
            [&] { return arrivedWithSubject(who.email, replySubject).size() == 1; }, kWaitMs));
        const mail::MessagePtr reply = arrivedWithSubject(who.email, replySubject).first();
        // Threading is checked on each copy through In-Reply-To, which must equal the source's
        // Message-ID.
        EXPECT_EQ(reply->inReplyTo(), source->messageId());
        EXPECT_TRUE(reply->decodeTextPlainPart().value_or(QString()).contains(u("On Mar 4, 2025")));
    }
    // A short wait before checking the user's inbox, since an absence can only be checked after
    // giving delivery a chance.
    waitUntil([] { return false; }, 2000);
    EXPECT_TRUE(arrivedWithSubject(user.email, replySubject).isEmpty())
        << "the user's own address was not removed";
}

TEST_F(ComposerSendTest, InvalidRecipientsKeepTheComposerOpenWithItsText) {
    struct Case {
        QString to;
        QString toast;
    };
    // The cases are no recipient at all, a name with no address, and an address cut off after the
    // @. The first two share the same toast.
    const Case cases[] = {
        {QString(), u("Add at least one recipient.")},
        {u("just a name"), u("Add at least one recipient.")},
        {u("ann@"), u("\u201Cann@\u201D is not a valid address.")},
    };
    QPointer<Composer> composer = open();
    QTest::keyClicks(composer->subjectField(), u("Hello"));
    for (const Case& c : cases) {
        // setText replaces To for each case, while the subject typed once stays in place
        // throughout.
        composer->toField()->setText(c.to);
        composer->sendButton()->click();
        EXPECT_TRUE(waitUntil([&] { return toastText(&window) == c.toast; }, 5000))
            << c.to.toStdString() << " gave " << toastText(&window).toStdString();
        // Validation fails before sending starts, so the session is neither sending nor closing,
        // and nothing is queued.
        EXPECT_FALSE(composer->session().sending());
        EXPECT_FALSE(composer->session().closing());
        EXPECT_TRUE(store->outbox().isEmpty());
    }
    EXPECT_EQ(composer->subjectField()->text(), u("Hello"));
}
