/*
 * Builds mail sessions for accounts, connects them and keeps them connected. connectAccount gets a
 * session from createSession and awaits its connection. It then registers the session in
 * sessions_, wires its signals through subscribe, lists mailboxes, replays pending inbox reads,
 * flushes the outbox and fills the unified view. After every await it stops if the store is gone
 * or a newer connect of the same account has started, which it detects through
 * connectGenerations_. Failures that worthRetrying accepts start a per-account backoff timer whose
 * timeout calls connectAccount again; connectRetryAttempts_ both counts attempts and marks a run
 * as a retry. Tokens a session refreshes are written back to its account and saved.
 */
#include "app/services/mail_session/mail_session.h"
#include "app/services/oauth/microsoft_auth.h"
#include "app/state/friendly_error.h"
#include "app/state/mail_store.h"
#include "app/state/pool_keys.h"
#include "mail/imap/imap_errors.h"
#include "mail/imap/imap_parse_error.h"
#include "mail/net/net_errors.h"
#include "platform/async/spawn.h"
#include "platform/log.h"

#include <QTimer>

namespace wrenlow::app {

namespace {

// Serves as the SessionPtr deleter, so dropping the last reference frees the session only once
// control is back in the event loop.
void deleteSessionLater(MailSession* session) {
    // Work the session started in dispose() still runs on the event loop.
    session->deleteLater();
}

// The authenticators a session refreshes its token with; they live exactly as long as the
// session (a child object of it).
class SessionAuthenticators : public QObject {
public:
    explicit SessionAuthenticators(QObject* parent) : QObject(parent) {}
    // Each optional is filled only for an account of the matching kind; the session receives a
    // null pointer for an empty one.
    std::optional<GmailAuth> gmail;
    std::optional<MicrosoftAuth> microsoft;
};

} // namespace

MailStore::SessionPtr MailStore::createSession(const AccountPtr& account,
                                               std::optional<GmailAuth> gmail) {
    // Demo accounts skip authenticators, certificates and session options altogether.
    if (account->kind == AccountKind::demo) {
        return createDemoSession(account);
    }
    MailSessionOptions sessionOptions = options_.session;
    sessionOptions.extraCaCertificates = options_.extraCaCertificates;
    // Created before the session because the session is handed raw pointers into these optionals.
    // It is reparented to the session once that exists, so both are freed together.
    auto* authenticators = new SessionAuthenticators(nullptr);
    if (account->kind == AccountKind::gmail) {
        authenticators->gmail = std::move(gmail);
    }
    // A Microsoft authenticator needs a non-empty client id; without one the session gets none.
    if (account->kind == AccountKind::microsoft && account->oauthClientId &&
        !account->oauthClientId->isEmpty()) {
        authenticators->microsoft.emplace(*account->oauthClientId);
    }
    QPointer<MailStore> self(this);
    const QString id = account->id;
    // Captures the account id rather than the account, and onTokenRefreshed looks the account up
    // again. A refresh arriving after the account was removed therefore changes nothing.
    auto onRefreshed = [self, id](QString tokenJson) {
        if (self && !self->disposed_) {
            self->onTokenRefreshed(id, tokenJson);
        }
    };
    auto* session =
        new MailSession(account, authenticators->gmail ? &*authenticators->gmail : nullptr,
                        authenticators->microsoft ? &*authenticators->microsoft : nullptr,
                        std::move(onRefreshed), sessionOptions);
    authenticators->setParent(session);
    // Every selection tells the server what the store holds, so it reports only what changed;
    // the reports arrive from the first selection on (while connecting, too).
    session->setKnowledgeProvider([self, id](const QString& path) {
        // Offers no knowledge once the store has been destroyed.
        return self ? self->knowledgeFor(id, path) : std::nullopt;
    });
    // Kept in subscriptions_ so that dispose can disconnect it.
    subscriptions_.insert(id, QObject::connect(session, &MailSession::mailboxChanged, this,
                                               [this, id](const mail::client::MailboxChange& c) {
                                                   applyMailboxChange(id, c);
                                               }));
    return SessionPtr(session, deleteSessionLater);
}

void MailStore::onTokenRefreshed(const QString& accountId, const QString& tokenJson) {
    // A refresh for an account that is no longer listed is dropped.
    if (const AccountPtr account = accountById(accountId)) {
        account->oauthTokenJson = tokenJson;
        // Not awaited and not reported: a failed save leaves the token in memory for the
        // next save of the list.
        platform::spawn(saveAccounts(), QStringLiteral("token save"));
    }
}

void MailStore::subscribe(const QString& accountId, const SessionPtr& session) {
    QPointer<MailStore> self(this);
    // The message and reconnect handlers do nothing once the store is disposed. These connections
    // are kept in subscriptions_ for dispose to cut.
    subscriptions_.insert(accountId,
                          QObject::connect(session.get(), &MailSession::newMessages, this,
                                           [this, accountId](mail::MessagePtr message) {
                                               if (!disposed_) {
                                                   handleIncomingMessage(accountId, message);
                                               }
                                           }));
    subscriptions_.insert(
        accountId,
        QObject::connect(session.get(), &MailSession::connectionRestored, this, [this, accountId] {
            if (!disposed_) {
                // Runs detached, so the signal handler returns at once.
                platform::spawn(afterReconnect(accountId), QStringLiteral("reconnect"));
            }
        }));
    subscriptions_.insert(accountId,
                          QObject::connect(session.get(), &MailSession::connectionLost, this,
                                           [this, accountId](const QString& reason) {
                                               onConnectionLost(accountId, reason);
                                           }));
}

QCoro::Task<> MailStore::afterReconnect(QString accountId) {
    Guard guard(this);
    // The steps run one after another: pending inbox reads, then the outbox, then the catch-up.
    // Each await is followed by a gone() check that ends the run if the store was destroyed
    // meanwhile.
    co_await retryPendingInboxReads(accountId);
    if (gone(guard)) {
        co_return;
    }
    co_await flushOutbox();
    if (gone(guard)) {
        co_return;
    }
    // Everything the store holds of the account catches up with what happened meanwhile, and
    // a first sync that was cut off completes; the error goes once that worked.
    co_await catchUpAccount(accountId);
}

namespace {

// Failures a later attempt may get past: the network, the link, a server that did not answer
// or sent what could not be read. Not a refused sign-in or certificate, nor a missing feature.
bool worthRetrying(const std::exception_ptr& error) {
    try {
        // Classifies the failure by rethrowing it and catching by type. CertificateError is caught
        // ahead of ConnectionError, so it is not retried even if it is one of ConnectionError's
        // subtypes.
        std::rethrow_exception(error);
    } catch (const mail::net::CertificateError&) {
        return false;
    } catch (const mail::net::ConnectionError&) {
        return true;
    } catch (const mail::imap::ImapParseError&) {
        return true;
    } catch (...) {
        // Errors of any other type, including unknown ones, are not retried.
        return false;
    }
}

} // namespace

void MailStore::scheduleConnectRetry(const QString& accountId) {
    // A configuration-only store never connects, so it never schedules a retry.
    if (disposed_ || options_.configurationOnly) {
        return;
    }
    // The delay doubles per earlier attempt until it reaches the cap, and the min below trims any
    // overshoot. With a base of 5 s and a cap of 60 s, attempt 0 waits 5 s and attempt 2 waits 20
    // s. Attempt 4 doubles 5→10→20→40→80 and is trimmed to 60 s.
    const int attempt = connectRetryAttempts_.value(accountId, 0);
    connectRetryAttempts_.insert(accountId, attempt + 1);
    auto wait = options_.connectRetryDelay;
    for (int i = 0; i < attempt && wait < options_.maxConnectRetryDelay; ++i) {
        wait *= 2;
    }
    wait = std::min(wait, options_.maxConnectRetryDelay);
    // One reusable timer per account; operator[] inserts a null entry for a new id, which is
    // filled just below. Starting the single-shot timer again restarts it, so at most one retry
    // per account is pending.
    QTimer*& timer = connectRetryTimers_[accountId];
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, accountId] {
            const AccountPtr account = accountById(accountId);
            // A timeout that finds the account removed or already connected resets the attempt
            // count instead of connecting.
            if (disposed_ || !account || sessions_.contains(accountId)) {
                connectRetryAttempts_.remove(accountId);
                return;
            }
            platform::spawn(connectAccount(account), QStringLiteral("connect retry"));
        });
    }
    platform::logLine(
        QStringLiteral("olvane: connecting again in %1 s").arg(wait.count() / 1000.0));
    timer->start(wait);
}

QCoro::Task<std::optional<GmailAuth>> MailStore::gmailAuth() {
    // The local shared_ptr keeps the account store alive across the await.
    std::shared_ptr<AccountStore> store = accountStore_;
    const auto [clientId, clientSecret] = co_await store->gmailClient();
    // An empty client id means no Gmail client is set up; the session then gets no Gmail
    // authenticator.
    if (clientId.isEmpty()) {
        co_return std::nullopt;
    }
    co_return GmailAuth(clientId, clientSecret);
}

QCoro::Task<> MailStore::connectAccount(AccountPtr account) {
    Guard guard(this);
    const QString id = account->id;
    // Each call bumps the account's generation. Any later bump makes overtaken() true for this
    // run, which then stops at its next check. For example, a run at generation 3 that is
    // suspended while a retry raises the value to 4 returns quietly after its await.
    const quint64 generation = ++connectGenerations_[id];
    // Overtaken: the account was removed, reconfigured or retried meanwhile.
    auto overtaken = [this, &id, generation] {
        return connectGenerations_.value(id) != generation;
    };
    // A retry keeps the account's error until it has worked.
    const bool retry = connectRetryAttempts_.contains(id);
    if (QTimer* timer = connectRetryTimers_.value(id)) {
        timer->stop();
    }
    // A first attempt clears the old error and tells listeners at once; a retry leaves the error
    // visible until it succeeds.
    if (!retry) {
        connectionErrors_.remove(id);
        notifyListeners();
    }

    SessionPtr session;
    // Set once the session is in sessions_. From then on the session belongs to the map, so the
    // failure path neither disposes it nor schedules a retry.
    bool registered = false;
    std::exception_ptr failure;
    try {
        std::optional<GmailAuth> gmail;
        if (account->kind == AccountKind::gmail) {
            gmail = co_await gmailAuth();
            if (gone(guard) || overtaken()) {
                co_return;
            }
        }
        session = createSession(account, std::move(gmail));
        co_await session->connect();
        if (gone(guard) || overtaken()) {
            // A session connected for an outdated run is disposed instead of registered.
            session->dispose();
            co_return;
        }
        sessions_.insert(id, session);
        registered = true;
        // Success clears both the attempt count and any shown error.
        connectRetryAttempts_.remove(id);
        connectionErrors_.remove(id);
        subscribe(id, session);

        const QList<MailboxInfo> listed = co_await session->listMailboxes();
        if (gone(guard) || overtaken()) {
            co_return;
        }
        mailboxes_.insert(id, listed);

        co_await retryPendingInboxReads(id);
        if (gone(guard) || overtaken()) {
            co_return;
        }
        co_await flushOutbox();
        if (gone(guard) || overtaken()) {
            co_return;
        }
        // The account is selected only if it is the selected account and no mailbox is open yet.
        if (selectedAccountId_ == id && !selectedMailbox_) {
            co_await selectAccount(id);
            if (gone(guard) || overtaken()) {
                co_return;
            }
        }
        bool inScope = false;
        for (const AccountPtr& scoped : scopedAccounts()) {
            inScope = inScope || scoped->id == id;
        }
        // In the unified view, the account's mailbox for the unified role is first filled from the
        // disk cache if its pool is empty. Listeners are told if anything was restored, and then
        // the mailbox is refreshed from the server.
        if (isUnified() && inScope) {
            if (const std::optional<MailboxInfo> box = boxFor(id, unifiedFlag_)) {
                const QString key = poolKeyFor(id, *box);
                if (pools_.value(key).isEmpty()) {
                    const bool restored = co_await loadFolderCache(key, id);
                    if (gone(guard) || overtaken()) {
                        co_return;
                    }
                    if (restored) {
                        notifyListeners();
                    }
                }
                co_await refreshAccountFolder(account, *box);
                if (gone(guard) || overtaken()) {
                    co_return;
                }
            }
        }
        // History backfill runs detached, after everything else has finished.
        platform::spawn(startHistoryBackfill(id), QStringLiteral("background history warm"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (gone(guard)) {
        co_return;
    }
    if (failure) {
        // Only a session that never reached sessions_ is disposed here.
        if (session && !registered) {
            session->dispose();
        }
        // An overtaken run neither logs nor records an error, so the result of the newer run
        // stands.
        if (overtaken()) {
            co_return;
        }
        platform::logLine(QStringLiteral("olvane: connect failed for ") + account->email +
                          QStringLiteral(": ") + errorText(failure));
        connectionErrors_.insert(id, friendlyConnectionError(failure));
        // Failures after registration are shown but never retried. Before registration, only those
        // worthRetrying accepts are retried.
        if (!registered && worthRetrying(failure)) {
            scheduleConnectRetry(id);
        }
    }
    notifyListeners();
    // Routes are drained here only after init has finished; during start-up, init drains them
    // itself.
    if (initialized_) {
        drainNotificationRoutes();
    }
}

QCoro::Task<> MailStore::retryConnect(QString id) {
    Guard guard(this);
    const AccountPtr account = accountById(id);
    if (!account) {
        co_return;
    }
    // The old session is dropped and the attempt count reset. The connect below is then treated as
    // a first attempt: it clears the old error at once, and any later backoff starts again from
    // the base delay.
    dropSession(id);
    connectRetryAttempts_.remove(id); // the user's own attempt starts afresh
    co_await connectAccount(account);
    if (gone(guard)) {
        co_return;
    }
    // If the user is on this account, it is selected again so that it picks up the new session.
    if (selectedAccountId_ == id) {
        co_await selectAccount(id);
    }
}

} // namespace wrenlow::app
