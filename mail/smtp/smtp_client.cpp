/*
 * Drives one SMTP session over a single connection. Bytes from the connection pass through the
 * line splitter and the reply accumulator into a queue of complete replies, and readReply hands
 * them out one per command in arrival order. connectToServer comes first (greeting, EHLO, optional
 * STARTTLS), then login, then send transactions, with quit or disconnectFromServer at the end. A
 * timeout, a lost connection or a malformed reply drops the partial-line state. Timeouts and
 * protocol errors also abort the connection, so a late reply is never paired with a later command.
 */
#include "mail/smtp/smtp_client.h"

#include "mail/sasl/authentication_error.h"
#include "mail/sasl/token_retry.h"
#include "mail/smtp/smtp_data.h"
#include "platform/log.h"

namespace wrenlow::mail::smtp {

namespace {

// Caps the 334 challenge round-trips in one AUTH exchange: eight challenges are answered, and a
// ninth aborts the connection.
constexpr int maxSaslSteps = 8;

// The 1024-character cap and the refused space mean an address such as "a b@x" fails before
// anything is sent. send lets an empty sender bypass this check separately.
bool isSafeAddress(const QString& address) {
    // The address goes into "MAIL FROM:<...>" / "RCPT TO:<...>": no line breaks, brackets or
    // controls that could end the command or start another.
    if (address.isEmpty() || address.size() > 1024) {
        return false;
    }
    for (const QChar c : address) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('<') ||
            c == QLatin1Char('>') || c == QLatin1Char(' ')) {
            return false;
        }
    }
    return true;
}

// Decides whether an address needs SMTPUTF8: any UTF-16 unit at or above 0x80, such as an accented
// letter, counts.
bool isAscii(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            return false;
        }
    }
    return true;
}

} // namespace

// Any loss the connection reports drops buffered partial lines before the signal goes out, so the
// next session starts with an empty splitter and accumulator.
SmtpClient::SmtpClient(QObject* parent) : QObject(parent), connection_(new net::Connection(this)) {
    connect(connection_, &net::Connection::lost, this, [this](const QString& reason) {
        connectionProblem();
        Q_EMIT lost(reason);
    });
}

SmtpClient::~SmtpClient() = default;

// Called after each co_await. The client can be destroyed while suspended, and continuing would
// touch freed members, so a vanished client surfaces as ConnectionLost instead.
void SmtpClient::checkAlive(const QPointer<SmtpClient>& self) {
    if (!self) {
        throw net::ConnectionLost(QStringLiteral("The SMTP connection was closed"));
    }
}

// One read may complete zero, one or several replies. The accumulator keeps the unfinished part of
// a multi-line reply until its last line arrives.
void SmtpClient::processLines(const QByteArrayList& lines) {
    for (const QByteArrayList& reply : accumulator_.add(lines)) {
        deliverReply(reply);
    }
}

// Any code outside 200..599 is refused. The error propagates out of processLines into readReply,
// which aborts the session.
void SmtpClient::deliverReply(const QByteArrayList& rawLines) {
    SmtpReply reply = SmtpReply::fromLines(rawLines);
    if (reply.code < 200 || reply.code > 599) {
        throw SmtpProtocolError(QStringLiteral("The SMTP server sent an invalid reply: %1")
                                    .arg(QString::fromUtf8(rawLines.value(0).left(80))));
    }
    replies_.append(std::move(reply));
}

void SmtpClient::connectionProblem() {
    splitter_.clear();
    accumulator_.clear();
}

void SmtpClient::sendLine(const QByteArray& line) {
    connection_->send(line + "\r\n");
}

// Returns the oldest queued reply and reads more only when the queue is empty, so pipelined
// replies that arrived together are used up one per call. The deadline covers the whole wait, not
// each read: with a 60 s timeout and 59.5 s spent, the next receive gets 500 ms. It never gets
// less than 1 ms, so an expired deadline still makes one last receive.
QCoro::Task<SmtpReply> SmtpClient::readReply(std::chrono::milliseconds timeout) {
    QPointer<SmtpClient> self(this);
    const QDeadlineTimer deadline(timeout);
    for (;;) {
        if (!replies_.isEmpty()) {
            co_return replies_.takeFirst();
        }
        const std::chrono::milliseconds remaining(std::max<qint64>(1, deadline.remainingTime()));
        QByteArray data;
        try {
            data = co_await connection_->receive(remaining);
        } catch (const net::ConnectionTimeout&) {
            // A late reply would be taken for the next command's: the session is over.
            if (self) {
                connectionProblem();
                connection_->abort();
            }
            throw;
        } catch (const net::ConnectionLost&) {
            // Only the buffers are dropped here, since the connection has already ended.
            if (self) {
                connectionProblem();
            }
            throw;
        }
        checkAlive(self);
        try {
            processLines(splitter_.feed(data));
        } catch (const SmtpProtocolError&) {
            // A malformed or overlong line leaves the position in the stream unknown, so the
            // session is aborted rather than resynchronised.
            connectionProblem();
            connection_->abort();
            throw;
        }
    }
}

QCoro::Task<SmtpReply> SmtpClient::command(QByteArray line) {
    sendLine(line);
    co_return co_await readReply(replyTimeout_);
}

// For commands with exactly one acceptable code. The refusal error carries the full reply for the
// caller.
QCoro::Task<SmtpReply> SmtpClient::expect(QByteArray line, int code, const char* what) {
    SmtpReply r = co_await command(std::move(line));
    if (r.code != code) {
        throw SmtpCommandError(
            QStringLiteral("The SMTP server refused %1: %2").arg(QLatin1String(what), r.text()), r);
    }
    co_return r;
}

// Resets every per-session buffer and all learned state first, so a reused client carries no
// replies or capabilities over. Security and host are copied out because endpoint is moved into
// open().
QCoro::Task<> SmtpClient::connectToServer(net::Endpoint endpoint, QString clientDomain) {
    QPointer<SmtpClient> self(this);
    replies_.clear();
    splitter_.clear();
    accumulator_.clear();
    capabilities_ = {};
    greeting_ = {};
    clientDomain_ = std::move(clientDomain);
    const net::Security security = endpoint.security;
    const QString host = endpoint.host;
    co_await connection_->open(std::move(endpoint));
    checkAlive(self);
    SmtpReply greeting = co_await readReply(replyTimeout_);
    checkAlive(self);
    // Any code but 220 aborts before EHLO is sent.
    if (greeting.code != 220) {
        connection_->abort();
        throw SmtpCommandError(QStringLiteral("The SMTP server %1 refused the connection: %2")
                                   .arg(host, greeting.text()),
                               greeting);
    }
    greeting_ = std::move(greeting);
    co_await ehlo();
    checkAlive(self);
    if (security == net::Security::StartTls && !capabilities_.startTls) {
        // Never downgrade: no credentials or mail go out in the clear.
        connection_->abort();
        throw net::ConnectionError(QStringLiteral("The SMTP server %1 does not offer STARTTLS, so "
                                                  "the connection cannot be encrypted")
                                       .arg(host));
    }
    // Tls means the channel is already encrypted. Under StartTls or Plain, an offered STARTTLS is
    // always taken, so a Plain endpoint can end up encrypted too.
    if (security != net::Security::Tls && capabilities_.startTls) {
        co_await startTls();
    }
}

// A 2xx reply replaces the capabilities. Codes 500, 501, 502, 504 and 550 fall back to HELO, and
// any other code, such as 421, is thrown as an error.
QCoro::Task<SmtpReply> SmtpClient::ehlo() {
    QPointer<SmtpClient> self(this);
    SmtpReply r = co_await command(QByteArrayLiteral("EHLO ") + clientDomain_.toUtf8());
    checkAlive(self);
    if (r.isPositive()) {
        capabilities_ = SmtpCapabilities::fromEhlo(r);
        co_return r;
    }
    if (r.code == 500 || r.code == 501 || r.code == 502 || r.code == 504 || r.code == 550) {
        co_return co_await helo(); // RFC 5321 §3.2: a server that does not know EHLO
    }
    throw SmtpCommandError(QStringLiteral("The SMTP server refused EHLO: %1").arg(r.text()), r);
}

QCoro::Task<SmtpReply> SmtpClient::helo() {
    QPointer<SmtpClient> self(this);
    SmtpReply r = co_await command(QByteArrayLiteral("HELO ") + clientDomain_.toUtf8());
    checkAlive(self);
    if (!r.isPositive()) {
        throw SmtpCommandError(QStringLiteral("The SMTP server refused HELO: %1").arg(r.text()), r);
    }
    // After HELO every extension is off (no AUTH, SIZE, STARTTLS or PIPELINING), so login later
    // sends without signing in. Only the domain is kept, taken from the first word of the first
    // reply line.
    capabilities_ = {};
    capabilities_.domain = r.lines.value(0).simplified().split(' ').first();
    co_return r;
}

QCoro::Task<> SmtpClient::startTls() {
    QPointer<SmtpClient> self(this);
    co_await expect(QByteArrayLiteral("STARTTLS"), 220, "STARTTLS");
    checkAlive(self);
    // RFC 3207 §4.2: forget everything learnt in the clear.
    replies_.clear();
    splitter_.clear();
    accumulator_.clear();
    capabilities_ = {};
    co_await connection_->startTls();
    checkAlive(self);
    // The capabilities cleared above are filled again only from this EHLO sent over the encrypted
    // channel.
    co_await ehlo();
}

QCoro::Task<> SmtpClient::login(sasl::Credentials credentials) {
    QPointer<SmtpClient> self(this);
    // Without an AUTH keyword the session goes on unauthenticated, and only a log line records it.
    // This covers every HELO session too.
    if (!capabilities_.offersAuth()) {
        platform::logLine(QStringLiteral("olvane: SMTP server %1 offers no AUTH; sending without "
                                         "signing in")
                              .arg(connection_->host()));
        co_return;
    }
    const std::optional<sasl::Mechanism> mechanism =
        sasl::chooseMechanism(capabilities_.authMechanisms, credentials);
    if (!mechanism) {
        throw sasl::AuthenticationError(QStringLiteral(
            "Authentication failed: the SMTP server offers no supported sign-in method"));
    }
    // PLAIN and LOGIN get a single attempt; only XOAUTH2 goes through the refresh-and-retry path.
    if (*mechanism != sasl::Mechanism::XOAuth2) {
        co_await authenticate(*mechanism, credentials.user, credentials.password);
        co_return;
    }
    // Named before the co_await: g++ 12 can destroy a temporary callable twice there.
    sasl::TokenSignIn signIn = [self, user = credentials.user](QString token) {
        checkAlive(self);
        return self->authenticate(sasl::Mechanism::XOAuth2, user, token);
    };
    co_await sasl::signInWithTokenRetry(std::move(credentials), std::move(signIn));
}

// Each 334 reply is a challenge: its first line goes to the SASL client, and the client's answer
// is sent as the next command line. The loop ends on the first reply that is not 334.
QCoro::Task<> SmtpClient::authenticate(sasl::Mechanism mechanism, const QString& user,
                                       const QString& secret) {
    QPointer<SmtpClient> self(this);
    sasl::SaslClient client(mechanism, user, secret);
    QByteArray line = QByteArrayLiteral("AUTH ") + client.name();
    if (std::optional<QByteArray> initial = client.initialResponse()) {
        // RFC 4954 §4: "=" stands for an empty initial response.
        line += ' ' + (initial->isEmpty() ? QByteArrayLiteral("=") : *initial);
    }
    SmtpReply r = co_await command(std::move(line));
    checkAlive(self);
    for (int step = 0; r.code == 334; ++step) {
        if (step >= maxSaslSteps) {
            connection_->abort();
            throw sasl::AuthenticationError(
                QStringLiteral("Authentication failed: too many challenges"));
        }
        r = co_await command(client.respond(r.lines.value(0)));
        checkAlive(self);
    }
    if (r.isPositive()) {
        co_return;
    }
    // A 4xx refusal is thrown as SmtpCommandError rather than AuthenticationError, so the token
    // retry does not refresh a token for a server that is only temporarily unable.
    if (r.isTransientFailure()) {
        throw SmtpCommandError(
            QStringLiteral("The SMTP server could not sign in now: %1").arg(r.text()), r);
    }
    throw sasl::AuthenticationError(QStringLiteral("Authentication failed: %1").arg(r.text()),
                                    r.text());
}

// Checks everything it can locally before writing. An empty recipient list, an unsafe address or
// an oversized message each throws with nothing sent. handedOver_ is reset first, so those
// failures report false.
QCoro::Task<SmtpSendResult> SmtpClient::send(QString envelopeFrom, QStringList recipients,
                                             QByteArray message) {
    QPointer<SmtpClient> self(this);
    handedOver_ = false;
    if (recipients.isEmpty()) {
        throw SmtpRecipientsRejected(QStringLiteral("The message has no recipients"), {});
    }
    if (!envelopeFrom.isEmpty() && !isSafeAddress(envelopeFrom)) {
        throw SmtpCommandError(
            QStringLiteral("The sender address \"%1\" is not valid").arg(envelopeFrom), {});
    }
    for (const QString& r : recipients) {
        if (!isSafeAddress(r)) {
            throw SmtpCommandError(
                QStringLiteral("The recipient address \"%1\" is not valid").arg(r), {});
        }
    }
    // The size checked against SIZE is that of the CRLF-normalised data, not of message: a
    // 1000-line message with bare LF line ends grows by 1000 bytes here.
    const QByteArray data = normaliseLineEnds(message);
    // RFC 1870: refuse before sending anything the server has said it will not take.
    if (capabilities_.maxSize && data.size() > *capabilities_.maxSize) {
        throw SmtpMessageTooLarge(
            QStringLiteral("The message is too large for the server (%1 bytes, the limit is %2)")
                .arg(data.size())
                .arg(*capabilities_.maxSize));
    }

    QByteArray mailLine = QByteArrayLiteral("MAIL FROM:<") + envelopeFrom.toUtf8() + '>';
    // The SIZE parameter is added whenever the keyword was announced, even when it had no usable
    // number and so set no local limit.
    if (capabilities_.keywords.contains("SIZE")) {
        mailLine += QByteArrayLiteral(" SIZE=") + QByteArray::number(data.size());
    }
    if (capabilities_.eightBitMime && hasEightBitBytes(data)) {
        mailLine += QByteArrayLiteral(" BODY=8BITMIME");
    }
    // SMTPUTF8 is requested only when some address is non-ASCII and the server offers it.
    // Otherwise the command goes out without it, and the server decides.
    bool needsUtf8 = !isAscii(envelopeFrom);
    for (const QString& r : recipients) {
        needsUtf8 = needsUtf8 || !isAscii(r);
    }
    if (needsUtf8 && capabilities_.smtpUtf8) {
        mailLine += QByteArrayLiteral(" SMTPUTF8"); // RFC 6531
    }

    const bool pipelined = capabilities_.pipelining;
    // When pipelined, the MAIL reply and every RCPT reply are read below even when MAIL was
    // refused. Each queued command will answer, and skipping those replies would pair them with
    // RSET and later commands.
    if (pipelined) {
        // RFC 2920: MAIL and every RCPT in one write, replies read back in order.
        QByteArray batch = mailLine + "\r\n";
        for (const QString& r : recipients) {
            batch += QByteArrayLiteral("RCPT TO:<") + r.toUtf8() + ">\r\n";
        }
        connection_->send(batch);
    } else {
        sendLine(mailLine);
    }
    SmtpReply mailReply = co_await readReply(replyTimeout_);
    checkAlive(self);

    SmtpSendResult result;
    for (const QString& r : recipients) {
        // When not pipelined, each RCPT is sent one at a time, and only after a positive MAIL
        // reply.
        if (!pipelined) {
            if (!mailReply.isPositive()) {
                break;
            }
            sendLine(QByteArrayLiteral("RCPT TO:<") + r.toUtf8() + '>');
        }
        SmtpReply rcptReply = co_await readReply(replyTimeout_);
        checkAlive(self);
        if (rcptReply.isPositive()) {
            result.accepted.append(r);
        } else {
            result.rejected.append({r, std::move(rcptReply)});
        }
    }
    // RSET's own reply is read but not checked, so the caller sees the sender refusal.
    if (!mailReply.isPositive()) {
        co_await command(QByteArrayLiteral("RSET"));
        throw SmtpCommandError(QStringLiteral("The SMTP server refused the sender %1: %2")
                                   .arg(envelopeFrom, mailReply.text()),
                               mailReply);
    }
    if (result.accepted.isEmpty()) {
        co_await command(QByteArrayLiteral("RSET"));
        throw SmtpRecipientsRejected(QStringLiteral("The SMTP server refused every recipient: %1")
                                         .arg(result.rejected.first().reply.text()),
                                     result.rejected);
    }

    QByteArray wire;
    // With CHUNKING there is no DATA/354 exchange. The BDAT header and the whole message go to
    // transferData as one write, and the reply to BDAT LAST is the final reply.
    if (capabilities_.chunking) {
        // RFC 3030: the data goes as it is, no dot-stuffing, in one chunk.
        wire = QByteArrayLiteral("BDAT ") + QByteArray::number(data.size()) + " LAST\r\n" + data;
    } else {
        SmtpReply dataReply = co_await command(QByteArrayLiteral("DATA"));
        checkAlive(self);
        if (dataReply.code != 354) {
            throw SmtpCommandError(
                QStringLiteral("The SMTP server refused the message: %1").arg(dataReply.text()),
                dataReply);
        }
        // Dot-stuffing relies on data already ending with CRLF, which normaliseLineEnds
        // guarantees.
        wire = dotStuffForData(data);
    }
    result.finalReply = co_await transferData(std::move(wire));
    if (!result.finalReply.isPositive()) {
        throw SmtpCommandError(
            QStringLiteral("The SMTP server refused the message: %1").arg(result.finalReply.text()),
            result.finalReply);
    }
    co_return result;
}

// A timeout or a loss while waiting becomes the delivery-specific type, so callers can tell "may
// have been delivered" from a failure before any data went out. handedOver_ is set as soon as
// send() returns.
QCoro::Task<SmtpReply> SmtpClient::transferData(QByteArray wire) {
    // From here on the outcome is unknown until the final reply: the server may have taken the
    // message even when its answer never arrives.
    const QString host = connection_->host();
    try {
        connection_->send(wire);
        handedOver_ = true;
        co_return co_await readReply(dataReplyTimeout_);
    } catch (const net::ConnectionTimeout&) {
        throw SmtpDeliveryTimeout(
            QStringLiteral("Delivery to %1 timed out: the server did not confirm the message")
                .arg(host));
    } catch (const net::ConnectionLost&) {
        throw SmtpDeliveryLost(
            QStringLiteral("The connection to %1 was lost before the server confirmed delivery")
                .arg(host));
    }
}

QCoro::Task<> SmtpClient::rset() {
    co_await expect(QByteArrayLiteral("RSET"), 250, "RSET");
}

QCoro::Task<> SmtpClient::noop() {
    co_await expect(QByteArrayLiteral("NOOP"), 250, "NOOP");
}

// A failed QUIT is held until the connection is closed, then rethrown. The close is skipped when
// the client itself was destroyed during the wait.
QCoro::Task<> SmtpClient::quit() {
    QPointer<SmtpClient> self(this);
    std::exception_ptr failure;
    try {
        co_await command(QByteArrayLiteral("QUIT"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        connection_->close();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Aborts at once, without QUIT, and drops partial lines.
void SmtpClient::disconnectFromServer() {
    connection_->abort();
    connectionProblem();
}

} // namespace wrenlow::mail::smtp
