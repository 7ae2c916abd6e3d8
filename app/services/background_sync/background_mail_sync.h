#pragma once

#include "app/models/thread/mailbox_message_index.h"
#include "app/services/account_store/account_store.h"
#include "app/services/background_sync/background_inbox_snapshot_store.h"
#include "app/services/mail_session/mail_session_options.h"
#include "app/services/notifications/notification_service.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

namespace wrenlow::app {

// The background task's name with the platform scheduler.
inline constexpr char kBackgroundMailSyncTask[] = "wrenlowapp.background-mail-sync";

struct BackgroundMailSyncOptions {
    // Where the accounts and preferences live; the snapshot files go to "background_inbox" in
    // its support directory.
    AccountStore::Options accountStore;
    // What every mail session is built with (a private CA for the servers, time-outs).
    MailSessionOptions session;
    NotificationServiceOptions notifications;
    std::chrono::milliseconds connectLimit{20000};
};

struct BackgroundMailSyncResult {
    int successfulAccounts = 0;
    int failedAccounts = 0;
    int cachedMessages = 0;
    int postedNotifications = 0;
    std::optional<bool> systemNotificationsAllowed;
    std::optional<QString> lastError;
};

// One background pass over every real account: the newest 60 messages of each inbox, a few
// small bodies, the inbox snapshot file, notifications for new unseen mail, and the status
// record. It shares nothing with a running app but the preferences and the snapshot files.
class BackgroundMailSync {
public:
    static constexpr int kPrefetchLimit = 8;
    static constexpr qint64 kPrefetchBytes = 2097152; // 2 MiB per inbox and run

    explicit BackgroundMailSync(BackgroundMailSyncOptions options = {});
    ~BackgroundMailSync();
    BackgroundMailSync(const BackgroundMailSync&) = delete;
    BackgroundMailSync& operator=(const BackgroundMailSync&) = delete;

    // Never throws for one account's failure (it is counted and the run goes on). The object
    // may be destroyed while a run is under way; the run finishes on its own.
    QCoro::Task<BackgroundMailSyncResult> run();

    BackgroundInboxSnapshotStore& snapshotStore();
    NotificationService& notificationService();

    // What a run works with; shared by the run so it may outlive this object.
    struct Context;

private:
    std::shared_ptr<Context> context_;
};

// The messages whose bodies a run fetches: newest first, those not in the previous snapshot and
// with a known size, at most 8 and 2 MiB together (a smaller, older one may still fit after a
// large one was skipped).
QList<mail::MessagePtr> bodyPrefetchCandidates(const QList<mail::MessagePtr>& fetchedNewestFirst,
                                               const MailboxMessageIndex& previous);

// The scheduler's entry: runs the sync for kBackgroundMailSyncTask and reports success exactly
// when no account failed; any other task succeeds without work. A run that throws is logged
// as "olvane: background sync failed: …" and reported as failure.
QCoro::Task<bool> runBackgroundTask(QString taskName, BackgroundMailSyncOptions options = {});

} // namespace wrenlow::app
