// The combined mail client against the real Dovecot of the test world.
#include "mail/client/imap_mail_client.h"
#include "mail/client/pop3_mail_client.h"
#include "support/async_test.h"
#include "support/test_servers.h"

#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::mail;
using namespace wrenlow::mail::client;
using wrenlow::test::TestServers;

namespace {

const QString kInbox = QStringLiteral("INBOX");

// Each call bumps a static counter, so Message-IDs stay unique even for repeated subjects. The
// body is bodyBytes copies of 'x' plus CRLF, e.g. ten x's by default. The Date header is the same
// every time, so any order the tests see comes from storage, not dates.
QByteArray message(const QString& subject, int bodyBytes = 10,
                   const QString& to = QStringLiteral("someone@example.test")) {
    static int counter = 0;
    ++counter;
    return QStringLiteral("From: Sender <sender@example.test>\r\nTo: %1\r\nSubject: %2\r\n"
                          "Message-ID: <m%3-%4@example.test>\r\n"
                          "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                          "Content-Type: text/plain; charset=utf-8\r\n\r\n%5\r\n")
        .arg(to, subject, QString::number(counter), QString::number(qHash(subject)),
             QString(bodyBytes, QLatin1Char('x')))
        .toUtf8();
}

// Keeps the list order, so page and search order can be compared directly.
QStringList subjects(const QList<MessagePtr>& list) {
    QStringList out;
    for (const auto& m : list) {
        out.append(m->subject());
    }
    return out;
}

// Implicit TLS on the test servers' port for the protocol, trusting their extra CA certificates.
// The 200 ms reconnect delay, growing to at most 2 s, keeps reconnect tests short.
MailClientSettings settingsFor(const test::TestAccount& account, MailProtocol protocol) {
    MailClientSettings s;
    s.protocol = protocol;
    s.endpoint.host = TestServers::hostName();
    s.endpoint.port =
        protocol == MailProtocol::Imap ? TestServers::imapsPort() : TestServers::pop3sPort();
    s.endpoint.security = net::Security::Tls;
    s.endpoint.extraCaCertificates = TestServers::caCertificates();
    s.username = account.email;
    s.password = account.password;
    s.logName = account.email;
    s.responseTimeout = std::chrono::seconds(20);
    s.reconnectDelay = std::chrono::milliseconds(200);
    s.maxReconnectDelay = std::chrono::seconds(2);
    return s;
}

class MailClientIntegration : public ::testing::Test {
protected:
    // Skips the test when the servers are down; otherwise each test gets a fresh account, so every
    // mailbox starts empty.
    void SetUp() override {
        if (!TestServers::available()) {
            GTEST_SKIP() << "test mail servers not running";
        }
        account = TestServers::freshAccount(QStringLiteral("client"));
    }
    // Only clients made through open() are disconnected here; a client held in a local variable is
    // not.
    void TearDown() override {
        if (client) {
            test::runTask(client->disconnectFromServer());
        }
    }
    // The default size limit is 262144 bytes. A failed connect propagates out of runTask; the
    // wrong-password test shows it surfacing as an exception.
    MailClient& open(MailProtocol protocol = MailProtocol::Imap, qint64 limit = 262144) {
        auto settings = settingsFor(account, protocol);
        settings.downloadSizeLimit = limit;
        client = MailClient::create(settings);
        test::runTask(client->connectToServer());
        return *client;
    }
    // Saved in order, so "msg N" gets UID N in a fresh mailbox and a higher number means newer.
    void store(int count, const QString& prefix = QStringLiteral("msg ")) {
        for (int i = 1; i <= count; ++i) {
            TestServers::save(account.email, kInbox, message(prefix + QString::number(i)));
        }
    }
    // Counts through the test servers, independent of the client under test.
    int count(const QString& mailbox) {
        return TestServers::mailboxMessageCount(account.email, mailbox);
    }

    test::TestAccount account;
    std::unique_ptr<MailClient> client;
};

TEST_F(MailClientIntegration, ListsMailboxesWithRolesSpecialFirst) {
    auto& c = open();
    const auto boxes = test::runTask(c.listMailboxes());
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_EQ(boxes.first().path, kInbox);
    EXPECT_EQ(boxes.first().role, MailboxRole::Inbox);
    // A role seen twice keeps the last path, but the checks below only need one per role.
    QHash<MailboxRole, QString> byRole;
    for (const auto& b : boxes) {
        byRole.insert(b.role, b.path);
    }
    EXPECT_EQ(byRole.value(MailboxRole::Archive), QStringLiteral("Archive"));
    EXPECT_EQ(byRole.value(MailboxRole::Junk), QStringLiteral("Junk"));
    EXPECT_TRUE(byRole.contains(MailboxRole::Trash));
    EXPECT_TRUE(byRole.contains(MailboxRole::Sent));
    EXPECT_EQ(test::runTask(c.mailboxForRole(MailboxRole::Archive)), QStringLiteral("Archive"));
}

TEST_F(MailClientIntegration, PagesOfNewestAndUidRanges) {
    store(5);
    auto& c = open();
    const MailboxStatus status = test::runTask(c.selectMailbox(kInbox));
    EXPECT_EQ(status.exists, 5u);
    // Five messages in a fresh mailbox hold UIDs 1 to 5, so the next UID is 6.
    EXPECT_EQ(status.uidNext, 6u);
    EXPECT_EQ(status.uidValidity, TestServers::uidValidity(account.email));
    // Handing the status to the caller must not empty the client's own record of it.
    ASSERT_TRUE(c.selectedMailbox().has_value());
    EXPECT_EQ(c.selectedMailbox()->path, kInbox);

    const auto env = FetchPreference::EnvelopeOnly;
    EXPECT_EQ(subjects(test::runTask(c.fetchNewestPage(kInbox, 1, 2, env))),
              QStringList({QStringLiteral("msg 5"), QStringLiteral("msg 4")}));
    EXPECT_EQ(subjects(test::runTask(c.fetchNewestPage(kInbox, 2, 2, env))),
              QStringList({QStringLiteral("msg 3"), QStringLiteral("msg 2")}));
    // Page 3 of size 2 holds only the one message left over; page 4 is empty rather than an error.
    EXPECT_EQ(subjects(test::runTask(c.fetchNewestPage(kInbox, 3, 2, env))),
              QStringList({QStringLiteral("msg 1")}));
    EXPECT_TRUE(test::runTask(c.fetchNewestPage(kInbox, 4, 2, env)).isEmpty());

    struct Case {
        quint32 first;
        std::optional<quint32> last;
        QList<quint32> uids;
    };
    const Case cases[] = {
        {2, 3, {2, 3}}, {4, std::nullopt, {4, 5}}, {6, std::nullopt, {}}, {3, 2, {}}};
    for (const auto& k : cases) {
        const auto got = test::runTask(c.fetchUidRange(kInbox, k.first, k.last, env));
        QList<quint32> uids;
        for (const auto& m : got) {
            // A record without a UID shows as 0 and so fails the comparison.
            uids.append(m->uid().value_or(0));
        }
        EXPECT_EQ(uids, k.uids) << k.first;
    }
}

TEST_F(MailClientIntegration, FetchPreferencesDecideWhatIsDownloaded) {
    TestServers::save(account.email, kInbox, message(QStringLiteral("small"), 10));
    TestServers::save(account.email, kInbox, message(QStringLiteral("large"), 6000));
    // A 3000-byte limit: "small" with its 10-byte body falls under it and "large" with 6000 bytes
    // over it.
    auto& c = open(MailProtocol::Imap, 3000);

    const auto envelopes =
        test::runTask(c.fetchNewestPage(kInbox, 1, 10, FetchPreference::EnvelopeOnly));
    ASSERT_EQ(envelopes.size(), 2);
    for (const auto& m : envelopes) {
        EXPECT_FALSE(m->hasFullContent());
        EXPECT_TRUE(m->uid().has_value());
        EXPECT_GT(m->size().value_or(0), 0);
        EXPECT_EQ(m->from().value(0).email, QStringLiteral("sender@example.test"));
    }

    const auto within =
        test::runTask(c.fetchNewestPage(kInbox, 1, 10, FetchPreference::FullWhenWithinLimit));
    // Newest first, so "large" comes first: it gets only its body structure, while "small" comes
    // complete.
    ASSERT_EQ(subjects(within), QStringList({QStringLiteral("large"), QStringLiteral("small")}));
    EXPECT_FALSE(within[0]->hasFullContent());
    ASSERT_NE(within[0]->bodyStructure(), nullptr);
    EXPECT_EQ(within[0]->bodyStructure()->mimeType(), QByteArray("text/plain"));
    EXPECT_TRUE(within[1]->hasFullContent());
    // Trimmed because the body ends with CRLF.
    EXPECT_EQ(within[1]->decodeTextPlainPart().value_or(QString()).trimmed(),
              QString(10, QLatin1Char('x')));

    // Full ignores the size limit and downloads both.
    const auto full = test::runTask(c.fetchNewestPage(kInbox, 1, 10, FetchPreference::Full));
    ASSERT_EQ(full.size(), 2);
    EXPECT_TRUE(full[0]->hasFullContent());
    EXPECT_TRUE(full[1]->hasFullContent());

    // Section fetch of the large one, and a whole fetch bounded by a cap.
    const QByteArray section = test::runTask(c.fetchSection(kInbox, within[0], "1"));
    EXPECT_TRUE(section.startsWith(QByteArray(100, 'x')));
    EXPECT_TRUE(within[0]->fetchedSection("1").has_value());
    // The 1000-byte cap is below the large message's size, so nothing is returned.
    EXPECT_TRUE(test::runTask(c.fetchFull(kInbox, {within[0]}, 1000)).isEmpty());
    const auto whole = test::runTask(c.fetchFull(kInbox, {envelopes[0]}, 100000));
    ASSERT_EQ(whole.size(), 1);
    EXPECT_TRUE(whole[0]->hasFullContent());

    // Structures filled into envelope records.
    test::runTask(c.fetchBodyStructures(kInbox, envelopes));
    EXPECT_NE(envelopes[1]->bodyStructure(), nullptr);
}

TEST_F(MailClientIntegration, MoveArchiveJunkDeleteAndTheirUndo) {
    store(2);
    auto& c = open();
    const auto msgs =
        test::runTask(c.fetchNewestPage(kInbox, 1, 10, FetchPreference::EnvelopeOnly));
    ASSERT_EQ(msgs.size(), 2);

    struct Step {
        const char* name;
        QString where;
    };
    // Each step moves msgs[0] out of INBOX and then undoes the move; the server counts prove both
    // directions.
    for (const Step& step :
         {Step{"archive", QStringLiteral("Archive")}, Step{"junk", QStringLiteral("Junk")},
          Step{"delete", QStringLiteral("Trash")}}) {
        const QString name = QString::fromLatin1(step.name);
        std::optional<MailUndo> undo;
        if (name == QLatin1String("archive")) {
            undo = test::runTask(c.archive(kInbox, {msgs[0]}));
        } else if (name == QLatin1String("junk")) {
            undo = test::runTask(c.junk(kInbox, {msgs[0]}));
        } else {
            undo = test::runTask(c.remove(kInbox, {msgs[0]}));
        }
        ASSERT_TRUE(undo.has_value()) << step.name;
        EXPECT_EQ(count(step.where), 1) << step.name;
        EXPECT_EQ(count(kInbox), 1) << step.name;
        test::runTask(c.undo(*undo));
        EXPECT_EQ(count(step.where), 0) << step.name;
        EXPECT_EQ(count(kInbox), 2) << step.name;
        // The message came back with a new UID: take the fresh record for the next step.
        const auto again =
            test::runTask(c.fetchNewestPage(kInbox, 1, 10, FetchPreference::EnvelopeOnly));
        ASSERT_EQ(again.size(), 2);
        // msgs is const, hence the cast. The fresh record chosen is the one whose subject differs
        // from msgs[1]'s, since subjects "msg 1" and "msg 2" are distinct.
        const_cast<MessagePtr&>(msgs[0]) =
            again[0]->subject() == msgs[1]->subject() ? again[1] : again[0];
    }

    // A plain move to a created mailbox; deleting from the trash is for good (no undo).
    test::runTask(c.createMailbox(QStringLiteral("Projects")));
    auto undo = test::runTask(c.move(kInbox, {msgs[1]}, QStringLiteral("Projects")));
    ASSERT_TRUE(undo.has_value());
    EXPECT_EQ(count(QStringLiteral("Projects")), 1);
    // Deleting from INBOX moves to Trash and can be undone; deleting from Trash itself returns no
    // undo and empties it.
    ASSERT_TRUE(test::runTask(c.remove(kInbox, {msgs[0]})).has_value());
    const auto trashed = test::runTask(
        c.fetchNewestPage(QStringLiteral("Trash"), 1, 10, FetchPreference::EnvelopeOnly));
    ASSERT_EQ(trashed.size(), 1);
    EXPECT_FALSE(test::runTask(c.remove(QStringLiteral("Trash"), trashed)).has_value());
    EXPECT_EQ(count(QStringLiteral("Trash")), 0);
}

TEST_F(MailClientIntegration, FlagChangesReachTheServer) {
    store(1);
    auto& c = open();
    const auto msgs = test::runTask(c.fetchNewestPage(kInbox, 1, 1, FetchPreference::EnvelopeOnly));
    ASSERT_EQ(msgs.size(), 1);
    // True adds both flags, both on the local record and on the server.
    test::runTask(
        c.setFlags(kInbox, msgs, {QStringLiteral("\\Seen"), QStringLiteral("\\Flagged")}, true));
    EXPECT_TRUE(msgs[0]->isSeen());
    auto stored = TestServers::messages(account.email);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_TRUE(stored[0].flags.contains(QStringLiteral("\\Flagged")));
    // False removes only the listed flag; \Flagged is not checked afterwards.
    test::runTask(c.setFlags(kInbox, msgs, {QStringLiteral("\\Seen")}, false));
    EXPECT_FALSE(msgs[0]->isSeen());
    stored = TestServers::messages(account.email);
    EXPECT_FALSE(stored[0].flags.contains(QStringLiteral("\\Seen")));
}

TEST_F(MailClientIntegration, PagedSearchWithSinceDate) {
    store(7, QStringLiteral("alpha "));
    store(3, QStringLiteral("beta "));
    auto& c = open();
    SearchQuery query{SearchKind::Subject, QStringLiteral("alpha"), std::nullopt};
    // 7 matches in pages of 3, newest first; searchNextPage advances the same result object,
    // giving pages of 3, 3 and 1.
    MailSearchResult result =
        test::runTask(c.search(kInbox, query, 3, FetchPreference::EnvelopeOnly));
    EXPECT_EQ(result.totalMatches(), 7);
    EXPECT_EQ(subjects(result.messages),
              QStringList({QStringLiteral("alpha 7"), QStringLiteral("alpha 6"),
                           QStringLiteral("alpha 5")}));
    EXPECT_EQ(subjects(test::runTask(c.searchNextPage(result))),
              QStringList({QStringLiteral("alpha 4"), QStringLiteral("alpha 3"),
                           QStringLiteral("alpha 2")}));
    EXPECT_EQ(subjects(test::runTask(c.searchNextPage(result))),
              QStringList({QStringLiteral("alpha 1")}));
    EXPECT_FALSE(result.hasMore());
    // After the last page hasMore is false, and a further call returns an empty page, not an
    // error.
    EXPECT_TRUE(test::runTask(c.searchNextPage(result)).isEmpty());

    // A date two days ahead excludes every message stored now, whichever date the server compares.
    query.since = QDate::currentDate().addDays(2);
    EXPECT_EQ(
        test::runTask(c.search(kInbox, query, 3, FetchPreference::EnvelopeOnly)).totalMatches(), 0);
    const SearchQuery none{SearchKind::From, QStringLiteral("nobody-here"), std::nullopt};
    EXPECT_TRUE(
        test::runTask(c.search(kInbox, none, 3, FetchPreference::EnvelopeOnly)).messages.isEmpty());
}

TEST_F(MailClientIntegration, AppendStoresWithFlags) {
    auto& c = open();
    // The returned UID must match the server's record, and the flags given are stored with the
    // message.
    const auto uid =
        test::runTask(c.append(QStringLiteral("Drafts"), message(QStringLiteral("draft")),
                               {QStringLiteral("\\Seen"), QStringLiteral("\\Draft")}));
    ASSERT_TRUE(uid.has_value());
    const auto stored = TestServers::messages(account.email, QStringLiteral("Drafts"));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].uid, *uid);
    EXPECT_TRUE(stored[0].flags.contains(QStringLiteral("\\Draft")));
    const auto fetched =
        test::runTask(c.fetchUidRange(QStringLiteral("Drafts"), *uid, *uid, FetchPreference::Full));
    ASSERT_EQ(fetched.size(), 1);
    EXPECT_EQ(fetched[0]->subject(), QStringLiteral("draft"));
    EXPECT_TRUE(fetched[0]->isSeen());
}

TEST_F(MailClientIntegration, WatchingReportsDeliveredMail) {
    store(1);
    auto& c = open();
    QList<MessagePtr> arrived;
    QString where;
    QObject::connect(&c, &MailClient::newMessages,
                     [&](const QString& box, const QList<MessagePtr>& list) {
                         where = box;
                         arrived += list;
                     });
    test::runTask(c.selectMailbox(kInbox));
    // A mailbox is selected first. The reports below are expected within 15 s, well under the 60 s
    // passed here.
    test::runTask(c.startWatching(std::chrono::seconds(60)));
    TestServers::deliver(account.email, message(QStringLiteral("while watching")));
    ASSERT_TRUE(test::waitUntil([&] { return !arrived.isEmpty(); }, 15000));
    EXPECT_EQ(where, kInbox);
    ASSERT_EQ(arrived.size(), 1);
    EXPECT_EQ(arrived[0]->subject(), QStringLiteral("while watching"));
    EXPECT_TRUE(arrived[0]->hasFullContent());
    // One message was stored before, so the delivered one gets UID 2.
    EXPECT_EQ(arrived[0]->uid(), 2u);

    // Other work goes on while watching, and a second arrival is reported once.
    EXPECT_EQ(test::runTask(c.fetchNewestPage(kInbox, 1, 10, FetchPreference::EnvelopeOnly)).size(),
              2);
    TestServers::deliver(account.email, message(QStringLiteral("second")));
    ASSERT_TRUE(test::waitUntil([&] { return arrived.size() >= 2; }, 15000));
    // Exactly two after waiting for at least two, so the second arrival was not reported twice.
    EXPECT_EQ(arrived.size(), 2);
    EXPECT_EQ(arrived[1]->subject(), QStringLiteral("second"));
}

TEST_F(MailClientIntegration, KickGivesOneLostAndOneRestoredEvent) {
    store(1);
    auto& c = open();
    int lost = 0;
    int restored = 0;
    QObject::connect(&c, &MailClient::connectionLost, [&](const QString&) { ++lost; });
    QObject::connect(&c, &MailClient::connectionRestored, [&] { ++restored; });
    test::runTask(c.selectMailbox(kInbox));
    test::runTask(c.startWatching(std::chrono::seconds(60)));
    // The server drops the session. The client must report one loss, reconnect with its short
    // delays and select the mailbox again.
    TestServers::kick(account.email);
    ASSERT_TRUE(test::waitUntil([&] { return restored > 0; }, 20000));
    EXPECT_TRUE(c.isConnected());
    // Work after the reconnect uses the new session; the selection came back too.
    EXPECT_EQ(test::runTask(c.fetchNewestPage(kInbox, 1, 10, FetchPreference::EnvelopeOnly)).size(),
              1);
    // value_or gives a default status, so a lost selection fails the comparison instead of
    // crashing.
    EXPECT_EQ(c.selectedMailbox().value_or(MailboxStatus{}).path, kInbox);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(restored, 1);

    // New mail is still reported after the reconnect.
    QList<MessagePtr> arrived;
    QObject::connect(&c, &MailClient::newMessages,
                     [&](const QString&, const QList<MessagePtr>& list) { arrived += list; });
    TestServers::deliver(account.email, message(QStringLiteral("after kick")));
    ASSERT_TRUE(test::waitUntil([&] { return !arrived.isEmpty(); }, 15000));
    EXPECT_EQ(arrived[0]->subject(), QStringLiteral("after kick"));
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(restored, 1);
}

TEST_F(MailClientIntegration, WrongPasswordFailsConnect) {
    auto settings = settingsFor(account, MailProtocol::Imap);
    settings.password = QStringLiteral("wrong");
    auto c = MailClient::create(settings);
    // Any std::exception passes. The client is a local here, so TearDown has nothing to
    // disconnect.
    EXPECT_THROW(test::runTask(c->connectToServer()), std::exception);
    EXPECT_FALSE(c->isConnected());
}

TEST_F(MailClientIntegration, Pop3PagesFullFetchAndNeutralOperations) {
    store(5);
    // Six messages in all; "big" with 6000 bytes is over the 3000-byte limit set below.
    TestServers::save(account.email, kInbox, message(QStringLiteral("big"), 6000));
    auto& c = open(MailProtocol::Pop3, 3000);
    EXPECT_TRUE(c.isPop());
    const auto boxes = test::runTask(c.listMailboxes());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].role, MailboxRole::Inbox);
    // A repeated listing must give the same single mailbox.
    const auto again = test::runTask(c.listMailboxes()); // asked again: still there
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(again[0].path, boxes[0].path);
    EXPECT_EQ(test::runTask(c.selectMailbox(kInbox)).exists, 6u);

    const auto first =
        test::runTask(c.fetchNewestPage(kInbox, 1, 4, FetchPreference::FullWhenWithinLimit));
    EXPECT_EQ(subjects(first), QStringList({QStringLiteral("big"), QStringLiteral("msg 5"),
                                            QStringLiteral("msg 4"), QStringLiteral("msg 3")}));
    ASSERT_EQ(first.size(), 4);
    EXPECT_FALSE(first[0]->hasFullContent()); // over the limit: TOP 0 only
    EXPECT_TRUE(first[1]->hasFullContent());
    const auto second =
        test::runTask(c.fetchNewestPage(kInbox, 2, 4, FetchPreference::EnvelopeOnly));
    EXPECT_EQ(subjects(second), QStringList({QStringLiteral("msg 2"), QStringLiteral("msg 1")}));
    EXPECT_FALSE(second[0]->hasFullContent());
    EXPECT_TRUE(test::runTask(c.fetchNewestPage(kInbox, 3, 4, FetchPreference::Full)).isEmpty());

    // first[0] is "big" and second[0] is "msg 2"; both come complete under the 100000-byte cap,
    // and "big" gives nothing under 1000.
    const auto whole = test::runTask(c.fetchFull(kInbox, {first[0], second[0]}, 100000));
    ASSERT_EQ(whole.size(), 2);
    EXPECT_TRUE(whole[0]->hasFullContent());
    EXPECT_TRUE(test::runTask(c.fetchFull(kInbox, {first[0]}, 1000)).isEmpty());

    // Archive, junk and search have no POP3 counterpart: no undo, no matches, and the count stays
    // at six.
    EXPECT_FALSE(test::runTask(c.archive(kInbox, {first[1]})).has_value());
    EXPECT_FALSE(test::runTask(c.junk(kInbox, {first[1]})).has_value());
    SearchQuery query{SearchKind::Subject, QStringLiteral("msg"), std::nullopt};
    EXPECT_TRUE(test::runTask(c.search(kInbox, query, 3, FetchPreference::EnvelopeOnly))
                    .messages.isEmpty());
    EXPECT_EQ(count(kInbox), 6);

    // Removal deletes for good, with no undo. "msg 5" is gone, so the newest page becomes "big"
    // and "msg 4".
    EXPECT_FALSE(test::runTask(c.remove(kInbox, {first[1]})).has_value());
    EXPECT_EQ(count(kInbox), 5);
    EXPECT_EQ(
        subjects(test::runTask(c.fetchNewestPage(kInbox, 1, 2, FetchPreference::EnvelopeOnly))),
        QStringList({QStringLiteral("big"), QStringLiteral("msg 4")}));
}

} // namespace
