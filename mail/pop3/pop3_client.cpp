/*
 * Drives a POP3 session over a net::Connection. Each command is written with CRLF, and its reply
 * is pulled through reader_, which is fed received chunks until it yields a complete single- or
 * multi-line response. Setup runs open, greeting, CAPA and optional STLS. login chooses XOAUTH2,
 * SASL PLAIN or USER/PASS from the capabilities, and the mailbox calls parse replies into numbers,
 * UIDs and bodies. Coroutines that use members after an await guard with a QPointer and
 * checkAlive, so a client deleted mid-wait ends in ConnectionLost.
 */
#include "mail/pop3/pop3_client.h"

#include "mail/pop3/pop3_errors.h"
#include "mail/sasl/authentication_error.h"
#include "mail/sasl/token_retry.h"

namespace wrenlow::mail::pop3 {

namespace {

// Caps server challenges in one AUTH exchange: after eight answers, a ninth continuation aborts
// the connection.
constexpr int maxSaslSteps = 8;
// RFC 5034 §4: an AUTH command with its initial response must fit in 255 octets.
constexpr qsizetype maxAuthLine = 255;

QString authFailedText(const QByteArray& serverText) {
    return QStringLiteral("Authentication failed: %1").arg(QString::fromUtf8(serverText));
}

// Rejects empty text, non-numeric text and negatives. For example, "120" gives 120, while "-1" and
// "abc" give nullopt.
std::optional<qint64> parseNumber(const QByteArray& text) {
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok || n < 0) {
        return std::nullopt;
    }
    return n;
}

} // namespace

// The connection is a child of this client, and its lost signal is forwarded unchanged as the
// client's own.
Pop3Client::Pop3Client(QObject* parent) : QObject(parent), connection_(new net::Connection(this)) {
    connect(connection_, &net::Connection::lost, this, &Pop3Client::lost);
}

Pop3Client::~Pop3Client() = default;

// self is taken before an await; if the client was destroyed meanwhile, this throws instead of
// letting the coroutine touch freed members.
void Pop3Client::checkAlive(const QPointer<Pop3Client>& self) {
    if (!self) {
        throw net::ConnectionLost(QStringLiteral("The POP3 connection was closed"));
    }
}

// The raw server text is also passed separately, for callers that inspect it.
void Pop3Client::throwCommandError(const QByteArray& command, const Pop3Response& r) const {
    throw Pop3CommandError(QStringLiteral("The POP3 server refused %1: %2")
                               .arg(QString::fromLatin1(command), QString::fromUtf8(r.text)),
                           r.text);
}

QCoro::Task<Pop3Response> Pop3Client::readResponse(bool multiLine) {
    QPointer<Pop3Client> self(this);
    // reader_ is tried before reading again, so a pipelined batch can yield several replies from
    // one received chunk.
    for (;;) {
        std::optional<Pop3Response> response;
        try {
            response = reader_.next(multiLine);
        } catch (const Pop3ProtocolError&) {
            // A malformed reply leaves the stream out of step, so the connection is aborted before
            // rethrowing.
            connection_->abort();
            throw;
        }
        if (response) {
            co_return std::move(*response);
        }
        QByteArray data;
        try {
            // commandTimeout_ bounds each chunk, not the whole reply; errors other than a timeout
            // propagate unchanged.
            data = co_await connection_->receive(commandTimeout_);
        } catch (const net::ConnectionTimeout&) {
            // A late reply would be taken for the next command's: the session is over.
            if (self) {
                // self is checked first because the client may already be gone.
                connection_->abort();
            }
            throw;
        }
        checkAlive(self);
        reader_.feed(data);
    }
}

// A -ERR reply comes back to the caller instead of being thrown, for places where a refusal has
// its own meaning, such as CAPA or authentication.
QCoro::Task<Pop3Response> Pop3Client::commandAllowingErr(QByteArray line, bool multiLine) {
    line += "\r\n";
    connection_->send(line);
    co_return co_await readResponse(multiLine);
}

QCoro::Task<Pop3Response> Pop3Client::command(QByteArray line, bool multiLine) {
    const qsizetype space = line.indexOf(' ');
    // Only the verb is named in the error; for example, a refused "DELE 7" is reported as DELE.
    const QByteArray verb = space < 0 ? line : line.first(space); // "STAT" has no argument
    Pop3Response r = co_await commandAllowingErr(std::move(line), multiLine);
    if (!r.ok()) {
        throwCommandError(verb, r);
    }
    co_return r;
}

QCoro::Task<> Pop3Client::connectToServer(net::Endpoint endpoint) {
    QPointer<Pop3Client> self(this);
    // Session state is reset before opening, so nothing carries over from a previous server.
    reader_.reset();
    capabilities_ = {};
    greeting_.clear();
    deletedInSession_ = 0;
    // Host and security are copied out because endpoint is moved into the connection.
    const bool wantStls = endpoint.security == net::Security::StartTls;
    const QString host = endpoint.host;
    co_await connection_->open(std::move(endpoint));
    checkAlive(self);
    Pop3Response greeting = co_await readResponse(false);
    checkAlive(self);
    // A -ERR greeting aborts the connection and ends setup.
    if (!greeting.ok()) {
        connection_->abort();
        throw Pop3CommandError(QStringLiteral("The POP3 server %1 refused the connection: %2")
                                   .arg(host, QString::fromUtf8(greeting.text)),
                               greeting.text);
    }
    greeting_ = greeting.text;
    // CAPA runs before STLS so the decision below can use the STLS flag.
    capabilities_ = co_await capa();
    checkAlive(self);
    if (wantStls) {
        // Never downgrade: without STLS nothing more is sent in the clear.
        if (!capabilities_.lines.isEmpty() && !capabilities_.stls) {
            connection_->abort();
            throw net::ConnectionError(
                QStringLiteral("The POP3 server %1 does not offer STLS, so the connection "
                               "cannot be encrypted")
                    .arg(host));
        }
        try {
            co_await stls();
        } catch (const Pop3CommandError&) {
            // The connection is aborted before a refusal becomes ConnectionError, so nothing more
            // is sent in the clear.
            if (self) {
                connection_->abort();
            }
            throw net::ConnectionError(
                QStringLiteral("The POP3 server %1 refused STLS, so the connection cannot be "
                               "encrypted")
                    .arg(host));
        }
    }
}

QCoro::Task<Pop3Capabilities> Pop3Client::capa() {
    Pop3Response r = co_await commandAllowingErr(QByteArrayLiteral("CAPA"), true);
    if (!r.ok()) {
        // The empty lines list is what later code reads as "capabilities unknown" rather than
        // "nothing offered".
        co_return Pop3Capabilities(); // RFC 1939 servers without CAPA
    }
    co_return Pop3Capabilities::parse(r.body);
}

QCoro::Task<> Pop3Client::stls() {
    QPointer<Pop3Client> self(this);
    co_await command(QByteArrayLiteral("STLS"));
    checkAlive(self);
    // reader_ is reset after the +OK, so no byte parsed in the clear carries into the encrypted
    // session. CAPA is then asked again under TLS.
    reader_.reset();
    co_await connection_->startTls();
    checkAlive(self);
    capabilities_ = co_await capa();
}

QCoro::Task<> Pop3Client::login(sasl::Credentials credentials) {
    QPointer<Pop3Client> self(this);
    if (credentials.usesOAuth()) {
        // XOAUTH2 is refused up front only when the server listed SASL mechanisms without it; with
        // no SASL line it is tried anyway.
        if (capabilities_.hasSaslLine && !capabilities_.offersSasl("XOAUTH2")) {
            throw sasl::AuthenticationError(
                QStringLiteral("Authentication failed: the POP3 server does not offer XOAUTH2"));
        }
        // Named before the co_await: g++ 12 can destroy a temporary callable twice there.
        sasl::TokenSignIn signIn = [self, user = credentials.user](QString token) {
            checkAlive(self);
            return self->authenticate(sasl::Mechanism::XOAuth2, user, token);
        };
        co_await sasl::signInWithTokenRetry(std::move(credentials), std::move(signIn));
        checkAlive(self);
    } else if (capabilities_.offersSasl("PLAIN")) {
        co_await authenticate(sasl::Mechanism::Plain, credentials.user, credentials.password);
        checkAlive(self);
    } else {
        co_await user(credentials.user);
        checkAlive(self);
        co_await pass(credentials.password);
        checkAlive(self);
    }
    // RFC 2449 §5: capabilities may differ once logged in.
    Pop3Capabilities after = co_await capa();
    checkAlive(self);
    // An empty post-login CAPA keeps the earlier capabilities instead of wiping them.
    if (!after.lines.isEmpty()) {
        capabilities_ = std::move(after);
    }
}

QCoro::Task<> Pop3Client::user(const QString& name) {
    Pop3Response r = co_await commandAllowingErr(QByteArrayLiteral("USER ") + name.toUtf8());
    if (!r.ok()) {
        throw sasl::AuthenticationError(authFailedText(r.text), QString::fromUtf8(r.text));
    }
}

QCoro::Task<> Pop3Client::pass(const QString& password) {
    Pop3Response r = co_await commandAllowingErr(QByteArrayLiteral("PASS ") + password.toUtf8());
    if (!r.ok()) {
        throw sasl::AuthenticationError(authFailedText(r.text), QString::fromUtf8(r.text));
    }
}

QCoro::Task<> Pop3Client::authenticate(sasl::Mechanism mechanism, const QString& user,
                                       const QString& secret) {
    QPointer<Pop3Client> self(this);
    sasl::SaslClient client(mechanism, user, secret);
    QByteArray line = QByteArrayLiteral("AUTH ") + client.name();
    if (std::optional<QByteArray> initial = client.initialResponse()) {
        // Counts the command, a space, the response and CRLF. For AUTH PLAIN, a 243-byte response
        // gives 10 + 1 + 243 + 2 = 256, over 255, so it is left out.
        if (line.size() + 1 + initial->size() + 2 <= maxAuthLine) {
            line += ' ' + *initial;
        }
        // Too long: the server's empty "+ " challenge asks for it (SaslClient answers that).
    }
    Pop3Response r = co_await commandAllowingErr(std::move(line));
    checkAlive(self);
    // Each continuation is answered with client.respond applied to the challenge text.
    for (int step = 0; r.status == Pop3Response::Status::Continuation; ++step) {
        if (step >= maxSaslSteps) {
            connection_->abort();
            throw sasl::AuthenticationError(
                QStringLiteral("Authentication failed: too many challenges"));
        }
        r = co_await commandAllowingErr(client.respond(r.text));
        checkAlive(self);
    }
    // A final -ERR becomes AuthenticationError carrying the server's text.
    if (!r.ok()) {
        throw sasl::AuthenticationError(authFailedText(r.text), QString::fromUtf8(r.text));
    }
}

QCoro::Task<Pop3Stat> Pop3Client::stat() {
    Pop3Response r = co_await command(QByteArrayLiteral("STAT"));
    // Reply text such as "2 320" gives count 2 and size 320. A count beyond int is rejected
    // because message numbers are ints.
    const QByteArrayList words = r.text.simplified().split(' ');
    const auto count = parseNumber(words.value(0));
    const auto size = parseNumber(words.value(1));
    if (!count || !size || *count > std::numeric_limits<int>::max()) {
        throw Pop3ProtocolError(QStringLiteral("The POP3 server sent an invalid response (STAT)"));
    }
    co_return Pop3Stat{int(*count), *size};
}

namespace {

// "n value" lines of LIST and UIDL.
QList<QPair<int, QByteArray>> numberedLines(const QByteArray& body, const char* command) {
    // Each line must be a positive message number, a space, then a value. For example, "3 120"
    // gives (3, "120"), while "3" alone or "0 x" throws Pop3ProtocolError.
    QList<QPair<int, QByteArray>> out;
    for (const QByteArray& raw : body.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty()) {
            continue;
        }
        const qsizetype space = line.indexOf(' ');
        const auto n = parseNumber(line.left(space));
        if (space < 0 || !n || *n < 1 || *n > std::numeric_limits<int>::max()) {
            throw Pop3ProtocolError(QStringLiteral("The POP3 server sent an invalid response (%1)")
                                        .arg(QLatin1String(command)));
        }
        out.append({int(*n), line.mid(space + 1).trimmed()});
    }
    return out;
}

} // namespace

QCoro::Task<QList<Pop3MessageInfo>> Pop3Client::list() {
    Pop3Response r = co_await command(QByteArrayLiteral("LIST"), true);
    QList<Pop3MessageInfo> out;
    for (const auto& [n, value] : numberedLines(r.body, "LIST")) {
        // Only the first word after the number is the size; uid stays empty.
        const auto size = parseNumber(value.split(' ').first());
        if (!size) {
            throw Pop3ProtocolError(
                QStringLiteral("The POP3 server sent an invalid response (LIST)"));
        }
        out.append({n, *size, {}});
    }
    co_return out;
}

QCoro::Task<qint64> Pop3Client::list(int number) {
    Pop3Response r = co_await command(QByteArrayLiteral("LIST ") + QByteArray::number(number));
    // The single-message reply text is "n size", so the size is the second word.
    const auto size = parseNumber(r.text.simplified().split(' ').value(1));
    if (!size) {
        throw Pop3ProtocolError(QStringLiteral("The POP3 server sent an invalid response (LIST)"));
    }
    co_return *size;
}

QCoro::Task<QList<Pop3MessageInfo>> Pop3Client::uidl() {
    Pop3Response r = co_await command(QByteArrayLiteral("UIDL"), true);
    QList<Pop3MessageInfo> out;
    for (const auto& [n, value] : numberedLines(r.body, "UIDL")) {
        // Size stays 0 here; the UID is the rest of the line after the number.
        out.append({n, 0, value});
    }
    co_return out;
}

QCoro::Task<QByteArray> Pop3Client::uidl(int number) {
    Pop3Response r = co_await command(QByteArrayLiteral("UIDL ") + QByteArray::number(number));
    const QByteArrayList words = r.text.simplified().split(' ');
    if (words.size() < 2 || words[1].isEmpty()) {
        throw Pop3ProtocolError(QStringLiteral("The POP3 server sent an invalid response (UIDL)"));
    }
    co_return words[1];
}

QCoro::Task<QByteArray> Pop3Client::top(int number, int lines) {
    // A negative line count is clamped to 0.
    Pop3Response r = co_await command(QByteArrayLiteral("TOP ") + QByteArray::number(number) + ' ' +
                                          QByteArray::number(std::max(0, lines)),
                                      true);
    co_return std::move(r.body);
}

QCoro::Task<QByteArray> Pop3Client::retr(int number) {
    Pop3Response r =
        co_await command(QByteArrayLiteral("RETR ") + QByteArray::number(number), true);
    co_return std::move(r.body);
}

QCoro::Task<> Pop3Client::dele(int number) {
    QPointer<Pop3Client> self(this);
    // Counted only after the server accepts, so paging can add it back to STAT's count.
    co_await command(QByteArrayLiteral("DELE ") + QByteArray::number(number));
    checkAlive(self);
    ++deletedInSession_;
}

QCoro::Task<> Pop3Client::rset() {
    QPointer<Pop3Client> self(this);
    co_await command(QByteArrayLiteral("RSET"));
    checkAlive(self);
    // RSET restores every message marked in this session, so the count starts over.
    deletedInSession_ = 0;
}

QCoro::Task<> Pop3Client::noop() {
    co_await command(QByteArrayLiteral("NOOP"));
}

QCoro::Task<> Pop3Client::quit() {
    QPointer<Pop3Client> self(this);
    std::exception_ptr failure;
    // The connection is closed even when QUIT fails or times out; the QUIT error is rethrown
    // afterwards.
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

void Pop3Client::disconnectFromServer() {
    connection_->abort();
}

QCoro::Task<Pop3Page> Pop3Client::newestPage(int pageSize) {
    QPointer<Pop3Client> self(this);
    const Pop3Stat s = co_await stat();
    checkAlive(self);
    // Deleted messages keep their numbers but leave STAT's count.
    const int highest = s.count + deletedInSession_;
    co_return co_await page(highest, s.count, pageSize);
}

QCoro::Task<Pop3Page> Pop3Client::olderPage(int fromNumber, int pageSize) {
    QPointer<Pop3Client> self(this);
    const Pop3Stat s = co_await stat();
    checkAlive(self);
    // fromNumber is capped at the highest number that can still exist.
    co_return co_await page(std::min(fromNumber, s.count + deletedInSession_), s.count, pageSize);
}

QCoro::Task<Pop3Page> Pop3Client::page(int highest, int total, int pageSize) {
    QPointer<Pop3Client> self(this);
    Pop3Page result;
    result.total = total;
    // UIDL is asked unless CAPA succeeded without listing it.
    const bool askUid = capabilities_.lines.isEmpty() || capabilities_.uidl;
    int number = highest;
    while (number >= 1 && result.messages.size() < pageSize) {
        const int wanted = pageSize - int(result.messages.size());
        // For example, with highest 10 and pageSize 4, the first pass covers 10 down to 7. If 9 is
        // deleted, three messages are kept, and the next pass asks for one more, starting at 6.
        const int lowest = std::max(1, number - wanted + 1);
        const bool pipelined = capabilities_.pipelining;
        auto commandsFor = [&](int n) {
            QByteArray out = QByteArrayLiteral("LIST ") + QByteArray::number(n) + "\r\n";
            if (askUid) {
                out += QByteArrayLiteral("UIDL ") + QByteArray::number(n) + "\r\n";
            }
            return out;
        };
        if (pipelined) {
            // RFC 2449 §6.6: a batch of commands, replies read back in order.
            QByteArray batch;
            for (int n = number; n >= lowest; --n) {
                batch += commandsFor(n);
            }
            // The whole range is sent in one write; the loop below then reads the replies back in
            // order.
            connection_->send(batch);
        }
        for (int n = number; n >= lowest; --n) {
            if (!pipelined) {
                connection_->send(commandsFor(n));
            }
            // Both replies are read for every number, even when LIST failed, so the replies stay
            // aligned with the commands.
            Pop3Response sizeReply = co_await readResponse(false);
            checkAlive(self);
            Pop3Response uidReply;
            if (askUid) {
                uidReply = co_await readResponse(false);
                checkAlive(self);
            }
            if (!sizeReply.ok()) {
                continue; // marked deleted in this session
            }
            Pop3MessageInfo info;
            info.number = n;
            // A size that does not parse is recorded as 0 rather than failing the page.
            info.size = parseNumber(sizeReply.text.simplified().split(' ').value(1)).value_or(0);
            if (askUid && uidReply.ok()) {
                info.uid = uidReply.text.simplified().split(' ').value(1);
            }
            result.messages.append(std::move(info));
        }
        number = lowest - 1;
    }
    // The number to pass to olderPage next; 0 means the oldest message was reached.
    result.nextNumber = number;
    co_return result;
}

} // namespace wrenlow::mail::pop3
