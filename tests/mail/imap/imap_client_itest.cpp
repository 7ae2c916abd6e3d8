// ImapClient against the real Dovecot of the test world.
#include "mail/imap/imap_client.h"
#include "mail/imap/imap_errors.h"
#include "support/async_test.h"
#include "support/test_servers.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace wrenlow;
namespace net = wrenlow::mail::net;
using namespace wrenlow::mail::imap;
using wrenlow::test::TestServers;

namespace {

// The arguments fill %1..%4 in the order from, subject, hash, body. The Message-ID comes from
// qHash(subject), so messages with different subjects normally get different IDs. The Date is
// fixed, and the whole text is encoded as UTF-8.
QByteArray sampleMessage(const QString& subject, const QString& body = QStringLiteral("Hello"),
                         const QString& from = QStringLiteral("sender@example.test")) {
    return QStringLiteral(
               "From: Sender <%1>\r\nTo: someone@example.test\r\nSubject: %2\r\n"
               "Message-ID: <%3@example.test>\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n"
               "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n%4\r\n")
        .arg(from, subject, QString::number(qHash(subject)), body)
        .toUtf8();
}

// This multipart/mixed message uses boundary XX. Part 1 is the text "first part body text"
// (section "1"), and part 2 is a base64 attachment with an attachment disposition (section "2").
// The tests below depend on both.
QByteArray multipartMessage() {
    return "From: a@example.test\r\nTo: b@example.test\r\nSubject: parts\r\n"
           "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=XX\r\n\r\n"
           "--XX\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nfirst part body text\r\n"
           "--XX\r\nContent-Type: application/pdf; name=r.pdf\r\n"
           "Content-Disposition: attachment; filename=r.pdf\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n--XX--\r\n";
}

// Only Tls uses the implicit-TLS port. Plain and StartTls both use the plain IMAP port and differ
// only in the security setting. The test servers' CA certificates are added so that certificate
// checks can pass.
net::Endpoint endpoint(net::Security security) {
    net::Endpoint e;
    e.host = TestServers::hostName();
    e.port = security == net::Security::Tls ? TestServers::imapsPort() : TestServers::imapPort();
    e.security = security;
    e.extraCaCertificates = TestServers::caCertificates();
    return e;
}

// Defaults to Tls with a 20-second timeout. logName is set to the account address.
ImapConnectOptions passwordOptions(const test::TestAccount& account,
                                   net::Security security = net::Security::Tls) {
    ImapConnectOptions o;
    o.endpoint = endpoint(security);
    o.credentials.username = account.email;
    o.credentials.password = account.password;
    o.logName = account.email;
    o.timeout = std::chrono::seconds(20);
    return o;
}

// Each test skips when the servers are down and otherwise works on a new account from
// freshAccount. Counts such as "exists == 2 after two deliveries" rely on starting from an empty
// account.
class ImapClientIntegration : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestServers::available()) {
            GTEST_SKIP() << "test mail servers not running";
        }
        account = TestServers::freshAccount(QStringLiteral("imap"));
    }
    // Connects the fixture's shared client.
    void connectClient(net::Security security = net::Security::Tls) {
        test::runTask(client.connectToServer(passwordOptions(account, security)));
    }
    QList<ImapMailbox> mailboxes() { return test::runTask(client.list()); }

    test::TestAccount account;
    ImapClient client;
};

// The address is taken by value, so the coroutine frame keeps its own copy.
QCoro::Task<QString> freshToken(QString email) {
    co_return TestServers::addOAuthToken(email);
}

} // namespace

// Both transports must end up encrypted, which shows that STARTTLS was actually negotiated. A
// wrong password gives ImapAuthenticationFailed, while a password containing CRLF must be rejected
// as ImapInputError before it is sent.
TEST_F(ImapClientIntegration, PasswordLoginOverImapsAndStartTls) {
    for (auto security : {net::Security::Tls, net::Security::StartTls}) {
        ImapClient c;
        test::runTask(c.connectToServer(passwordOptions(account, security)));
        EXPECT_TRUE(c.isConnected());
        EXPECT_TRUE(c.engine().isEncrypted());
        EXPECT_TRUE(c.hasCapability("IDLE"));
        EXPECT_TRUE(c.hasCapability("UIDPLUS"));
        test::runTask(c.logout());
        EXPECT_FALSE(c.isConnected());
    }
    ImapClient bad;
    auto options = passwordOptions(account);
    options.credentials.password = QStringLiteral("wrong");
    EXPECT_THROW(test::runTask(bad.connectToServer(options)), ImapAuthenticationFailed);
    options.credentials.password = QStringLiteral("x\r\nA1 LOGOUT");
    ImapClient injected;
    EXPECT_THROW(test::runTask(injected.connectToServer(options)), ImapInputError);
}

// There are three attempts: a valid token, an unknown token, and a revoked token recovered through
// the refresh hook. The last attempt uses StartTls so both transports are covered.
TEST_F(ImapClientIntegration, XOAuth2GoodBadAndRefreshed) {
    const QString good = TestServers::addOAuthToken(account.email);
    auto options = passwordOptions(account);
    options.credentials.mechanism = ImapCredentials::Mechanism::XOAuth2;
    options.credentials.token = good;
    {
        ImapClient c;
        test::runTask(c.connectToServer(options));
        EXPECT_TRUE(c.isConnected());
    }
    options.credentials.token = QStringLiteral("not-a-token");
    {
        ImapClient c;
        EXPECT_THROW(test::runTask(c.connectToServer(options)), ImapAuthenticationFailed);
    }
    // A revoked token, then the refresh hook hands out a fresh one: one retry succeeds.
    const QString revoked = TestServers::addOAuthToken(account.email);
    TestServers::revokeOAuthToken(revoked);
    options.credentials.token = revoked;
    int refreshes = 0;
    // The lambda captures the address by value and counts its calls; exactly one refresh is
    // expected.
    options.credentials.refreshToken = [&refreshes, email = account.email]() {
        ++refreshes;
        return freshToken(email);
    };
    options.endpoint = endpoint(net::Security::StartTls);
    ImapClient c;
    test::runTask(c.connectToServer(options));
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(c.isConnected());
}

// The new mailbox name has both a non-ASCII character and a "/" level, so it must survive encoding
// in CREATE and decoding in LIST.
TEST_F(ImapClientIntegration, ListRolesSelectValuesAndCreate) {
    connectClient();
    test::runTask(client.create(QStringLiteral("Projekt Ärger/2024")));
    const auto list = mailboxes();
    QMap<ImapMailboxRole, QString> roles;
    QStringList names;
    for (const auto& m : list) {
        // If two mailboxes report the same role, the later one in the list overwrites the earlier
        // entry.
        roles[m.role] = m.name;
        names << m.name;
    }
    EXPECT_EQ(roles.value(ImapMailboxRole::Inbox), QStringLiteral("INBOX"));
    EXPECT_EQ(roles.value(ImapMailboxRole::Sent), QStringLiteral("Sent"));
    EXPECT_EQ(roles.value(ImapMailboxRole::Drafts), QStringLiteral("Drafts"));
    EXPECT_EQ(roles.value(ImapMailboxRole::Trash), QStringLiteral("Trash"));
    EXPECT_EQ(roles.value(ImapMailboxRole::Junk), QStringLiteral("Junk"));
    EXPECT_EQ(roles.value(ImapMailboxRole::Archive), QStringLiteral("Archive"));
    EXPECT_TRUE(names.contains(QString::fromUtf8("Projekt Ärger/2024")))
        << names.join(u',').toStdString();

    TestServers::deliver(account.email, sampleMessage(QStringLiteral("one")));
    TestServers::deliver(account.email, sampleMessage(QStringLiteral("two")));
    // exists is 2 because the account started empty and received two messages. UIDVALIDITY and
    // UIDNEXT are checked against the server's own values.
    const auto selected = test::runTask(client.select(QStringLiteral("INBOX")));
    EXPECT_EQ(selected.exists, 2u);
    EXPECT_EQ(selected.uidValidity, TestServers::uidValidity(account.email));
    EXPECT_EQ(selected.uidNext, TestServers::uidNext(account.email));
    EXPECT_TRUE(selected.highestModSeq.has_value());
    EXPECT_FALSE(selected.readOnly);
    EXPECT_TRUE(selected.flags.contains("\\Seen"));
    // EXAMINE opens the new folder read-only and replaces INBOX as the selected mailbox.
    const auto examined = test::runTask(client.examine(QString::fromUtf8("Projekt Ärger/2024")));
    EXPECT_TRUE(examined.readOnly);
    EXPECT_EQ(examined.exists, 0u);
}

TEST_F(ImapClientIntegration, FetchEnvelopesStructureAndSections) {
    TestServers::deliver(
        account.email, sampleMessage(QString::fromUtf8("Grüße"), QStringLiteral("Body text here")));
    TestServers::deliver(account.email, multipartMessage());
    connectClient();
    test::runTask(client.select(QStringLiteral("INBOX")));
    auto request = ImapFetchRequest::envelopes();
    request.bodyStructure = true;
    request.modSeq = true;
    // "1:*" is a sequence range, so all[0] is the first delivered message and all[1] is the
    // multipart one.
    const auto all = test::runTask(client.fetch(*ImapIdSet::parse("1:*"), request));
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].envelope->from.value(0).email(), "sender@example.test");
    EXPECT_FALSE(all[0].envelope->subject.isEmpty());
    EXPECT_GT(*all[0].size, 0u);
    EXPECT_TRUE(all[0].internalDate->isValid());
    EXPECT_TRUE(all[0].modSeq.has_value());
    const ImapBodyPart& parts = *all[1].bodyStructure;
    ASSERT_TRUE(parts.isMultipart());
    ASSERT_EQ(parts.children.size(), 2u);
    EXPECT_EQ(parts.children[1].disposition->type, "attachment");
    // Attachment sections are numbered from 1, so the second child is "2".
    EXPECT_EQ(parts.children[1].section, "2");

    ImapFetchRequest sections;
    // Section "1" is the text part and "" is the whole message, both limited to 10 bytes. "first
    // part body text" cut to 10 bytes gives "first part", starting at origin 0.
    sections.sections = {QByteArray("1"), QByteArray("")};
    sections.maxSectionBytes = 10;
    const auto cut = test::runTask(client.fetch(ImapIdSet::fromIds({*all[1].uid}), sections));
    ASSERT_EQ(cut.size(), 1);
    ASSERT_EQ(cut[0].sections.size(), 2);
    EXPECT_EQ(cut[0].sections[0].data, "first part");
    EXPECT_EQ(cut[0].sections[0].origin, 0u);
    EXPECT_EQ(cut[0].sections[1].data.size(), 10);
    // BODY.PEEK leaves \Seen alone.
    const auto flags =
        test::runTask(client.fetch(ImapIdSet::fromIds({*all[1].uid}), ImapFetchRequest()));
    EXPECT_FALSE(flags[0].flags->contains("\\Seen"));
}

TEST_F(ImapClientIntegration, StoreMoveUndoDeleteUndo) {
    for (int i = 0; i < 3; ++i) {
        TestServers::deliver(account.email, sampleMessage(QStringLiteral("m%1").arg(i)));
    }
    connectClient();
    test::runTask(client.select(QStringLiteral("INBOX")));
    test::runTask(client.syncUidMap());
    // uidAt takes 1-based sequence numbers and needs syncUidMap to have filled the map first.
    const quint32 first = client.mailbox().uidAt(1);
    const quint32 second = client.mailbox().uidAt(2);
    test::runTask(client.store(ImapIdSet::fromIds({first}), ImapStoreMode::Add,
                               {QByteArray("\\Seen"), QByteArray("\\Flagged")}));
    auto stored = TestServers::messages(account.email);
    EXPECT_TRUE(stored[0].flags.contains(QStringLiteral("\\Flagged")));
    test::runTask(client.store(ImapIdSet::fromIds({first}), ImapStoreMode::Remove,
                               {QByteArray("\\Flagged")}));
    stored = TestServers::messages(account.email);
    EXPECT_FALSE(stored[0].flags.contains(QStringLiteral("\\Flagged")));
    EXPECT_TRUE(stored[0].flags.contains(QStringLiteral("\\Seen")));

    // After the move, the local map drops the message, so sequence 1 now holds the second UID.
    const ImapUndo moved =
        test::runTask(client.move(ImapIdSet::fromIds({first}), QStringLiteral("Archive")));
    EXPECT_TRUE(moved.undoable);
    EXPECT_EQ(TestServers::mailboxMessageCount(account.email), 2);
    EXPECT_EQ(TestServers::mailboxMessageCount(account.email, QStringLiteral("Archive")), 1);
    EXPECT_EQ(client.mailbox().exists(), 2u);
    EXPECT_EQ(client.mailbox().uidAt(1), second);
    // Undo puts the message back while INBOX stays the selected mailbox.
    test::runTask(client.undo(moved));
    EXPECT_EQ(TestServers::mailboxMessageCount(account.email), 3);
    EXPECT_EQ(TestServers::mailboxMessageCount(account.email, QStringLiteral("Archive")), 0);
    EXPECT_EQ(client.mailbox().name(), QStringLiteral("INBOX"));

    const ImapUndo deleted =
        test::runTask(client.remove(ImapIdSet::fromIds({second}), QStringLiteral("Trash")));
    EXPECT_TRUE(deleted.undoable);
    EXPECT_EQ(TestServers::mailboxMessageCount(account.email, QStringLiteral("Trash")), 1);
    test::runTask(client.undo(deleted));
    EXPECT_EQ(TestServers::mailboxMessageCount(account.email, QStringLiteral("Trash")), 0);
    EXPECT_EQ(TestServers::mailboxMessageCount(account.email), 3);

    // Without a trash: gone for good, and no undo.
    test::runTask(client.select(QStringLiteral("INBOX")));
    test::runTask(client.syncUidMap());
    const ImapUndo purged =
        test::runTask(client.remove(ImapIdSet::fromIds({client.mailbox().uidAt(1)}), std::nullopt));
    EXPECT_FALSE(purged.undoable);
    EXPECT_EQ(TestServers::mailboxMessageCount(account.email), 2);
    EXPECT_THROW(test::runTask(client.undo(purged)), ImapUnsupported);
}

// Worked example: with UIDs u1..u5, removing u2 shifts u4 to sequence 3, so the server's EXPUNGE 3
// removes u4. That leaves u1, u3, u5, with u5 at sequence 3.
TEST_F(ImapClientIntegration, SequenceMapFollowsExpunge) {
    for (int i = 0; i < 5; ++i) {
        TestServers::deliver(account.email, sampleMessage(QStringLiteral("s%1").arg(i)));
    }
    connectClient();
    test::runTask(client.select(QStringLiteral("INBOX")));
    test::runTask(client.syncUidMap());
    const auto before = client.mailbox().uidMap();
    ASSERT_EQ(before.size(), 5u);
    // Remove the 2nd and 4th: the server reports EXPUNGE 2, then EXPUNGE 3.
    test::runTask(client.store(ImapIdSet::fromIds({before[1], before[3]}), ImapStoreMode::Add,
                               {QByteArray("\\Deleted")}));
    // Only the two marked UIDs are expunged, and the map is updated from the untagged EXPUNGE
    // replies.
    test::runTask(client.expunge(ImapIdSet::fromIds({before[1], before[3]})));
    const std::vector<quint32> expected{before[0], before[2], before[4]};
    EXPECT_EQ(client.mailbox().uidMap(), expected);
    EXPECT_EQ(client.mailbox().sequenceOf(before[4]), 3u);
    // Expunged by another session: seen at the next NOOP.
    TestServers::expunge(account.email, QStringLiteral("INBOX"), before[0]);
    test::runTask(client.noop());
    EXPECT_EQ(client.mailbox().uidMap(), (std::vector<quint32>{before[2], before[4]}));
}

// Seven subjects contain the quoted word and one does not. The quotes and the non-ASCII letter
// must be escaped correctly in SEARCH.
TEST_F(ImapClientIntegration, PagedSearchWithUnicodeAndQuotes) {
    for (int i = 0; i < 7; ++i) {
        TestServers::deliver(account.email,
                             sampleMessage(QString::fromUtf8("Bericht \"Ärger\" %1").arg(i)));
    }
    TestServers::deliver(account.email, sampleMessage(QStringLiteral("unrelated")));
    connectClient();
    test::runTask(client.select(QStringLiteral("INBOX")));
    ImapSearchQuery query;
    query.kind = ImapSearchKind::Subject;
    query.text = QString::fromUtf8("\"Ärger\"");
    // With a page size of 3, the seven UIDs come in pages of 3, 3 and 1, so pageIndex ends at 3.
    // UIDs are ordered newest first.
    auto result = test::runTask(client.search(query, 3));
    ASSERT_EQ(result.uids.size(), 7);
    EXPECT_GT(result.uids.first(), result.uids.last());
    QList<quint32> seen;
    while (result.hasMore()) {
        const auto page =
            test::runTask(client.fetchNextPage(result, ImapFetchRequest::envelopes()));
        ASSERT_FALSE(page.isEmpty());
        for (const auto& f : page) {
            seen.append(*f.uid);
        }
    }
    EXPECT_EQ(seen, result.uids);
    EXPECT_EQ(result.pageIndex, 3);

    struct Case {
        ImapSearchKind kind;
        const char* text;
        int matches;
    };
    // All eight messages share the sender, the body "Hello" and the To address. The last case's
    // backslash and quote must be sent as text, not as search keys, so it matches nothing.
    const Case cases[] = {
        {ImapSearchKind::AllTextHeaders, "unrelated", 1},
        {ImapSearchKind::From, "sender@example.test", 8},
        {ImapSearchKind::Body, "Hello", 8},
        {ImapSearchKind::ToOrSubject, "someone@example.test", 8},
        {ImapSearchKind::Text, "nothing-matches-this", 0},
        {ImapSearchKind::Subject, "a\\b\" OR ALL", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ImapSearchQuery q;
        q.kind = c.kind;
        q.text = QString::fromUtf8(c.text);
        EXPECT_EQ(test::runTask(client.search(q)).uids.size(), c.matches);
    }
    // A header search combined with a since date matches all eight messages.
    ImapSearchQuery header;
    header.kind = ImapSearchKind::Header;
    header.headerName = "Message-ID";
    header.text = QStringLiteral("example.test");
    header.since = QDate(2000, 1, 1);
    EXPECT_EQ(test::runTask(client.search(header)).uids.size(), 8);
    // Rejecting the CRLF in the text leaves the session connected.
    ImapSearchQuery injected;
    injected.text = QStringLiteral("x\r\nA9 LOGOUT");
    EXPECT_THROW(test::runTask(client.search(injected)), ImapInputError);
    EXPECT_TRUE(client.isConnected());
}

TEST_F(ImapClientIntegration, AppendWithFlagsAndDate) {
    connectClient();
    const QDateTime when(QDate(2023, 5, 6), QTime(7, 8, 9), Qt::UTC);
    // The returned UID is optional; it is expected here because the server advertises UIDPLUS.
    const auto uid = test::runTask(
        client.append(QStringLiteral("Drafts"), sampleMessage(QStringLiteral("draft")),
                      {QByteArray("\\Draft"), QByteArray("\\Seen")}, when));
    ASSERT_TRUE(uid.has_value());
    test::runTask(client.select(QStringLiteral("Drafts")));
    const auto fetched =
        test::runTask(client.fetch(ImapIdSet::fromIds({*uid}), ImapFetchRequest::envelopes()));
    ASSERT_EQ(fetched.size(), 1);
    EXPECT_TRUE(fetched[0].flags->contains("\\Draft"));
    // The internal date must round-trip to the second.
    EXPECT_EQ(*fetched[0].internalDate, when);
    EXPECT_EQ(fetched[0].envelope->subject, "draft");
}

TEST_F(ImapClientIntegration, IdleSeesDeliveryAndStopsForCommands) {
    connectClient();
    test::runTask(client.select(QStringLiteral("INBOX")));
    QSignalSpy exists(&client, &ImapClient::exists);
    QSignalSpy started(&client, &ImapClient::idleStarted);
    // The client is selected and has IDLE, so startWatching goes into IDLE and emits idleStarted.
    client.startWatching();
    ASSERT_TRUE(test::waitUntil([&] { return started.count() > 0; }));
    TestServers::deliver(account.email, sampleMessage(QStringLiteral("while idle")));
    ASSERT_TRUE(test::waitUntil([&] { return exists.count() > 0; }, 10000));
    EXPECT_EQ(exists.last().at(0).toUInt(), 1u);
    // A command in between ends the IDLE and IDLE comes back afterwards.
    const auto fetched =
        test::runTask(client.fetch(*ImapIdSet::parse("1:*"), ImapFetchRequest::envelopes()));
    EXPECT_EQ(fetched.size(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return started.count() > 1; }));
    // After stopWatching completes, the client is no longer idling and can log out.
    test::runTask(client.stopWatching());
    EXPECT_FALSE(client.isIdling());
    test::runTask(client.logout());
}

TEST_F(ImapClientIntegration, KickedSessionReportsLost) {
    connectClient();
    test::runTask(client.select(QStringLiteral("INBOX")));
    QSignalSpy lost(&client, &ImapClient::lost);
    client.startWatching();
    // The server ends the session while the client is watching; the client must emit lost and
    // refuse later commands with ConnectionLost.
    TestServers::kick(account.email);
    ASSERT_TRUE(test::waitUntil([&] { return lost.count() > 0; }));
    EXPECT_FALSE(client.isConnected());
    EXPECT_THROW(test::runTask(client.noop()), net::ConnectionLost);
}
