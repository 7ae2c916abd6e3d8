/*
 * Test helpers that reach the real mail servers through settings taken from environment variables,
 * throwing std::runtime_error via fail whenever a step goes wrong. Mail goes in either over the
 * network with the blocking LineClient, using LMTP in deliver and SMTP with STARTTLS and AUTH
 * PLAIN in submit, each sending a dot-stuffed DATA block, or by piping it to doveadm save. Mailbox
 * state queries and edits all run doveadm with the test config and parse its standard output.
 * Accounts and OAuth tokens are created by writing files that the servers read.
 */
#include "support/test_servers.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <stdexcept>

namespace wrenlow::test {

namespace {

// Limit for each blocking wait: a socket operation, a doveadm start, or a doveadm run.
constexpr int kIoTimeoutMs = 15000;

// Marked noreturn, so callers such as statusField may end on fail without a return statement.
[[noreturn]] void fail(const QString& what) {
    throw std::runtime_error(what.toStdString());
}

// Each byte comes from the system generator and is hex-encoded, so the result has 2*bytes
// characters; 6 bytes give 12.
QString randomHex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i) {
        raw[i] = char(QRandomGenerator::system()->bounded(256));
    }
    return QString::fromLatin1(raw.toHex());
}

// Appends one line with a single write(2) in append mode: lines written by parallel test
// programs never interleave.
void appendLine(const QString& path, const QByteArray& line) {
    QFile file(path);
    // Unbuffered sends the write straight to the OS as one call; Append places it at the end of
    // the file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        fail(QStringLiteral("cannot append to %1: %2").arg(path, file.errorString()));
    }
    // The added newline is counted: a 10-byte line must report 11 bytes written.
    if (file.write(line + '\n') != line.size() + 1) {
        fail(QStringLiteral("short write to %1").arg(path));
    }
}

// CRLF line ends and SMTP dot-stuffing (RFC 5321 §4.5.2), for DATA in SMTP and LMTP.
QByteArray toDataBlock(const QByteArray& message) {
    QByteArray out;
    // The reserve is only a size guess: roughly one extra byte per 40 input bytes plus room for
    // the terminator.
    out.reserve(message.size() + message.size() / 40 + 8);
    bool lineStart = true;
    for (qsizetype i = 0; i < message.size(); ++i) {
        const char c = message[i];
        // lineStart is true before the first byte, so a leading dot is doubled as well: ".x\n"
        // becomes "..x\r\n".
        if (lineStart && c == '.') {
            out += '.';
        }
        // Only a bare LF gets a CR inserted; an existing CRLF is copied unchanged, so "a\nb\r\n"
        // becomes "a\r\nb\r\n".
        if (c == '\n' && (i == 0 || message[i - 1] != '\r')) {
            out += '\r';
        }
        out += c;
        lineStart = c == '\n';
    }
    // The last line is terminated before ".\r\n"; an empty message therefore yields "\r\n.\r\n".
    if (!out.endsWith("\r\n")) {
        out += "\r\n";
    }
    out += ".\r\n";
    return out;
}

// A minimal blocking SMTP/LMTP dialogue: reads a possibly multi-line reply and checks its code.
class LineClient {
public:
    // Borrows the socket; the caller owns it and must keep it alive while this client is used.
    explicit LineClient(QTcpSocket* socket) : socket_(socket) {}

    QByteArray readLine() {
        // Blocks until a whole line is buffered, with each wait up to kIoTimeoutMs; the returned
        // line keeps its CRLF.
        while (!socket_->canReadLine()) {
            if (!socket_->waitForReadyRead(kIoTimeoutMs)) {
                fail(QStringLiteral("no reply from server: %1").arg(socket_->errorString()));
            }
        }
        return socket_->readLine();
    }

    // Returns the full reply; throws when the code does not start with `expected`.
    QByteArray reply(char expected) {
        QByteArray all;
        for (;;) {
            const QByteArray line = readLine();
            all += line;
            // Continuation lines carry '-' after the three-digit code, as in "250-SIZE"; the loop
            // stops at the first line without it, such as "250 OK", or at one shorter than 4
            // bytes.
            if (line.size() < 4 || line[3] != '-') {
                break;
            }
        }
        // Only the first digit of the first line is checked, so '2' accepts both 220 and 250.
        if (all.isEmpty() || all[0] != expected) {
            fail(QStringLiteral("unexpected reply: %1").arg(QString::fromUtf8(all.trimmed())));
        }
        return all;
    }

    void send(const QByteArray& bytes) {
        socket_->write(bytes);
        // Waits until Qt's write buffer is empty; a failed or timed-out wait throws.
        while (socket_->bytesToWrite() > 0) {
            if (!socket_->waitForBytesWritten(kIoTimeoutMs)) {
                fail(QStringLiteral("write failed: %1").arg(socket_->errorString()));
            }
        }
    }

    QByteArray command(const QByteArray& line, char expected) {
        send(line + "\r\n");
        return reply(expected);
    }

private:
    QTcpSocket* socket_;
};

} // namespace

QString TestServers::env(const char* name) {
    return qEnvironmentVariable(name);
}

// Unset, non-numeric, zero and above-65535 values all get the same message.
quint16 TestServers::port(const char* name) {
    bool ok = false;
    const uint value = env(name).toUInt(&ok);
    if (!ok || value == 0 || value > 65535) {
        fail(QStringLiteral("%1 is not set: run the tests through tools/test-env")
                 .arg(QString::fromLatin1(name)));
    }
    return quint16(value);
}

bool TestServers::available() {
    // Computed once per process and kept in a static, so later environment changes go unseen; it
    // only checks that these variables are non-empty and that the CA file exists.
    static const bool ok = [] {
        for (const char* name : {"WRENLOW_IMAPS_PORT", "WRENLOW_IMAP_PORT", "WRENLOW_POP3S_PORT",
                                 "WRENLOW_SUBMISSION_PORT", "WRENLOW_LMTP_PORT", "WRENLOW_TEST_CA",
                                 "WRENLOW_DOVECOT_CONF", "WRENLOW_TEST_USERS"}) {
            if (qEnvironmentVariableIsEmpty(name)) {
                return false;
            }
        }
        return QFile::exists(env("WRENLOW_TEST_CA"));
    }();
    return ok;
}

QString TestServers::host() {
    const QString value = env("WRENLOW_TEST_HOST");
    // WRENLOW_TEST_HOST overrides the address; otherwise loopback is used.
    return value.isEmpty() ? QStringLiteral("127.0.0.1") : value;
}
QString TestServers::hostName() {
    return QStringLiteral("localhost");
}
quint16 TestServers::imapPort() {
    return port("WRENLOW_IMAP_PORT");
}
quint16 TestServers::imapsPort() {
    return port("WRENLOW_IMAPS_PORT");
}
quint16 TestServers::pop3Port() {
    return port("WRENLOW_POP3_PORT");
}
quint16 TestServers::pop3sPort() {
    return port("WRENLOW_POP3S_PORT");
}
quint16 TestServers::submissionPort() {
    return port("WRENLOW_SUBMISSION_PORT");
}
quint16 TestServers::submissionsPort() {
    return port("WRENLOW_SUBMISSIONS_PORT");
}
quint16 TestServers::lmtpPort() {
    return port("WRENLOW_LMTP_PORT");
}
quint16 TestServers::oauthPort() {
    return port("WRENLOW_OAUTH_PORT");
}

QString TestServers::caCertificatePath() {
    return env("WRENLOW_TEST_CA");
}

QList<QSslCertificate> TestServers::caCertificates() {
    // One PEM file may yield several certificates; a missing or unreadable file gives an empty
    // list, which throws.
    const auto certs = QSslCertificate::fromPath(caCertificatePath(), QSsl::Pem);
    if (certs.isEmpty()) {
        fail(QStringLiteral("no test CA at %1").arg(caCertificatePath()));
    }
    return certs;
}

QList<QSslCertificate> TestServers::serverCertificateChain() {
    auto chain = QSslCertificate::fromPath(env("WRENLOW_TEST_SERVER_CERT"), QSsl::Pem);
    if (chain.isEmpty()) {
        fail(QStringLiteral("no server certificate: WRENLOW_TEST_SERVER_CERT"));
    }
    // The CA is appended after the server's own certificates, so the chain a fake server presents
    // ends at the test CA.
    chain += caCertificates();
    return chain;
}

QSslKey TestServers::serverKey() {
    QFile file(env("WRENLOW_TEST_SERVER_KEY"));
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("no server key: WRENLOW_TEST_SERVER_KEY"));
    }
    // The key is parsed as EC in PEM form; a key of another algorithm comes out null and throws.
    QSslKey key(file.readAll(), QSsl::Ec, QSsl::Pem);
    if (key.isNull()) {
        fail(QStringLiteral("unreadable server key"));
    }
    return key;
}

TestAccount TestServers::freshAccount(const QString& prefix) {
    TestAccount account;
    // The prefix is lowercased and 12 hex characters are appended, so "Sync" gives an address like
    // "sync-<12 hex>@example.test".
    account.email = QStringLiteral("%1-%2@example.test").arg(prefix.toLower(), randomHex(6));
    account.password = QStringLiteral("pw-") + randomHex(8);
    // One passwd-file per user (see dovecot.conf.in), written under a temporary name and
    // renamed, so Dovecot never reads half a line.
    const QString dir = env("WRENLOW_TEST_USERS");
    const QString temp = dir + QStringLiteral("/.new-") + account.email;
    QFile file(temp);
    // The user line is the address, a {PLAIN} password and empty trailing fields; failing to open
    // the file or a negative write result throws.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(
            QStringLiteral("%1:{PLAIN}%2::::::\n").arg(account.email, account.password).toUtf8()) <
            0) {
        fail(QStringLiteral("cannot write %1: %2").arg(temp, file.errorString()));
    }
    file.close();
    // QFile::rename refuses an existing target, so a reused address throws rather than
    // overwriting; the random suffix makes that unlikely.
    if (!file.rename(dir + QLatin1Char('/') + account.email)) {
        fail(QStringLiteral("cannot add user %1: %2").arg(account.email, file.errorString()));
    }
    return account;
}

QString TestServers::addOAuthToken(const QString& email) {
    // The token is a fixed prefix followed by 32 random hex characters.
    const QString token = QStringLiteral("ya29.test-") + randomHex(16);
    // A grant is the line "<token> <email>"; revoking appends "!<token>" instead of removing the
    // line.
    appendLine(env("WRENLOW_OAUTH_TOKENS"), (token + QLatin1Char(' ') + email).toUtf8());
    return token;
}

void TestServers::revokeOAuthToken(const QString& token) {
    appendLine(env("WRENLOW_OAUTH_TOKENS"), (QLatin1Char('!') + token).toUtf8());
}

void TestServers::deliver(const QString& to, const QByteArray& rfc822) {
    QTcpSocket socket;
    // LMTP is spoken over plain TCP with no TLS step.
    socket.connectToHost(host(), lmtpPort());
    if (!socket.waitForConnected(kIoTimeoutMs)) {
        fail(QStringLiteral("LMTP connect failed: %1").arg(socket.errorString()));
    }
    LineClient lmtp(&socket);
    // The server's greeting must be 2xx before LHLO is sent.
    lmtp.reply('2');
    lmtp.command("LHLO localhost", '2');
    lmtp.command("MAIL FROM:<>", '2');
    lmtp.command("RCPT TO:<" + to.toUtf8() + ">", '2');
    lmtp.command("DATA", '3');
    lmtp.send(toDataBlock(rfc822));
    // With the single RCPT above, exactly one final reply is read.
    lmtp.reply('2'); // one reply per accepted recipient (RFC 2033 §4.2)
    lmtp.command("QUIT", '2');
}

void TestServers::save(const QString& user, const QString& mailbox, const QByteArray& rfc822,
                       const QStringList& flags) {
    // With flags, the UID the new message will receive is read before saving so the flags can
    // target it; without flags, no status query is run.
    const quint32 firstUid = flags.isEmpty() ? 0 : uidNext(user, mailbox);
    QProcess process;
    process.start(QStringLiteral("doveadm"),
                  {QStringLiteral("-c"), env("WRENLOW_DOVECOT_CONF"), QStringLiteral("save"),
                   QStringLiteral("-u"), user, QStringLiteral("-m"), mailbox});
    if (!process.waitForStarted(kIoTimeoutMs)) {
        fail(QStringLiteral("doveadm did not start"));
    }
    QByteArray body = rfc822;
    // CRLF is turned into LF before the message goes to doveadm on standard input.
    body.replace("\r\n", "\n");
    process.write(body);
    // Closing standard input marks the end of the message; otherwise doveadm keeps reading until
    // the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(kIoTimeoutMs) || process.exitCode() != 0) {
        fail(QStringLiteral("doveadm save failed: %1")
                 .arg(QString::fromUtf8(process.readAllStandardError())));
    }
    if (!flags.isEmpty()) {
        // The range "N:*" covers the saved message and any with a higher UID; firstUid 7 gives
        // "7:*".
        doveadm({QStringLiteral("flags"), QStringLiteral("add"), QStringLiteral("-u"), user,
                 flags.join(QLatin1Char(' ')), QStringLiteral("mailbox"), mailbox,
                 QStringLiteral("uid"), QStringLiteral("%1:*").arg(firstUid)});
    }
}

void TestServers::submit(const TestAccount& from, const QStringList& recipients,
                         const QByteArray& rfc822) {
    QSslSocket socket;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(caCertificates());
    socket.setSslConfiguration(config);
    socket.setPeerVerifyName(hostName());
    // The connection starts in plaintext and is upgraded after STARTTLS.
    socket.connectToHost(host(), submissionPort());
    if (!socket.waitForConnected(kIoTimeoutMs)) {
        fail(QStringLiteral("SMTP connect failed: %1").arg(socket.errorString()));
    }
    LineClient smtp(&socket);
    smtp.reply('2');
    smtp.command("EHLO localhost", '2');
    smtp.command("STARTTLS", '2');
    // The handshake starts only after the server has answered STARTTLS with 2xx.
    socket.startClientEncryption();
    if (!socket.waitForEncrypted(kIoTimeoutMs)) {
        fail(QStringLiteral("STARTTLS failed: %1").arg(socket.errorString()));
    }
    // EHLO is repeated because the SMTP session starts over after TLS (RFC 3207).
    smtp.command("EHLO localhost", '2');
    // AUTH PLAIN carries an empty authorization identity, NUL, the user, NUL and the password,
    // base64-encoded.
    const QByteArray plain =
        QByteArray() + '\0' + from.email.toUtf8() + '\0' + from.password.toUtf8();
    smtp.command("AUTH PLAIN " + plain.toBase64(), '2');
    smtp.command("MAIL FROM:<" + from.email.toUtf8() + ">", '2');
    // Every recipient must get a 2xx reply, or the whole submit throws.
    for (const QString& to : recipients) {
        smtp.command("RCPT TO:<" + to.toUtf8() + ">", '2');
    }
    smtp.command("DATA", '3');
    smtp.send(toDataBlock(rfc822));
    smtp.reply('2');
    smtp.command("QUIT", '2');
}

// A run that does not finish in time is killed and throws; a crash returns -1; otherwise the exit
// code is returned, with standard output copied when output is non-null.
int TestServers::doveadmStatus(const QStringList& args, QString* output) {
    QProcess process;
    process.start(QStringLiteral("doveadm"),
                  QStringList{QStringLiteral("-c"), env("WRENLOW_DOVECOT_CONF")} + args);
    if (!process.waitForFinished(kIoTimeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        fail(QStringLiteral("doveadm %1 timed out").arg(args.join(QLatin1Char(' '))));
    }
    if (output) {
        *output = QString::fromUtf8(process.readAllStandardOutput());
    }
    if (process.exitStatus() != QProcess::NormalExit) {
        return -1;
    }
    return process.exitCode();
}

// Same start and timeout handling, but a crash or any non-zero exit throws with the trimmed
// standard error.
QString TestServers::doveadm(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral("doveadm"),
                  QStringList{QStringLiteral("-c"), env("WRENLOW_DOVECOT_CONF")} + args);
    if (!process.waitForFinished(kIoTimeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        fail(QStringLiteral("doveadm %1 timed out").arg(args.join(QLatin1Char(' '))));
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        fail(QStringLiteral("doveadm %1 failed (%2): %3")
                 .arg(args.join(QLatin1Char(' ')))
                 .arg(process.exitCode())
                 .arg(QString::fromUtf8(process.readAllStandardError()).trimmed()));
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

namespace {

// `doveadm -f tab mailbox status` prints a header line ("mailbox<TAB>messages") and a value
// line; the field is found by its column name.
QString statusField(const QString& user, const QString& mailbox, const QString& field) {
    const QString out = TestServers::doveadm({QStringLiteral("-f"), QStringLiteral("tab"),
                                              QStringLiteral("mailbox"), QStringLiteral("status"),
                                              QStringLiteral("-u"), user, field, mailbox});
    // Blank lines are dropped, and only the first two remaining lines are used.
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() >= 2) {
        const QStringList names = lines.at(0).split(QLatin1Char('\t'));
        const QStringList values = lines.at(1).split(QLatin1Char('\t'));
        // The value is taken from the column whose header matches field: header
        // "mailbox\tmessages" with values "INBOX\t3" gives "3".
        const qsizetype column = names.indexOf(field);
        if (column >= 0 && column < values.size()) {
            return values.at(column).trimmed();
        }
    }
    // Reached when there are fewer than two lines or the named column is missing.
    fail(QStringLiteral("unexpected doveadm status output: %1").arg(out));
}

} // namespace

int TestServers::mailboxMessageCount(const QString& user, const QString& mailbox) {
    // toInt yields 0 on non-numeric text rather than throwing.
    return statusField(user, mailbox, QStringLiteral("messages")).toInt();
}

quint32 TestServers::uidValidity(const QString& user, const QString& mailbox) {
    return statusField(user, mailbox, QStringLiteral("uidvalidity")).toUInt();
}

quint32 TestServers::uidNext(const QString& user, const QString& mailbox) {
    return statusField(user, mailbox, QStringLiteral("uidnext")).toUInt();
}

QStringList TestServers::mailboxes(const QString& user) {
    // doveadm prints one mailbox name per line.
    return doveadm({QStringLiteral("mailbox"), QStringLiteral("list"), QStringLiteral("-u"), user})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QList<StoredMessage> TestServers::messages(const QString& user, const QString& mailbox) {
    // The pager format ends each record with a form feed; "hdr" is last so its lines can't
    // be taken for field names.
    const QString out =
        doveadm({QStringLiteral("-f"), QStringLiteral("pager"), QStringLiteral("fetch"),
                 QStringLiteral("-u"), user, QStringLiteral("uid flags hdr"),
                 QStringLiteral("mailbox"), mailbox, QStringLiteral("all")});
    QList<StoredMessage> result;
    // Each form-feed-separated chunk is parsed as one message record.
    for (const QString& record : out.split(QLatin1Char('\f'), Qt::SkipEmptyParts)) {
        StoredMessage message;
        // Only the text before "\nhdr:" is scanned for uid and flags, so header lines such as
        // "flags:" in a message never overwrite them.
        const qsizetype hdrAt = record.indexOf(QStringLiteral("\nhdr:"));
        const QString head = hdrAt < 0 ? record : record.left(hdrAt);
        for (const QString& line : head.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (line.startsWith(QStringLiteral("uid: "))) {
                message.uid = line.mid(5).trimmed().toUInt();
            } else if (line.startsWith(QStringLiteral("flags:"))) {
                message.flags = line.mid(6).trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            }
        }
        if (hdrAt >= 0) {
            // The +5 skips "\nhdr:"; then one leading space or newline separator is removed.
            QString header = record.mid(hdrAt + 5);
            if (header.startsWith(QLatin1Char(' ')) || header.startsWith(QLatin1Char('\n'))) {
                header.remove(0, 1);
            }
            message.header = header.toUtf8();
        }
        // Records without a parsed UID, such as a trailing fragment, are dropped.
        if (message.uid != 0) {
            result.append(message);
        }
    }
    return result;
}

void TestServers::addFlags(const QString& user, const QString& mailbox, quint32 uid,
                           const QStringList& flags) {
    // The flags are joined with spaces into a single argument.
    doveadm({QStringLiteral("flags"), QStringLiteral("add"), QStringLiteral("-u"), user,
             flags.join(QLatin1Char(' ')), QStringLiteral("mailbox"), mailbox,
             QStringLiteral("uid"), QString::number(uid)});
}

void TestServers::removeFlags(const QString& user, const QString& mailbox, quint32 uid,
                              const QStringList& flags) {
    doveadm({QStringLiteral("flags"), QStringLiteral("remove"), QStringLiteral("-u"), user,
             flags.join(QLatin1Char(' ')), QStringLiteral("mailbox"), mailbox,
             QStringLiteral("uid"), QString::number(uid)});
}

void TestServers::expunge(const QString& user, const QString& mailbox, quint32 uid) {
    doveadm({QStringLiteral("expunge"), QStringLiteral("-u"), user, QStringLiteral("mailbox"),
             mailbox, QStringLiteral("uid"), QString::number(uid)});
}

void TestServers::createMailbox(const QString& user, const QString& mailbox) {
    // With -s the new mailbox is also subscribed.
    doveadm({QStringLiteral("mailbox"), QStringLiteral("create"), QStringLiteral("-s"),
             QStringLiteral("-u"), user, mailbox});
}

void TestServers::deleteMailbox(const QString& user, const QString& mailbox) {
    doveadm({QStringLiteral("mailbox"), QStringLiteral("delete"), QStringLiteral("-s"),
             QStringLiteral("-u"), user, mailbox});
}

void TestServers::recreateMailbox(const QString& user, const QString& mailbox) {
    // The old UIDVALIDITY is read first so the new value can be forced to differ from it.
    const quint32 before = uidValidity(user, mailbox);
    if (mailbox.compare(QStringLiteral("INBOX"), Qt::CaseInsensitive) == 0) {
        // INBOX can't be deleted: empty it and give it a new UIDVALIDITY.
        doveadm({QStringLiteral("expunge"), QStringLiteral("-u"), user, QStringLiteral("mailbox"),
                 mailbox, QStringLiteral("all")});
        // The new UIDVALIDITY is the old one plus one, set on the emptied INBOX.
        doveadm({QStringLiteral("mailbox"), QStringLiteral("update"), QStringLiteral("-u"), user,
                 QStringLiteral("--uid-validity"), QString::number(before + 1), mailbox});
        return;
    }
    deleteMailbox(user, mailbox);
    createMailbox(user, mailbox);
    if (uidValidity(user, mailbox) == before) {
        // Dovecot takes UIDVALIDITY from the clock: within the same second it may repeat.
        doveadm({QStringLiteral("mailbox"), QStringLiteral("update"), QStringLiteral("-u"), user,
                 QStringLiteral("--uid-validity"), QString::number(before + 1), mailbox});
    }
}

void TestServers::kick(const QString& user) {
    // Exit code 68 means "no users kicked": nothing was connected, which is fine.
    const int status = doveadmStatus({QStringLiteral("kick"), user});
    // Any other non-zero status, including -1 from a crash, throws.
    if (status != 0 && status != 68) {
        fail(QStringLiteral("doveadm kick failed (%1)").arg(status));
    }
}

QString TestServers::maildirPath(const QString& user) {
    // The path is built from WRENLOW_MAIL_ROOT without checking that it exists.
    return env("WRENLOW_MAIL_ROOT") + QLatin1Char('/') + user + QStringLiteral("/Maildir");
}

} // namespace wrenlow::test
