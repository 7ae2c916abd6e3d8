/*
 * Drives an IMAP session on top of ImapEngine. It connects with optional STARTTLS, signs in by
 * XOAUTH2, PLAIN or LOGIN, and negotiates capabilities, ID and QRESYNC. Untagged server data is
 * turned into signals. Every command goes through run(), which counts active commands and first
 * ends any running IDLE through pauseWatching(); when a command finishes, resumeWatchingSoon() may
 * restart IDLE. Watching uses IDLE renewed by a single-shot timer, or NOOP polling on the same
 * timer, and a shared alive_ flag lets coroutine cleanups tell whether the client was destroyed.
 */
#include "mail/imap/imap_client.h"

#include "mail/imap/imap_errors.h"
#include "platform/async/spawn.h"
#include "platform/log.h"

#include <QCoroFuture>

namespace wrenlow::mail::imap {

namespace {

// Raised after any await that finds this client destroyed, and reported as a lost connection.
[[noreturn]] void throwGone() {
    throw net::ConnectionLost(QStringLiteral("The mail connection was closed."));
}

} // namespace

// Losing the link stops the watch timer and clears idling_ before lost is passed on, so no renewal
// or poll fires on a dead connection.
ImapClient::ImapClient(QObject* parent) : QObject(parent), engine_(new ImapEngine(this)) {
    connect(engine_, &ImapEngine::untagged, this, &ImapClient::onUntagged);
    connect(engine_, &ImapEngine::lost, this, [this](const QString& reason) {
        watchTimer_.stop();
        idling_ = false;
        Q_EMIT lost(reason);
    });
    // Single-shot, so each renewal or poll must re-arm it through armWatchTimer.
    watchTimer_.setSingleShot(true);
    connect(&watchTimer_, &QTimer::timeout, this, [this] {
        if (!watching_) {
            return;
        }
        if (idleAvailable()) {
            // Renew: DONE, then IDLE again once the command finishes.
            platform::spawn(noop(), QStringLiteral("IDLE renewal"), QStringLiteral("wrenlow: "));
        } else {
            platform::spawn(pollOnce(), QStringLiteral("mail polling"),
                            QStringLiteral("wrenlow: "));
        }
    });
}

// Flips the shared flag so that pending cleanups in run() and idleCycle() no longer touch this
// object.
ImapClient::~ImapClient() {
    *alive_ = false;
}

// Steps run in order: open, upgrade with STARTTLS when the endpoint asks for it, authenticate
// unless the greeting was PREAUTH, refresh capabilities, then optionally send ID and enable
// QRESYNC. Every await is followed by a check that the client still exists.
QCoro::Task<> ImapClient::connectToServer(ImapConnectOptions options) {
    QPointer<ImapClient> self(this);
    options_ = options;
    engine_->setDefaultTimeout(options.timeout);
    engine_->setLogName(options.logName);
    net::Endpoint endpoint = options.endpoint;
    const bool preauth = co_await engine_->open(endpoint);
    if (!self) {
        throwGone();
    }
    if (endpoint.security == net::Security::StartTls) {
        if (preauth) {
            // RFC 9051 §6.2.1: STARTTLS is not possible after PREAUTH; never go on in clear.
            close();
            throw ImapUnsupported(QStringLiteral(
                "The mail server does not offer STARTTLS, so the connection cannot be secured."));
        }
        // Capabilities may already have come with the greeting, so they are asked for only when
        // none are known.
        if (engine_->capabilities().isEmpty()) {
            co_await capability();
            if (!self) {
                throwGone();
            }
        }
        if (!hasCapability("STARTTLS")) {
            close();
            throw ImapUnsupported(QStringLiteral(
                "The mail server does not offer STARTTLS, so the connection cannot be secured."));
        }
        // The engine is told to stop reading after the STARTTLS reply, and the TLS handshake
        // follows immediately.
        ImapCommandOptions tls;
        tls.stopReadingAfter = true;
        co_await engine_->execute(ImapCommand("STARTTLS"), tls);
        if (!self) {
            throwGone();
        }
        co_await engine_->startTls();
        if (!self) {
            throwGone();
        }
    }
    if (!preauth) {
        if (engine_->capabilities().isEmpty()) {
            co_await capability();
            if (!self) {
                throwGone();
            }
        }
        co_await authenticate(options.credentials);
        if (!self) {
            throwGone();
        }
    }
    if (engine_->capabilities().isEmpty() || hasCapability("AUTH=PLAIN") ||
        hasCapability("STARTTLS")) {
        // Pre-login capabilities; ask again now that we are in (RFC 9051 §7.2.2).
        co_await capability();
        if (!self) {
            throwGone();
        }
    }
    // ID is sent only when requested and listed by the server, and the client name is its only
    // field.
    if (options.sendId && hasCapability("ID")) {
        ImapParams params;
        params.append({QByteArray("name"), QByteArray("Wrenlow")});
        co_await id(params);
        if (!self) {
            throwGone();
        }
    }
    if (options.useQresync && hasCapability("QRESYNC")) {
        // RFC 7162 section 3.2.3: QRESYNC implies CONDSTORE; from now on expunges come as
        // VANISHED and every FETCH carries the UID.
        QList<QByteArray> extensions;
        extensions.append(QByteArrayLiteral("QRESYNC"));
        co_await enable(extensions);
    }
}

// For XOAUTH2, the user name and token are checked with checkImapSafe, and the server must list
// AUTH=XOAUTH2. A refused token is retried once with a token from refreshToken, when one is
// provided; an empty or again refused token ends in ImapAuthenticationFailed. Passwords use
// AUTHENTICATE PLAIN when offered, or else LOGIN unless LOGINDISABLED is listed. A failed password
// command is rethrown as ImapAuthenticationFailed with the server's status, code and text.
QCoro::Task<> ImapClient::authenticate(ImapCredentials credentials) {
    QPointer<ImapClient> self(this);
    const QByteArray user = credentials.username.toUtf8();
    if (credentials.mechanism == ImapCredentials::Mechanism::XOAuth2) {
        checkImapSafe(user, "user name");
        checkImapSafe(credentials.token.toUtf8(), "access token");
        if (!hasCapability("AUTH=XOAUTH2")) {
            throw ImapUnsupported(
                QStringLiteral("The mail server does not accept OAuth sign-in (XOAUTH2)."));
        }
        const bool ok = co_await authenticateXOAuth2(credentials.username, credentials.token);
        if (!self) {
            throwGone();
        }
        if (ok) {
            co_return;
        }
        if (credentials.refreshToken) {
            const QString fresh = co_await credentials.refreshToken();
            if (!self) {
                throwGone();
            }
            checkImapSafe(fresh.toUtf8(), "access token");
            if (!fresh.isEmpty() && co_await authenticateXOAuth2(credentials.username, fresh)) {
                co_return;
            }
            if (!self) {
                throwGone();
            }
        }
        throw ImapAuthenticationFailed("AUTHENTICATE", ImapStatus::No, "AUTHENTICATIONFAILED",
                                       QStringLiteral("The access token was refused."));
    }
    const QByteArray password = credentials.password.toUtf8();
    checkImapSafe(user, "user name");
    checkImapSafe(password, "password");
    try {
        if (hasCapability("AUTH=PLAIN")) {
            // The SASL PLAIN response is an empty authorization id, NUL, user, NUL and password,
            // base64-encoded.
            const QByteArray response = (QByteArray(1, '\0') + user + '\0' + password).toBase64();
            ImapCommand command("AUTHENTICATE");
            command.raw("PLAIN");
            ImapCommandOptions options;
            // With SASL-IR, the response goes on the command line; otherwise it is sent in reply
            // to the server's continuation.
            if (hasCapability("SASL-IR")) {
                command.raw(response.isEmpty() ? QByteArray("=") : response);
            } else {
                options.onContinuation = [response](const ImapResponse&) {
                    return std::optional<QByteArray>(response);
                };
            }
            co_await engine_->execute(command, options);
        } else {
            if (hasCapability("LOGINDISABLED")) {
                throw ImapUnsupported(QStringLiteral(
                    "The mail server does not allow password sign-in on this connection."));
            }
            ImapCommand command("LOGIN");
            command.astring(user).astring(password);
            co_await engine_->execute(command);
        }
    } catch (const ImapCommandFailed& e) {
        throw ImapAuthenticationFailed(e.command(), e.status(), e.code(), e.serverText());
    }
}

// Returns false when the server answers NO, so the caller can try a refreshed token; any other
// failure is thrown. The initial response goes inline with SASL-IR, or else on the first
// continuation.
QCoro::Task<bool> ImapClient::authenticateXOAuth2(QString user, QString token) {
    // https://developers.google.com/gmail/imap/xoauth2-protocol
    const QByteArray response =
        ("user=" + user.toUtf8() + "\x01" + "auth=Bearer " + token.toUtf8() + "\x01\x01")
            .toBase64();
    ImapCommand command("AUTHENTICATE");
    command.raw("XOAUTH2");
    ImapCommandOptions options;
    bool sentInitial = hasCapability("SASL-IR");
    if (sentInitial) {
        command.raw(response);
    }
    options.onContinuation = [response, sent = sentInitial](const ImapResponse&) mutable {
        if (!sent) {
            sent = true;
            return std::optional<QByteArray>(response);
        }
        // An error challenge (base64 JSON): an empty line ends the exchange with NO.
        return std::optional<QByteArray>(QByteArray());
    };
    try {
        co_await engine_->execute(command, options);
    } catch (const ImapCommandFailed& e) {
        if (e.status() == ImapStatus::No) {
            co_return false;
        }
        throw;
    }
    co_return true;
}

// The counter is raised before IDLE is paused, so resumeWatchingSoon cannot restart IDLE
// meanwhile. Done lowers it and asks to resume watching when the task ends, normally or by
// exception, but only while the shared alive flag says the client exists.
QCoro::Task<ImapCommandResult> ImapClient::run(ImapCommand command, ImapCommandOptions options) {
    QPointer<ImapClient> self(this);
    auto alive = alive_;
    ++activeCommands_;
    struct Done {
        std::shared_ptr<bool> alive;
        ImapClient* client;
        ~Done() {
            if (*alive) {
                --client->activeCommands_;
                client->resumeWatchingSoon();
            }
        }
    } done{alive, this};
    co_await pauseWatching();
    if (!self) {
        throwGone();
    }
    co_return co_await engine_->execute(std::move(command), std::move(options));
}

// The engine records capabilities from the reply, and the returned list is the engine's current
// set.
QCoro::Task<QList<QByteArray>> ImapClient::capability() {
    QPointer<ImapClient> self(this);
    co_await run(ImapCommand("CAPABILITY"));
    if (!self) {
        throwGone();
    }
    co_return engine_->capabilities().values();
}

// Collects the extensions named in ENABLED responses during the command. If the client survives,
// they are recorded upper-cased in enabled_, and the collected list is returned.
QCoro::Task<QList<QByteArray>> ImapClient::enable(QList<QByteArray> extensions) {
    QList<QByteArray> enabled;
    ImapCommand command("ENABLE");
    for (const QByteArray& extension : extensions) {
        command.raw(extension);
    }
    ImapCommandOptions options;
    options.onUntagged = [&enabled](const ImapResponse& r) {
        if (r.untagged == ImapUntaggedKind::Enabled) {
            enabled += r.atoms;
        }
    };
    QPointer<ImapClient> self(this);
    co_await run(command, options);
    if (self) {
        for (const QByteArray& extension : std::as_const(enabled)) {
            enabled_.insert(extension.toUpper());
        }
    }
    co_return enabled;
}

// Sends the fields as a list such as ("name" "Wrenlow"), or NIL when there are none. A key or
// value for which imapQuoted gives an empty result aborts with ImapInputError. The server's ID
// fields are returned, or an empty set if it sent none.
QCoro::Task<ImapParams> ImapClient::id(ImapParams client) {
    ImapParams server;
    ImapCommand command("ID");
    if (client.isEmpty()) {
        command.raw("NIL");
    } else {
        QByteArray list = "(";
        for (const auto& [key, value] : client) {
            const QByteArray k = imapQuoted(key);
            const QByteArray v = imapQuoted(value);
            if (k.isEmpty() || v.isEmpty()) {
                throw ImapInputError(QStringLiteral("ID values must be printable ASCII."));
            }
            list += (list.size() > 1 ? " " : "") + k + ' ' + v;
        }
        command.raw(list + ')');
    }
    ImapCommandOptions options;
    options.onUntagged = [&server](const ImapResponse& r) {
        if (r.untagged == ImapUntaggedKind::Id) {
            server = r.id;
        }
    };
    co_await run(command, options);
    co_return server;
}

QCoro::Task<> ImapClient::noop() {
    co_await run(ImapCommand("NOOP"));
}

// Stops watching, then sends LOGOUT only if the connection is open. The engine is told to expect
// the close before LOGOUT, since the server ends the connection in reply. The connection is then
// closed whatever the outcome.
QCoro::Task<> ImapClient::logout() {
    QPointer<ImapClient> self(this);
    watching_ = false;
    watchTimer_.stop();
    if (!engine_->isOpen()) {
        co_return;
    }
    engine_->expectClose();
    try {
        co_await run(ImapCommand("LOGOUT"));
    } catch (const std::exception&) {
        // The server may close before its tagged OK; either way we are done.
    }
    if (self) {
        close();
    }
}

// Ends watching and drops the connection at once, without sending any command.
void ImapClient::close() {
    watching_ = false;
    watchTimer_.stop();
    engine_->close();
}

// EXISTS and EXPUNGE pass on their sequence numbers, and VANISHED passes on its UID set unless
// flagged EARLIER. FETCH data carrying flags that no running fetch claims becomes a flag change.
// Each case also emits a mailboxEvent. An EXPUNGE whose UID the engine cannot tell gives an event
// of default kind.
void ImapClient::onUntagged(const ImapResponse& response) {
    switch (response.untagged) {
    case ImapUntaggedKind::Exists:
        Q_EMIT exists(response.number);
        break;
    case ImapUntaggedKind::Expunge: {
        Q_EMIT expunged(response.number);
        ImapMailboxEvent event;
        const quint32 uid = engine_->mailbox().lastExpungedUid();
        if (uid != 0) {
            event.kind = ImapMailboxEvent::Kind::Vanished;
            event.uids.addRange(uid, uid);
        }
        emitEvent(event);
        break;
    }
    case ImapUntaggedKind::Vanished: {
        if (!response.vanishedEarlier) {
            Q_EMIT vanished(response.vanished);
        }
        ImapMailboxEvent event;
        event.kind = ImapMailboxEvent::Kind::Vanished;
        event.uids = response.vanished;
        event.earlier = response.vanishedEarlier;
        emitEvent(event);
        break;
    }
    case ImapUntaggedKind::Fetch: {
        const ImapFetch& fetch = *response.fetch;
        if (!fetch.flags || claimedByFetch(fetch)) {
            break;
        }
        // Unsolicited flag changes (another client, or reported during IDLE).
        if (activeCommands_ == 0) {
            Q_EMIT flagsChanged(fetch);
        }
        ImapMailboxEvent event;
        // Without a UID in the FETCH, the UID is looked up by sequence number; a result of 0
        // leaves the event's kind unset.
        event.uid = fetch.uid.value_or(engine_->mailbox().uidAt(fetch.sequence));
        if (event.uid != 0) {
            event.kind = ImapMailboxEvent::Kind::Flags;
            event.flags = *fetch.flags;
            event.modSeq = fetch.modSeq;
        }
        emitEvent(event);
        break;
    }
    default:
        break;
    }
}

void ImapClient::emitEvent(ImapMailboxEvent event) {
    if (leaving_) {
        // Without [CLOSED] the boundary between the two mailboxes is unknown: whatever came
        // is a change of the mailbox being left, to be checked again there.
        event = ImapMailboxEvent();
        event.mailbox = *leaving_;
    } else {
        event.mailbox = engine_->mailbox().name();
    }
    // Events with no mailbox name, such as when nothing is selected, are dropped.
    if (event.mailbox.isEmpty()) {
        return;
    }
    Q_EMIT mailboxEvent(event);
}

// A FETCH belongs to a running command when any claim's set holds its UID, for UID claims, or its
// sequence number otherwise. A UID claim never matches a FETCH that lacks a UID.
bool ImapClient::claimedByFetch(const ImapFetch& fetch) const {
    for (const auto& claim : fetchClaims_) {
        if (claim->byUid ? (fetch.uid && claim->set.contains(*fetch.uid))
                         : claim->set.contains(fetch.sequence)) {
            return true;
        }
    }
    return false;
}

// ---- new-mail watching ----

void ImapClient::startWatching(std::chrono::milliseconds pollInterval) {
    // These are stored before the two calls below, since both return early unless watching_ is
    // set.
    pollInterval_ = pollInterval;
    watching_ = true;
    resumeWatchingSoon();
    armWatchTimer();
}

// With IDLE, the timer uses the renewal interval; otherwise it uses the poll interval.
void ImapClient::armWatchTimer() {
    if (!watching_) {
        return;
    }
    if (idleAvailable()) {
        watchTimer_.start(options_.idleRenewInterval);
    } else {
        watchTimer_.start(pollInterval_);
    }
}

// Clears watching_ first so that no new IDLE or poll starts, then waits for a running IDLE to end.
QCoro::Task<> ImapClient::stopWatching() {
    watching_ = false;
    watchTimer_.stop();
    co_await pauseWatching();
}

// The next poll is armed only after NOOP finishes, so polls never overlap. A NOOP that throws
// leaves the timer unarmed.
QCoro::Task<> ImapClient::pollOnce() {
    QPointer<ImapClient> self(this);
    co_await noop();
    if (self) {
        armWatchTimer();
    }
}

// Deferred by a zero timer, so the conditions are checked again after control returns to the event
// loop. IDLE then starts only if watching is on, no IDLE or command is running, the connection is
// open and a mailbox is selected.
void ImapClient::resumeWatchingSoon() {
    if (!watching_ || !idleAvailable()) {
        return;
    }
    QPointer<ImapClient> self(this);
    QTimer::singleShot(0, this, [this] {
        if (watching_ && !idling_ && activeCommands_ == 0 && engine_->isOpen() &&
            engine_->mailbox().isSelected()) {
            platform::spawn(idleCycle(), QStringLiteral("IDLE"), QStringLiteral("wrenlow: "));
        }
    });
}

// Runs one IDLE command. idleReady_ completes when the continuation arrives or IDLE fails, and
// idleDone_ completes when IDLE ends; pauseWatching waits on both. The timer is armed first, so a
// renewal tick sends NOOP through run, which ends this IDLE with DONE, and resumeWatchingSoon
// starts the next one.
QCoro::Task<> ImapClient::idleCycle() {
    QPointer<ImapClient> self(this);
    auto alive = alive_;
    idling_ = true;
    idleWanted_ = true;
    idleReady_.emplace();
    idleDone_.emplace();
    auto ready = *idleReady_;
    auto doneCompleter = *idleDone_;
    ImapCommandOptions options;
    options.quietAfterContinuation = true;
    options.onContinuation = [ready, self](const ImapResponse&) mutable {
        ready.complete();
        if (self) {
            Q_EMIT self->idleStarted();
        }
        // Nothing is sent in reply, because the continuation only signals that IDLE is running.
        return std::optional<QByteArray>();
    };
    ImapResponse tagged;
    try {
        armWatchTimer();
        auto result = co_await engine_->execute(ImapCommand("IDLE"), options);
        tagged = result.tagged;
    } catch (...) {
        // A lost connection is reported through `lost`; a refused IDLE just ends watching.
        ready.completeError(std::current_exception());
        doneCompleter.complete(tagged);
        // Both the shared flag and the QPointer guard idling_, since the client may be destroyed
        // while IDLE runs.
        if (*alive && self) {
            idling_ = false;
        }
        co_return;
    }
    ready.complete();
    doneCompleter.complete(tagged);
    if (*alive && self) {
        idling_ = false;
    }
}

// Ends an active IDLE before another command. It waits for the continuation, sends DONE once, then
// waits for IDLE's tagged reply. idleWanted_ stops a second concurrent caller from sending another
// DONE. Errors from either wait are swallowed; only the client's destruction is raised.
QCoro::Task<> ImapClient::pauseWatching() {
    QPointer<ImapClient> self(this);
    if (!idling_ || !idleReady_ || !idleDone_) {
        co_return;
    }
    auto ready = *idleReady_;
    auto done = *idleDone_;
    try {
        co_await ready.future();
    } catch (...) {
    }
    if (!self) {
        throwGone();
    }
    if (idleWanted_ && !done.isCompleted()) {
        idleWanted_ = false;
        try {
            engine_->sendDone(); // the reply to DONE is bounded like any other
        } catch (...) {
            // The link is gone; IDLE ends with it.
        }
    }
    try {
        co_await done.future();
    } catch (...) {
    }
    if (!self) {
        throwGone();
    }
}

} // namespace wrenlow::mail::imap
