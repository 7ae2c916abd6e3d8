#pragma once

// Access to the real mail servers that tests/servers/start runs for the test world (Dovecot:
// IMAP, POP3, LMTP; Postfix: submission; a local OAuth token introspection endpoint). Ports and
// paths come from the environment that tools/test-env loads from servers.env.
//
// Every helper here is synchronous (test support may block); failures throw
// std::runtime_error, which GoogleTest reports as a failed test.

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <optional>

namespace wrenlow::test {

struct TestAccount {
    QString email;
    QString password;
};

// One message as `doveadm fetch` reports it.
struct StoredMessage {
    quint32 uid = 0;
    QStringList flags;
    QByteArray header; // the raw header block, for Subject/Message-ID checks
};

class TestServers {
public:
    // False when the servers are not running (WRENLOW_NO_SERVERS, or outside tools/test-env):
    // tests then call GTEST_SKIP().
    static bool available();

    static QString host();     // "127.0.0.1"
    static QString hostName(); // "localhost": the certificate covers both names
    static quint16 imapPort(); // plain, STARTTLS offered
    static quint16 imapsPort();
    static quint16 pop3Port(); // plain, STLS offered
    static quint16 pop3sPort();
    static quint16 submissionPort();  // STARTTLS, then AUTH
    static quint16 submissionsPort(); // implicit TLS
    static quint16 lmtpPort();
    static quint16 oauthPort();

    // The test CA that signed the servers' certificate: pass it as an extra trusted CA.
    static QString caCertificatePath();
    static QList<QSslCertificate> caCertificates();
    // The servers' own certificate chain and key (for fake servers that must look real).
    static QList<QSslCertificate> serverCertificateChain();
    static QSslKey serverKey();

    // A new user with an empty mailbox (only the special-use folders, created at first login).
    // Parallel tests never share one. The address is <prefix>-<random>@example.test.
    static TestAccount freshAccount(const QString& prefix = QStringLiteral("t"));

    // A new bearer token accepted by XOAUTH2/OAUTHBEARER for `email`, until revoked.
    static QString addOAuthToken(const QString& email);
    static void revokeOAuthToken(const QString& token);
    static QString oauthToken(const QString& email) { return addOAuthToken(email); }
    static void revokeToken(const QString& token) { revokeOAuthToken(token); }

    // Delivers a raw RFC 822 message into `to`'s INBOX over LMTP; returns when it is stored.
    static void deliver(const QString& to, const QByteArray& rfc822);
    // Stores a message straight into a mailbox (doveadm save), with optional flags such as
    // "\\Seen"; returns when it is stored.
    static void save(const QString& user, const QString& mailbox, const QByteArray& rfc822,
                     const QStringList& flags = {});
    // Sends through Postfix (submission port, STARTTLS, AUTH PLAIN as `from`). Postfix hands
    // the message on to Dovecot a little later: wait for it with waitUntil.
    static void submit(const TestAccount& from, const QStringList& recipients,
                       const QByteArray& rfc822);

    // Runs doveadm against the test Dovecot; throws when it fails. Returns standard output.
    static QString doveadm(const QStringList& args);
    // Same, but returns the exit code and leaves failure handling to the caller.
    static int doveadmStatus(const QStringList& args, QString* output = nullptr);

    static int mailboxMessageCount(const QString& user,
                                   const QString& mailbox = QStringLiteral("INBOX"));
    static quint32 uidValidity(const QString& user,
                               const QString& mailbox = QStringLiteral("INBOX"));
    static quint32 uidNext(const QString& user, const QString& mailbox = QStringLiteral("INBOX"));
    static QStringList mailboxes(const QString& user);
    static QList<StoredMessage> messages(const QString& user,
                                         const QString& mailbox = QStringLiteral("INBOX"));
    static void addFlags(const QString& user, const QString& mailbox, quint32 uid,
                         const QStringList& flags);
    static void removeFlags(const QString& user, const QString& mailbox, quint32 uid,
                            const QStringList& flags);
    static void expunge(const QString& user, const QString& mailbox, quint32 uid);
    static void createMailbox(const QString& user, const QString& mailbox);
    static void deleteMailbox(const QString& user, const QString& mailbox);
    // Deletes and creates the mailbox again: it comes back empty with a new UIDVALIDITY.
    static void recreateMailbox(const QString& user, const QString& mailbox);
    // Ends every live session of `user` (the client sees `* BYE` and a closed connection).
    static void kick(const QString& user);

    // The Maildir of a user (for bench/corpus_fill and direct inspection).
    static QString maildirPath(const QString& user);

private:
    static QString env(const char* name);
    static quint16 port(const char* name);
};

} // namespace wrenlow::test
