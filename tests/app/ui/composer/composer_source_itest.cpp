// Replying to a message whose body was never downloaded: the composer fetches it from the real
// Dovecot before it quotes it; when the server does not answer, preparation gives up after its
// limit and quotes what is known, and nothing typed meanwhile is lost or saved early.

#include "app/services/mail_session/mail_session.h"
#include "app/state/mail_store.h"
#include "app/state/pool_keys.h"
#include "app/theme/olv.h"
#include "app/ui/composer/compose_body_edit.h"
#include "app/ui/composer/composer.h"
#include "app/ui/composer/text_printing.h"
#include "support/fault_proxy.h"
#include "support/store_world.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

// The limit is long because the tests talk to the real server through a proxy.
constexpr int kWaitMs = 30000;

QString u(const char* text) {
    return QString::fromUtf8(text);
}

struct ComposerSourceTest : ::testing::Test {
    StoreWorld world;
    TestAccount user;
    AccountConfig account;
    std::unique_ptr<FaultProxy> proxy;
    std::unique_ptr<MailStore> store;
    Olv olv;
    QWidget window;
    // The UUID suffix keeps this run's message apart from any left in the mailbox by earlier runs.
    QString subject = u("Body later ") + QUuid::createUuid().toString(QUuid::WithoutBraces);

    void SetUp() override {
        if (!TestServers::available()) {
            GTEST_SKIP() << "test servers not running";
        }
        user = TestServers::freshAccount(QStringLiteral("cms"));
        // The message is written straight into the server's INBOX, so the store downloads it as an
        // ordinary message.
        TestServers::save(user.email, u("INBOX"),
                          "From: Ann Lee <ann@x.example>\r\nTo: " + user.email.toUtf8() +
                              "\r\nSubject: " + subject.toUtf8() +
                              "\r\nMessage-ID: <body-later@x.example>\r\n"
                              "Date: Tue, 04 Mar 2025 09:05:00 +0000\r\nMIME-Version: 1.0\r\n"
                              "Content-Type: text/plain; charset=utf-8\r\n\r\n"
                              "The body from the server\r\n");
        // All IMAP traffic goes through this proxy, so a test can make the server seem silent
        // without stopping it.
        proxy = std::make_unique<FaultProxy>(TestServers::imapsPort());
        account = dovecotAccount(user);
        account.incomingPort = proxy->listen();
        // A port of 0 means the proxy could not listen, and every later step would fail.
        ASSERT_NE(account.incomingPort, 0);
        world.seed({account});
        store = world.make();
        runTask(store->init(), kWaitMs);
        window.resize(1280, 800);
        window.show();
    }

    // The loaded Inbox record replaced by one that holds its envelope only (as for a message
    // above the download limit).
    mail::MessagePtr envelopeOnlySource() {
        QString key;
        // Waits until the store has a non-empty pool for the account's Inbox, so that there is a
        // loaded record to replace.
        EXPECT_TRUE(waitUntil(
            [&] {
                for (const MailboxInfo& box : store->mailboxesOf(account.id)) {
                    if (box.role == MailboxRole::Inbox &&
                        !store->pool(poolKeyFor(account.id, box)).isEmpty()) {
                        key = poolKeyFor(account.id, box);
                        return true;
                    }
                }
                return false;
            },
            kWaitMs));
        const mail::MessagePtr loaded = store->pool(key).value(0);
        if (!loaded) {
            return nullptr;
        }
        // The envelope repeats the real message's headers, so the reply's recipients, subject and
        // attribution come out as they would for a full download.
        mail::MailEnvelope envelope;
        envelope.subject = subject.toUtf8();
        envelope.date = "Tue, 04 Mar 2025 09:05:00 +0000";
        envelope.messageId = "<body-later@x.example>";
        envelope.from = {{"Ann Lee", "ann@x.example"}};
        envelope.to = {{QByteArray(), user.email.toUtf8()}};
        const mail::MessagePtr bare = mail::MimeMessage::fromEnvelope(envelope);
        // The stored UID is kept, so the composer's fetch asks the server for the real message and
        // gets its body.
        bare->setUid(loaded->uid());
        // This header is what marks the record as envelope-only, the state that makes the composer
        // fetch before quoting.
        bare->setHeader(mail::kEnvelopeOnlyHeader, "1");
        // The pool is replaced with just the bare record, so nothing in the store still holds the
        // downloaded body.
        store->setPool(key, {bare});
        return bare;
    }
};

} // namespace

TEST_F(ComposerSourceTest, AReplyFetchesTheMissingBodyBeforeQuotingIt) {
    const mail::MessagePtr source = envelopeOnlySource();
    ASSERT_TRUE(source);
    // Confirms the record has no text part, so any quoted body must come from the fetch.
    ASSERT_FALSE(source->decodeTextPlainPart());
    ComposeRequest request;
    request.reply = source;
    auto* composer = new Composer(*store, olv, request, &window);
    composer->show();
    ASSERT_TRUE(waitUntil([&] { return !composer->session().preparing(); }, kWaitMs));
    // The expected time is converted to local time and formatted with the same pattern, so the
    // check holds in any time zone.
    EXPECT_EQ(composer->session().quotedText(),
              u("On Mar 4, 2025, ") +
                  QDateTime::fromString(u("2025-03-04T09:05:00Z"), Qt::ISODate)
                      .toLocalTime()
                      .toString(u("h:mm AP")) +
                  u(", Ann Lee wrote:\n> The body from the server"));
    EXPECT_EQ(composer->toField()->text(), u("ann@x.example"));
}

TEST_F(ComposerSourceTest, ASilentServerEndsPreparationAfterTheLimit) {
    const mail::MessagePtr source = envelopeOnlySource();
    ASSERT_TRUE(source);
    // From here on the proxy passes nothing back, so the body fetch can only end when it reaches
    // its limit.
    proxy->stallAll();
    ComposeRequest request;
    request.reply = source;
    ComposeSession::Timings timings;
    timings.sourceFetchLimit = std::chrono::milliseconds(1500);
    QElapsedTimer clock;
    clock.start();
    auto* composer = new Composer(*store, olv, request, timings, &window);
    composer->show();
    // Still preparing straight after construction, which shows the fetch did not complete
    // synchronously.
    ASSERT_TRUE(composer->session().preparing());
    // Typing while the message is prepared reaches nothing: the fields wait.
    QTest::keyClicks(composer->bodyEdit(), u("early"));
    // Keys typed during preparation do not start the autosave timer.
    EXPECT_FALSE(composer->session().autosave().pending());
    ASSERT_TRUE(waitUntil([&] { return !composer->session().preparing(); }, kWaitMs));
    // The lower bound leaves 100 ms of slack below the 1500 ms limit. The upper bound shows the
    // limit ended preparation, well before kWaitMs would have.
    EXPECT_GE(clock.elapsed(), 1400);
    EXPECT_LT(clock.elapsed(), 10000);
    ASSERT_TRUE(composer->session().quotedText());
    // Without a body, the quote is just the attribution line and an empty "> " line.
    EXPECT_TRUE(composer->session().quotedText()->endsWith(u("Ann Lee wrote:\n> ")))
        << composer->session().quotedText()->toStdString();
    EXPECT_EQ(composer->subjectField()->text(), u("Re: ") + subject);
    // The keys typed while preparing do not appear in the body.
    EXPECT_TRUE(composer->bodyEdit()->toPlainText().isEmpty());
    QTest::keyClicks(composer->bodyEdit(), u("now"));
    EXPECT_EQ(composer->bodyEdit()->toPlainText(), u("now"));
    // Once preparation is over, typing starts the autosave timer as usual.
    EXPECT_TRUE(composer->session().autosave().pending());
    // Faults are cleared before the fixture tears down the proxy, store and window.
    proxy->clearFaults();
}
