/*
 * Runs one account's session over its incoming mail client. It builds the client from the
 * account's server settings, connects it, forwards its events as session signals, and keeps
 * per-mailbox sync state and the Sent mailbox it found. connect() must complete before mailbox
 * work, since requireClient throws while no client is set. Coroutines hold QPointers to the
 * session and client and recheck them after each co_await, throwing sessionClosed when the session
 * went away while suspended. The flags started_, online_, disposed_ and broadcastsClosed_ decide
 * whether connecting proceeds and whether client events are re-emitted.
 */
#include "app/services/mail_session/mail_session.h"

#include "app/services/mail_session/bounded_wait.h"
#include "app/services/mail_session/mail_body_download.h"
#include "app/services/mail_session/mail_session_queue.h"
#include "app/services/mail_session/oauth_refresh.h"
#include "platform/async/spawn.h"
#include "platform/log.h"

namespace wrenlow::app {

using mail::MessagePtr;
using mail::client::MailClient;
using mail::client::MailClientSettings;

// Only stores its inputs and makes the two action queues; no connection is opened here.
MailSession::MailSession(std::shared_ptr<AccountConfig> account, GmailAuth* gmailAuth,
                         MicrosoftAuth* microsoftAuth,
                         std::function<void(QString tokenJson)> onTokenRefreshed,
                         MailSessionOptions options, QObject* parent)
    : QObject(parent), account_(std::move(account)), gmailAuth_(gmailAuth),
      microsoftAuth_(microsoftAuth), onTokenRefreshed_(std::move(onTokenRefreshed)),
      options_(std::move(options)), incoming_(std::make_unique<MailActionQueue>()),
      outgoing_(std::make_unique<MailActionQueue>()) {}

// Detaching client signals first keeps a client that is still alive from calling into a session
// being destroyed.
MailSession::~MailSession() {
    cancelSubscriptions();
    broadcastsClosed_ = true;
}

// Built anew on each call from the shared account record, so edits to the record reach the next
// client made.
MailServerSettings MailSession::serverSettings() const {
    return MailServerSettings::forAccount(*account_, options_.hosts, options_.extraCaCertificates);
}

bool MailSession::isPop() const {
    return account_->kind == AccountKind::pop3;
}

void MailSession::log(const QString& line) const {
    platform::logLine(QStringLiteral("olvane: ") + line);
}

// ---- client and connection

std::unique_ptr<MailClient> MailSession::createMailClient() {
    const MailServerSettings server = serverSettings();
    MailClientSettings settings;
    settings.protocol = server.protocol == IncomingProtocol::pop3
                            ? mail::client::MailProtocol::Pop3
                            : mail::client::MailProtocol::Imap;
    settings.endpoint = server.incoming;
    settings.username = server.username;
    settings.logName = account_->email;
    settings.downloadSizeLimit = options_.downloadSizeLimit;
    settings.responseTimeout = options_.responseTimeout;
    settings.idleRenewInterval = options_.idleRenewInterval;
    settings.reconnectDelay = options_.reconnectDelay;
    settings.maxReconnectDelay = options_.maxReconnectDelay;
    settings.useQresync = options_.useQresync;
    settings.useIdle = options_.useIdle;
    // OAuth accounts fail before any network traffic when the token JSON is absent, blank or
    // yields no access token. Otherwise a refresher is attached, if one can be made.
    if (server.usesOAuth) {
        if (!account_->oauthTokenJson || account_->oauthTokenJson->trimmed().isEmpty()) {
            throw Error(QStringLiteral("This account has no sign-in token. Sign in again."));
        }
        settings.accessToken = oauthAccessToken(*account_->oauthTokenJson);
        if (settings.accessToken.isEmpty()) {
            throw Error(
                QStringLiteral("This account's sign-in token is unreadable. Sign in again."));
        }
        settings.refreshToken = makeTokenRefresher();
    } else {
        settings.password = account_->password;
    }
    return MailClient::create(std::move(settings));
}

// Returns an empty refresher when the account's provider has no auth object. The lambda captures
// only a QPointer, so a refresh after the session is gone throws sessionClosed instead of reaching
// freed memory.
mail::sasl::TokenRefresher MailSession::makeTokenRefresher() {
    const bool canRefresh = (account_->kind == AccountKind::gmail && gmailAuth_) ||
                            (account_->kind == AccountKind::microsoft && microsoftAuth_);
    if (!canRefresh) {
        return {};
    }
    QPointer<MailSession> self(this);
    return [self]() {
        return refreshToken(self);
    };
}

// The session is rechecked after the refresh await. On success the new token JSON is written into
// the shared account and handed to the owner before the access token is returned.
QCoro::Task<QString> MailSession::refreshToken(QPointer<MailSession> session) {
    if (!session) {
        throw sessionClosed();
    }
    const QString current = session->account_->oauthTokenJson.value_or(QString());
    const AccountKind kind = session->account_->kind;
    const OAuthRefreshResult fresh =
        co_await refreshOAuthToken(kind, session->gmailAuth_, session->microsoftAuth_, current);
    if (!session) {
        throw sessionClosed();
    }
    session->account_->oauthTokenJson = fresh.tokenJson;
    if (session->onTokenRefreshed_) {
        session->onTokenRefreshed_(fresh.tokenJson);
    }
    co_return fresh.accessToken;
}

QCoro::Task<> MailSession::connect() {
    QPointer<MailSession> self(this);
    // A started or disposed session returns at once without error.
    if (started_ || disposed_) {
        co_return;
    }
    if (connecting_) {
        // A second caller while the first connect runs shares its outcome.
        auto pending = connecting_->future();
        co_await pending;
        co_return;
    }
    // The completer is published before the client is made, so concurrent callers wait on it. Each
    // failure path completes it with an error, so waiters fail along with this caller.
    platform::Completer<void> connecting;
    connecting_ = connecting;
    std::unique_ptr<MailClient> made;
    try {
        made = createMailClient();
    } catch (...) {
        connecting_.reset();
        connecting.completeError(std::current_exception());
        throw;
    }
    QPointer<MailClient> client(made.get());
    // The session becomes the client's Qt parent, so the client is deleted with it; the QPointer
    // notices an earlier deletion.
    made.release()->setParent(this);
    if (knowledgeProvider_) {
        client->setKnowledgeProvider(knowledgeProvider_);
    }
    // From the first selection on (watching selects the Inbox at once).
    QMetaObject::Connection changes = QObject::connect(client, &MailClient::mailboxChanged, this,
                                                       &MailSession::onClientMailboxChanged);
    // mailboxChanged is connected before connecting, so changes from the first selection are
    // forwarded. On failure the client is scheduled for deletion, which also drops that
    // connection.
    try {
        co_await client->connectToServer();
    } catch (...) {
        const auto error = std::current_exception();
        if (client) {
            client->deleteLater();
        }
        // connecting_ is a member, so it is only touched while the session still exists.
        if (self) {
            connecting_.reset();
        }
        connecting.completeError(error);
        throw;
    }
    if (!self || !client) {
        connecting.completeError(std::make_exception_ptr(sessionClosed()));
        throw sessionClosed();
    }
    connecting_.reset();
    // Disposed while connecting: the new client is closed in the background, waiters complete
    // normally and the session stays unstarted.
    if (disposed_) {
        platform::spawn(client->disconnectFromServer(), QStringLiteral("disconnect"));
        connecting.complete();
        co_return;
    }
    client_ = client;
    started_ = true;
    online_ = true;
    // Kept in subscriptions_ so cancelSubscriptions can detach them on disconnect or dispose.
    subscriptions_.append(changes);
    subscriptions_.append(QObject::connect(client, &MailClient::newMessages, this,
                                           &MailSession::onClientNewMessages));
    subscriptions_.append(
        QObject::connect(client, &MailClient::connectionLost, this,
                         [this](const QString& reason) { onConnectionLost(reason); }));
    subscriptions_.append(QObject::connect(client, &MailClient::connectionRestored, this,
                                           [this] { onConnectionRestored(); }));
    // Waiters are released before watching starts, so a watching failure never reaches them.
    connecting.complete();
    if (!client->isPop()) {
        // A watching failure is logged, not thrown: connect still succeeds, with watching_ left
        // false.
        try {
            co_await client->startWatching(options_.pollInterval);
            if (self) {
                watching_ = true;
            }
        } catch (const std::exception&) {
            if (self) {
                log(QStringLiteral("polling unavailable for ") + account_->email +
                    QStringLiteral(": ") + errorText(std::current_exception()));
            }
        }
    }
}

QCoro::Task<> MailSession::disconnect() {
    QPointer<MailSession> self(this);
    if (!started_) {
        co_return;
    }
    // State is cleared and subscriptions are cancelled before the await. Events from the closing
    // client are then not forwarded, and new requests fail in requireClient.
    started_ = false;
    online_ = false;
    watching_ = false;
    cancelSubscriptions();
    QPointer<MailClient> client = client_;
    client_.clear();
    if (!client) {
        co_return;
    }
    try {
        // Stops watching, logs out and closes; the old client stays a child of the session so
        // operations still running on it end with its errors rather than on freed memory.
        co_await client->disconnectFromServer();
    } catch (const std::exception&) {
    }
}

void MailSession::dispose() {
    // Repeated calls do nothing. Broadcasts close at once, while the disconnect runs in the
    // background.
    if (disposed_) {
        return;
    }
    disposed_ = true;
    cancelSubscriptions();
    broadcastsClosed_ = true;
    platform::spawn(disconnect(), QStringLiteral("disconnect"));
}

void MailSession::cancelSubscriptions() {
    for (const auto& connection : std::as_const(subscriptions_)) {
        QObject::disconnect(connection);
    }
    subscriptions_.clear();
}

void MailSession::publishNewMessage(const MessagePtr& message) {
    if (!broadcastsClosed_ && message) {
        Q_EMIT newMessages(message);
    }
}

void MailSession::onClientNewMessages(const QString& mailbox, const QList<MessagePtr>& messages) {
    // Events arriving after disconnect cleared client_ are dropped.
    if (!client_) {
        return;
    }
    // IMAP reports arrivals in the selected mailbox; only the inbox's are news (RFC 3501 §5.1:
    // "INBOX" in any case).
    if (!client_->isPop() && mailbox.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) != 0) {
        return;
    }
    for (const MessagePtr& message : messages) {
        publishNewMessage(message);
    }
}

void MailSession::onConnectionLost(const QString& reason) {
    // Emits only on an online-to-offline change, so repeated losses give one signal.
    const bool wasOnline = online_;
    online_ = false;
    if (wasOnline && !broadcastsClosed_) {
        Q_EMIT connectionLost(reason);
    }
}

void MailSession::onClientMailboxChanged(const mail::client::MailboxChange& change) {
    if (!broadcastsClosed_ && !change.isEmpty()) {
        Q_EMIT mailboxChanged(change);
    }
}

void MailSession::setKnowledgeProvider(mail::client::MailboxKnowledgeProvider provider) {
    // Stored so that a client made later by connect also receives it.
    knowledgeProvider_ = std::move(provider);
    if (client_) {
        client_->setKnowledgeProvider(knowledgeProvider_);
    }
}

void MailSession::onConnectionRestored() {
    // Emits only on an offline-to-online change.
    const bool wasOnline = online_;
    online_ = true;
    if (!wasOnline && !broadcastsClosed_) {
        Q_EMIT connectionRestored();
    }
}

MailClient& MailSession::requireClient() const {
    if (!client_) {
        throw Error(QStringLiteral("Not connected to the mail server."));
    }
    return *client_;
}

// ---- queue helpers

QCoro::Task<> MailSession::selectAndCapture(MailboxInfo mailbox) {
    QPointer<MailSession> self(this);
    // POP3 has no mailboxes to select, so nothing is selected or recorded.
    if (isPop()) {
        co_return;
    }
    QPointer<MailClient> client(&requireClient());
    // Selected already: its state is current (the server reports changes as they happen).
    // No value and no temporaries in the wait: g++ 12 destroys a co_await expression's
    // temporaries and an unmade result a second time when the awaited call fails, which
    // crashed here when the link was lost during a selection.
    QCoro::Task<> opening = client->ensureMailboxOpen(mailbox.path);
    co_await std::move(opening);
    if (!self) {
        throw sessionClosed();
    }
    // Recorded right after selection, while the client still reports this mailbox as selected.
    captureSelectedMailbox(mailbox);
}

// Replaces the mailbox's entry with the selected mailbox's values; a UIDVALIDITY or HIGHESTMODSEQ
// the server did not give keeps MailboxSyncState's default. Nothing is recorded without a client
// or a selection.
void MailSession::captureSelectedMailbox(const MailboxInfo& mailbox) {
    if (!client_) {
        return;
    }
    const auto selected = client_->selectedMailbox();
    if (!selected) {
        return;
    }
    MailboxSyncState state;
    state.changesReported = selected->changesReported;
    if (selected->uidValidity) {
        state.uidValidity = qint64(*selected->uidValidity);
    }
    if (selected->highestModSeq) {
        state.highestModSequence = qint64(*selected->highestModSeq);
    }
    syncStates_.insert(mailbox.path, state);
}

// Paths never captured give nullopt.
std::optional<MailboxSyncState> MailSession::syncStateFor(const MailboxInfo& mailbox) const {
    const auto it = syncStates_.constFind(mailbox.path);
    if (it == syncStates_.cend()) {
        return std::nullopt;
    }
    return *it;
}

// ---- mailboxes

QCoro::Task<QList<MailSession::MailboxInfo>> MailSession::listMailboxes() {
    QPointer<MailSession> self(this);
    QPointer<MailClient> client(&requireClient());
    QList<MailboxInfo> all = co_await client->listMailboxes();
    if (!self) {
        throw sessionClosed();
    }
    if (isPop()) {
        // POP3 has the one mailbox; selecting it reads its size (STAT).
        QList<MailboxInfo> inbox = all.mid(0, 1);
        for (const MailboxInfo& candidate : std::as_const(all)) {
            if (candidate.role == mail::client::MailboxRole::Inbox) {
                inbox = QList<MailboxInfo>(1, candidate);
                break;
            }
        }
        if (!inbox.isEmpty() && client) {
            co_await client->selectMailbox(inbox.first().path);
            if (!self) {
                throw sessionClosed();
            }
        }
        co_return inbox;
    }
    // Unselectable mailboxes are removed before caching, so listed_ holds only what
    // resolveSentMailbox may pick.
    all.removeIf([](const MailboxInfo& box) { return !box.selectable; });
    listed_ = all;
    co_return all;
}

// A copy: QCoro 0.8 moves from an lvalue handed to co_return, which would empty the cache.
std::optional<MailSession::MailboxInfo> MailSession::cachedSent() const {
    return sentMailbox_;
}

// Tries in order: the cached result, listed_ by role, a fresh listing by role or by the name sent
// in any case (a selectable SENT with no role matches), then creating Sent. A failed creation is
// logged and gives nullopt; a successful one caches a locally built entry.
QCoro::Task<std::optional<MailSession::MailboxInfo>>
MailSession::resolveSentMailbox(bool createIfMissing) {
    QPointer<MailSession> self(this);
    if (isPop()) {
        co_return std::nullopt;
    }
    if (sentMailbox_) {
        co_return cachedSent();
    }
    QPointer<MailClient> client(&requireClient());
    auto isSentRole = [](const MailboxInfo& box) {
        return box.selectable && box.role == mail::client::MailboxRole::Sent;
    };
    if (listed_) {
        // The cached listing is matched by role only; matching by name waits for the fresh
        // listing.
        for (const MailboxInfo& box : std::as_const(*listed_)) {
            if (isSentRole(box)) {
                sentMailbox_ = box;
                co_return cachedSent();
            }
        }
    }
    const QList<MailboxInfo> fresh = co_await client->listMailboxes();
    if (!self || !client) {
        throw sessionClosed();
    }
    for (const MailboxInfo& box : fresh) {
        if (isSentRole(box) || (box.selectable && box.name.toLower() == QLatin1String("sent"))) {
            sentMailbox_ = box;
            co_return cachedSent();
        }
    }
    if (!createIfMissing) {
        co_return std::nullopt;
    }
    try {
        co_await client->createMailbox(QStringLiteral("Sent"));
    } catch (const std::exception&) {
        if (self) {
            log(QStringLiteral("could not create Sent mailbox: ") +
                errorText(std::current_exception()));
        }
        co_return std::nullopt;
    }
    if (!self) {
        throw sessionClosed();
    }
    MailboxInfo sent;
    sent.path = QStringLiteral("Sent");
    sent.name = QStringLiteral("Sent");
    sent.role = mail::client::MailboxRole::Sent;
    sentMailbox_ = sent;
    co_return cachedSent();
}

} // namespace wrenlow::app
