#include "app/services/mail_session/mail_session.h"
#include "app/services/oauth/microsoft_auth.h"
#include "app/state/friendly_error.h"
#include "app/state/mail_store.h"
#include "app/state/pool_keys.h"
#include "platform/async/spawn.h"
#include "platform/log.h"

namespace wrenlow::app {

namespace {

void deleteSessionLater(MailSession* session) {
    // Work the session started in dispose() still runs on the event loop.
    session->deleteLater();
}

// The authenticators a session refreshes its token with; they live exactly as long as the
// session (a child object of it).
class SessionAuthenticators : public QObject {
public:
    explicit SessionAuthenticators(QObject* parent) : QObject(parent) {}
    std::optional<GmailAuth> gmail;
    std::optional<MicrosoftAuth> microsoft;
};

} // namespace

MailStore::SessionPtr MailStore::createSession(const AccountPtr& account,
                                               std::optional<GmailAuth> gmail) {
    if (account->kind == AccountKind::demo) {
        return createDemoSession(account);
    }
    MailSessionOptions sessionOptions;
    sessionOptions.extraCaCertificates = options_.extraCaCertificates;
    auto* authenticators = new SessionAuthenticators(nullptr);
    if (account->kind == AccountKind::gmail) {
        authenticators->gmail = std::move(gmail);
    }
    if (account->kind == AccountKind::microsoft && account->oauthClientId &&
        !account->oauthClientId->isEmpty()) {
        authenticators->microsoft.emplace(*account->oauthClientId);
    }
    QPointer<MailStore> self(this);
    const QString id = account->id;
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
    return SessionPtr(session, deleteSessionLater);
}

void MailStore::onTokenRefreshed(const QString& accountId, const QString& tokenJson) {
    if (const AccountPtr account = accountById(accountId)) {
        account->oauthTokenJson = tokenJson;
        // Not awaited and not reported: a failed save leaves the token in memory for the
        // next save of the list.
        platform::spawn(saveAccounts(), QStringLiteral("token save"));
    }
}

void MailStore::subscribe(const QString& accountId, const SessionPtr& session) {
    QPointer<MailStore> self(this);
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
                platform::spawn(afterReconnect(accountId), QStringLiteral("reconnect"));
            }
        }));
}

QCoro::Task<> MailStore::afterReconnect(QString accountId) {
    Guard guard(this);
    co_await retryPendingInboxReads(accountId);
    if (gone(guard)) {
        co_return;
    }
    co_await flushOutbox();
}

QCoro::Task<std::optional<GmailAuth>> MailStore::gmailAuth() {
    std::shared_ptr<AccountStore> store = accountStore_;
    const auto [clientId, clientSecret] = co_await store->gmailClient();
    if (clientId.isEmpty()) {
        co_return std::nullopt;
    }
    co_return GmailAuth(clientId, clientSecret);
}

QCoro::Task<> MailStore::connectAccount(AccountPtr account) {
    Guard guard(this);
    const QString id = account->id;
    const quint64 generation = ++connectGenerations_[id];
    // Overtaken: the account was removed, reconfigured or retried meanwhile.
    auto overtaken = [this, &id, generation] {
        return connectGenerations_.value(id) != generation;
    };
    connectionErrors_.remove(id);
    notifyListeners();

    SessionPtr session;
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
            session->dispose();
            co_return;
        }
        sessions_.insert(id, session);
        registered = true;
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
        platform::spawn(startHistoryBackfill(id), QStringLiteral("background history warm"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (gone(guard)) {
        co_return;
    }
    if (failure) {
        if (session && !registered) {
            session->dispose();
        }
        if (overtaken()) {
            co_return;
        }
        platform::logLine(QStringLiteral("olvane: connect failed for ") + account->email +
                          QStringLiteral(": ") + errorText(failure));
        connectionErrors_.insert(id, friendlyConnectionError(failure));
    }
    notifyListeners();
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
    dropSession(id);
    co_await connectAccount(account);
    if (gone(guard)) {
        co_return;
    }
    if (selectedAccountId_ == id) {
        co_await selectAccount(id);
    }
}

} // namespace wrenlow::app
