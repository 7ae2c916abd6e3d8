// Pure rules of the store: friendly connection errors, pool keys, mailbox roles and the two
// account fingerprints.

#include "app/state/account_fingerprint.h"
#include "app/state/friendly_error.h"
#include "app/state/pool_keys.h"
#include "mail/imap/imap_errors.h"
#include "mail/net/net_errors.h"
#include "mail/sasl/authentication_error.h"

#include <functional>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;

namespace {

// Expected text for any refused sign-in; each case compares against it exactly, so any rewording
// in friendlyConnectionError must be copied here.
const QString kSignIn = QStringLiteral(
    "Sign-in failed — check username/password (many providers need an app password).");
// Expected text for socket-level errors and for messages containing the capitalised word
// "Connection" but no sign-in word.
const QString kUnreachable =
    QStringLiteral("Could not reach the server — check host, port and network.");

// Wraps an E built from the text in an exception_ptr, so each case can hand a differently typed
// error to friendlyConnectionError without throwing; E must be constructible from a QString.
template <typename E> std::exception_ptr raise(QString text) {
    return std::make_exception_ptr(E(std::move(text)));
}

} // namespace

// Several cases could match two rules, which shows the order: a sign-in word beats "Connection",
// certificate errors keep their own text although they come from the network layer, and only
// messages that match no rule are shortened.
TEST(FriendlyConnectionError, FirstMatchingRuleWins) {
    // Exactly at the 160-character limit, so it must come back unchanged with no ellipsis.
    const QString t160(160, QLatin1Char('x'));
    // 150 a's then 50 b's, so a correct cut keeps all 150 a's and 10 b's before the ellipsis; a
    // cut one character off would show.
    const QString t200 = QString(150, QLatin1Char('a')) + QString(50, QLatin1Char('b'));
    struct Case {
        const char* name;
        std::exception_ptr error;
        QString expected;
    };
    const Case cases[] = {
        {"server code in capitals",
         raise<Error>(QStringLiteral("NO [AUTHENTICATIONFAILED] Authentication failed.")), kSignIn},
        {"lower-case word", raise<Error>(QStringLiteral("xoauth2 authentication refused")),
         kSignIn},
        {"sign-in wins over connection",
         raise<Error>(QStringLiteral("Connection closed after authentication")), kSignIn},
        {"capitalised word only is not matched", raise<Error>(QStringLiteral("Authentication")),
         QStringLiteral("Authentication")},
        {"socket-level failure", raise<mail::net::ConnectionError>(QStringLiteral("refused")),
         kUnreachable},
        {"time-out is socket-level", raise<mail::net::ConnectionTimeout>(QStringLiteral("slow")),
         kUnreachable},
        {"word Connection", raise<Error>(QStringLiteral("Connection reset by peer")), kUnreachable},
        {"lower-case connection is not matched", raise<Error>(QStringLiteral("connection reset")),
         QStringLiteral("connection reset")},
        {"certificate errors keep their text",
         raise<mail::net::CertificateError>(QStringLiteral("Certificate of localhost refused")),
         QStringLiteral("Certificate of localhost refused")},
        {"exactly 160 characters shown whole", raise<Error>(t160), t160},
        {"200 characters cut to 160 and an ellipsis", raise<Error>(t200),
         t200.left(160) + QStringLiteral("…")},
        {"plain std exception", std::make_exception_ptr(std::runtime_error("disk full")),
         QStringLiteral("disk full")},
    };
    // The case name goes into the failure message so a mismatch points at its row.
    for (const Case& c : cases) {
        EXPECT_EQ(friendlyConnectionError(c.error), c.expected) << c.name;
    }
    // Refused logins of the mail library, whatever their capitals.
    EXPECT_EQ(friendlyConnectionError(std::make_exception_ptr(mail::imap::ImapAuthenticationFailed(
                  "LOGIN", mail::imap::ImapStatus::No, "", QStringLiteral("Login refused")))),
              kSignIn);
    // A SASL error whose text contains "Authentication failed" maps to the same sign-in text as
    // the IMAP refusal above.
    EXPECT_EQ(friendlyConnectionError(std::make_exception_ptr(mail::sasl::AuthenticationError(
                  QStringLiteral("Authentication failed: [AUTH] bad"), QStringLiteral("bad")))),
              kSignIn);
}

TEST(PoolKeys, SentIsOnePoolPerAccountWhateverItsName) {
    // Its name is not "Sent" but its role is, and the role alone must choose the Sent pool.
    MailboxInfo sentByRole{QStringLiteral("Gesendet"),
                           QStringLiteral("Gesendet"),
                           QLatin1Char('/'),
                           MailboxRole::Sent,
                           {},
                           true};
    // Role None, but the attribute list holds "\sent" in lower case, which must still make it the
    // Sent mailbox.
    MailboxInfo sentByAttribute{QStringLiteral("Sent Items"),
                                QStringLiteral("Sent Items"),
                                QLatin1Char('/'),
                                MailboxRole::None,
                                {QStringLiteral("\\HasNoChildren"), QStringLiteral("\\sent")},
                                true};
    // Its delimiter is also the pool-key separator, so the key "a|Lists|Qt" holds two '|';
    // accountIdOfPoolKey must still give "a", the text before the first one.
    MailboxInfo piped{QStringLiteral("Lists|Qt"),
                      QStringLiteral("Qt"),
                      QLatin1Char('|'),
                      MailboxRole::None,
                      {},
                      true};
    MailboxInfo inbox{QStringLiteral("INBOX"),
                      QStringLiteral("INBOX"),
                      QLatin1Char('/'),
                      MailboxRole::None,
                      {},
                      true};

    // A Sent mailbox gets "<account>|@sent" instead of its path, so each account has one Sent pool
    // whatever the server names it.
    EXPECT_EQ(poolKeyFor(QStringLiteral("a"), sentByRole), QStringLiteral("a|@sent"));
    EXPECT_EQ(poolKeyFor(QStringLiteral("b"), sentByAttribute), QStringLiteral("b|@sent"));
    EXPECT_EQ(poolKeyFor(QStringLiteral("a"), piped), QStringLiteral("a|Lists|Qt"));
    EXPECT_EQ(accountIdOfPoolKey(poolKeyFor(QStringLiteral("a"), piped)), QStringLiteral("a"));
    // Any other mailbox is keyed as account id, '|', then its full path.
    EXPECT_EQ(poolKeyFor(QStringLiteral("a"), inbox), QStringLiteral("a|INBOX"));

    // The reserved inbox name counts in any case; a role needs its own attribute.
    inbox.path = QStringLiteral("Inbox");
    // With role None, the path "Inbox" counts as the Inbox whatever its case, but a name alone
    // never gives any other role.
    EXPECT_TRUE(mailboxHasRole(inbox, MailboxRole::Inbox));
    EXPECT_FALSE(mailboxHasRole(inbox, MailboxRole::Sent));
    EXPECT_TRUE(mailboxHasRole(sentByAttribute, MailboxRole::Sent));
    EXPECT_FALSE(mailboxHasRole(sentByAttribute, MailboxRole::Trash));
    // Asking for MailboxRole::None is false even for a mailbox without a role.
    EXPECT_FALSE(mailboxHasRole(piped, MailboxRole::None));
}

TEST(AccountFingerprint, TellsNewDataFromNewConnection) {
    AccountConfig base;
    base.id = QStringLiteral("id-1");
    base.email = QStringLiteral("Ann@Example.test");
    base.kind = AccountKind::imap;
    base.incomingHost = QStringLiteral("imap.example.test");
    base.outgoingHost = QStringLiteral("smtp.example.test");
    base.password = QStringLiteral("old");

    // The array holds the kind, the address in lower case and as entered, then host, port and
    // security for incoming and outgoing; 993, 465 and "ssl" are AccountConfig defaults, since
    // base never sets them.
    EXPECT_EQ(accountMailboxFingerprint(base),
              QStringLiteral(R"(["imap","ann@example.test","Ann@Example.test",)"
                             R"("imap.example.test",993,"ssl","smtp.example.test",465,"ssl"])"));

    // newData says whether the mailbox fingerprint should differ from base's, newConnection
    // whether the connection fingerprint should.
    struct Case {
        const char* name;
        std::function<void(AccountConfig&)> change;
        bool newData;
        bool newConnection;
    };
    const Case cases[] = {
        {"display name and signature",
         [](AccountConfig& a) {
             a.displayName = QStringLiteral("Ann");
             a.signature = QStringLiteral("--");
         },
         false, false},
        {"host case and blanks",
         [](AccountConfig& a) { a.incomingHost = QStringLiteral(" IMAP.example.test "); }, false,
         false},
        {"password", [](AccountConfig& a) { a.password = QStringLiteral("new"); }, false, true},
        {"token", [](AccountConfig& a) { a.oauthTokenJson = QStringLiteral("{}"); }, false, true},
        {"incoming host",
         [](AccountConfig& a) { a.incomingHost = QStringLiteral("mail.example.test"); }, true,
         true},
        {"outgoing port", [](AccountConfig& a) { a.outgoingPort = 587; }, true, true},
        {"security", [](AccountConfig& a) { a.incomingSecurity = Security::starttls; }, true, true},
        {"user name", [](AccountConfig& a) { a.username = QStringLiteral("ann"); }, true, true},
    };
    // Each case starts from a fresh copy of base, so changes never pile up across rows.
    for (const Case& c : cases) {
        AccountConfig changed = base;
        c.change(changed);
        EXPECT_EQ(accountMailboxFingerprint(changed) != accountMailboxFingerprint(base), c.newData)
            << c.name;
        // In these rows every change to the mailbox fingerprint also changes the connection one, a
        // password or token changes only the connection one, and the case or surrounding blanks of
        // a host change neither.
        EXPECT_EQ(accountConnectionFingerprint(changed) != accountConnectionFingerprint(base),
                  c.newConnection)
            << c.name;
    }
}
