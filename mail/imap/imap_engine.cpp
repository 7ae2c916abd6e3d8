/*
 * Drives one IMAP connection. open() connects, spawns readLoop and waits for the greeting;
 * readLoop feeds received bytes to the parser and hands each response to dispatch. execute() takes
 * a slot through acquire/release/wakeWaiters, registers a Pending with a fresh tag in inFlight_,
 * and writes the line. It pauses at synchronising literals until dispatch completes the
 * continuation, then awaits `done`, which dispatch completes on the matching tagged reply. One
 * timer bounds the greeting and every counted command. fail() errors all pending futures, and the
 * shared alive_ flag lets coroutines resumed after destruction notice it.
 */
#include "mail/imap/imap_engine.h"

#include "mail/imap/imap_errors.h"
#include "mail/imap/imap_parse_error.h"
#include "platform/async/spawn.h"
#include "platform/log.h"

#include <QCoroFuture>

namespace wrenlow::mail::imap {

namespace {

// How long one receive waits before looping; only a wake-up, not a time-out.
constexpr std::chrono::minutes kReceiveSlice{5};

} // namespace

ImapEngine::ImapEngine(QObject* parent) : QObject(parent) {
    // The timer is single-shot because armTimer restarts it each time the set of waiting work
    // changes or bytes arrive.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &ImapEngine::onTimeout);
}

ImapEngine::~ImapEngine() {
    *alive_ = false;
    // The destructor errors every waiting future directly instead of calling fail(), so neither
    // `lost` nor a log line comes from destruction. Resumed coroutines then see the alive flag
    // false.
    closing_ = true;
    const auto error = std::make_exception_ptr(
        net::ConnectionLost(QStringLiteral("The connection to the mail server was closed.")));
    for (auto& pending : inFlight_) {
        pending->done.completeError(error);
        if (pending->continuation) {
            pending->continuation->completeError(error);
        }
    }
    for (auto& waiter : waiters_) {
        waiter.ready.completeError(error);
    }
    if (connection_) {
        connection_->abort();
    }
}

bool ImapEngine::isOpen() const {
    // failed_ keeps the engine closed after a time-out or parse failure, even while the socket
    // itself may still report open.
    return connection_ && connection_->isOpen() && !failed_;
}

bool ImapEngine::isEncrypted() const {
    return connection_ && connection_->isEncrypted();
}

bool ImapEngine::hasCapability(const QByteArray& name) const {
    // Capabilities are stored upper-cased, so lookups ignore case: "literal+" matches a server's
    // "LITERAL+".
    return capabilities_.contains(name.toUpper());
}

void ImapEngine::setCapabilities(const QList<QByteArray>& list) {
    capabilities_.clear();
    for (const QByteArray& item : list) {
        capabilities_.insert(item.toUpper());
    }
}

QByteArray ImapEngine::nextTag() {
    // Tags run W1, W2 and so on. The counter is never reset by open(), so tags stay distinct
    // across reconnects.
    return "W" + QByteArray::number(++tagCounter_);
}

QCoro::Task<bool> ImapEngine::open(net::Endpoint endpoint) {
    QPointer<ImapEngine> self(this);
    // The reader of the old connection exits on its own, because it compares its captured
    // connection with connection_.
    if (connection_) {
        connection_->abort();
        connection_->deleteLater();
    }
    auto* connection = new net::Connection(this);
    connection_ = connection;
    failed_ = false;
    closing_ = false;
    capabilities_.clear();
    mailbox_.reset();
    co_await connection->open(endpoint);
    if (!self) {
        throw net::ConnectionLost(QStringLiteral("The connection was closed."));
    }
    parser_ = std::make_unique<ImapResponseParser>(limits_);
    lastReceived_.start();
    // greeting_ must exist before readLoop starts, since dispatch routes the first untagged status
    // response to it.
    greeting_.emplace();
    QFuture<ImapResponse> greetingFuture = greeting_->future();
    // The pending greeting counts in armTimer, so a server that never greets times out with the
    // default bound.
    armTimer();
    platform::spawn(readLoop(), QStringLiteral("IMAP reader"), QStringLiteral("wrenlow: "));
    const ImapResponse greeting = co_await greetingFuture;
    if (!self) {
        throw net::ConnectionLost(QStringLiteral("The connection was closed."));
    }
    greetingText_ = greeting.text;
    if (greeting.status == ImapStatus::Bye) {
        close();
        throw ImapCommandFailed("connection", ImapStatus::Bye, QByteArray(), greeting.text);
    }
    co_return greeting.status == ImapStatus::Preauth;
}

QCoro::Task<> ImapEngine::startTls() {
    QPointer<ImapEngine> self(this);
    // After STARTTLS's tagged OK, the reader stops by itself (stopReadingAfter). Waiting for it
    // here keeps any reader from consuming bytes during the handshake.
    if (reading_ && readerStopped_) {
        co_await readerStopped_->future();
        if (!self) {
            throw net::ConnectionLost(QStringLiteral("The connection was closed."));
        }
    }
    co_await connection_->startTls();
    if (!self) {
        throw net::ConnectionLost(QStringLiteral("The connection was closed."));
    }
    // Anything buffered before the handshake was sent in the clear: drop it.
    parser_ = std::make_unique<ImapResponseParser>(limits_);
    capabilities_.clear();
    // This must be cleared before the new reader starts, or that reader would stop after its first
    // batch.
    stopReading_ = false;
    platform::spawn(readLoop(), QStringLiteral("IMAP reader"), QStringLiteral("wrenlow: "));
}

void ImapEngine::sendLine(const QByteArray& line) {
    if (!isOpen()) {
        throw net::ConnectionLost(QStringLiteral("The connection to the mail server was lost."));
    }
    connection_->send(line + "\r\n");
}

void ImapEngine::sendDone() {
    sendLine("DONE");
    // After DONE, the IDLE command counts toward the timer again, so a missing tagged reply times
    // out.
    for (auto& pending : inFlight_) {
        pending->quiet = false;
    }
    armTimer();
}

qint64 ImapEngine::quietForMs() const {
    return lastReceived_.isValid() ? lastReceived_.elapsed() : 0;
}

void ImapEngine::close() {
    closing_ = true;
    // closing_ is set before fail(), so fail() neither logs nor emits `lost` for a deliberate
    // close.
    fail(std::make_exception_ptr(
             net::ConnectionLost(QStringLiteral("The connection to the mail server was closed."))),
         QString());
    if (connection_) {
        connection_->close();
    }
}

QCoro::Task<> ImapEngine::acquire(bool exclusive) {
    // An exclusive command needs nothing running; a shared one needs no exclusive command and a
    // free slot. Both also need an empty queue so order is kept: with an exclusive command queued,
    // a new shared call waits behind it even if slots are free.
    const bool free = exclusive
                          ? running_ == 0 && waiters_.empty()
                          : !exclusiveRunning_ && running_ < maxPipelined_ && waiters_.empty();
    if (free) {
        ++running_;
        exclusiveRunning_ = exclusive;
        co_return;
    }
    waiters_.push_back({exclusive, platform::Completer<void>()});
    QFuture<void> ready = waiters_.back().ready.future();
    // wakeWaiters has already raised running_ and set exclusiveRunning_ for this waiter, so
    // nothing is counted here.
    co_await ready; // the waker counted us in
}

void ImapEngine::release(bool exclusive) {
    --running_;
    if (exclusive) {
        exclusiveRunning_ = false;
    }
    wakeWaiters();
}

void ImapEngine::wakeWaiters() {
    // Waiters wake strictly in order and waking stops at the first that cannot run. With nothing
    // running and a queue of shared, shared, exclusive, shared, two shared commands start and the
    // rest wait.
    while (!waiters_.empty()) {
        Waiter& next = waiters_.front();
        const bool canRun =
            next.exclusive ? running_ == 0 : !exclusiveRunning_ && running_ < maxPipelined_;
        if (!canRun) {
            return;
        }
        ++running_;
        exclusiveRunning_ = next.exclusive;
        // The completer is copied before pop_front destroys the Waiter, and completed last so that
        // the queue is already consistent if it resumes code.
        auto ready = next.ready;
        waiters_.pop_front();
        ready.complete();
    }
}

QCoro::Task<ImapCommandResult> ImapEngine::execute(ImapCommand command,
                                                   ImapCommandOptions options) {
    QPointer<ImapEngine> self(this);
    auto alive = alive_;
    // A synchronising literal makes the server answer mid-command, and continuations are matched
    // to the oldest command waiting for one. So such commands run alone unless LITERAL+ lets the
    // client send without waiting.
    const bool exclusive =
        options.exclusive || (command.hasLiterals() && !hasCapability("LITERAL+"));
    co_await acquire(exclusive);
    // The shared flag is checked instead of `this`, because the engine may have been destroyed
    // during any await.
    if (!*alive) {
        throw net::ConnectionLost(QStringLiteral("The connection was closed."));
    }
    // The guard releases the slot on every exit, throws included, but not once the engine is gone.
    struct Release {
        std::shared_ptr<bool> alive;
        ImapEngine* engine;
        bool exclusive;
        ~Release() {
            if (*alive) {
                engine->release(exclusive);
            }
        }
    } releaseGuard{alive, this, exclusive};

    if (!isOpen()) {
        throw net::ConnectionLost(QStringLiteral("The connection to the mail server was lost."));
    }
    auto pending = std::make_shared<Pending>();
    pending->tag = nextTag();
    pending->verb = command.verb();
    pending->options = std::move(options);
    // The command is registered before any byte is sent, so a fast tagged reply still finds its
    // tag.
    inFlight_.push_back(pending);
    armTimer();

    const bool literalPlus = hasCapability("LITERAL+");
    QByteArray out = pending->tag + ' ';
    const auto& parts = command.parts();
    bool rejected = false;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const auto& part = parts[i];
        if (!part.literal) {
            out += part.text;
            continue;
        }
        const QByteArray size = QByteArray::number(part.text.size());
        if (literalPlus) {
            // Under LITERAL+, the size prefix and data go out together without waiting for a
            // continuation.
            out += '{' + size + "+}\r\n" + part.text;
            continue;
        }
        // The line so far, ending in the size prefix, is sent; execution resumes when dispatch
        // answers the continuation.
        out += '{' + size + "}\r\n";
        pending->continuation.emplace();
        QFuture<bool> go = pending->continuation->future();
        connection_->send(out);
        out.clear();
        // This is true when a continuation arrived, and false when the tagged reply came first and
        // dispatch completed the continuation with false.
        const bool accepted = co_await go;
        if (!*alive) {
            throw net::ConnectionLost(QStringLiteral("The connection was closed."));
        }
        pending->continuation.reset();
        if (!accepted) {
            rejected = true; // the tagged reply came instead; it completes `done`
            break;
        }
        if (!isOpen()) {
            throw net::ConnectionLost(
                QStringLiteral("The connection to the mail server was lost."));
        }
        out += part.text;
    }
    if (!rejected) {
        // The final CRLF ends the command. It is skipped after a rejection because the server has
        // already ended it.
        connection_->send(out + "\r\n");
    }
    QFuture<ImapResponse> done = pending->done.future();
    ImapResponse tagged = co_await done;
    if (!*alive) {
        throw net::ConnectionLost(QStringLiteral("The connection was closed."));
    }
    // The response code's name travels in the exception, so callers can tell causes apart.
    if (tagged.status != ImapStatus::Ok) {
        throw ImapCommandFailed(command.verb(), tagged.status,
                                tagged.code ? tagged.code->name : QByteArray(), tagged.text);
    }
    co_return ImapCommandResult{std::move(tagged)};
}

QCoro::Task<> ImapEngine::readLoop() {
    QPointer<ImapEngine> self(this);
    auto alive = alive_;
    // The captured connection lets a reader outlive a reconnect without touching the new
    // connection.
    QPointer<net::Connection> connection = connection_;
    reading_ = true;
    // A fresh completer per reader means startTls waits for the current reader, not an earlier
    // one.
    readerStopped_.emplace();
    while (true) {
        QByteArray bytes;
        try {
            // A receive time-out only restarts the wait. Server silence is judged by the engine's
            // timer, not by this slice.
            bytes = co_await connection->receive(kReceiveSlice);
        } catch (const net::ConnectionTimeout&) {
            if (!*alive || !self) {
                co_return;
            }
            continue;
        } catch (const std::exception& e) {
            if (!*alive || !self) {
                co_return;
            }
            reading_ = false;
            if (readerStopped_) {
                readerStopped_->complete();
            }
            // During an expected close (LOGOUT or close()), the end of the stream is no failure.
            if (!closing_) {
                fail(std::current_exception(), QString::fromUtf8(e.what()));
            }
            co_return;
        }
        if (!*alive || !self || connection != connection_) {
            co_return;
        }
        // Any bytes restart the quiet clock and the timer, so time-outs measure silence rather
        // than how long a command takes.
        lastReceived_.start();
        armTimer();
        try {
            // An error while feeding leaves the byte stream unusable, so every command fails and
            // the connection is aborted.
            parser_->feed(bytes);
        } catch (const ImapParseError& e) {
            fail(std::current_exception(), e.userText());
            if (connection_) {
                connection_->abort();
            }
            reading_ = false;
            co_return;
        }
        while (true) {
            std::optional<ImapResponse> response;
            try {
                response = parser_->next();
            } catch (const ImapParseError& e) {
                platform::logLine(QStringLiteral("wrenlow: IMAP response skipped for %1: %2")
                                      .arg(logName_, e.userText()));
                dispatchMalformed(parser_->lastTag(), std::current_exception());
                continue;
            }
            if (!response) {
                break;
            }
            dispatch(*response);
            if (!*alive || !self) {
                co_return;
            }
            // Once STARTTLS's OK arrives, no further responses are consumed, since the following
            // bytes belong to the TLS handshake.
            if (stopReading_ || failed_) {
                break;
            }
        }
        if (stopReading_ || failed_) {
            reading_ = false;
            if (readerStopped_) {
                readerStopped_->complete();
            }
            co_return;
        }
    }
}

void ImapEngine::dispatchMalformed(const QByteArray& tag, std::exception_ptr error) {
    // When no command owns the tag, the malformed response is simply dropped.
    for (auto it = inFlight_.begin(); it != inFlight_.end(); ++it) {
        if ((*it)->tag == tag) {
            auto pending = *it;
            inFlight_.erase(it);
            if (pending->continuation) {
                pending->continuation->complete(false);
            }
            pending->done.completeError(error);
            armTimer();
            return;
        }
    }
}

void ImapEngine::dispatch(const ImapResponse& response) {
    // The first untagged status response is the greeting. Its CAPABILITY code spares a separate
    // CAPABILITY command.
    if (greeting_ && !greeting_->isCompleted()) {
        if (response.kind == ImapResponseKind::Untagged &&
            response.untagged == ImapUntaggedKind::Condition) {
            if (response.code && response.code->name == "CAPABILITY") {
                setCapabilities(response.code->list);
            }
            greeting_->complete(response);
            armTimer();
            return;
        }
    }
    switch (response.kind) {
    case ImapResponseKind::Continuation: {
        // The oldest command waiting for one owns it (only exclusive commands wait for one).
        for (auto& pending : inFlight_) {
            // A command waiting to send a literal takes the continuation before any handler.
            if (pending->continuation) {
                pending->continuation->complete(true);
                return;
            }
            if (pending->options.onContinuation) {
                if (pending->options.quietAfterContinuation) {
                    pending->quiet = true;
                    armTimer();
                }
                // The handler decides the reply, such as the next authentication step. Nothing is
                // sent if the connection has closed.
                const auto line = pending->options.onContinuation(response);
                if (line && isOpen()) {
                    connection_->send(*line + "\r\n");
                }
                return;
            }
        }
        return;
    }
    case ImapResponseKind::Tagged: {
        if (response.code && response.code->name == "CAPABILITY") {
            setCapabilities(response.code->list);
        }
        for (auto it = inFlight_.begin(); it != inFlight_.end(); ++it) {
            if ((*it)->tag == response.tag) {
                auto pending = *it;
                inFlight_.erase(it);
                // Only an OK stops reading, so a refused STARTTLS keeps the session going in the
                // clear.
                if (pending->options.stopReadingAfter && response.status == ImapStatus::Ok) {
                    stopReading_ = true;
                }
                // Completing the continuation with false makes execute stop before sending literal
                // data the server declined.
                if (pending->continuation) {
                    pending->continuation->complete(false);
                }
                pending->done.complete(response);
                armTimer();
                return;
            }
        }
        platform::logLine(
            QStringLiteral("wrenlow: IMAP reply with an unknown tag for %1").arg(logName_));
        return;
    }
    case ImapResponseKind::Untagged:
        break;
    }
    if (response.untagged == ImapUntaggedKind::Capability) {
        setCapabilities(response.atoms);
    } else if (response.code && response.code->name == "CAPABILITY") {
        setCapabilities(response.code->list);
    }
    // While no mailbox is selected, only EXISTS, FLAGS and status responses reach the mailbox
    // state.
    if (mailbox_.isSelected() || response.untagged == ImapUntaggedKind::Exists ||
        response.untagged == ImapUntaggedKind::Flags ||
        response.untagged == ImapUntaggedKind::Condition) {
        mailbox_.apply(response);
    }
    QPointer<ImapEngine> self(this);
    // Copy: a handler may finish a command and change the list.
    const auto inFlight = inFlight_;
    for (const auto& pending : inFlight) {
        if (pending->options.onUntagged) {
            pending->options.onUntagged(response);
        }
    }
    // A handler or a slot may delete the engine, so the QPointer is checked before touching
    // members.
    if (!self) {
        return;
    }
    Q_EMIT untagged(response);
    if (!self) {
        return;
    }
    if (response.untagged == ImapUntaggedKind::Condition && response.status == ImapStatus::Bye) {
        // The server is closing; the tagged reply to LOGOUT may still follow, and the
        // connection end reports the loss.
        greetingText_ = response.text;
    }
}

void ImapEngine::fail(std::exception_ptr error, const QString& reason) {
    // Only the first failure logs and emits `lost`; later calls from the reader or the timer just
    // error whatever is new.
    const bool wasFailed = failed_;
    failed_ = true;
    timer_.stop();
    // The list is taken out before completing futures, so code resumed by a completion sees an
    // empty list instead of one being iterated.
    auto inFlight = std::move(inFlight_);
    inFlight_.clear();
    for (auto& pending : inFlight) {
        if (pending->continuation) {
            pending->continuation->completeError(error);
        }
        pending->done.completeError(error);
    }
    if (greeting_ && !greeting_->isCompleted()) {
        greeting_->completeError(error);
    }
    if (!wasFailed && !closing_) {
        platform::logLine(
            QStringLiteral("wrenlow: IMAP connection lost for %1: %2").arg(logName_, reason));
        Q_EMIT lost(reason);
    }
}

void ImapEngine::armTimer() {
    std::chrono::milliseconds timeout{0};
    bool any = greeting_ && !greeting_->isCompleted();
    if (any) {
        timeout = defaultTimeout_;
    }
    for (const auto& pending : inFlight_) {
        if (pending->options.noTimeout || pending->quiet) {
            continue;
        }
        const auto t =
            pending->options.timeout.count() > 0 ? pending->options.timeout : defaultTimeout_;
        // The longest bound wins. With a 30 s default and a command allowing 120 s, the timer is
        // set to 120 s, and it restarts whenever bytes arrive.
        timeout = any ? std::max(timeout, t) : t;
        any = true;
    }
    // A zero result, from a zero default with nothing else counted, stops the timer and leaves the
    // wait unbounded.
    if (any && timeout.count() > 0) {
        timer_.start(timeout);
    } else {
        timer_.stop();
    }
}

void ImapEngine::onTimeout() {
    const QString text = QStringLiteral("The mail server did not answer in time (timed out).");
    // fail() runs first so that waiting commands see ImapTimeout. The abort then ends the reader,
    // whose later failure is not reported a second time.
    fail(std::make_exception_ptr(ImapTimeout(text)), text);
    if (connection_) {
        connection_->abort();
    }
}

} // namespace wrenlow::mail::imap
