/*
 * Runs one background mail pass. runWith loads the accounts and the run-wide settings, then calls
 * syncAccount for each non-demo account; syncAccount opens a session, finds the inbox, fetches
 * envelopes, prefetches a few bodies, saves the inbox snapshot, posts notifications and records
 * the highest UID. A shared Context holds the stores and the notification service, so the
 * coroutine can outlive the BackgroundMailSync that started it. Each account gets an AccountPass
 * that owns its session, and the session is closed after each account whether it failed or not.
 * The status record is written once at the start of the run and once at the end.
 */
#include "app/services/background_sync/background_mail_sync.h"

#include "app/models/thread/conversation_text.h"
#include "app/models/thread/mailbox_address.h"
#include "app/models/thread/message_identity.h"
#include "app/services/background_sync/background_sync_status_store.h"
#include "app/services/mail_session/bounded_wait.h"
#include "app/services/mail_session/mail_session.h"
#include "app/services/oauth/gmail_auth.h"
#include "app/services/oauth/microsoft_auth.h"
#include "platform/error.h"
#include "platform/log.h"

#include <QDateTime>
#include <algorithm>

namespace wrenlow::app {

using mail::MessagePtr;
using MailboxInfo = MailSession::MailboxInfo;

struct BackgroundMailSync::Context {
    // The initialisers depend on the field order: `accounts` is built before `snapshots` reads its
    // support directory. The directory is captured once, when the Context is built.
    explicit Context(BackgroundMailSyncOptions o)
        : options(std::move(o)), accounts(options.accountStore),
          notifications(options.notifications),
          snapshots([directory = accounts.supportDirectory()] {
              return directory + QStringLiteral("/background_inbox");
          }),
          status(options.accountStore.preferencesFile) {}

    BackgroundMailSyncOptions options;
    AccountStore accounts;
    NotificationService notifications;
    BackgroundInboxSnapshotStore snapshots;
    BackgroundSyncStatusStore status;
};

namespace {

using AccountPtr = std::shared_ptr<AccountConfig>;

// The session is destroyed later by the event loop rather than at once, through the deleter of
// SessionPtr.
void deleteSession(MailSession* session) {
    if (session) {
        session->deleteLater();
    }
}
using SessionPtr = std::unique_ptr<MailSession, decltype(&deleteSession)>;

// What the whole run shares between its accounts.
struct RunSettings {
    // The default is replaced by the account store's setting at the start of each run.
    bool notificationsOn = true;
    // Stored trimmed and lowercased, so a lookup by senderAddress matches regardless of case or
    // surrounding spaces.
    QSet<QString> blockedSenders;
    // An empty `first` means no Gmail sign-in object is created for any account.
    std::pair<QString, QString> gmailClient;
};

// Counters for one run. `cached` counts the messages written to snapshots, and `posted` counts the
// notifications that showNewMail reported as shown.
struct Tally {
    int successful = 0;
    int failed = 0;
    int cached = 0;
    int posted = 0;
    std::optional<QString> lastError;
};

// The sign-in objects a session refreshes its token with; a child of the session, so they live
// exactly as long as it does.
class SessionAuthenticators : public QObject {
public:
    // The session gets raw pointers into these optionals, so they must stay alive until the
    // session is gone; parenting to the session guarantees this.
    std::optional<GmailAuth> gmail;
    std::optional<MicrosoftAuth> microsoft;
};

// One account's pass: its session lives here until it is closed.
struct AccountPass {
    SessionPtr session{nullptr, &deleteSession};
    // Shared so that the refresh callback held by the session can still set the flag after the
    // pass is gone.
    std::shared_ptr<bool> accountsChanged = std::make_shared<bool>(false);
};

// A separate type for an account with no inbox; it is caught and counted like any other failure.
class NoInboxError : public Error {
public:
    using Error::Error;
};

// Null messages and messages without a UID are ignored, and an empty list gives none. For example,
// UIDs 5, none, 9 give 9.
std::optional<qint64> highestUid(const QList<MessagePtr>& messages) {
    std::optional<qint64> highest;
    for (const MessagePtr& message : messages) {
        if (message && message->uid() && (!highest || qint64(*message->uid()) > *highest)) {
            highest = qint64(*message->uid());
        }
    }
    return highest;
}

// A message without a From address gives an empty string.
QString senderAddress(const mail::MimeMessage& message) {
    return fromEmail(message).value_or(QString()).trimmed().toLower();
}

// The QPointer detects whether the session was deleted during the disconnect; dispose is called
// only if it still exists.
QCoro::Task<> closeSession(AccountPass* pass) {
    if (!pass->session) {
        co_return;
    }
    QPointer<MailSession> session(pass->session.get());
    auto closing = session->disconnect();
    co_await std::move(closing);
    if (session) {
        session->dispose();
    }
}

// Steps of one account; throws on any failure (the caller counts it and closes the session).
QCoro::Task<> syncAccount(std::shared_ptr<BackgroundMailSync::Context> context,
                          QList<AccountPtr> allAccounts, AccountPtr account, RunSettings settings,
                          AccountPass* pass, Tally* tally) {
    // Sign-in objects and the session.
    auto* authenticators = new SessionAuthenticators;
    // A Gmail sign-in object is created only when the run has a client pair; otherwise the session
    // gets a null pointer.
    if (account->kind == AccountKind::gmail && !settings.gmailClient.first.isEmpty()) {
        authenticators->gmail.emplace(settings.gmailClient.first, settings.gmailClient.second);
    }
    // A Microsoft sign-in object needs a non-empty client id on the account itself.
    if (account->kind == AccountKind::microsoft && account->oauthClientId &&
        !account->oauthClientId->isEmpty()) {
        authenticators->microsoft.emplace(*account->oauthClientId);
    }
    // A weak pointer, so the callback does not keep the account alive; if the account is gone, a
    // refresh is not recorded.
    std::weak_ptr<AccountConfig> weakAccount = account;
    std::shared_ptr<bool> changed = pass->accountsChanged;
    // Writes the new token into the same AccountConfig object that allAccounts holds, so saving
    // the list carries the token.
    auto onRefreshed = [weakAccount, changed](QString tokenJson) {
        if (const AccountPtr refreshed = weakAccount.lock()) {
            refreshed->oauthTokenJson = tokenJson;
            *changed = true;
        }
    };
    pass->session.reset(
        new MailSession(account, authenticators->gmail ? &*authenticators->gmail : nullptr,
                        authenticators->microsoft ? &*authenticators->microsoft : nullptr,
                        std::move(onRefreshed), context->options.session));
    MailSession* session = pass->session.get();
    // Until this line `authenticators` has no owner. Once parented, deleting the session also
    // deletes the sign-in objects.
    authenticators->setParent(session);

    // Limits the connect to connectLimit, 20 s by default.
    auto connecting = boundedWait(session->connect(), context->options.connectLimit,
                                  QStringLiteral("Connection"));
    co_await std::move(connecting);

    auto listing = session->listMailboxes();
    const QList<MailboxInfo> mailboxes = co_await std::move(listing);
    // If several mailboxes report the Inbox role, the first one is used.
    const auto inboxIt = std::find_if(mailboxes.begin(), mailboxes.end(), [](const MailboxInfo& m) {
        return m.role == mail::client::MailboxRole::Inbox;
    });
    if (inboxIt == mailboxes.end()) {
        throw NoInboxError(QStringLiteral("No Inbox was reported for ") + account->email +
                           QStringLiteral("."));
    }
    const MailboxInfo inbox = *inboxIt;

    // Only envelopes are fetched here; bodies come later, only for the prefetch candidates.
    auto fetching =
        session->fetchMessages(inbox, MailSession::FetchPreference::EnvelopeOnly, 1, false);
    QList<MessagePtr> fetched = co_await std::move(fetching);
    fetched.removeAll(MessagePtr());
    // With an empty inbox the account counts as successful, but no snapshot is written, no
    // notifications are posted and the UID record stays as it was.
    if (fetched.isEmpty()) {
        co_return;
    }

    // The previous snapshot is read before the new one is saved, because the save replaces the
    // file.
    auto loadingPrevious = context->snapshots.load(account->id, inbox.path);
    const std::optional<BackgroundInboxSnapshot> previous = co_await std::move(loadingPrevious);
    const MailboxMessageIndex previousIndex(previous ? previous->messages : QList<MessagePtr>{});
    // A negative value is treated below as no recorded UID.
    const qint64 lastNotified = context->accounts.lastNotifiedUid(account->id);

    const QList<MessagePtr> candidates = bodyPrefetchCandidates(fetched, previousIndex);
    if (!candidates.isEmpty()) {
        auto batch = session->fetchContentsBatch(inbox, candidates);
        const QList<MessagePtr> full = co_await std::move(batch);
        const MailboxMessageIndex fullIndex(full);
        // Each fetched message that has a full counterpart is replaced by it; the rest keep only
        // their envelope.
        for (MessagePtr& message : fetched) {
            if (const MessagePtr replacement = fullIndex.equivalentTo(message)) {
                message = replacement;
            }
        }
    }

    BackgroundInboxSnapshot snapshot;
    snapshot.accountId = account->id;
    snapshot.mailboxPath = inbox.path;
    snapshot.fetchedAt = QDateTime::currentDateTimeUtc();
    snapshot.messages = fetched;
    // Without a sync state the UIDVALIDITY stays unknown, and the store then merges with the
    // previous file regardless.
    if (const std::optional<MailboxSyncState> state = session->syncStateFor(inbox)) {
        snapshot.uidValidity = state->uidValidity;
        snapshot.highestModSequence = state->highestModSequence;
    }
    // A failed save throws, so this account counts as failed and `cached` is not increased.
    auto saving = context->snapshots.save(snapshot);
    co_await std::move(saving);
    tally->cached += int(fetched.size());

    // Notifications: only for mail that arrived since the last run (never on the first run).
    qint64 threshold = lastNotified;
    // Falls back to the highest UID in the previous snapshot. For example, with no record and
    // previous UIDs 40 to 99, the threshold is 99: UID 101 is new and UID 98 is not.
    if (threshold < 0 && previous) {
        threshold = highestUid(previous->messages).value_or(-1);
    }
    // With no previous snapshot and no recorded UID (the first run) nothing is notified. A
    // recorded UID alone is enough to allow notifications.
    const bool consider =
        (previous || threshold >= 0) && settings.notificationsOn && account->notificationsEnabled;
    if (consider) {
        for (const MessagePtr& message : std::as_const(fetched)) {
            // A message without a UID, or a run with no usable threshold, falls back to checking
            // whether the message is in the previous snapshot.
            const bool isNew = (message->uid() && threshold >= 0)
                                   ? qint64(*message->uid()) > threshold
                                   : !previousIndex.equivalentTo(message);
            if (!isNew || message->isSeen() || isFromMe(*message, account->email) ||
                settings.blockedSenders.contains(senderAddress(*message))) {
                continue;
            }
            QString preview;
            QString subject;
            // A failure reading the snippet or the subject leaves it empty instead of failing the
            // account.
            try {
                preview = notificationSnippet(*message);
            } catch (...) {
                preview.clear();
            }
            try {
                subject = message->subject();
            } catch (...) {
                subject.clear();
            }
            MailNotificationTarget target{account->id, canonicalMessageId(*message),
                                          message->uid() ? std::optional<qint64>(*message->uid())
                                                         : std::nullopt};
            auto showing = context->notifications.showNewMail(preview, fromDisplay(*message),
                                                              subject, std::move(target));
            // Counted only when the service reports the notification as shown.
            if (co_await std::move(showing)) {
                ++tally->posted;
            }
        }
    }

    // Recorded even when notifications are off, so turning them on later does not flag older mail.
    // With no UIDs the record stays unchanged.
    if (const std::optional<qint64> highest = highestUid(fetched)) {
        context->accounts.setLastNotifiedUid(account->id, *highest);
    }

    // The whole list is saved because the store takes every account; a token refresh has already
    // updated the shared object.
    if (*pass->accountsChanged) {
        QList<AccountConfig> values;
        for (const AccountPtr& each : std::as_const(allAccounts)) {
            values.append(*each);
        }
        auto savingAccounts = context->accounts.save(values);
        co_await std::move(savingAccounts);
    }
}

// Used on the failure path, so a save error is only logged and does not replace the account's
// original error.
QCoro::Task<> saveAccountsQuietly(std::shared_ptr<BackgroundMailSync::Context> context,
                                  QList<AccountPtr> accounts) {
    QList<AccountConfig> values;
    for (const AccountPtr& each : std::as_const(accounts)) {
        values.append(*each);
    }
    const TaskOutcome saved = co_await errorOf(context->accounts.save(values));
    if (saved.error) {
        platform::logLine(QStringLiteral("olvane: background account save failed: ") +
                          errorText(saved.error));
    }
}

QCoro::Task<BackgroundMailSyncResult>
runWith(std::shared_ptr<BackgroundMailSync::Context> context) {
    const QDateTime startedAt = QDateTime::currentDateTimeUtc();
    // Clears the previous error and stamps the start time, so lastStartedAt is newer than
    // lastCompletedAt while the run is under way.
    context->status.update([&](BackgroundSyncStatus status) {
        BackgroundSyncStatus::Changes changes;
        changes.lastStartedAt = startedAt;
        changes.clearLastError = true;
        return status.copyWith(changes);
    });

    RunSettings settings;
    settings.notificationsOn = context->accounts.notificationsEnabled();
    for (const QString& sender : context->accounts.blockedSenders()) {
        settings.blockedSenders.insert(sender.trimmed().toLower());
    }
    auto loadingAccounts = context->accounts.load();
    const QList<AccountConfig> loaded = co_await std::move(loadingAccounts);
    auto readingClient = context->accounts.gmailClient();
    settings.gmailClient = co_await std::move(readingClient);
    // The result may be unknown; it is reported as it stands in the result and the status record.
    auto initialising = context->notifications.init(false);
    const std::optional<bool> allowed = co_await std::move(initialising);

    // Each account is wrapped once in a shared pointer, so the refresh callbacks and the saved
    // list see the same objects.
    QList<AccountPtr> accounts;
    for (const AccountConfig& account : loaded) {
        accounts.append(std::make_shared<AccountConfig>(account));
    }

    Tally tally;
    for (const AccountPtr& account : std::as_const(accounts)) {
        // Demo accounts are counted neither as successful nor as failed.
        if (account->kind == AccountKind::demo) {
            continue;
        }
        // A fresh pass for each account; when it goes out of scope, its session is handed to
        // deleteSession.
        AccountPass pass;
        const TaskOutcome outcome =
            co_await errorOf(syncAccount(context, accounts, account, settings, &pass, &tally));
        if (outcome.error) {
            ++tally.failed;
            tally.lastError = errorText(outcome.error);
            platform::logLine(QStringLiteral("olvane: background account sync failed: ") +
                              *tally.lastError);
            if (*pass.accountsChanged) {
                // A token refreshed before the failure is kept: the provider may already have
                // retired the refresh token it replaced.
                co_await saveAccountsQuietly(context, accounts);
            }
        } else {
            ++tally.successful;
        }
        co_await closeSession(&pass);
    }

    BackgroundMailSyncResult result;
    result.successfulAccounts = tally.successful;
    result.failedAccounts = tally.failed;
    result.cachedMessages = tally.cached;
    result.postedNotifications = tally.posted;
    result.systemNotificationsAllowed = allowed;
    result.lastError = tally.lastError;

    // The counts replace those of the previous run.
    context->status.update([&](BackgroundSyncStatus status) {
        BackgroundSyncStatus::Changes changes;
        changes.lastCompletedAt = QDateTime::currentDateTimeUtc();
        changes.successfulAccounts = result.successfulAccounts;
        changes.failedAccounts = result.failedAccounts;
        changes.cachedMessages = result.cachedMessages;
        changes.postedNotifications = result.postedNotifications;
        BackgroundSyncStatus next = status.copyWith(changes);
        // Unknown is an answer too: it replaces the previous run's.
        next.systemNotificationsAllowed = result.systemNotificationsAllowed;
        // Assigned directly, because copyWith keeps the old error when given none; this way a run
        // without failures leaves the error absent.
        next.lastError = result.lastError;
        return next;
    });
    co_return result;
}

} // namespace

BackgroundMailSync::BackgroundMailSync(BackgroundMailSyncOptions options)
    : context_(std::make_shared<Context>(std::move(options))) {}

BackgroundMailSync::~BackgroundMailSync() = default;

// The coroutine receives its own copy of the shared context, so it keeps the context alive after
// this object is destroyed.
QCoro::Task<BackgroundMailSyncResult> BackgroundMailSync::run() {
    return runWith(context_);
}

BackgroundInboxSnapshotStore& BackgroundMailSync::snapshotStore() {
    return context_->snapshots;
}

NotificationService& BackgroundMailSync::notificationService() {
    return context_->notifications;
}

// Stops once 8 candidates are taken. Null messages, messages already in the snapshot and messages
// of unknown or negative size are skipped. With sizes of 1.5, 1 and 0.4 MiB, newest first, it
// takes 1.5, skips 1 (2.5 MiB would exceed 2 MiB) and takes 0.4, for 1.9 MiB in total.
QList<MessagePtr> bodyPrefetchCandidates(const QList<MessagePtr>& fetchedNewestFirst,
                                         const MailboxMessageIndex& previous) {
    QList<MessagePtr> candidates;
    qint64 total = 0;
    for (const MessagePtr& message : fetchedNewestFirst) {
        if (candidates.size() >= BackgroundMailSync::kPrefetchLimit) {
            break;
        }
        if (!message || previous.equivalentTo(message) || !message->size()) {
            continue;
        }
        const qint64 size = *message->size();
        if (size < 0 || size > BackgroundMailSync::kPrefetchBytes ||
            total + size > BackgroundMailSync::kPrefetchBytes) {
            continue;
        }
        candidates.append(message);
        total += size;
    }
    return candidates;
}

QCoro::Task<bool> runBackgroundTask(QString taskName, BackgroundMailSyncOptions options) {
    if (taskName != QLatin1String(kBackgroundMailSyncTask)) {
        co_return true;
    }
    BackgroundMailSync sync(std::move(options));
    auto running = sync.run();
    BackgroundMailSyncResult result;
    try {
        result = co_await std::move(running);
    } catch (...) {
        platform::logLine(QStringLiteral("olvane: background sync failed: ") +
                          errorText(std::current_exception()));
        co_return false;
    }
    co_return result.failedAccounts == 0;
}

} // namespace wrenlow::app
