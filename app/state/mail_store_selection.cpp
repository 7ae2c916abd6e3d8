/*
 * Answers which accounts, mailbox, pool, session and unread count the current view and each
 * message belong to, and changes the selection. A workspace index of -1 means every account;
 * otherwise the chosen workspace lists the accounts in scope. setPool tags each message with its
 * account as owner. The lookups below find a message's account, session, mailbox or pool through
 * that owner id and fall back to the selected account when it is missing. The select methods reset
 * the reader state, notify listeners, and then await the folder loads the new view needs. After an
 * await they stop if the guard reports the store gone.
 */
#include "app/models/thread/mailbox_address.h"
#include "app/models/thread/message_identity.h"
#include "app/state/mail_store.h"
#include "app/state/pool_keys.h"

#include <algorithm>

namespace wrenlow::app {

namespace {

bool isUnifiedId(const std::optional<QString>& id) {
    return id && *id == QLatin1String(MailStore::unifiedId);
}

// Compares pointers, not contents, so an equal message held in another object is not found.
bool holds(const QList<mail::MessagePtr>& pool, const mail::MessagePtr& message) {
    return std::any_of(pool.cbegin(), pool.cend(),
                       [&message](const mail::MessagePtr& m) { return m.get() == message.get(); });
}

} // namespace

// ---- scopes ------------------------------------------------------------------------------------

const Workspace& MailStore::currentWorkspace() const {
    // An index past the list is clamped; with three workspaces an index of 7 selects
    // workspaces_[2].
    if (currentWorkspaceIndex_ == -1 || workspaces_.isEmpty()) {
        return allWorkspaces();
    }
    return workspaces_[std::clamp(currentWorkspaceIndex_, 0, int(workspaces_.size()) - 1)];
}

// Keeps accounts_ order. A workspace without an account list puts no account in scope.
QList<MailStore::AccountPtr> MailStore::scopedAccounts() const {
    if (currentWorkspaceIndex_ == -1) {
        return accounts_;
    }
    const QStringList ids = currentWorkspace().accountIds.value_or(QStringList());
    QList<AccountPtr> scoped;
    for (const AccountPtr& account : accounts_) {
        if (ids.contains(account->id)) {
            scoped.append(account);
        }
    }
    return scoped;
}

// An account counts here when sessions_ has an entry for it.
QList<MailStore::AccountPtr> MailStore::realAccounts() const {
    QList<AccountPtr> result;
    for (const AccountPtr& account : scopedAccounts()) {
        if (sessions_.contains(account->id)) {
            result.append(account);
        }
    }
    return result;
}

QList<MailStore::AccountPtr> MailStore::allRealAccounts() const {
    QList<AccountPtr> result;
    for (const AccountPtr& account : accounts_) {
        if (sessions_.contains(account->id)) {
            result.append(account);
        }
    }
    return result;
}

QStringList MailStore::scopedConnectedAccountIds() const {
    QStringList ids;
    for (const AccountPtr& account : realAccounts()) {
        ids.append(account->id);
    }
    return ids;
}

// Unlike currentWorkspace, an index out of range is not clamped and gives 0.
int MailStore::accountCountForWorkspace(int index) const {
    if (index == -1) {
        return int(accounts_.size());
    }
    if (index < 0 || index >= workspaces_.size()) {
        return 0;
    }
    const QStringList ids = workspaces_[index].accountIds.value_or(QStringList());
    return int(std::count_if(accounts_.cbegin(), accounts_.cend(),
                             [&ids](const AccountPtr& a) { return ids.contains(a->id); }));
}

bool MailStore::isUnified() const {
    return isUnifiedId(selectedAccountId_);
}

// Null when nothing is selected or the unified view is shown.
MailStore::AccountPtr MailStore::selectedAccount() const {
    if (!selectedAccountId_ || isUnified()) {
        return nullptr;
    }
    return accountById(*selectedAccountId_);
}

MailStore::SessionPtr MailStore::selectedSession() const {
    if (!selectedAccountId_ || isUnified()) {
        return nullptr;
    }
    return sessions_.value(*selectedAccountId_);
}

// ---- pools -------------------------------------------------------------------------------------

std::optional<MailboxInfo> MailStore::boxFor(const QString& accountId, MailboxRole role) const {
    // The first mailbox in the account's list with the role wins.
    const auto found = mailboxes_.constFind(accountId);
    if (found == mailboxes_.constEnd()) {
        return std::nullopt;
    }
    for (const MailboxInfo& mailbox : *found) {
        if (mailboxHasRole(mailbox, role)) {
            return mailbox;
        }
    }
    return std::nullopt;
}

QString MailStore::poolKeyFor(const QString& accountId, const MailboxInfo& mailbox) const {
    return app::poolKeyFor(accountId, mailbox);
}

QString MailStore::sentKey() const {
    const AccountPtr account = selectedAccount();
    return account ? sentPoolKeyFor(account->id) : QString();
}

// Without a selected mailbox, as in the unified view, the key is the account's prefix alone; with
// no selection the id is empty.
QString MailStore::folderKey() const {
    const QString id = selectedAccountId_.value_or(QString());
    if (!selectedMailbox_) {
        return poolKeyPrefix(id);
    }
    return poolKeyFor(id, *selectedMailbox_);
}

// A real mailbox with the role is preferred; otherwise an alias stored under the account prefix
// plus role name is used.
std::optional<QString> MailStore::folderKeyForFlag(const QString& accountId,
                                                   MailboxRole role) const {
    if (const std::optional<MailboxInfo> box = boxFor(accountId, role)) {
        return poolKeyFor(accountId, *box);
    }
    const auto alias = flagAliases_.constFind(poolKeyPrefix(accountId) + mailboxRoleName(role));
    if (alias != flagAliases_.constEnd()) {
        return *alias;
    }
    return std::nullopt;
}

QList<mail::MessagePtr> MailStore::currentMessages() const {
    return pools_.value(folderKey());
}

// Owner tags are set before the pool is stored. A new key is appended to poolOrder_, while a
// replaced pool keeps its place. The thread-index revision is bumped so threads are regrouped.
void MailStore::setPool(const QString& poolKey, QList<MessagePtr> messages) {
    tagAccount(accountIdOfPoolKey(poolKey), messages);
    if (!pools_.contains(poolKey)) {
        poolOrder_.append(poolKey);
    }
    pools_.insert(poolKey, std::move(messages));
    ++threadIndexRevision_;
    notifyListeners();
}

// nullopt means the server reported nothing, which differs from a reported 0.
std::optional<int> MailStore::serverUnseenCount(const QString& poolKey) const {
    const auto found = serverUnseen_.constFind(poolKey);
    if (found == serverUnseen_.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

void MailStore::setServerUnseenCount(const QString& poolKey, std::optional<int> count) {
    if (count) {
        serverUnseen_.insert(poolKey, *count);
    } else {
        serverUnseen_.remove(poolKey);
    }
    notifyListeners();
}

// ---- lookups -----------------------------------------------------------------------------------

void MailStore::tagAccount(const QString& accountId, const QList<MessagePtr>& messages) {
    // Null entries are skipped; an existing owner is overwritten.
    for (const MessagePtr& message : messages) {
        if (message) {
            message->setOwnerId(accountId);
        }
    }
}

std::optional<QString> MailStore::accountIdOf(const MessagePtr& message) {
    if (!message) {
        return std::nullopt;
    }
    return accountIdFromOwner(*message);
}

// An untagged message falls back to the selected account.
MailStore::AccountPtr MailStore::accountFor(const MessagePtr& message) const {
    const std::optional<QString> id = accountIdOf(message);
    if (id) {
        return accountById(*id);
    }
    return selectedAccountId_ ? accountById(*selectedAccountId_) : nullptr;
}

MailStore::SessionPtr MailStore::sessionForMessage(const MessagePtr& message) const {
    // A message of a known account only ever goes through that account's session, also when
    // it is not connected: another account's session would act on the wrong mailbox.
    if (const std::optional<QString> id = accountIdOf(message)) {
        return sessions_.value(*id);
    }
    // In the unified view this is null, so an untagged message there gets no session.
    return selectedSession();
}

std::optional<MailboxInfo> MailStore::mailboxForMessage(const MessagePtr& message) const {
    if (!message) {
        return std::nullopt;
    }
    // An untagged message is looked up under the selected account. The first mailbox whose pool
    // holds this very object wins.
    const QString id = accountIdOf(message).value_or(selectedAccountId_.value_or(QString()));
    for (const MailboxInfo& mailbox : mailboxes_.value(id)) {
        const auto pool = pools_.constFind(poolKeyFor(id, mailbox));
        if (pool != pools_.constEnd() && holds(*pool, message)) {
            return mailbox;
        }
    }
    return std::nullopt;
}

// Untagged messages give nullopt. Keys are tried in the order pools were first set, and the first
// with this account's prefix that holds the message wins.
std::optional<QString> MailStore::poolKeyForMessage(const MessagePtr& message) const {
    const std::optional<QString> id = accountIdOf(message);
    if (!id) {
        return std::nullopt;
    }
    const QString prefix = poolKeyPrefix(*id);
    for (const QString& key : poolOrder_) {
        if (key.startsWith(prefix) && holds(pools_.value(key), message)) {
            return key;
        }
    }
    return std::nullopt;
}

bool MailStore::isMessageFromMe(const MessagePtr& message) const {
    const AccountPtr account = accountFor(message);
    return account && message && isFromMe(*message, account->email);
}

// ---- counters ----------------------------------------------------------------------------------

int MailStore::unseenCountFor(const QString& accountId) const {
    // The server's Inbox count is used while no read of that Inbox is pending and the count is
    // above 0. Otherwise the downloaded Inbox pool is counted. For example, a server count of 5
    // gives 5, but with a read pending the local pool decides. An account without an Inbox gives
    // 0.
    const std::optional<MailboxInfo> inbox = boxFor(accountId, MailboxRole::Inbox);
    if (!inbox) {
        return 0;
    }
    const QString key = poolKeyFor(accountId, *inbox);
    // Only account and path are filled; the other fields are left empty so mapKey matches the
    // pending read stored for this inbox.
    const PendingInboxReadIntent probe{accountId, inbox->path, {}, {}, {}};
    if (!pendingInboxReads_.contains(probe.mapKey())) {
        const int reported = serverUnseen_.value(key, 0);
        if (reported > 0) {
            return reported;
        }
    }
    const auto pool = pools_.constFind(key);
    return pool == pools_.constEnd() ? 0 : unseenCounter_.count(key, *pool);
}

int MailStore::totalUnseen() const {
    int total = 0;
    for (const AccountPtr& account : realAccounts()) {
        total += unseenCountFor(account->id);
    }
    return total;
}

QString MailStore::viewTitle() const {
    if (isUnified()) {
        switch (unifiedFlag_) {
        case MailboxRole::Inbox:
            return QStringLiteral("All Threads");
        case MailboxRole::Sent:
            return QStringLiteral("All Sent");
        case MailboxRole::Archive:
            return QStringLiteral("All Archive");
        case MailboxRole::Trash:
            return QStringLiteral("All Trash");
        default:
            return QStringLiteral("Mail");
        }
    }
    // Outside the unified view, the selected mailbox's name is used, or "Mail" without one.
    return selectedMailbox_ ? selectedMailbox_->name : QStringLiteral("Mail");
}

// ---- selection ---------------------------------------------------------------------------------

void MailStore::clearSelection() {
    // Listeners are not notified here; the caller does that.
    selectedAccountId_.reset();
    selectedMailbox_.reset();
    selectedThreadId_.reset();
    paneMessage_.reset();
    htmlReaderMessage_.reset();
    readerSourceRect_.reset();
    lightbox_.reset();
}

// Does nothing when no mailbox is selected or its pool already has messages. Otherwise it restores
// the disk cache first, so a restored folder shows at once. It then refreshes, telling refresh
// whether anything is already shown.
QCoro::Task<> MailStore::loadSelectedFolder() {
    Guard guard(this);
    if (!selectedMailbox_ || !currentMessages().isEmpty()) {
        co_return;
    }
    const QString id = selectedAccountId_.value_or(QString());
    const bool restored = co_await loadFolderCache(folderKey(), id);
    if (gone(guard)) {
        co_return;
    }
    if (restored) {
        notifyListeners();
    }
    co_await refresh(!currentMessages().isEmpty());
}

// Opens the account's Inbox, or else its first listed mailbox. With no mailboxes listed,
// loadSelectedFolder does nothing.
QCoro::Task<> MailStore::selectAccount(QString id) {
    selectedAccountId_ = id;
    selectedThreadId_.reset();
    paneMessage_.reset();
    htmlReaderMessage_.reset();
    readerSourceRect_.reset();
    const QList<MailboxInfo> listed = mailboxes_.value(id);
    selectedMailbox_.reset();
    for (const MailboxInfo& mailbox : listed) {
        if (mailboxHasRole(mailbox, MailboxRole::Inbox)) {
            selectedMailbox_ = mailbox;
            break;
        }
    }
    if (!selectedMailbox_ && !listed.isEmpty()) {
        selectedMailbox_ = listed.first();
    }
    notifyListeners();
    co_await loadSelectedFolder();
}

QCoro::Task<> MailStore::selectUnified(MailboxRole role) {
    Guard guard(this);
    selectedAccountId_ = QString::fromLatin1(unifiedId);
    unifiedFlag_ = role;
    selectedMailbox_.reset();
    selectedThreadId_.reset();
    paneMessage_.reset();
    htmlReaderMessage_.reset();
    readerSourceRect_.reset();
    lightbox_.reset();
    notifyListeners();
    // The unified Inbox threads the user's own replies too, so every Sent pool comes along.
    const QList<MailboxRole> roles = role == MailboxRole::Inbox || role == MailboxRole::Sent
                                         ? QList<MailboxRole>{MailboxRole::Inbox, MailboxRole::Sent}
                                         : QList<MailboxRole>{role};
    for (const AccountPtr& account : realAccounts()) {
        for (MailboxRole each : roles) {
            if (const std::optional<MailboxInfo> box = boxFor(account->id, each)) {
                co_await ensureFolderAvailable(account, *box);
                if (gone(guard)) {
                    co_return;
                }
            }
        }
    }
}

QCoro::Task<> MailStore::selectMailbox(MailboxInfo mailbox) {
    Guard guard(this);
    selectedMailbox_ = mailbox;
    selectedThreadId_.reset();
    paneMessage_.reset();
    htmlReaderMessage_.reset();
    readerSourceRect_.reset();
    notifyListeners();
    co_await loadSelectedFolder();
    if (gone(guard)) {
        co_return;
    }
    // The Sent view threads replies with the Inbox.
    const AccountPtr account = selectedAccount();
    if (account && mailboxHasRole(mailbox, MailboxRole::Sent)) {
        if (const std::optional<MailboxInfo> inbox = boxFor(account->id, MailboxRole::Inbox)) {
            co_await ensureFolderAvailable(account, *inbox);
        }
    }
}

} // namespace wrenlow::app
