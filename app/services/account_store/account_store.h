#pragma once

#include "app/models/account/account_config.h"
#include "app/models/thread/display_settings.h"
#include "app/models/workspace/workspace.h"
#include "app/services/account_store/pending_inbox_read_intent.h"
#include "platform/atomic_file.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"

#include <QCoroTask>
#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>

namespace wrenlow::app {

// The client's small persistent state: accounts with their credentials (secure store, with a
// credential-free fallback file), their order, workspaces and the other preferences, and the
// folder-cache and avatar files under the application-support directory. It keeps nothing in
// memory beyond the chain of pending-read saves, so every window (each with its own store)
// sees the same data. Preference accessors are immediate; everything that touches the secure
// store or files is a task. Storage failures are logged and give neutral results; only
// `save` raises.
class AccountStore {
public:
    struct Options {
        QString supportDirectory; // empty: the application-support directory
        QString preferencesFile;  // empty: the user's preferences file
        QString secureService = QStringLiteral("Wrenlow");
        std::chrono::milliseconds secureTimeout = platform::SecureStore::defaultTimeout;
        // The Google client pair configured for the build (client id, client secret).
        std::pair<QString, QString> defaultGmailClient;
    };

    static constexpr const char* accountsItem = "olvane.accounts.v1";
    static constexpr const char* gmailSecretItem = "gmail.clientSecret";
    static constexpr int recentRecipientsLimit = 100;
    static constexpr int conversationCoverageLimit = 500;

    AccountStore();
    explicit AccountStore(Options options);
    ~AccountStore();
    AccountStore(const AccountStore&) = delete;
    AccountStore& operator=(const AccountStore&) = delete;

    QString supportDirectory() const;
    QString fallbackFilePath() const;     // ".../olvane_accounts.json"
    QString folderCacheDirectory() const; // ".../folder_cache"
    QString avatarDirectory() const;      // ".../account_avatars"
    // ".../message_body_cache"; not created here.
    QString messageBodyCacheDirectory() const;

    // --- accounts -------------------------------------------------------------------------
    QCoro::Task<QList<AccountConfig>> load();
    // Parses the accounts document and applies the stored order; unreadable text gives an
    // empty list.
    QList<AccountConfig> decodeAndOrderAccounts(const QString& text);
    // Stored order first, the rest in their order; writes the order back when it changed.
    QList<AccountConfig> applyAccountOrder(const QList<AccountConfig>& accounts);
    // Writes the secure item and the fallback file; fails only when both failed.
    QCoro::Task<> save(QList<AccountConfig> accounts);
    void saveAccountOrder(const QList<AccountConfig>& accounts);
    // What an imported bundle brings besides the accounts: the account order (of `accounts`),
    // the workspaces, the all-workspaces theme and the Google client pair, with the
    // personal-membership and demo-dismissed flags set. The preferences are written in one go
    // on the background worker (a bundle's workspaces can make the file tens of MiB, and each
    // single write rewrites all of it), then the client secret goes to the secure store.
    QCoro::Task<> saveImportedConfiguration(QList<AccountConfig> accounts,
                                            QList<Workspace> workspaces, QString allWorkspacesTheme,
                                            QString gmailClientId, QString gmailClientSecret);

    // --- preferences ----------------------------------------------------------------------
    // Re-reads the preferences file (after another window or process changed it).
    void reloadPreferences();
    int syncIntervalMinutes() const;
    void setSyncIntervalMinutes(int minutes);
    bool notificationsEnabled() const;
    void setNotificationsEnabled(bool enabled);
    bool demoDismissed() const;
    void setDemoDismissed(bool dismissed);
    QList<Workspace> workspaces() const;
    void saveWorkspaces(const QList<Workspace>& workspaces);
    int currentWorkspace() const;
    void setCurrentWorkspace(int index);
    QString allWorkspacesTheme() const;
    void setAllWorkspacesTheme(const QString& theme);
    bool personalMembershipApplied() const;
    void setPersonalMembershipApplied();
    bool sidebarHidden() const;
    void setSidebarHidden(bool hidden);
    bool sidebarRight() const;
    void setSidebarRight(bool right);
    double sidebarRowHeight() const; // 30...42
    void setSidebarRowHeight(double height);
    double htmlBubblePreviewHeight() const; // 96...240
    void setHtmlBubblePreviewHeight(double height);
    HtmlBubbleMode htmlBubbleMode() const;
    void setHtmlBubbleMode(HtmlBubbleMode mode);
    bool focusMessagesOnHover() const;
    void setFocusMessagesOnHover(bool focus);
    ConversationGrouping conversationGrouping() const;
    void setConversationGrouping(ConversationGrouping grouping);
    QMap<QString, QDateTime> snoozedThreads() const;
    void setSnoozedThreads(const QMap<QString, QDateTime>& snoozed);
    QSet<QString> blockedSenders() const;
    void setBlockedSenders(const QSet<QString>& senders);
    QSet<QString> trustedRemoteContentSenders() const;
    void setTrustedRemoteContentSenders(const QSet<QString>& senders);
    QStringList recentRecipients() const;
    void saveRecentRecipients(const QStringList& addressesNewestFirst);
    QMap<QString, QDateTime> conversationHistoryCoverage() const;
    void saveConversationHistoryCoverage(const QMap<QString, QDateTime>& coverage);
    qint64 lastNotifiedUid(const QString& accountId) const; // -1 when none
    void setLastNotifiedUid(const QString& accountId, qint64 uid);
    // (client id, client secret).
    QCoro::Task<std::pair<QString, QString>> gmailClient();
    QCoro::Task<> setGmailClient(QString clientId, QString clientSecret);

    QList<PendingInboxReadIntent> loadPendingInboxReadIntents() const;
    // Normalises at once; the writes land in call order.
    QCoro::Task<> savePendingInboxReadIntents(QList<PendingInboxReadIntent> intents);

    // --- folder caches and avatars --------------------------------------------------------
    QCoro::Task<> saveFolderCache(QString key, QString text);
    QCoro::Task<std::optional<QString>> loadFolderCache(QString key);
    QCoro::Task<QStringList> loadAllFolderCaches();
    // The same documents as file paths, for reading one at a time (start-up reads and decodes
    // them in parallel without holding every text at once). `readFolderCacheFile` runs on
    // any thread; none when the file cannot be read. With `maxBytes` only the file's start.
    QCoro::Task<QStringList> listFolderCacheFiles();
    static std::optional<QByteArray> readFolderCacheFile(const QString& path, qint64 maxBytes = -1);
    QCoro::Task<> clearCache(QString keyPrefix);
    // Writes the portrait as a new file and removes the account's older ones; returns the path.
    // Throws FileError when the portrait could not be written.
    QCoro::Task<QString> saveAccountAvatar(QString accountId, QByteArray bytes);
    // Several portraits at once (account id -> bytes) for one flush and one look at the folder;
    // returns the new path per account id.
    QCoro::Task<QMap<QString, QString>> saveAccountAvatars(QMap<QString, QByteArray> portraits);
    // Removes the account's portrait files ("<stem>-<stamp>.png", matched exactly) except
    // `exceptPath`.
    QCoro::Task<> removeAccountAvatar(QString accountId, QString exceptPath = QString());

    // Folder-cache file of a key (for tools and tests).
    QString folderCacheFilePath(const QString& key) const;

private:
    struct Shared;
    static QList<AccountConfig> decodeAndOrderWith(const std::shared_ptr<Shared>& shared,
                                                   const QString& text);
    static QList<AccountConfig> applyOrderWith(const std::shared_ptr<Shared>& shared,
                                               const QList<AccountConfig>& accounts);
    void writePreference(bool written) const;
    static QCoro::Task<> storeGmailSecret(std::shared_ptr<Shared> shared, QString secret);

    std::shared_ptr<Shared> shared_;
    platform::SaveChain pendingReadsChain_;
};

} // namespace wrenlow::app
