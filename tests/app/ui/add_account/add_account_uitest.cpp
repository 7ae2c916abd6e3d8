// The add-account sheet without mail servers: its steps, the manual form's rules, the sign-in
// refusals that need no server, and the words of connection failures that need none either.
#include "add_account_fixture.h"
#include "app/ui/add_account/connection_test.h"
#include "app/ui/widgets/icon_button.h"
#include "app/ui/widgets/sheet_header.h"

#include <QScrollArea>
#include <QTcpServer>

using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

// No servers are needed; the default configurationOnly store saves without connecting.
class AddAccount : public AddAccountFixture {};

} // namespace

TEST_F(AddAccount, StepsTitlesAndBack) {
    open();
    EXPECT_EQ(sheet->header()->title(), QStringLiteral("Add Account"));
    // The picker is the first step and has no back button.
    EXPECT_EQ(sheet->header()->backButton(), nullptr);
    struct Case {
        const char* tile;
        AddAccountSheet::Mode mode;
        const char* title;
    };
    for (const Case& c :
         {Case{"gmail", AddAccountSheet::Mode::gmail, "Sign in with Google"},
          Case{"microsoft", AddAccountSheet::Mode::microsoft, "Sign in with Microsoft"},
          Case{"manual", AddAccountSheet::Mode::manual, "Manual Setup"}}) {
        pick(QString::fromLatin1(c.tile));
        EXPECT_EQ(sheet->mode(), c.mode);
        EXPECT_EQ(sheet->header()->title(), QString::fromUtf8(c.title));
        // The back action returns to the picker and clears the error.
        click(sheet->footer()->mainButton());
        EXPECT_FALSE(banner().isEmpty()) << c.tile;
        click(sheet->header()->backButton());
        EXPECT_EQ(sheet->mode(), AddAccountSheet::Mode::pick);
        EXPECT_TRUE(banner().isEmpty());
    }
    // In a 1280-wide main window the sheet is a 720-wide overlay.
    EXPECT_EQ(sheet->width(), 720);
}

TEST_F(AddAccount, ManualFormPortsPresetsAndRequiredFields) {
    open();
    pick(QStringLiteral("manual"));
    ManualForm* form = sheet->manualForm();
    EXPECT_EQ(form->incomingPort()->text(), QStringLiteral("993"));
    EXPECT_EQ(form->outgoingPort()->text(), QStringLiteral("465"));
    EXPECT_FALSE(form->pop3Note()->isVisible());

    // A typed port is not kept across a protocol switch; POP3 sets 995 and IMAP sets 993 again.
    typeInto(form->incomingPort()->field(), QStringLiteral("1143"));
    click(findNamed(form, QStringLiteral("POP3")));
    EXPECT_TRUE(form->pop3());
    EXPECT_EQ(form->incomingPort()->text(), QStringLiteral("995"));
    EXPECT_TRUE(form->pop3Note()->isVisible());
    click(findNamed(form, QStringLiteral("IMAP")));
    EXPECT_EQ(form->incomingPort()->text(), QStringLiteral("993"));

    // A well-known address fills the empty server names and leaves typed ones alone.
    typeInto(form->outgoingHost()->field(), QStringLiteral("relay.mine.test"));
    // The domain is matched regardless of case, and only empty host fields are filled.
    typeInto(form->email()->field(), QStringLiteral("someone@Yahoo.com"));
    EXPECT_FALSE(form->incomingHost()->text().isEmpty());
    EXPECT_EQ(form->outgoingHost()->text(), QStringLiteral("relay.mine.test"));
    const QString imapHost = form->incomingHost()->text();
    // The incoming host is emptied so the switch to POP3 can fill it again with that protocol's
    // host.
    form->incomingHost()->setText(QString());
    click(findNamed(form, QStringLiteral("POP3")));
    EXPECT_FALSE(form->incomingHost()->text().isEmpty());
    EXPECT_NE(form->incomingHost()->text(), imapHost); // Yahoo's POP3 server

    struct Missing {
        const char* what;
        std::function<void()> clear;
    };
    const QString required = QStringLiteral("Email, password, and both server hosts are required.");
    typeInto(form->password()->field(), QStringLiteral("pw"));
    // Each case first restores valid values, then breaks one field, so only that field decides the
    // outcome.
    for (const Missing& m : {Missing{"address without @",
                                     [&] {
                                         form->email()->setText(QStringLiteral("someone"));
                                     }},
                             Missing{"blank incoming host",
                                     [&] {
                                         // A host of spaces counts as blank.
                                         form->incomingHost()->setText(QStringLiteral("  "));
                                     }},
                             Missing{"no password", [&] {
                                         form->password()->setText(QString());
                                     }}}) {
        form->email()->setText(QStringLiteral("someone@yahoo.com"));
        form->incomingHost()->setText(QStringLiteral("pop.mail.yahoo.com"));
        form->password()->setText(QStringLiteral("pw"));
        m.clear();
        click(form->footer()->mainButton());
        EXPECT_EQ(banner(), required) << m.what;
        // Not busy means the form was rejected before any connection try began.
        EXPECT_FALSE(sheet->busy());
    }
    EXPECT_TRUE(w.store->accounts().isEmpty());
}

TEST_F(AddAccount, MissingClientIds) {
    open();
    pick(QStringLiteral("gmail"));
    sheet->googleForm()->setClient(QString(), QString());
    // With no client configured, the Advanced part opens by itself.
    EXPECT_TRUE(sheet->googleForm()->advancedShown());
    click(sheet->footer()->mainButton());
    EXPECT_EQ(banner(),
              QStringLiteral("No OAuth client configured — add one under Advanced (see README)."));
    click(sheet->header()->backButton());
    pick(QStringLiteral("microsoft"));
    click(sheet->footer()->mainButton());
    EXPECT_EQ(banner(), QStringLiteral("Add your Microsoft Application (client) ID."));
    // Neither refusal got as far as opening the browser.
    EXPECT_TRUE(browser.opened.isEmpty());
}

TEST_F(AddAccount, GoogleAddressAlreadyAddedAddsNothing) {
    AccountConfig existing;
    existing.id = MailStore::newId();
    // Mixed case here against the lowercase address in the token shows that the duplicate check
    // ignores case.
    existing.email = QStringLiteral("Ada@Example.com");
    existing.kind = AccountKind::gmail;
    existing.oauthTokenJson = QStringLiteral("{}");
    open({existing});
    provider.setReply(
        QStringLiteral("/token"),
        {200,
         tokenBody({{QStringLiteral("id_token"),
                     idToken({{QStringLiteral("email"), QStringLiteral("ada@example.com")}})}}),
         false});
    pick(QStringLiteral("gmail"));
    sheet->googleForm()->setClient(QStringLiteral("client-1.apps.example"), QString());
    click(sheet->footer()->mainButton());
    // The sheet is busy while it waits for the browser's redirect and the token reply.
    EXPECT_TRUE(sheet->busy());
    EXPECT_EQ(sheet->footer()->mainButton()->text(), QStringLiteral("Waiting for Google…"));
    ASSERT_TRUE(waitUntil([&] { return !sheet->busy(); }, 20000));
    EXPECT_EQ(banner(), QStringLiteral("ada@example.com is already added."));
    EXPECT_EQ(w.store->accounts().size(), 1);
    // After the refusal the button gets its first label back, so the user can try again.
    EXPECT_EQ(sheet->footer()->mainButton()->text(), QStringLiteral("Continue with Google"));
    // The client typed here is now the configured one.
    EXPECT_EQ(runTask(w.world.storage()->gmailClient()).first,
              QStringLiteral("client-1.apps.example"));
}

TEST_F(AddAccount, MicrosoftSignInWithoutAUsableAddress) {
    open();
    provider.setReply(
        QStringLiteral("/ms/token"),
        {200,
         tokenBody({{QStringLiteral("id_token"), idToken({{QStringLiteral("preferred_username"),
                                                           QStringLiteral("not-an-address")}})}}),
         false});
    pick(QStringLiteral("microsoft"));
    typeInto(sheet->microsoftForm()->clientIdRow()->field(), QStringLiteral("ms-client"));
    click(sheet->footer()->mainButton());
    ASSERT_TRUE(waitUntil([&] { return !sheet->busy(); }, 20000));
    EXPECT_EQ(banner(), QStringLiteral("Microsoft did not return an account address."));
    EXPECT_TRUE(w.store->accounts().isEmpty());
}

TEST_F(AddAccount, FailuresWithoutAServerHaveTheirOwnWords) {
    struct Case {
        const char* what;
        QString host;
        quint16 port;
        const char* expected;
    };
    QStringList texts;
    for (const Case& c :
         {Case{"unknown host", QStringLiteral("no-such-host.invalid"), 993, "not found"},
          Case{"refused port", QStringLiteral("127.0.0.1"), 1, "refused"}}) {
        // These cases fail before any TLS handshake, so no CA certificates are given.
        AccountConfig account = imapAccount(QString(), QStringLiteral("x@example.test"));
        account.incomingHost = c.host;
        account.incomingPort = c.port;
        ConnectionTestOptions options;
        options.limit = std::chrono::seconds(10);
        const std::optional<QString> text = runTask(testAccountConnection(account, options));
        ASSERT_TRUE(text.has_value()) << c.what;
        EXPECT_TRUE(text->contains(QString::fromLatin1(c.expected), Qt::CaseInsensitive))
            << c.what << ": " << text->toStdString();
        // Each message names the step and the host it tried.
        EXPECT_TRUE(text->startsWith(QStringLiteral("IMAP server (") + c.host))
            << text->toStdString();
        texts << *text;
    }
    EXPECT_NE(texts[0], texts[1]);

    // A server that never answers: bounded by the test's limit.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    AccountConfig account = imapAccount(QString(), QStringLiteral("x@example.test"));
    account.incomingHost = QStringLiteral("127.0.0.1");
    account.incomingPort = silent.serverPort();
    // Plain security means the wait is for the server's greeting, not for a TLS handshake.
    account.incomingSecurity = Security::plain;
    ConnectionTestOptions options;
    // The limit is kept short so the timeout shows quickly.
    options.limit = std::chrono::milliseconds(600);
    const std::optional<QString> text = runTask(testAccountConnection(account, options));
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->contains(QStringLiteral("did not answer"))) << text->toStdString();
}

TEST_F(AddAccount, AFailedTryShowsWhyAndSaveAnywayAddsTheAccount) {
    open();
    pick(QStringLiteral("manual"));
    ManualForm* form = sheet->manualForm();
    typeInto(form->email()->field(), QStringLiteral("me@example.test"));
    typeInto(form->password()->field(), QStringLiteral("pw"));
    typeInto(form->incomingHost()->field(), QStringLiteral("127.0.0.1"));
    // Port 1 refuses, so the try fails at the incoming step; the outgoing port keeps its preset.
    typeInto(form->incomingPort()->field(), QStringLiteral("1"));
    typeInto(form->outgoingHost()->field(), QStringLiteral("127.0.0.1"));
    QPushButton* saveAnyway = form->footer()->saveAnywayButton();
    // Save Anyway is offered only after a failed try.
    EXPECT_FALSE(saveAnyway->isVisible());
    click(form->footer()->mainButton());
    ASSERT_TRUE(waitUntil([&] { return !sheet->busy(); }, 20000));
    EXPECT_TRUE(banner().contains(QStringLiteral("refused"))) << banner().toStdString();
    EXPECT_TRUE(form->footer()->banner()->isVisible());
    // The banner at the end of the long form is scrolled into view.
    QWidget* shownBanner = form->footer()->banner();
    QScrollArea* scroll = nullptr;
    // Walks up the parents to the nearest scroll area that holds the banner.
    for (QWidget* up = shownBanner->parentWidget(); up && !scroll; up = up->parentWidget()) {
        scroll = qobject_cast<QScrollArea*>(up);
    }
    ASSERT_NE(scroll, nullptr);
    EXPECT_TRUE(waitUntil([&] {
        // The banner's rectangle in viewport coordinates must lie fully inside the visible part.
        const QRect at(shownBanner->mapTo(scroll->viewport(), QPoint(0, 0)), shownBanner->size());
        return scroll->viewport()->rect().contains(at);
    }));
    EXPECT_TRUE(w.store->accounts().isEmpty());
    EXPECT_TRUE(runTask(w.world.storage()->load()).isEmpty());
    EXPECT_EQ(form->email()->text(), QStringLiteral("me@example.test")); // fields intact

    // Changing the settings takes the offer back until they are tried.
    ASSERT_TRUE(saveAnyway->isVisible());
    // Any edit hides the offer, because the failed try no longer matches the settings.
    typeInto(form->name()->field(), QStringLiteral("Me"));
    EXPECT_FALSE(saveAnyway->isVisible());
    click(form->footer()->mainButton());
    ASSERT_TRUE(waitUntil([&] { return !sheet->busy(); }, 20000));
    ASSERT_TRUE(saveAnyway->isVisible());
    click(saveAnyway);
    ASSERT_TRUE(waitUntil([&] { return closed(); }, 20000));
    const QList<AccountConfig> saved = runTask(w.world.storage()->load());
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].email, QStringLiteral("me@example.test"));
    EXPECT_EQ(saved[0].displayName, QStringLiteral("Me"));
    // Save Anyway keeps the settings exactly as typed, the failing port included.
    EXPECT_EQ(saved[0].incomingPort, 1);
    EXPECT_EQ(saved[0].password, QStringLiteral("pw"));
}
