#pragma once

#include "app/models/account/account_config.h"
#include "app/models/thread/display_settings.h"
#include "app/models/thread/email_thread.h"
#include "app/models/thread/thread_list_updater.h"
#include "app/models/workspace/workspace.h"
#include "app/services/account_bundle/account_bundle_data.h"
#include "app/services/account_store/account_store.h"
#include "app/services/account_store/pending_inbox_read_intent.h"
#include "app/services/background_sync/background_inbox_snapshot_store.h"
#include "app/services/background_sync/background_sync_status_store.h"
#include "app/services/compose_persistence/compose_persistence.h"
#include "app/services/mail_session/mailbox_read_state.h"
#include "app/services/message_body_cache/message_body_cache.h"
#include "app/services/notifications/mail_notification_target.h"
#include "app/services/notifications/notification_service.h"
#include "app/services/oauth/gmail_auth.h"
#include "app/state/mail_store_options.h"
#include "app/state/mailbox_roles.h"
#include "app/state/observable_flag.h"
#include "app/state/pending_local_changes.h"
#include "app/state/unseen_counter.h"
#include "mail/client/mail_client_types.h"
#include "mail/mime/mime_message.h"
#include "platform/async/completer.h"

#include <QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace wrenlow::app {

class MailSession;
struct DecodedFolderCache;

// The one observable state object of a window: the configured accounts, one MailSession per
// connected account, the listed mailboxes of each account, the loaded messages of every
// mailbox (its pools, keyed by pool key), the selection and every user setting the screens
// read. Screens read its getters and call its operations; after every change it emits
// `changed` once (never after dispose). One class, one source file per concern.
//
// The main window has one store for the life of the process; a settings window builds its own
// with `configurationOnly`, which reads and writes the same preferences but never connects.
//
// Everything runs on the thread's event loop. Coroutines check a guard after every wait and
// stop once the store is disposed or gone.
class MailStore : public QObject {
    Q_OBJECT
public:
    using AccountPtr = std::shared_ptr<AccountConfig>;
    using SessionPtr = std::shared_ptr<MailSession>;
    using MessagePtr = mail::MessagePtr;

    // `selectedAccountId` of the unified view over the scoped accounts.
    static constexpr const char* unifiedId = "@all";

    struct Lightbox {
        QByteArray bytes;
        QString fileName;
    };

    // Creates the collaborators and the initial state; touches no file and no network.
    explicit MailStore(MailStoreOptions options = {}, QObject* parent = nullptr);
    ~MailStore() override;

    // The "All Workspaces" pseudo workspace that the index -1 stands for; one instance for the
    // process, never saved as a workspace.
    static Workspace& allWorkspaces();
    // A new random version-4 UUID.
    static QString newId();

    // ---- lifecycle -------------------------------------------------------------------------
    // Main window start-up: configuration, accounts, compose file, connections, unified Inbox.
    QCoro::Task<> init();
    // Settings window: the configuration only; no connections, caches or timers.
    QCoro::Task<> initForSettings();
    // Cancels timers and subscriptions and disposes every session; work in flight stops at
    // its next step. No notification follows.
    void dispose();
    // Re-reads the preferences and the accounts after another window (or an import) changed
    // them: drops sessions whose connection settings changed, and pools and cached bodies
    // whose mailbox settings changed, and reconnects those accounts.
    QCoro::Task<> reloadConfiguration();
    // Merges a decrypted account bundle into this installation, saves it and applies it: the
    // settings window's store takes it in memory, the main window's store reloads (and so
    // connects new accounts and reconnects changed ones).
    QCoro::Task<AccountBundleMergeResult> importAccountBundle(AccountBundleData data);

    bool configurationOnly() const { return options_.configurationOnly; }
    const MailStoreOptions& options() const { return options_; }
    bool initialized() const { return initialized_; }
    bool disposed() const { return disposed_; }

    // ---- collaborators ---------------------------------------------------------------------
    AccountStore& accountStore() { return *accountStore_; }
    ComposePersistence& composePersistence() { return *composePersistence_; }
    MessageBodyCache& bodyCache() { return *bodyCache_; }
    // The Google authenticator for the configured client; none with an empty client id.
    QCoro::Task<std::optional<GmailAuth>> gmailAuth();

    // ---- configuration ---------------------------------------------------------------------
    // The account records in the user's order. Records are shared with their sessions.
    const QList<AccountPtr>& accountRecords() const { return accounts_; }
    QList<AccountConfig> accounts() const;
    AccountPtr accountById(const QString& id) const;
    const QList<Workspace>& workspaces() const { return workspaces_; }
    int currentWorkspaceIndex() const { return currentWorkspaceIndex_; }
    bool sidebarHidden() const { return sidebarHidden_; }
    int syncIntervalMinutes() const { return syncIntervalMinutes_; }
    ConversationGrouping conversationGrouping() const { return conversationGrouping_; }
    HtmlBubbleMode htmlBubbleMode() const { return htmlBubbleMode_; }
    double htmlBubblePreviewHeight() const { return htmlBubblePreviewHeight_; }
    bool focusMessagesOnHover() const { return focusMessagesOnHover_; }
    bool notificationsEnabled() const { return notificationsEnabled_; }
    bool systemNotificationsAllowed() const { return systemNotificationsAllowed_; }
    bool backgroundReliable() const { return backgroundReliable_; }
    const QSet<QString>& trustedRemoteContentSenders() const { return trustedSenders_; }
    const QSet<QString>& blockedSenders() const { return blockedSenders_; }
    const QMap<QString, QDateTime>& snoozedThreads() const { return snoozedThreads_; }
    const QStringList& recentRecipients() const { return recentRecipients_; }
    const QList<SavedDraft>& drafts() const { return drafts_; }
    const QList<QueuedOutgoingMessage>& outbox() const { return outbox_; }
    // Key: account id, U+0000, mailbox path.
    const QMap<QString, PendingInboxReadIntent>& pendingInboxReads() const {
        return pendingInboxReads_;
    }
    const QMap<QString, QDateTime>& conversationCoverage() const { return conversationCoverage_; }

    // ---- accounts --------------------------------------------------------------------------
    // Replaces the demo account by `account`, adds it to the first workspace, saves, and
    // (unless configuration-only) connects and selects it.
    QCoro::Task<> addAccount(AccountConfig account);
    // Forgets the account with its caches, bodies, workspace memberships, pending reads,
    // session, mailboxes and pools; a selected account gives way to the unified Inbox.
    QCoro::Task<> removeAccount(QString id);
    // Moves a scoped account from one position of the scoped list to another; accounts outside
    // the scope keep their places. Invalid or equal indexes change nothing.
    void reorderScopedAccounts(int from, int to);
    // Saves the accounts after a record was edited in place (through accountById).
    QCoro::Task<> updateAccount();
    // Brings back the demo account (also after it was dismissed) and selects it.
    QCoro::Task<> addDemoAccount();
    // Drops the account's session and connects again.
    QCoro::Task<> retryConnect(QString id);

    // ---- connections -----------------------------------------------------------------------
    const QHash<QString, SessionPtr>& sessions() const { return sessions_; }
    SessionPtr sessionById(const QString& id) const { return sessions_.value(id); }
    // Account id -> the last connection or server error, in the user's words.
    const QHash<QString, QString>& connectionErrors() const { return connectionErrors_; }
    const QHash<QString, QList<MailboxInfo>>& mailboxes() const { return mailboxes_; }
    QList<MailboxInfo> mailboxesOf(const QString& accountId) const {
        return mailboxes_.value(accountId);
    }

    // ---- pools -----------------------------------------------------------------------------
    const QHash<QString, QList<MessagePtr>>& pools() const { return pools_; }
    QList<MessagePtr> pool(const QString& poolKey) const { return pools_.value(poolKey); }
    // Pool keys in the order the pools were created.
    const QStringList& poolKeys() const { return poolOrder_; }
    // Replaces a pool's records, tagging each with the account named by the key.
    void setPool(const QString& poolKey, QList<MessagePtr> messages);
    int threadIndexRevision() const { return threadIndexRevision_; }
    // The server's last unseen count of the mailbox with that pool key (none: not reported).
    std::optional<int> serverUnseenCount(const QString& poolKey) const;
    void setServerUnseenCount(const QString& poolKey, std::optional<int> count);

    // ---- scopes and lookups ----------------------------------------------------------------
    // allWorkspaces() for the index -1, else the workspace at the index clamped into the list.
    const Workspace& currentWorkspace() const;
    // All accounts for -1; otherwise those of the current workspace, in account order.
    QList<AccountPtr> scopedAccounts() const;
    QStringList scopedConnectedAccountIds() const;
    int accountCountForWorkspace(int index) const;
    bool isUnified() const;
    AccountPtr selectedAccount() const;
    SessionPtr selectedSession() const;

    // Attaches the account id to each record (in the record's owner slot).
    static void tagAccount(const QString& accountId, const QList<MessagePtr>& messages);
    static std::optional<QString> accountIdOf(const MessagePtr& message);
    AccountPtr accountFor(const MessagePtr& message) const;
    SessionPtr sessionForMessage(const MessagePtr& message) const;
    // The listed mailbox whose pool holds this very record object.
    std::optional<MailboxInfo> mailboxForMessage(const MessagePtr& message) const;
    bool isMessageFromMe(const MessagePtr& message) const;

    // ---- counters and titles ---------------------------------------------------------------
    int unseenCountFor(const QString& accountId) const;
    int totalUnseen() const;
    // The unseen records of one listed mailbox's pool (the Inbox: unseenCountFor its account).
    int mailboxUnseenCount(const QString& accountId, const MailboxInfo& mailbox) const;
    // Counts pools only when they or a \Seen flag changed since the last read.
    const UnseenCounter& unseenCounter() const { return unseenCounter_; }
    QString viewTitle() const;

    // ---- selection -------------------------------------------------------------------------
    const std::optional<QString>& selectedAccountId() const { return selectedAccountId_; }
    MailboxRole unifiedFlag() const { return unifiedFlag_; }
    const std::optional<MailboxInfo>& selectedMailbox() const { return selectedMailbox_; }
    const std::optional<QString>& selectedThreadId() const { return selectedThreadId_; }
    const MessagePtr& paneMessage() const { return paneMessage_; }
    const MessagePtr& htmlReaderMessage() const { return htmlReaderMessage_; }
    const std::optional<QRectF>& readerSourceRect() const { return readerSourceRect_; }
    const std::optional<Lightbox>& lightbox() const { return lightbox_; }
    ObservableFlag& showUnreadOnly() { return *showUnreadOnly_; }

    QCoro::Task<> selectAccount(QString id);
    QCoro::Task<> selectUnified(MailboxRole role);
    QCoro::Task<> selectMailbox(MailboxInfo mailbox);
    QCoro::Task<> selectWorkspace(int index);

    // ---- workspaces ------------------------------------------------------------------------
    QCoro::Task<> addWorkspace(QString name, QString themeKey, QStringList accountIds,
                               std::optional<QString> emoji);
    QCoro::Task<> updateWorkspace(int index, QString name, QString themeKey,
                                  std::optional<QStringList> accountIds,
                                  std::optional<QString> emoji);
    QCoro::Task<> removeWorkspace(int index);
    QCoro::Task<> setWorkspaceTheme(int index, QString themeKey);
    QCoro::Task<> moveAccountToWorkspace(QString accountId, int index);

    // ---- settings (each persists, then notifies) -------------------------------------------
    void setConversationGrouping(ConversationGrouping grouping);
    void setHtmlBubbleMode(HtmlBubbleMode mode);
    void setHtmlBubblePreviewHeight(double height);
    void setFocusMessagesOnHover(bool focus);
    void setSidebarHidden(bool hidden);
    void toggleSidebar();
    void setSidebarRight(bool right);
    void setSidebarRowHeight(double height);
    void setSyncInterval(int minutes);
    QCoro::Task<> setNotificationsEnabled(bool enabled);
    void trustRemoteContentFor(const MessagePtr& message);
    void revokeRemoteContentTrust(const QString& address);
    bool trustsRemoteContentFor(const MessagePtr& message) const;

    // ---- view state ------------------------------------------------------------------------
    void openMessageInPane(MessagePtr message);
    void closePaneMessage();
    void openHtmlReader(MessagePtr message, QRectF sourceRect);
    void closeHtmlReader();
    void showLightbox(QString fileName, QByteArray bytes);
    void closeLightbox();
    // Closes the innermost open view (lightbox, reader, pane message, search); false when
    // nothing was open.
    bool dismissCurrentView();
    void toggleUnreadFilter();

    // ---- message bodies --------------------------------------------------------------------
    // False for records whose download already failed; true for envelope-only records and for
    // records without downloaded content or any readable text part.
    static bool messageNeedsContents(const MessagePtr& message);
    // Names one hydration job: account id "/" UID (else sequence number) "/" canonical
    // Message-ID; records without a Message-ID add "/" and their pool key, as a UID only means
    // something within its mailbox.
    QString bodyFetchKey(const MessagePtr& message) const;
    // Where the record's body lives in the body cache; none without an account, a pool or any
    // identity (Message-ID, UID, sequence number).
    std::optional<MessageBodyCacheKey>
    bodyCacheKeyFor(const MessagePtr& message, std::optional<QString> accountId = std::nullopt,
                    std::optional<QString> poolKey = std::nullopt) const;
    // Replaces the records that need their body, in every pool that holds them, by versions
    // with it: from the body cache, from a download another caller has already started, else
    // from the account's session in chunks of ten. Never fails for a single message: a message
    // the server does not return is marked failed and keeps its envelope. Notifies once.
    QCoro::Task<> ensureContentsBatch(QList<MessagePtr> messages);
    // One message: the record that now stands for it (the hydrated one, or `message` itself).
    QCoro::Task<MessagePtr> ensureContents(MessagePtr message);
    // Number of body downloads currently shared through the in-flight table.
    int bodyFetchesInFlight() const { return int(bodyFetchesInFlight_.size()); }

    // ---- mailbox loading and sync ----------------------------------------------------------
    bool refreshing() const { return refreshing_; }
    bool loadingMore() const { return loadingMore_; }
    bool manualRefreshRunning() const { return manualRefreshRunning_; }
    // Pool bookkeeping: pages loaded (none before the first page), no older pages, the
    // mailbox's UIDVALIDITY and highest mod-sequence when its messages were recorded.
    std::optional<int> pageCountOf(const QString& poolKey) const;
    bool isExhausted(const QString& poolKey) const { return exhausted_.value(poolKey, false); }
    std::optional<qint64> uidValidityOf(const QString& poolKey) const;
    std::optional<qint64> highestModSequenceOf(const QString& poolKey) const;
    // Fetches the first page of the shown mailboxes again (with a spinner unless silent).
    QCoro::Task<> refresh(bool silent = false);
    // New messages above the highest loaded UID of every connected account's Inbox and shown
    // mailbox. While one runs, later calls join it.
    QFuture<void> incrementalSync(bool priority = false);
    // The user's "check for new mail".
    QCoro::Task<> manualRefresh();
    bool canLoadMore() const;
    // The next older page of the shown mailboxes (or of the server search results).
    QCoro::Task<> loadMore();

    // ---- inbox read state ------------------------------------------------------------------
    struct InboxReadTally {
        int failed = 0;
        int pending = 0;
        int synced = 0;
    };
    // "Mark all read" on the Inboxes of these accounts that have unread mail, all at once.
    QCoro::Task<InboxReadTally> markInboxesRead(QStringList accountIds);
    // Marks an Inbox read at once and keeps the request until the server confirms it (also
    // across restarts); other mailboxes answer localOnly without change. A definitive server
    // refusal rolls the local change back and reaches the caller.
    QCoro::Task<MailboxReadSyncOutcome> markMailboxRead(QString accountId, MailboxInfo mailbox);

    // ---- message actions -------------------------------------------------------------------
    // The undo of the last destructive action the server accepted with one.
    struct LastUndo {
        QString label; // "Archived", "Deleted", "Marked as spam", "Moved to <name>"
        std::function<QCoro::Task<>()> undo;
    };
    const std::optional<LastUndo>& lastUndo() const { return lastUndo_; }
    QCoro::Task<> toggleThreadFlag(EmailThread thread);
    QCoro::Task<> markThreadSeen(EmailThread thread);
    QCoro::Task<> markThreadUnseen(EmailThread thread);
    QCoro::Task<> markMessageSeen(MessagePtr message);
    // Each removes the thread at once and returns before the server is done (demo sessions
    // excepted); a server failure shows as the account's error and a refresh brings it back.
    QCoro::Task<> archiveThread(EmailThread thread);
    QCoro::Task<> deleteThread(EmailThread thread);
    QCoro::Task<> junkThread(EmailThread thread);
    QCoro::Task<> moveThreadTo(EmailThread thread, QString accountId, MailboxInfo target);
    // Runs the last undo; its label, or none when there was nothing to undo or it failed.
    QCoro::Task<std::optional<QString>> undoLast();
    void snoozeThread(const EmailThread& thread, QDateTime until);
    QCoro::Task<> blockSender(EmailThread thread);
    void unblockSender(const QString& address);
    // The row of a thread just read is fading out of the unread-only list.
    bool isUnreadThreadRetiring(const QString& threadId) const {
        return retiringUnread_.contains(threadId);
    }

    // ---- search ----------------------------------------------------------------------------
    bool searchOpen() const { return searchOpen_; }
    const QString& searchQuery() const { return searchText_; }
    bool serverSearching() const { return serverSearching_; }
    int searchedFolders() const { return searchedFolders_; }
    int totalFolders() const { return totalFolders_; }
    int failedFolders() const { return failedFolders_; }
    int unavailableAccounts() const { return unavailableAccounts_; }
    void openSearch();
    void closeSearch();
    void toggleSearch();
    // Filters the downloaded mail at once; from three characters also asks the servers, 450 ms
    // after the last change. Results of an older text are dropped.
    void setSearch(const QString& text);
    bool hasMoreSearchResults() const;
    // One line on how far the server search got.
    QString searchProgressDescription() const;
    static bool messageMatchesSearch(const mail::MimeMessage& message, const QString& text);
    static bool isSearchableMailbox(const MailboxInfo& mailbox);
    // The mailboxes a server search visits, best first (the one holding all mail, when the
    // server has one, replaces the others).
    static QList<MailboxInfo> planServerSearchMailboxes(const QList<MailboxInfo>& mailboxes);

    // ---- outbox and drafts -----------------------------------------------------------------
    // Queues a rendered message for sending at `sendAt` (default: in ten seconds, the undo
    // window); the new outbox id.
    QCoro::Task<QString> enqueueOutgoing(QString accountId, QString senderAddress,
                                         MessagePtr message,
                                         std::optional<QDateTime> sendAt = std::nullopt);
    // Takes a waiting or failed message back; false when it is unknown or being sent.
    QCoro::Task<bool> undoOutgoing(QString id);
    QCoro::Task<> retryOutgoing(QString id);
    QCoro::Task<> removeOutgoing(QString id);
    QCoro::Task<> saveDraft(SavedDraft draft);
    QCoro::Task<> removeDraft(QString id);
    // After a delivery: shows the message in the account's Sent view at once and reconciles it
    // with the server's copy.
    void onMessageSent(const QString& accountId, MessagePtr message);

    // ---- folder cache ----------------------------------------------------------------------
    // Message identities of a pool that always stay in its folder cache, least recently
    // touched first.
    QStringList catalogPrioritiesOf(const QString& poolKey) const {
        return catalogPriorities_.value(poolKey);
    }

    // ---- threads ---------------------------------------------------------------------------
    // The conversations of the current view, newest first, filtered (blocked senders, snoozed
    // threads, unread only). Built again only when the view or a pool changed.
    QList<EmailThread> threads() const;
    std::optional<EmailThread> selectedThread() const;
    void selectThread(std::optional<QString> threadId);
    bool historyLoading() const { return historyLoading_; }
    const std::optional<QString>& historyLoadingThreadId() const { return historyLoadingThreadId_; }
    // Fetches the next page of the conversation's open server searches; how many messages the
    // thread gained (0 to 25).
    QCoro::Task<int> loadMoreConversationHistory(QString threadId);
    bool conversationCanLoadMore(const QString& threadId) const;
    // The thread's messages that belong to the shown folder, in the thread's order.
    QList<MessagePtr> inFolder(const EmailThread& thread) const;
    // How many times the folder-mode thread list has been built (it is cached between reads).
    int threadIndexBuildCount() const { return threadIndexBuilds_; }
    // Whether the search field's word index is ready (it is read on the worker for many
    // records; until then a keystroke reads the texts).
    bool searchIndexReady() const;

    // ---- notifications and background snapshots -------------------------------------------
    NotificationService& notifications() { return *notifications_; }
    BackgroundInboxSnapshotStore& backgroundSnapshots() { return *backgroundSnapshots_; }
    // A click on a new-mail notification: queues an "open" route. Routes wait until start-up
    // has finished; a newer route replaces one still waiting, and the same answer repeated
    // within a few seconds counts once.
    void routeNotificationTap(MailNotificationTarget target);
    // Shows the target's message: the unified Inbox (all workspaces when the account is
    // outside the current one), the thread holding it selected and the message in the pane,
    // fetching the Inbox's first page when the message is not loaded yet. False when the
    // message cannot be found yet (the route then waits for the next attempt).
    QCoro::Task<bool> openNotificationTarget(MailNotificationTarget target);
    // The message a "Reply" answer asked to reply to (cleared by taking it).
    MessagePtr takePendingNotificationReply();
    // The program came back to the foreground: re-reads what background runs and other windows
    // wrote, merges the background inbox snapshots and carries out a waiting route.
    QCoro::Task<> resumeFromBackground();
    // Asks the desktop again whether notifications can be shown, without starting the
    // notification service (a settings window has none of its own). Notifies only when the
    // answer changed.
    QCoro::Task<> refreshSystemNotificationsAllowed();
    // Merges the background runs' inbox snapshots into the Inbox pools; how many pools changed.
    // Does not notify and does not save.
    QCoro::Task<int> ingestBackgroundInboxSnapshots();
    // Routes accepted so far (repeats and duplicates of the waiting route are not counted).
    quint64 notificationRoutesQueued() const { return routeSerial_; }
    // A route waits to be carried out / one is being carried out now.
    bool hasPendingNotificationRoute() const { return pendingRoute_.has_value(); }
    bool drainingNotificationRoutes() const { return drainingRoutes_; }

Q_SIGNALS:
    // The store changed; watching screens rebuild.
    void changed();
    // A notification asked to bring this message into view.
    void notificationOpenRequested(wrenlow::mail::MessagePtr message);

private:
    using Guard = QPointer<MailStore>;
    static bool gone(const Guard& guard) { return !guard || guard->disposed_; }

    void notifyListeners();

    // -- core
    void readDisplaySettings();   // grouping, hover focus, bubble mode and height
    void readWorkspaceSettings(); // workspaces, all-workspaces theme, sidebar hidden, index
    void applyShellGeometry();
    void applyCurrentTheme();
    QCoro::Task<> applyImportedBundle(AccountBundleMergeResult result, AccountBundleData data);
    void loadComposeFile(const ComposeSnapshot& snapshot);
    QCoro::Task<> loadPendingInboxReads();
    void repairWorkspaceMembership();

    // -- steps whose owners come later; each does nothing yet
    QCoro::Task<bool> startNotificationService();
    QCoro::Task<bool> startBackgroundReliability();
    void scheduleSnoozeWake();
    QCoro::Task<> loadStartupCaches(QStringList accountIds);
    QCoro::Task<> ingestBackgroundSnapshots();
    void installNotificationHandlers();
    void drainNotificationRoutes();
    void restartPollTimer();
    void scheduleOutbox();
    void cancelTimers();
    QCoro::Task<bool> loadFolderCache(QString poolKey, QString accountId);
    QCoro::Task<> ensureFolderAvailable(AccountPtr account, MailboxInfo mailbox);
    QCoro::Task<> retryPendingInboxReads(QString accountId);
    QCoro::Task<> flushOutbox();
    QCoro::Task<> startHistoryBackfill(QString accountId);
    void handleIncomingMessage(QString accountId, MessagePtr message);
    void removeBackgroundSnapshot(const QString& accountId);
    void clearUnreadRetirements();
    // Marks the records covered by the pool's pending "mark all read" as seen; whether any
    // changed.
    bool applyPendingInboxRead(const QString& poolKey, const QList<MessagePtr>& messages);
    // Genuinely new unseen Inbox messages from someone else, for the notifier.
    void notifyNewMail(const AccountPtr& account, const QList<MessagePtr>& messages);
    // Search mode's thread list for the trimmed, lower-cased search text.
    QList<EmailThread> buildSearchThreadIndex(const QString& query) const;
    bool serverSearchCanLoadMore() const;
    QCoro::Task<> loadMoreSearchResults();
    // Unread retirement: a thread just read stays in the unread-only list for a moment.
    void scheduleUnreadRetirement(const QString& threadId);
    void cancelUnreadRetirement(const QString& threadId);
    bool unreadRetirementHolds(const QString& threadId) const;

    // -- message actions
    QCoro::Task<> setMessagesSeen(QList<MessagePtr> messages, bool seen);
    using DestructiveAction =
        std::function<QCoro::Task<std::optional<std::function<QCoro::Task<>()>>>(
            SessionPtr session, MailboxInfo mailbox, QList<MessagePtr> messages)>;
    struct ProviderGroup {
        SessionPtr session;
        MailboxInfo mailbox;
        QList<MessagePtr> messages;
        PendingLocalChanges::Token removal = 0; // the removal waiting for the server
    };
    PendingLocalChanges::Token markRemovalPending(const ProviderGroup& group);
    QList<ProviderGroup> byProviderMailbox(const QList<MessagePtr>& messages) const;
    QCoro::Task<> destructive(EmailThread thread, QString label, DestructiveAction action);
    QCoro::Task<> finishDestructive(QList<ProviderGroup> groups, QString label,
                                    DestructiveAction action);
    void removeThreadLocally(const EmailThread& thread);

    // -- search
    struct ServerSearchCursor;
    QCoro::Task<> searchServer(QString text, int revision);
    QCoro::Task<> searchAccountServer(AccountPtr account, QString text, int revision);
    void acceptServerSearchResult(const QString& accountId, int revision,
                                  const MailboxInfo& mailbox,
                                  std::shared_ptr<mail::client::MailSearchResult> result,
                                  SessionPtr session);
    void mergeServerSearchMessages(const QString& accountId, const MailboxInfo& mailbox,
                                   QList<MessagePtr> messages);
    QCoro::Task<> loadMoreServerSearch();
    QCoro::Task<> fetchNextServerSearchPage(std::shared_ptr<ServerSearchCursor> cursor);

    // -- outbox
    QCoro::Task<> saveCompose(); // drafts and outbox
    void queueSentReconciliation(const QString& accountId);
    QCoro::Task<> reconcileSentProvider(QString accountId);
    QString sentKeyFor(const QString& accountId) const;

    // -- inbox read state
    QCoro::Task<MailboxReadSyncOutcome> syncPendingInboxRead(PendingInboxReadIntent intent,
                                                             bool retry = false);
    void scheduleInboxReadRetry(const PendingInboxReadIntent& intent);
    void discardPendingInboxRead(const PendingInboxReadIntent& intent);
    // Chains a save of the intents as they are now after the previous save.
    QFuture<void> persistPendingInboxReads();
    void recountUnseen(const QString& poolKey);

    // -- mailbox loading and sync
    QCoro::Task<> refreshAccountFolder(AccountPtr account, MailboxInfo mailbox,
                                       bool recordConnectionError = true);
    // Merges a fresh first page into the pool; whether the pool changed.
    bool mergeFreshFolderPage(const QString& poolKey, QList<MessagePtr> fresh);
    // Records UIDVALIDITY and mod-sequence; a changed UIDVALIDITY drops the pool first.
    void recordMailboxState(const QString& poolKey, const MailboxInfo& mailbox);
    QCoro::Task<bool> runIncrementalSync(bool priority);
    QCoro::Task<bool> incrementalSyncAccount(AccountPtr account, bool priority);
    void scheduleManualRefreshReconcile(QFuture<void> operation);
    // Whether older messages were added.
    QCoro::Task<bool> loadMoreFolder(AccountPtr account, MailboxInfo mailbox,
                                     bool envelopeOnly = false);
    QCoro::Task<> backfillAccountHistory(AccountPtr account);
    QCoro::Task<> backfillMailbox(AccountPtr account, MailboxInfo mailbox, int targetPages);
    // Steps of a first-page refresh of one pool: fetch, record, merge, save.
    QCoro::Task<> refreshPool(AccountPtr account, SessionPtr session, MailboxInfo mailbox);
    QCoro::Task<> driveIncrementalSync(bool priority, quint64 serial,
                                       platform::Completer<void> done);
    QCoro::Task<> reconcileManualRefresh(QFuture<void> operation);
    // New messages of one mailbox above its pool's highest UID; whether the pool changed.
    // `fromEmptyPool` also asks when the pool holds no UID (leaves the mailbox selected).
    QCoro::Task<bool> syncNewMessages(AccountPtr account, SessionPtr session, MailboxInfo mailbox,
                                      bool priority, bool fromEmptyPool);
    // Puts a pool in place without notifying.
    void replacePool(const QString& poolKey, QList<MessagePtr> messages);
    friend class SyncTestAccess;

    // -- staying true to the server (mail_store_server_changes.cpp)
    // Applies what the server reported of a mailbox: gone messages leave the pool, flags
    // follow the server unless the user's change is still pending.
    void applyMailboxChange(const QString& accountId, const mail::client::MailboxChange& change);
    // What the store holds of a mailbox (UIDVALIDITY, mod-sequence, UIDs), for its sessions.
    std::optional<mail::client::MailboxKnowledge> knowledgeFor(const QString& accountId,
                                                               const QString& path) const;
    QString poolKeyForPath(const QString& accountId, const QString& path) const;
    std::optional<MailboxInfo> mailboxForPoolKey(const QString& accountId,
                                                 const QString& poolKey) const;
    // Brings a pool that holds messages up to date: changes of what it holds, then the mail
    // above its highest UID. False when it holds nothing to start from (load its first page).
    QCoro::Task<bool> catchUpPool(AccountPtr account, SessionPtr session, MailboxInfo mailbox,
                                  bool priority);
    // After a reconnect: every pool of the account catches up (first pages where empty).
    QCoro::Task<> catchUpAccount(QString accountId);
    // A change the server could not pin to a message: check the mailbox again soon.
    void scheduleMailboxCheck(const QString& accountId, const QString& path);
    QCoro::Task<> runMailboxChecks();
    void onConnectionLost(const QString& accountId, const QString& reason);
    // A connect that failed for a reason a retry may fix is tried again with back-off.
    void scheduleConnectRetry(const QString& accountId);
    // Waits for the server's answer to a local change, then forgets it as pending; a refused
    // removal puts its records back.
    QCoro::Task<> settleLocalChange(QCoro::Task<> operation, PendingLocalChanges::Token token);
    void restoreRemovedRecords(PendingLocalChanges::Token token);

    // -- folder cache
    // Completes when the key's pending saves are written; saves of one key never overlap.
    QFuture<void> saveFolderCache(const QString& poolKey,
                                  std::optional<QString> accountId = std::nullopt,
                                  std::optional<MailboxInfo> mailbox = std::nullopt);
    // Whether the key was restored from an older document and still needs rewriting; clears
    // the mark.
    bool takeFolderCacheNeedsSave(const QString& poolKey);
    QCoro::Task<bool> restoreFolderCache(QString raw, std::optional<QString> accountId,
                                         std::optional<QSet<QString>> allowedAccountIds,
                                         std::optional<QString> fallbackKey);
    // Moves the messages' identities to the end of the pool's catalog priorities.
    bool promoteCatalogMessages(const QString& poolKey, const QList<MessagePtr>& messages);
    void scheduleCatalogPromotionSave(const QString& poolKey, const QString& accountId);
    QCoro::Task<> drainFolderCacheSave(QString poolKey, std::optional<QString> accountId,
                                       std::optional<MailboxInfo> mailbox, quint64 drain,
                                       platform::Completer<void> done);
    QCoro::Task<> saveFolderCacheOnce(QString poolKey, std::optional<QString> accountId,
                                      std::optional<MailboxInfo> mailbox);
    // Puts a decoded document into its pool and the pool's bookkeeping.
    bool applyFolderCache(DecodedFolderCache decoded);
    QCoro::Task<> migrateLegacyBodies(QString poolKey, QString accountId,
                                      QHash<MessageBodyCacheKey, QByteArray> bodies,
                                      quint64 migration, platform::Completer<void> done);
    friend class FolderCacheTestAccess;

    // -- threads
    quint64 threadIndexSignature() const;
    QList<EmailThread> buildThreadIndex() const;
    static QList<EmailThread> sentAnchoredThreads(const QList<EmailThread>& threads,
                                                  const QSet<const mail::MimeMessage*>& ownSent);
    QList<EmailThread> applyUnreadFilter(const QList<EmailThread>& threads) const;
    void ensureConversationHistory(const EmailThread& thread);
    QCoro::Task<> loadConversationHistory(EmailThread thread, QStringList accountIds,
                                          bool recordCoverage = true);
    bool mergeConversationMatches(const QString& accountId, const MailboxInfo& mailbox,
                                  QList<MessagePtr> matches);
    void recordConversationCoverage(const QString& threadId);
    static QString conversationCoverageKey(const QString& threadId);
    // The history load of an opened conversation under the "loading history" indicator.
    QCoro::Task<> runConversationHistory(EmailThread thread, QStringList accountIds);
    // After older messages joined the open conversation, keeps it selected when that changed
    // its id (subject grouping names a thread after its oldest message).
    void followSelectedThread(const EmailThread& before);
    friend class ThreadIndexTestAccess;

    // -- accounts
    QCoro::Task<QList<AccountConfig>> loadAccounts();
    QCoro::Task<> saveAccounts();
    QCoro::Task<> persistAccountOrder();
    static QCoro::Task<> writeAccountOrder(QFuture<void> previous, QList<AccountConfig> order,
                                           std::shared_ptr<AccountStore> store,
                                           platform::Completer<void> done);
    void dropAccountData(const QString& accountId); // mailboxes, pools and their bookkeeping
    void dropSession(const QString& accountId);
    void clearAccountBodies(const QString& accountId);
    void dropPendingInboxReadsOf(const QString& accountId);

    // -- connections
    QCoro::Task<> connectAccount(AccountPtr account);
    SessionPtr createSession(const AccountPtr& account, std::optional<GmailAuth> gmail);
    SessionPtr createDemoSession(const AccountPtr& account);
    void subscribe(const QString& accountId, const SessionPtr& session);
    void onTokenRefreshed(const QString& accountId, const QString& tokenJson);
    QCoro::Task<> afterReconnect(QString accountId); // pending reads, then the outbox

    // -- selection and lookups
    QList<AccountPtr> realAccounts() const;    // scoped accounts with a session
    QList<AccountPtr> allRealAccounts() const; // all accounts with a session
    std::optional<MailboxInfo> boxFor(const QString& accountId, MailboxRole role) const;
    QString poolKeyFor(const QString& accountId, const MailboxInfo& mailbox) const;
    QString sentKey() const;
    QString folderKey() const;
    std::optional<QString> folderKeyForFlag(const QString& accountId, MailboxRole role) const;
    QList<MessagePtr> currentMessages() const;
    std::optional<QString> poolKeyForMessage(const MessagePtr& message) const;
    void clearSelection();              // account, mailbox, thread, pane, reader, lightbox
    QCoro::Task<> loadSelectedFolder(); // folder cache, then a refresh, for an empty pool

    // -- workspaces
    void saveWorkspaces();

    // -- message bodies
    struct BodyFetch {
        quint64 owner = 0;
        platform::Completer<MessagePtr> result;
    };
    // Writes the complete bodies among `messages` to the body cache, without waiting.
    void cacheCompleteBodies(const QString& accountId, const QString& poolKey,
                             const QList<MessagePtr>& messages);
    // Renders on the worker and writes in chunks of ten; failures are logged.
    QCoro::Task<> persistCompleteBodies(QList<std::pair<MessageBodyCacheKey, MessagePtr>> pairs);
    // Already rendered bodies, in chunks of ten; failures reach the caller.
    QCoro::Task<> persistRawBodies(QHash<MessageBodyCacheKey, QByteArray> entries);
    // Start-up: puts the newest cached bodies of the accounts' pools back into the pools.
    QCoro::Task<> warmMostRecentBodies(QSet<QString> accountIds);
    void applyHydratedContents(const MessagePtr& envelope, const MessagePtr& hydrated);
    void invalidateThreadIndex();
    std::optional<QString> poolKeyHolding(const MessagePtr& message) const;
    // Pure, for the background worker: full RFC 822 bytes, none for a record that cannot be
    // rendered; and cached bytes parsed against (a copy of) their envelope, null when they do
    // not belong to it.
    static QList<std::optional<QByteArray>> renderBodyCacheBatch(QList<MessagePtr> messages);
    static QList<MessagePtr> parseCachedBodyBatch(QList<std::pair<QByteArray, MessagePtr>> entries);

    // -- notifications
    enum class RouteAction { open, markRead, reply };
    struct NotificationRoute {
        RouteAction action = RouteAction::open;
        quint64 serial = 0;
        MailNotificationTarget target;
    };
    void queueNotificationRoute(RouteAction action, MailNotificationTarget target);
    QCoro::Task<> drainNotificationRoute();
    // Applies a route's action to the selected thread once its target was shown.
    QCoro::Task<> applyNotificationRoute(RouteAction action, MailNotificationTarget target);
    // Page 1 of the account's Inbox, put in front of its pool (a notification's message that
    // is not loaded yet).
    QCoro::Task<> fetchInboxForNotification(AccountPtr account, SessionPtr session,
                                            MailboxInfo inbox);
    void notifyFor(const AccountPtr& account, const MessagePtr& message);
    static std::unique_ptr<NotificationService>
    makeNotificationService(const MailStoreOptions& options);
    std::unique_ptr<BackgroundInboxSnapshotStore> makeBackgroundSnapshotStore();

    MailStoreOptions options_;

    // Collaborators.
    std::shared_ptr<AccountStore> accountStore_;
    std::unique_ptr<ComposePersistence> composePersistence_;
    std::unique_ptr<MessageBodyCache> bodyCache_;
    // Built with the store, after options_; none of them touches the bus or the disk yet.
    std::unique_ptr<NotificationService> notifications_ = makeNotificationService(options_);
    std::unique_ptr<BackgroundInboxSnapshotStore> backgroundSnapshots_ =
        makeBackgroundSnapshotStore();
    std::unique_ptr<BackgroundSyncStatusStore> backgroundStatusStore_ =
        std::make_unique<BackgroundSyncStatusStore>(options_.accountStore.preferencesFile);

    // Notification routes: the one waiting, the serial counter, the last accepted route's key
    // and when it was accepted (monotonic, ms), whether a drain runs, and the reply asked for.
    std::optional<NotificationRoute> pendingRoute_;
    quint64 routeSerial_ = 0;
    QString lastRouteKey_;
    qint64 lastRouteAtMs_ = 0;
    bool drainingRoutes_ = false;
    MessagePtr pendingNotificationReply_;

    // Configuration.
    QList<AccountPtr> accounts_;
    QList<Workspace> workspaces_;
    int currentWorkspaceIndex_ = -1;
    bool sidebarHidden_ = false;
    int syncIntervalMinutes_ = 5;
    ConversationGrouping conversationGrouping_ = ConversationGrouping::participants;
    HtmlBubbleMode htmlBubbleMode_ = HtmlBubbleMode::textSnippet;
    double htmlBubblePreviewHeight_ = kDefaultHtmlBubblePreviewHeight;
    bool focusMessagesOnHover_ = true;
    bool notificationsEnabled_ = true;
    bool systemNotificationsAllowed_ = false;
    bool backgroundReliable_ = true;
    QSet<QString> trustedSenders_;
    QSet<QString> blockedSenders_;
    QMap<QString, QDateTime> snoozedThreads_;
    QStringList recentRecipients_;
    QList<SavedDraft> drafts_;
    QList<QueuedOutgoingMessage> outbox_;
    QMap<QString, PendingInboxReadIntent> pendingInboxReads_;
    QMap<QString, QDateTime> conversationCoverage_;

    // Connections.
    QHash<QString, SessionPtr> sessions_;
    QHash<QString, QString> connectionErrors_;
    QHash<QString, QList<MailboxInfo>> mailboxes_;
    // The session streams the store listens to, per account.
    QMultiHash<QString, QMetaObject::Connection> subscriptions_;
    // Bumped by every connect and every session drop of an account: a connect that finds the
    // number moved on has been overtaken (retried, reconfigured, removed) and gives up.
    QHash<QString, quint64> connectGenerations_;

    // Pools and their bookkeeping, by pool key.
    QHash<QString, QList<MessagePtr>> pools_;
    QStringList poolOrder_;
    QHash<QString, int> pageCounts_;
    QHash<QString, bool> exhausted_;
    QHash<QString, qint64> uidValidities_;
    QHash<QString, qint64> highestModSequences_;
    QHash<QString, int> serverUnseen_;
    mutable UnseenCounter unseenCounter_;
    QHash<QString, QString> flagAliases_;           // "id|role" -> pool key
    QHash<QString, QStringList> catalogPriorities_; // least recently touched first
    int threadIndexRevision_ = 0;

    // The user's changes the server has not confirmed yet.
    PendingLocalChanges pendingLocal_;
    // Mailboxes to check again ("account id|path"), and the timer that runs the checks.
    QSet<QString> mailboxChecksDue_;
    QTimer* mailboxCheckTimer_ = nullptr; // child object
    bool mailboxChecksRunning_ = false;
    // Connect retries by account: attempts so far and the waiting timer.
    QHash<QString, int> connectRetryAttempts_;
    QHash<QString, QTimer*> connectRetryTimers_;

    // Message actions.
    std::optional<LastUndo> lastUndo_;
    QTimer* snoozeWakeTimer_ = nullptr; // child object
    QSet<QString> retainedUnread_;      // read, but kept in the unread-only list for a moment
    QSet<QString> retiringUnread_;      // fading out
    QHash<QString, QTimer*> retirementTimers_;

    // Outbox.
    QTimer* outboxTimer_ = nullptr; // child object
    bool flushing_ = false;
    QHash<QString, QSet<QString>> pendingSentIds_; // account id -> canonical Message-IDs
    QHash<QString, int> sentReconcileAttempts_;
    QHash<QString, QTimer*> sentReconcileTimers_;
    QSet<QString> reconcilingSent_;

    // Inbox read state, by intent key.
    QHash<QString, QTimer*> inboxReadRetryTimers_;
    QHash<QString, int> inboxReadAttempts_;
    QSet<QString> inboxReadsInFlight_;
    QFuture<void> inboxReadSaveTail_;

    // Mailbox loading and sync.
    bool refreshing_ = false;
    bool loadingMore_ = false;
    bool manualRefreshRunning_ = false;
    QSet<QString> loadMoreInFlight_;
    std::optional<QFuture<void>> runningIncrementalSync_;
    bool manualRefreshReconcilePending_ = false;
    QTimer* pollTimer_ = nullptr; // child object
    quint64 incrementalSyncSerial_ = 0;
    QTimer* incomingSyncTimer_ = nullptr; // child object: the sync after a pushed message

    // Folder cache save bookkeeping, by pool key.
    struct FolderCacheSaves {
        std::optional<QFuture<void>> running;
        bool saveAgain = false;
        bool needsSave = false;
        std::optional<QFuture<void>> migration;
        bool skipSave = false;
        QTimer* promotionTimer = nullptr; // child object
        quint64 drain = 0;                // which drain `running` belongs to
        quint64 migrationRun = 0;         // which migration `migration` belongs to
    };
    QHash<QString, FolderCacheSaves> folderCacheSaves_;
    quint64 nextFolderCacheRun_ = 0;

    // Thread index and conversation history.
    struct ThreadCache {
        std::optional<quint64> signature;
        QList<EmailThread> threads;
    };
    mutable ThreadCache threadCache_;
    mutable ThreadCache searchThreadCache_;
    // The conversations of the last messages grouped for the thread list: new mail joins them
    // without grouping every message again.
    mutable ThreadListUpdater threadUpdater_;
    bool historyLoading_ = false;
    std::optional<QString> historyLoadingThreadId_;
    QSet<QString> historyEnsured_;
    struct ConversationSearchCursor;
    QMap<QString, std::shared_ptr<ConversationSearchCursor>> conversationCursors_;
    QSet<QString> historyLoadMoreInFlight_;
    mutable int threadIndexBuilds_ = 0;

    // Search: the text as typed; the revision bumps with every change of the text (a server
    // search stops once its revision is no longer current), the generation with every change
    // of the server results.
    QString searchText_;
    int searchRevision_ = 0;
    int searchGeneration_ = 0;
    bool searchOpen_ = false;
    bool serverSearching_ = false;
    int searchedFolders_ = 0;
    int totalFolders_ = 0;
    int failedFolders_ = 0;
    int unavailableAccounts_ = 0;
    QTimer* searchDebounce_ = nullptr; // child object
    QSet<QString> serverMatches_;      // "account id|identity"
    QList<std::shared_ptr<ServerSearchCursor>> serverCursors_;
    // The words of the searchable records and their conversations, kept while the search field
    // is open so that a keystroke reads nothing again.
    struct LocalSearch;
    mutable std::shared_ptr<LocalSearch> localSearch_;
    static QCoro::Task<> readSearchIndex(QPointer<MailStore> store,
                                         std::shared_ptr<LocalSearch> local,
                                         QList<MessagePtr> records);

    // Selection and view state.
    std::optional<QString> selectedAccountId_;
    MailboxRole unifiedFlag_ = MailboxRole::Inbox;
    std::optional<MailboxInfo> selectedMailbox_;
    std::optional<QString> selectedThreadId_;
    MessagePtr paneMessage_;
    MessagePtr htmlReaderMessage_;
    std::optional<QRectF> readerSourceRect_;
    std::optional<Lightbox> lightbox_;
    ObservableFlag* showUnreadOnly_ = nullptr; // child object

    // Activity.
    bool initialized_ = false;
    bool disposed_ = false;

    // Order saves land in call order: each waits for the previous one.
    QFuture<void> orderSaveTail_;

    // Body fetch key -> the pending result of the ensureContentsBatch call that owns the job.
    QHash<QString, BodyFetch> bodyFetchesInFlight_;
    quint64 nextBodyFetchOwner_ = 0;
};

} // namespace wrenlow::app
