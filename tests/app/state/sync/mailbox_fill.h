/*
 * Builds plain test messages, writes them as files straight into the test account's Maildir on
 * disk, and then has Dovecot index them; it also offers a blocking second IMAP client. fillMailbox
 * calls syncMessage for every message and needs the account to exist on a reachable test server.
 * SecondClient connects and logs in in its constructor and logs out in its destructor. A folder
 * must be selected before setFlags, remove or move, because IMAP accepts STORE, EXPUNGE and MOVE
 * only while a mailbox is selected.
 */
#pragma once

// Filling test mailboxes on the real Dovecot quickly, and a second IMAP client that changes
// them the way another mail program would.

#include "mail/imap/imap_client.h"
#include "support/async_test.h"
#include "support/test_servers.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wrenlow::test {

// The message has a single text part and CRLF line endings. The Date is written in RFC 2822 form,
// and the Message-ID header is left out entirely when the id is empty.
inline QByteArray syncMessage(const QString& from, const QString& to, const QString& subject,
                              const QDateTime& date, const QByteArray& messageId = {}) {
    QByteArray raw = "From: " + from.toUtf8() + "\r\nTo: " + to.toUtf8() +
                     "\r\nSubject: " + subject.toUtf8() +
                     "\r\nDate: " + date.toString(Qt::RFC2822Date).toUtf8() + "\r\n";
    if (!messageId.isEmpty()) {
        raw += "Message-ID: " + messageId + "\r\n";
    }
    // The blank line ends the headers. The body repeats the subject, so messages with different
    // subjects also differ in content.
    raw += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello " +
           subject.toUtf8() + "\r\n";
    return raw;
}

// Writes `count` messages straight into the user's Maildir (much faster than one delivery
// each), the i-th dated `ageSeconds(i)` before now and read unless `unread(i)`, then lets
// Dovecot index them. Message i is "Message i" with the id <fill-i-MAILBOX@example.test>.
inline void fillMailbox(const TestAccount& user, const QString& mailbox, int count,
                        const std::function<qint64(int)>& ageSeconds,
                        const std::function<bool(int)>& unread = {}) {
    // Dovecot creates the folder (as its mail user) on first access.
    const QStringList status{QStringLiteral("mailbox"),  QStringLiteral("status"),
                             QStringLiteral("-u"),       user.email,
                             QStringLiteral("messages"), mailbox};
    // This runs before the disk is touched, so the cur directory checked with stat below already
    // exists.
    TestServers::doveadm(status);
    const QString root = TestServers::maildirPath(user.email);
    // INBOX lives in the Maildir root. Any other folder lives in a dot-prefixed subdirectory, such
    // as root/.Sent. Files go into cur rather than new, so they count as already seen by the mail
    // server.
    const QString dir = (mailbox.compare(QStringLiteral("INBOX"), Qt::CaseInsensitive) == 0
                             ? root
                             : root + QStringLiteral("/.") + mailbox) +
                        QStringLiteral("/cur");
    // The directory's owner is read so that each written file can be handed to the same user and
    // group.
    struct stat owner {};
    // An ASSERT_* here returns only from this helper, not from the calling test.
    ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &owner), 0);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        const QDateTime date = now.addSecs(-ageSeconds(i));
        const QByteArray raw = syncMessage(QStringLiteral("Filler <filler@example.test>"),
                                           user.email, QStringLiteral("Message %1").arg(i), date,
                                           "<fill-" + QByteArray::number(i) + "-" +
                                               mailbox.toUtf8() + "@example.test>");
        // With no unread predicate, every message is marked read. Otherwise a message is read
        // exactly when unread(i) is false.
        const bool seen = !unread || !unread(i);
        // The Maildir name holds the delivery time, a unique part built from the index and the
        // process id, the size as S= and W=, and the :2, info suffix with S for read. W= is the
        // size with CRLF endings; raw already uses CRLF, so both are raw.size(). For example,
        // message 3 of 2000 bytes that is unread ends in S=2000,W=2000:2, with no flag letter.
        const QString name = QStringLiteral("%1.M%2P%3.wrenlow,S=%4,W=%4:2,%5")
                                 .arg(date.toSecsSinceEpoch())
                                 .arg(i)
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(raw.size())
                                 .arg(seen ? QStringLiteral("S") : QString());
        QFile file(dir + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(raw);
        // The file's modification time is set to the message date, so the received time Dovecot
        // reads from the file matches the Date header.
        file.setFileTime(date, QFileDevice::FileModificationTime);
        file.close();
        ASSERT_EQ(
            ::chown(QFile::encodeName(file.fileName()).constData(), owner.st_uid, owner.st_gid), 0);
    }
    // This second status call makes Dovecot scan cur and index the new files. The count check then
    // fails if any file was not taken in.
    TestServers::doveadm(status);
    ASSERT_EQ(TestServers::mailboxMessageCount(user.email, mailbox), count);
}

// Another mail program on the same account: its own IMAP connection, changing messages by UID.
class SecondClient {
public:
    // Connects directly to the server's IMAPS port with TLS and QRESYNC off. Each call here waits
    // for its task through runTask.
    explicit SecondClient(const TestAccount& user) {
        mail::imap::ImapConnectOptions o;
        o.endpoint.host = TestServers::hostName();
        o.endpoint.port = TestServers::imapsPort();
        o.endpoint.security = mail::net::Security::Tls;
        o.endpoint.extraCaCertificates = TestServers::caCertificates();
        o.credentials.username = user.email;
        o.credentials.password = user.password;
        o.logName = QStringLiteral("second client");
        o.useQresync = false;
        runTask(client_.connectToServer(o));
    }
    // Errors from the logout are swallowed because a destructor must not throw.
    ~SecondClient() {
        try {
            runTask(client_.logout());
        } catch (...) {
        }
    }

    void select(const QString& mailbox) { runTask(client_.select(mailbox)); }
    // Adds or removes only the listed flags on the one UID; the message's other flags stay as they
    // are.
    void setFlags(quint32 uid, const QList<QByteArray>& flags, bool on) {
        runTask(client_.store(
            one(uid), on ? mail::imap::ImapStoreMode::Add : mail::imap::ImapStoreMode::Remove,
            flags));
    }
    // Deletion takes two steps: mark the message \Deleted, then expunge limited to the same
    // one-UID set.
    void remove(quint32 uid) {
        setFlags(uid, {QByteArray("\\Deleted")}, true);
        runTask(client_.expunge(one(uid)));
    }
    void move(quint32 uid, const QString& target) { runTask(client_.move(one(uid), target)); }

private:
    // Wraps a single UID in the id set that the client's commands take.
    static mail::imap::ImapIdSet one(quint32 uid) {
        return mail::imap::ImapIdSet::fromIds(QList<quint32>{uid});
    }
    // The connection is open from construction until the destructor's logout.
    mail::imap::ImapClient client_;
};

} // namespace wrenlow::test
