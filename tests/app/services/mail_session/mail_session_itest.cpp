// MailSession against the real Dovecot of the test world: connecting, listing, fetching,
// flags, moves with undo, read marks, bounded bodies, search and events.
#include "app/services/mail_session/bounded_wait.h"
#include "app/services/mail_session/mail_body_download.h"
#include "app/services/mail_session/mail_session.h"
#include "mail/mime/message_builder.h"
#include "platform/log.h"
#include "support/async_test.h"
#include "support/fault_proxy.h"
#include "support/test_servers.h"

#include <QUuid>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using mail::MessagePtr;
using mail::client::FetchPreference;
using mail::client::MailboxInfo;
using mail::client::MailboxRole;
using wrenlow::test::TestServers;

namespace {

const QString kInbox = QStringLiteral("INBOX");

// Each call gets a fresh Message-ID, so messages saved with the same subject still differ.
QByteArray textMessage(const QString& subject, const QString& body = QStringLiteral("hello")) {
    return QStringLiteral("From: Sender <sender@example.test>\r\nTo: someone@example.test\r\n"
                          "Subject: %1\r\nMessage-ID: <%2@example.test>\r\n"
                          "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                          "Content-Type: text/plain; charset=utf-8\r\n\r\n%3\r\n")
        .arg(subject, QUuid::createUuid().toString(QUuid::Id128), body)
        .toUtf8();
}

// Plain and HTML text beside an attachment of `attachmentBytes` (base64 lines of 76).
QByteArray messageWithAttachment(const QString& subject, qint64 attachmentBytes) {
    // The header and the inline parts come first; the base64 attachment lines are appended after
    // them.
    QByteArray out =
        QStringLiteral("From: Sender <sender@example.test>\r\nTo: someone@example.test\r\n"
                       "Subject: %1\r\nMessage-ID: <%2@example.test>\r\n"
                       "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                       "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n")
            .arg(subject, QUuid::createUuid().toString(QUuid::Id128))
            .toUtf8();
    out += "--outer\r\nContent-Type: multipart/alternative; boundary=\"inner\"\r\n\r\n"
           "--inner\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nThe plain text.\r\n"
           "--inner\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>The HTML text.</p>\r\n"
           "--inner--\r\n"
           "--outer\r\nContent-Type: application/octet-stream\r\n"
           "Content-Disposition: attachment; filename=\"blob.bin\"\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n";
    const QByteArray line = QByteArray(76, 'A') + "\r\n";
    out.reserve(out.size() + attachmentBytes + 64);
    // Whole 78-byte lines are written until the count reaches attachmentBytes. For 300 × 1024 =
    // 307200, that is 3939 lines, or 307242 bytes: never less than requested.
    for (qint64 written = 0; written < attachmentBytes; written += line.size()) {
        out += line;
    }
    out += "--outer--\r\n";
    return out;
}

// Returns the subjects in list order, so comparisons also check ordering.
QStringList subjects(const QList<MessagePtr>& list) {
    QStringList out;
    for (const auto& m : list) {
        out.append(m->subject());
    }
    return out;
}

// Uses the path as the name and leaves the role at its default.
MailboxInfo box(const QString& path) {
    MailboxInfo info;
    info.path = path;
    info.name = path;
    return info;
}

struct Transport {
    const char* name;
    AccountKind kind;
    Security security;
    // A function pointer, so the port is looked up when the test runs rather than when the suite
    // is instantiated.
    quint16 (*port)();
};

class MailSessionIntegration : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the test servers the whole fixture is skipped. Otherwise each test gets a fresh
        // account, so mail from other tests never appears.
        if (!TestServers::available()) {
            GTEST_SKIP() << "test mail servers not running";
        }
        user = TestServers::freshAccount(QStringLiteral("session"));
    }
    void TearDown() override {
        // Disconnects only if the test created a session.
        if (session) {
            test::runTask(session->disconnect());
        }
    }

    std::shared_ptr<AccountConfig> accountFor(AccountKind kind = AccountKind::imap,
                                              Security security = Security::ssl, quint16 port = 0) {
        auto account = std::make_shared<AccountConfig>();
        account->id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        account->email = user.email;
        account->displayName = QStringLiteral("Test User");
        account->kind = kind;
        account->incomingHost = TestServers::hostName();
        // A port of 0 picks the default TLS port for the kind. Outgoing mail always uses the
        // submission port with starttls.
        account->incomingPort = port ? port
                                     : (kind == AccountKind::pop3 ? TestServers::pop3sPort()
                                                                  : TestServers::imapsPort());
        account->incomingSecurity = security;
        account->outgoingHost = TestServers::hostName();
        account->outgoingPort = TestServers::submissionPort();
        account->outgoingSecurity = Security::starttls;
        account->password = user.password;
        return account;
    }

    static MailSessionOptions options() {
        MailSessionOptions o;
        // Adds the test servers' CA certificates so their TLS certificates verify.
        o.extraCaCertificates = TestServers::caCertificates();
        return o;
    }

    MailSession& open(std::shared_ptr<AccountConfig> account = {}) {
        // Replaces any earlier session, and connects before returning.
        session = std::make_unique<MailSession>(account ? account : accountFor(), nullptr, nullptr,
                                                nullptr, options());
        test::runTask(session->connect());
        return *session;
    }

    MessagePtr onlyMessage(const QString& mailbox = QStringLiteral("INBOX")) {
        const auto list = test::runTask(session->fetchMessages(box(mailbox)));
        EXPECT_EQ(list.size(), 1);
        // value(0) returns null on an empty list instead of failing; the size expectation above
        // reports the miscount.
        return list.value(0);
    }

    QStringList serverFlags(quint32 uid, const QString& mailbox = QStringLiteral("INBOX")) {
        for (const auto& stored : TestServers::messages(user.email, mailbox)) {
            if (stored.uid == uid) {
                return stored.flags;
            }
        }
        // A uid that is absent yields a one-item list naming no real flag.
        return {QStringLiteral("<missing>")};
    }

    test::TestAccount user;
    std::unique_ptr<MailSession> session;
};

class MailSessionTransports : public MailSessionIntegration,
                              public ::testing::WithParamInterface<Transport> {};

TEST_P(MailSessionTransports, ConnectsListsAndDisconnects) {
    const Transport& t = GetParam();
    TestServers::save(user.email, kInbox, textMessage(QStringLiteral("hi")));
    MailSession& s = open(accountFor(t.kind, t.security, t.port()));
    EXPECT_TRUE(s.isConnected());
    EXPECT_EQ(s.isPop(), t.kind == AccountKind::pop3);
    test::runTask(s.connect()); // already started: nothing happens
    EXPECT_TRUE(s.isConnected());

    const auto boxes = test::runTask(s.listMailboxes());
    ASSERT_FALSE(boxes.isEmpty());
    // The path is upper-cased before comparison, so any spelling of INBOX from the server passes.
    EXPECT_EQ(boxes.first().path.toUpper(), kInbox);
    if (s.isPop()) {
        // POP offers only the one mailbox.
        EXPECT_EQ(boxes.size(), 1);
    }
    EXPECT_EQ(subjects(test::runTask(s.fetchMessages(boxes.first()))),
              QStringList{QStringLiteral("hi")});

    test::runTask(s.disconnect());
    // Disconnecting clears both the connected and the started state.
    EXPECT_FALSE(s.isConnected());
    EXPECT_FALSE(s.isStarted());
}

INSTANTIATE_TEST_SUITE_P(
    Transports, MailSessionTransports,
    ::testing::Values(
        Transport{"imapTls", AccountKind::imap, Security::ssl, &TestServers::imapsPort},
        Transport{"imapStartTls", AccountKind::imap, Security::starttls, &TestServers::imapPort},
        Transport{"pop3Tls", AccountKind::pop3, Security::ssl, &TestServers::pop3sPort},
        Transport{"pop3StartTls", AccountKind::pop3, Security::starttls, &TestServers::pop3Port}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MailSessionIntegration, WrongPasswordFailsClearlyAndLeavesFlagsFalse) {
    // Both protocols are tried with the same fresh user. Each round replaces the session, so the
    // flags checked belong to the failed attempt.
    for (AccountKind kind : {AccountKind::imap, AccountKind::pop3}) {
        auto account = accountFor(kind);
        account->password = QStringLiteral("not-the-password");
        session = std::make_unique<MailSession>(account, nullptr, nullptr, nullptr, options());
        try {
            test::runTask(session->connect());
            ADD_FAILURE() << "login with a wrong password succeeded";
        } catch (const Error& e) {
            EXPECT_FALSE(e.userText().isEmpty());
            // The error text must not echo the password that was tried.
            EXPECT_FALSE(e.userText().contains(QStringLiteral("not-the-password")));
        }
        EXPECT_FALSE(session->isConnected());
        EXPECT_FALSE(session->isStarted());
    }
}

TEST_F(MailSessionIntegration, ListsSelectableMailboxesSpecialFoldersFirst) {
    TestServers::createMailbox(user.email, QStringLiteral("Projects"));
    open();
    const auto boxes = test::runTask(session->listMailboxes());
    QList<MailboxRole> roles;
    for (const auto& b : boxes) {
        roles.append(b.role);
    }
    const QList<MailboxRole> expected = {
        MailboxRole::Inbox, MailboxRole::Drafts, MailboxRole::Sent, MailboxRole::Archive,
        MailboxRole::Junk,  MailboxRole::Trash,  MailboxRole::None};
    // The special folders come first in a fixed role order, and the user folder Projects follows
    // with role None.
    EXPECT_EQ(roles, expected);
    EXPECT_EQ(boxes.last().path, QStringLiteral("Projects"));

    const auto sent = test::runTask(session->resolveSentMailbox());
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->role, MailboxRole::Sent);
}

TEST_F(MailSessionIntegration, FetchesPagesOfSixtyNewestFirstAndRecordsSyncState) {
    for (int i = 1; i <= 61; ++i) {
        TestServers::save(user.email, kInbox, textMessage(QStringLiteral("msg %1").arg(i)));
    }
    open();
    const auto page1 = test::runTask(session->fetchMessages(box(kInbox)));
    // 61 messages give a first page of 60, newest first: msg 61 down to msg 2.
    ASSERT_EQ(page1.size(), 60);
    EXPECT_EQ(page1.first()->subject(), QStringLiteral("msg 61"));
    EXPECT_EQ(page1.last()->subject(), QStringLiteral("msg 2"));
    const auto page2 =
        test::runTask(session->fetchMessages(box(kInbox), FetchPreference::EnvelopeOnly, 2));
    EXPECT_EQ(subjects(page2), QStringList{QStringLiteral("msg 1")});
    const auto state = session->syncStateFor(box(kInbox));
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->uidValidity, qint64(TestServers::uidValidity(user.email)));
}

TEST_F(MailSessionIntegration, FetchNewMessagesAboveTheHighestKnownUid) {
    TestServers::save(user.email, kInbox, textMessage(QStringLiteral("old 1")));
    TestServers::save(user.email, kInbox, textMessage(QStringLiteral("old 2")));
    open();
    TestServers::deliver(user.email, textMessage(QStringLiteral("fresh")));
    // The two saved messages are the only ones in the fresh mailbox. Asking above uid 2 returns
    // only the delivered one.
    const auto fresh = test::runTask(session->fetchNewMessages(box(kInbox), 2));
    EXPECT_EQ(subjects(fresh), QStringList{QStringLiteral("fresh")});
    // uidNext minus one is the highest uid in use, so asking above it returns nothing.
    const qint64 highest = TestServers::uidNext(user.email) - 1;
    EXPECT_TRUE(test::runTask(session->fetchNewMessages(box(kInbox), highest)).isEmpty());
}

TEST_F(MailSessionIntegration, FlagChangesReachTheServer) {
    TestServers::save(user.email, kInbox, textMessage(QStringLiteral("flag me")));
    open();
    const auto message = onlyMessage();
    ASSERT_TRUE(message && message->uid());
    const quint32 uid = *message->uid();

    // Both flags are set, then cleared, and after each step the server's stored flags are read
    // directly.
    test::runTask(session->markFlagged(message, true, box(kInbox)));
    test::runTask(session->markSeen(message, box(kInbox), true));
    EXPECT_TRUE(serverFlags(uid).contains(QStringLiteral("\\Flagged")));
    EXPECT_TRUE(serverFlags(uid).contains(QStringLiteral("\\Seen")));

    test::runTask(session->markFlagged(message, false, box(kInbox)));
    test::runTask(session->markSeen(message, box(kInbox), false));
    EXPECT_FALSE(serverFlags(uid).contains(QStringLiteral("\\Flagged")));
    EXPECT_FALSE(serverFlags(uid).contains(QStringLiteral("\\Seen")));

    // markSeen never fails towards its caller; markFlagged does.
    platform::clearRecentLogLines();
    EXPECT_NO_THROW(
        test::runTask(session->markSeen(message, box(QStringLiteral("Nowhere")), true)));
    EXPECT_TRUE(platform::recentLogLines()
                    .join(QLatin1Char('\n'))
                    .contains(QStringLiteral("olvane: markSeen failed: ")));
    // The same unknown mailbox makes markFlagged throw, while markSeen above only logs.
    EXPECT_THROW(test::runTask(session->markFlagged(message, true, box(QStringLiteral("Nowhere")))),
                 std::exception);
}

TEST_F(MailSessionIntegration, MovesArchivesAndDeletesWithUndo) {
    TestServers::save(user.email, kInbox, textMessage(QStringLiteral("one")));
    open();
    const auto message = onlyMessage();

    // A move returns an optional undo action; running it brings the message back and empties Junk.
    auto undo = test::runTask(session->move({message}, box(QStringLiteral("Junk")), box(kInbox)));
    ASSERT_TRUE(undo.has_value());
    EXPECT_EQ(TestServers::mailboxMessageCount(user.email), 0);
    EXPECT_EQ(TestServers::mailboxMessageCount(user.email, QStringLiteral("Junk")), 1);
    test::runTask((*undo)());
    EXPECT_EQ(TestServers::mailboxMessageCount(user.email), 1);
    EXPECT_EQ(TestServers::mailboxMessageCount(user.email, QStringLiteral("Junk")), 0);

    auto archived = test::runTask(session->archive({onlyMessage()}, box(kInbox)));
    ASSERT_TRUE(archived.has_value());
    EXPECT_EQ(TestServers::mailboxMessageCount(user.email, QStringLiteral("Archive")), 1);
    test::runTask((*archived)());
    EXPECT_EQ(TestServers::mailboxMessageCount(user.email), 1);

    // Deleting files the message in Trash rather than removing it, so the undo can restore it.
    auto deleted = test::runTask(session->deleteMessages({onlyMessage()}, box(kInbox)));
    ASSERT_TRUE(deleted.has_value());
    EXPECT_EQ(TestServers::mailboxMessageCount(user.email), 0);
    EXPECT_EQ(TestServers::mailboxMessageCount(user.email, QStringLiteral("Trash")), 1);
    test::runTask((*deleted)());
    EXPECT_EQ(TestServers::mailboxMessageCount(user.email), 1);
    EXPECT_EQ(subjects(test::runTask(session->fetchMessages(box(kInbox)))),
              QStringList{QStringLiteral("one")});
}

TEST_F(MailSessionIntegration, MarkMailboxReadClampsToUidNextAndDetectsANewGeneration) {
    const QString reads = QStringLiteral("Reads");
    TestServers::createMailbox(user.email, reads);
    for (int i = 1; i <= 3; ++i) {
        TestServers::save(user.email, reads, textMessage(QStringLiteral("r%1").arg(i)));
    }
    const qint64 validity = TestServers::uidValidity(user.email, reads);
    open();

    // Marking through uid 2 flags uids 1 and 2 only. The receipt echoes the validity and reports
    // false in its third field.
    auto receipt = test::runTask(session->markMailboxRead(box(reads), validity, 2));
    EXPECT_EQ(receipt, (MailboxReadReceipt{2, validity, false}));
    EXPECT_TRUE(serverFlags(2, reads).contains(QStringLiteral("\\Seen")));
    EXPECT_FALSE(serverFlags(3, reads).contains(QStringLiteral("\\Seen")));

    // A negative target clamps to 0 and marks nothing.
    receipt = test::runTask(session->markMailboxRead(box(reads), validity, -4));
    EXPECT_EQ(receipt.throughUid, 0);
    EXPECT_FALSE(serverFlags(3, reads).contains(QStringLiteral("\\Seen")));

    receipt = test::runTask(session->markMailboxRead(box(reads), validity, 500));
    EXPECT_EQ(receipt.throughUid, 3) << "UIDNEXT 4 bounds the range";
    EXPECT_TRUE(serverFlags(3, reads).contains(QStringLiteral("\\Seen")));

    // Leave the mailbox before it is recreated under the session.
    test::runTask(session->fetchMessages(box(kInbox)));
    TestServers::recreateMailbox(user.email, reads);
    TestServers::save(user.email, reads, textMessage(QStringLiteral("new generation")));
    const qint64 newValidity = TestServers::uidValidity(user.email, reads);
    // The validity passed is from before the recreation. The failure must be definitive, report
    // the new validity in its receipt and wrap MailboxGenerationChanged.
    try {
        test::runTask(session->markMailboxRead(box(reads), validity, 500));
        FAIL() << "a changed UIDVALIDITY must fail";
    } catch (const MailboxReadFailure& failure) {
        EXPECT_EQ(failure.kind(), MailboxReadFailureKind::definitive);
        EXPECT_EQ(classifyMailboxReadFailure(std::make_exception_ptr(failure)),
                  MailboxReadFailureKind::definitive);
        EXPECT_TRUE(failure.userText().startsWith(
            QStringLiteral("Mailbox read mutation failed: Mailbox UIDVALIDITY changed from ")));
        EXPECT_EQ(failure.receipt().uidValidity, newValidity);
        EXPECT_THROW(std::rethrow_exception(failure.error()), MailboxGenerationChanged);
    }
    EXPECT_FALSE(serverFlags(1, reads).contains(QStringLiteral("\\Seen"))) << "nothing marked";
    // Even though the call failed, the session's sync state now holds the new validity.
    EXPECT_EQ(session->syncStateFor(box(reads))->uidValidity, newValidity);

    TestServers::createMailbox(user.email, QStringLiteral("Empty"));
    // With no validity and no target, the call marks up to the highest existing uid, which is none
    // in an empty mailbox.
    receipt = test::runTask(session->markMailboxRead(box(QStringLiteral("Empty")), {}, {}));
    EXPECT_EQ(receipt.throughUid, 0) << "UIDNEXT 1: nothing to mark";
}

TEST_F(MailSessionIntegration, LargeMessageArrivesAsEnvelopeThenBodyWithinLimits) {
    // A 300 KiB attachment puts the message above the 256 KiB download limit, so the listing
    // carries only the envelope and structure.
    TestServers::save(user.email, kInbox,
                      messageWithAttachment(QStringLiteral("large"), 300 * 1024));
    open();
    const auto envelope = onlyMessage();
    ASSERT_TRUE(envelope);
    EXPECT_FALSE(hasHydratedMailBody(*envelope)) << "above 256 KiB: envelope and structure only";
    ASSERT_TRUE(envelope->bodyStructure());
    EXPECT_GT(envelope->size().value_or(0), 256 * 1024);

    // fetchContents then returns the whole message, without the partial-body marker and with its
    // attachment.
    const auto full = test::runTask(session->fetchContents(envelope, box(kInbox)));
    EXPECT_TRUE(full->hasFullContent());
    EXPECT_FALSE(full->hasHeader(mail::kPartialBodyHeader));
    EXPECT_EQ(full->decodeTextPlainPart().value_or(QString()).trimmed(),
              QStringLiteral("The plain text."));
    EXPECT_EQ(full->attachments().size(), 1);
}

TEST_F(MailSessionIntegration, MessageAboveTheAutomaticLimitGetsABoundedPartialBody) {
    TestServers::save(user.email, kInbox,
                      messageWithAttachment(QStringLiteral("huge"), kAutomaticBodyDownloadLimit));
    TestServers::save(user.email, kInbox, textMessage(QStringLiteral("small")));
    open();
    const auto list =
        test::runTask(session->fetchMessages(box(kInbox), FetchPreference::EnvelopeOnly));
    ASSERT_EQ(list.size(), 2);
    // huge was saved first and small second. Because the listing is newest first, huge is at index
    // 1.
    const MessagePtr huge = list[1];
    ASSERT_EQ(huge->subject(), QStringLiteral("huge"));
    EXPECT_GT(huge->size().value_or(0), kAutomaticBodyDownloadLimit);

    // In one batch, the small message comes back whole and the huge one as a bounded partial body.
    const auto batch = test::runTask(session->fetchContentsBatch(box(kInbox), list));
    ASSERT_EQ(batch.size(), 2);
    MessagePtr partial;
    for (const auto& m : batch) {
        if (m->subject() == QStringLiteral("huge")) {
            partial = m;
        } else {
            EXPECT_TRUE(m->hasFullContent());
        }
    }
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->rawHeader(mail::kPartialBodyHeader), QByteArray("1"));
    EXPECT_EQ(partial->uid(), huge->uid());
    EXPECT_EQ(partial->decodeTextPlainPart().value_or(QString()).trimmed(),
              QStringLiteral("The plain text."));
    EXPECT_EQ(partial->decodeTextHtmlPart().value_or(QString()).trimmed(),
              QStringLiteral("<p>The HTML text.</p>"));
    EXPECT_TRUE(partial->attachments().isEmpty());
    // A rendered size under 4096 bytes shows that none of the attachment's data came along.
    EXPECT_LT(partial->render().size(), 4096);
}

TEST_F(MailSessionIntegration, SearchNextPageContinuesAfterTheFirstPage) {
    for (int i = 1; i <= 30; ++i) {
        TestServers::save(user.email, kInbox, textMessage(QStringLiteral("match %1").arg(i)));
    }
    TestServers::save(user.email, kInbox, textMessage(QStringLiteral("other")));
    open();
    auto result = test::runTask(session->searchMailbox(
        box(kInbox), QStringLiteral("match"), mail::client::SearchKind::Subject, std::nullopt));
    // 30 of the 31 messages match. The first page holds 25, and the next page holds the remaining
    // 5.
    EXPECT_EQ(result.totalMatches(), 30);
    ASSERT_EQ(result.messages.size(), 25);
    const auto next = test::runTask(session->searchMailboxNextPage(box(kInbox), result));
    ASSERT_EQ(next.size(), 5);
    for (const auto& m : next) {
        EXPECT_FALSE(subjects(result.messages).contains(m->subject())) << "page 1 again";
    }
    // A third call finds nothing left after the 30 matches.
    EXPECT_TRUE(test::runTask(session->searchMailboxNextPage(box(kInbox), result)).isEmpty());
}

TEST_F(MailSessionIntegration, NewInboxMailIsPublished) {
    TestServers::save(user.email, kInbox, textMessage(QStringLiteral("earlier")));
    open();
    // A selected-mailbox action re-selects the inbox first; arrivals must still count.
    test::runTask(session->markFlagged(onlyMessage(), true, box(kInbox)));
    QStringList arrived;
    QObject::connect(session.get(), &MailSession::newMessages,
                     [&arrived](const MessagePtr& m) { arrived.append(m->subject()); });
    TestServers::deliver(user.email, textMessage(QStringLiteral("ping")));
    // Waits up to 20 s for the delivery to be announced.
    EXPECT_TRUE(test::waitUntil([&] { return arrived.contains(QStringLiteral("ping")); }, 20000));
}

TEST_F(MailSessionIntegration, EachRestoredConnectionIsAnnouncedOnce) {
    open();
    int restored = 0;
    QObject::connect(session.get(), &MailSession::connectionRestored, [&restored] { ++restored; });
    for (int round = 1; round <= 2; ++round) {
        // Kicking drops the user's connections. Waiting for the count to equal the round number
        // shows that each reconnection is announced exactly once.
        TestServers::kick(user.email);
        ASSERT_TRUE(test::waitUntil([&] { return restored == round; }, 20000)) << round;
        EXPECT_TRUE(session->isConnected());
    }
    EXPECT_EQ(restored, 2);
}

TEST_F(MailSessionIntegration, DisposeSilencesBroadcastsAndDisconnects) {
    open();
    int arrived = 0;
    QObject::connect(session.get(), &MailSession::newMessages,
                     [&arrived](const MessagePtr&) { ++arrived; });
    session->dispose();
    // After dispose, the session is expected to leave the started state.
    EXPECT_TRUE(test::waitUntil([&] { return !session->isStarted(); }));
    TestServers::deliver(user.email, textMessage(QStringLiteral("after dispose")));
    // The wait is expected to time out: a delivery after dispose must not raise newMessages within
    // 1.5 s.
    EXPECT_FALSE(test::waitUntil([&] { return arrived > 0; }, 1500));
}

TEST_F(MailSessionIntegration, PopGivesNeutralResultsWhereItHasNoMeaning) {
    TestServers::save(user.email, kInbox, textMessage(QStringLiteral("pop one")));
    TestServers::save(user.email, kInbox, textMessage(QStringLiteral("pop two")));
    open(accountFor(AccountKind::pop3));
    const auto inbox = test::runTask(session->listMailboxes()).value(0);
    const auto result = test::runTask(session->searchMailbox(
        inbox, QStringLiteral("pop"), mail::client::SearchKind::Subject, std::nullopt, 10));
    EXPECT_TRUE(result.messages.isEmpty());
    // POP search returns no messages but still echoes the requested page size of 10.
    EXPECT_EQ(result.imap.pageSize, 10);
    const auto messages = test::runTask(session->fetchNewMessages(inbox, std::nullopt));
    ASSERT_EQ(messages.size(), 2);
    // Archive, junk and the sent-folder lookup give empty results, so there is no undo and no
    // mailbox.
    EXPECT_FALSE(test::runTask(session->archive({messages[0]}, inbox)).has_value());
    EXPECT_FALSE(test::runTask(session->junk({messages[0]}, inbox)).has_value());
    EXPECT_FALSE(test::runTask(session->resolveSentMailbox(true)).has_value());
    // The read receipt simply echoes the requested uid 12 and validity 9, with its third field
    // true.
    EXPECT_EQ(test::runTask(session->markMailboxRead(inbox, 9, 12)),
              (MailboxReadReceipt{12, 9, true}));
    const auto bodies = test::runTask(session->fetchContentsBatch(inbox, messages));
    EXPECT_EQ(bodies.size(), 2);
}

TEST_F(MailSessionIntegration, BodyDownloadsGiveUpAtTheTransferLimitOnASilentLink) {
    TestServers::save(user.email, kInbox, textMessage(QStringLiteral("stalled")));
    // The proxy forwards to the IMAPS port, and the account connects through it.
    test::FaultProxy proxy(TestServers::imapsPort());
    const quint16 port = proxy.listen();
    ASSERT_NE(port, 0);
    auto account = accountFor(AccountKind::imap, Security::ssl, port);
    account->incomingHost = TestServers::host();
    MailSessionOptions o = options();
    // The 300 ms transfer limit is far below the 20 s response limit, so a stalled body download
    // trips the transfer limit.
    o.transferTimeout = std::chrono::milliseconds(300);
    o.responseTimeout = std::chrono::seconds(20);
    session = std::make_unique<MailSession>(account, nullptr, nullptr, nullptr, o);
    test::runTask(session->connect());
    const auto envelope =
        test::runTask(session->fetchMessages(box(kInbox), FetchPreference::EnvelopeOnly)).value(0);
    ASSERT_TRUE(envelope);

    // The envelope was fetched before the stall, so only the body download meets the silent link.
    proxy.stallAll();
    EXPECT_THROW(test::runTask(session->fetchContents(envelope), 10000), MailOperationTimeout);

    platform::clearRecentLogLines();
    // The batch swallows the timeout, returns no messages and logs the failure.
    const auto batch = test::runTask(session->fetchContentsBatch(std::nullopt, {envelope}), 10000);
    EXPECT_TRUE(batch.isEmpty()) << "a failed batch leaves its messages out";
    EXPECT_TRUE(platform::recentLogLines()
                    .join(QLatin1Char('\n'))
                    .contains(QStringLiteral("olvane: bounded body batch failed: ")));
    // Releases the stalled connections before TearDown disconnects.
    proxy.dropAll();
}

MessagePtr outgoing(const QString& from, const QString& to, const QString& subject) {
    // Builds a plain-text message from `from` to `to`, with the given subject.
    return mail::MessageBuilder()
        .setFrom({QStringLiteral("Test User"), from})
        .setTo({{QString(), to}})
        .setSubject(subject)
        .setText(QStringLiteral("Sent by the session."))
        .build();
}

TEST_F(MailSessionIntegration, SendDeliversThroughPostfixAndFilesASeenCopyInSent) {
    open();
    const mail::MailAddress from{QStringLiteral("Test User"), user.email};
    // Two sends queued at once run one after the other; both arrive and both are filed.
    auto first = session->send(outgoing(user.email, user.email, QStringLiteral("first")), from);
    auto second = session->send(outgoing(user.email, user.email, QStringLiteral("second")), from);
    test::runTask(std::move(first));
    test::runTask(std::move(second));

    // Both filed copies must reach Sent, each carrying the \Seen flag.
    EXPECT_TRUE(test::waitUntil(
        [&] { return TestServers::mailboxMessageCount(user.email, QStringLiteral("Sent")) == 2; },
        15000));
    for (const auto& stored : TestServers::messages(user.email, QStringLiteral("Sent"))) {
        EXPECT_TRUE(stored.flags.contains(QStringLiteral("\\Seen")));
    }
    // The messages are addressed to the user's own address, so delivery adds both to the inbox.
    EXPECT_TRUE(
        test::waitUntil([&] { return TestServers::mailboxMessageCount(user.email) == 2; }, 20000))
        << "Postfix hands both messages on to the inbox";
}

TEST_F(MailSessionIntegration, RefusedSubmissionLoginFailsTheSend) {
    auto account = accountFor();
    open(account);
    // The account object is shared with the session. Changing the password after connecting makes
    // the submission login use the new value, and the send fails.
    account->password = QStringLiteral("changed-meanwhile");
    const mail::MailAddress from{QString(), user.email};
    EXPECT_THROW(test::runTask(session->send(
                     outgoing(user.email, user.email, QStringLiteral("never")), from)),
                 Error);
    // The failed send files nothing in Sent.
    EXPECT_EQ(TestServers::mailboxMessageCount(user.email, QStringLiteral("Sent")), 0);
}

} // namespace
