// Adding accounts through the sheet against the test world's Dovecot and Postfix: the servers
// are tried with the new account's own settings before anything is saved.
#include "add_account_fixture.h"
#include "app/ui/add_account/connection_test.h"
#include "app/ui/sidebar/sidebar.h"
#include "mail/sasl/oauth_token.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

// A main window's store (it connects what it adds).
class AddAccountOnServers : public AddAccountFixture {
protected:
    // false hands SheetWorld the store that connects the accounts it adds, which the tests below
    // rely on when they wait for an Inbox.
    AddAccountOnServers() : AddAccountFixture(false) {}
    void SetUp() override {
        // The skip comes before the base SetUp, so the OAuth provider is not started when there
        // are no servers.
        if (!TestServers::available()) {
            GTEST_SKIP() << "mail servers are not running";
        }
        AddAccountFixture::SetUp();
    }

    // Fills the manual form for `user` on the test servers.
    void fillManual(const TestAccount& user, bool pop3 = false) {
        pick(QStringLiteral("manual"));
        ManualForm* form = sheet->manualForm();
        if (pop3) {
            // POP3 is chosen before the port is typed, because switching the protocol rewrites the
            // incoming port preset and would replace a typed value.
            click(findNamed(form, QStringLiteral("POP3")));
        }
        typeInto(form->email()->field(), user.email);
        typeInto(form->name()->field(), QStringLiteral("Tester"));
        typeInto(form->password()->field(), user.password);
        typeInto(form->incomingHost()->field(), TestServers::hostName());
        typeInto(form->incomingPort()->field(),
                 QString::number(pop3 ? TestServers::pop3sPort() : TestServers::imapsPort()));
        typeInto(form->outgoingHost()->field(), TestServers::hostName());
        typeInto(form->outgoingPort()->field(), QString::number(TestServers::submissionsPort()));
    }

    bool hasInbox(const QString& accountId) {
        for (const MailboxInfo& box : w.store->mailboxesOf(accountId)) {
            // The Inbox name is matched case-insensitively, as IMAP treats it.
            if (box.path.compare(QStringLiteral("INBOX"), Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
        return false;
    }
};

AccountConfig onTestServers(const TestAccount& user) {
    AccountConfig account = dovecotAccount(user);
    return account;
}

} // namespace

TEST_F(AddAccountOnServers, ImapAccountWithTheRightPasswordIsAddedAndConnected) {
    // Each test takes a fresh account with its own prefix, so its mailbox and stored state start
    // empty.
    const TestAccount user = TestServers::freshAccount(QStringLiteral("add"));
    open();
    fillManual(user);
    click(sheet->footer()->mainButton());
    // Checked right after the click, while the connection try is still running.
    EXPECT_EQ(sheet->footer()->mainButton()->text(), QStringLiteral("Connecting…"));
    // Success is the sheet closing; on a timeout, the banner text explains why.
    ASSERT_TRUE(waitUntil([&] { return closed(); }, 30000)) << banner().toStdString();
    ASSERT_EQ(w.store->accounts().size(), 1);
    const AccountConfig added = w.store->accounts().first();
    EXPECT_EQ(added.email, user.email);
    EXPECT_EQ(added.kind, AccountKind::imap);
    EXPECT_EQ(added.displayName, QStringLiteral("Tester"));
    EXPECT_EQ(added.incomingPort, TestServers::imapsPort());
    // Mailboxes arrive only after the store connects the new account, so this polls for the Inbox.
    ASSERT_TRUE(waitUntil([&] { return hasInbox(added.id); }, 30000));
    EXPECT_TRUE(w.store->connectionErrors().value(added.id).isEmpty());
    // The main window's sidebar lists the account, and its Inbox once the account is chosen.
    Sidebar sidebar(*w.store, w.window->olv());
    sidebar.resize(Sidebar::width, 800);
    sidebar.show();
    sidebar.refresh();
    // Row keys are a kind prefix plus the account id.
    EXPECT_NE(sidebar.rowWidget(QStringLiteral("account:") + added.id), nullptr);
    runTask(w.store->selectAccount(added.id));
    // A mailbox key joins the account id and mailbox path with a NUL character.
    const QString inboxKey =
        QStringLiteral("mailbox:") + added.id + QChar(0) + QStringLiteral("INBOX");
    EXPECT_TRUE(waitUntil([&] {
        // The sidebar is rebuilt on each poll, because its rows only come from refresh().
        sidebar.refresh();
        return sidebar.rowWidget(inboxKey) != nullptr;
    }));
    // Saved: the next start has it, password included (from the keyring).
    const QList<AccountConfig> stored = runTask(w.world.storage()->load());
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].password, user.password);
}

TEST_F(AddAccountOnServers, WrongPasswordShowsTheServersRefusalAndSavesNothing) {
    TestAccount user = TestServers::freshAccount(QStringLiteral("wrong"));
    // The prefix keeps the password wrong yet known, so the test can check that it never appears
    // in the banner.
    user.password = QStringLiteral("not-") + user.password;
    open();
    fillManual(user);
    click(sheet->footer()->mainButton());
    ASSERT_TRUE(waitUntil([&] { return !sheet->busy(); }, 30000));
    EXPECT_TRUE(banner().startsWith(QStringLiteral("The IMAP server refused the sign-in: ")))
        << banner().toStdString();
    // The server's own words follow (Dovecot: "[AUTHENTICATIONFAILED] Authentication failed.").
    EXPECT_TRUE(banner().contains(QStringLiteral("Authentication failed")))
        << banner().toStdString();
    EXPECT_FALSE(banner().contains(user.password));
    // The store may hold a demo account, which does not count as something added.
    EXPECT_TRUE(w.store->accounts().isEmpty() ||
                w.store->accounts().first().kind == AccountKind::demo);
    EXPECT_TRUE(runTask(w.world.storage()->load()).isEmpty());
    // A failed try leaves the form as typed, so the user can correct and retry.
    EXPECT_EQ(sheet->manualForm()->password()->text(), user.password); // fields intact
}

TEST_F(AddAccountOnServers, Pop3AccountIsAdded) {
    const TestAccount user = TestServers::freshAccount(QStringLiteral("pop"));
    open();
    fillManual(user, true);
    click(sheet->footer()->mainButton());
    ASSERT_TRUE(waitUntil([&] { return closed(); }, 30000)) << banner().toStdString();
    ASSERT_EQ(w.store->accounts().size(), 1);
    const AccountConfig added = w.store->accounts().first();
    EXPECT_EQ(added.kind, AccountKind::pop3);
    EXPECT_EQ(added.incomingPort, TestServers::pop3sPort());
    ASSERT_TRUE(waitUntil([&] { return hasInbox(added.id); }, 30000));
}

TEST_F(AddAccountOnServers, EachKindOfFailureHasItsOwnReadableWords) {
    const TestAccount user = TestServers::freshAccount(QStringLiteral("words"));
    struct Case {
        const char* what;
        std::function<void(AccountConfig&, ConnectionTestOptions&)> spoil;
        const char* contains;
    };
    // Each case spoils one setting of a working account and names a word its message must contain.
    const QList<Case> cases{
        {"wrong password",
         [](AccountConfig& a, ConnectionTestOptions&) { a.password += QStringLiteral("x"); },
         "refused the sign-in"},
        {"unknown host",
         [](AccountConfig& a, ConnectionTestOptions&) {
             // The .invalid top-level name is reserved and never resolves.
             a.incomingHost = QStringLiteral("no-such-host.invalid");
         },
         "not found"},
        {"refused port", [](AccountConfig& a, ConnectionTestOptions&) { a.incomingPort = 1; },
         "refused"},
        {"certificate nobody vouches for",
         [](AccountConfig&, ConnectionTestOptions& o) { o.extraCaCertificates.clear(); },
         "certificate"},
        {"an IMAP server where the SMTP server should be",
         [](AccountConfig& a, ConnectionTestOptions&) {
             // The IMAP port speaks no SMTP: the outgoing step fails after the incoming one
             // worked.
             a.outgoingPort = TestServers::imapsPort();
         },
         "SMTP server"},
    };
    QStringList texts;
    for (const Case& c : cases) {
        // A fresh copy per case keeps one spoil from carrying into the next.
        AccountConfig account = onTestServers(user);
        ConnectionTestOptions options;
        // Eight seconds per try, inside the 60000 that runTask is given.
        options.limit = std::chrono::seconds(8);
        options.extraCaCertificates = TestServers::caCertificates();
        c.spoil(account, options);
        // testAccountConnection gives a message on failure and std::nullopt on success.
        const std::optional<QString> text = runTask(testAccountConnection(account, options), 60000);
        ASSERT_TRUE(text.has_value()) << c.what;
        EXPECT_TRUE(text->contains(QString::fromLatin1(c.contains), Qt::CaseInsensitive))
            << c.what << ": " << text->toStdString();
        texts << *text;
    }
    // Turning the texts into a set drops duplicates, so equal sizes mean all five messages differ.
    EXPECT_EQ(QSet<QString>(texts.begin(), texts.end()).size(), texts.size())
        << texts.join(" | ").toStdString();

    // The right settings pass.
    ConnectionTestOptions options;
    options.extraCaCertificates = TestServers::caCertificates();
    // With the test servers' CA certificates and nothing spoiled, the try passes.
    EXPECT_EQ(runTask(testAccountConnection(onTestServers(user), options), 60000), std::nullopt);
}

// The settings window's store: it saves the account and leaves connecting to the main window
// (which would go to Google's real servers here).
class GoogleOnServers : public AddAccountFixture {
protected:
    // This fixture keeps the default configurationOnly, so the store saves the account without
    // connecting it.
    void SetUp() override {
        if (!TestServers::available()) {
            GTEST_SKIP() << "mail servers are not running";
        }
        AddAccountFixture::SetUp();
    }
};

TEST_F(GoogleOnServers, GoogleAccountSignsInAndItsTokenOpensTheMailbox) {
    const TestAccount user = TestServers::freshAccount(QStringLiteral("oauth"));
    // The test servers accept this token for the user, so the sign-in's token is a real credential
    // there.
    const QString accessToken = TestServers::addOAuthToken(user.email);
    // Google's servers stand in as the test world's: the token the sign-in gives is the one
    // Dovecot and Postfix accept for XOAUTH2.
    AddAccountEnvironment::current().connectionTest.adjust = [](MailServerSettings& servers) {
        servers.incoming.host = TestServers::hostName();
        servers.incoming.port = TestServers::imapsPort();
        servers.outgoing.host = TestServers::hostName();
        servers.outgoing.port = TestServers::submissionsPort();
    };
    // A token reply as the provider would send it, with an id_token that carries the account's
    // address and picture.
    QJsonObject body{{QStringLiteral("access_token"), accessToken},
                     {QStringLiteral("expires_in"), 3599},
                     {QStringLiteral("refresh_token"), QStringLiteral("refresh-1")},
                     {QStringLiteral("scope"), QStringLiteral("https://mail.google.com/")},
                     {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                     {QStringLiteral("id_token"),
                      idToken({{QStringLiteral("email"), user.email},
                               {QStringLiteral("picture"), QStringLiteral("https://p/me.png")}})}};
    provider.setReply(QStringLiteral("/token"),
                      {200, QJsonDocument(body).toJson(QJsonDocument::Compact), false});
    open();
    pick(QStringLiteral("gmail"));
    // A client id with an empty secret is enough for the form to start the sign-in.
    sheet->googleForm()->setClient(QStringLiteral("client-1.apps.example"), QString());
    typeInto(findNamedAs<QLineEdit>(sheet->googleForm(), QStringLiteral("Name")),
             QStringLiteral("Gee"));
    click(sheet->footer()->mainButton());
    ASSERT_TRUE(waitUntil([&] { return closed(); }, 30000)) << banner().toStdString();

    // The browser went to the authorization endpoint and came back to the loopback listener.
    EXPECT_TRUE(browser.pageLoaded);
    // Exactly one code exchange took place.
    EXPECT_EQ(provider.requestsTo(QStringLiteral("/token")).size(), 1);
    const QList<AccountConfig> stored = runTask(w.world.storage()->load());
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].kind, AccountKind::gmail);
    EXPECT_EQ(stored[0].email, user.email);
    EXPECT_EQ(stored[0].displayName, QStringLiteral("Gee"));
    EXPECT_EQ(stored[0].avatarUrl, QStringLiteral("https://p/me.png"));
    ASSERT_TRUE(stored[0].oauthTokenJson.has_value());
    // The stored token JSON must parse back and keep the access token and provider that the
    // sign-in gave.
    const auto token = wrenlow::mail::sasl::OAuthToken::fromJsonText(*stored[0].oauthTokenJson);
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(token->accessToken, accessToken);
    EXPECT_EQ(token->provider, QStringLiteral("gmail"));

    // A revoked token is refused by the servers, in their words.
    TestServers::revokeOAuthToken(accessToken);
    // The environment's options still carry the adjust hook, so this try also reaches the test
    // servers.
    ConnectionTestOptions options = AddAccountEnvironment::current().connectionTest;
    options.extraCaCertificates = TestServers::caCertificates();
    const std::optional<QString> refused =
        runTask(testAccountConnection(stored[0], options), 60000);
    ASSERT_TRUE(refused.has_value());
    EXPECT_TRUE(refused->contains(QStringLiteral("refused the sign-in"))) << refused->toStdString();
}
