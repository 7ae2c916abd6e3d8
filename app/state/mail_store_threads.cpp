// The thread list of the current view, its cache and filters, and the conversation history
// gathered from the server when a conversation is opened.
#include "app/models/thread/mailbox_address.h"
#include "app/models/thread/mailbox_message_index.h"
#include "app/models/thread/message_identity.h"
#include "app/models/thread/thread_builder.h"
#include "app/services/account_store/storage_names.h"
#include "app/services/mail_session/bounded_wait.h"
#include "app/services/mail_session/mail_session.h"
#include "app/state/mail_store.h"
#include "app/state/pool_keys.h"
#include "platform/async/spawn.h"
#include "platform/error.h"
#include "platform/log.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <unordered_set>

namespace wrenlow::app {

using mail::client::MailSearchResult;
using mail::client::SearchKind;

// An open server search for older messages of one conversation in one mailbox.
struct MailStore::ConversationSearchCursor {
    // The conversation the search belongs to. followSelectedThread rewrites it when the
    // conversation is renamed, and load-more matches cursors by it.
    QString threadId;
    QString accountId;
    MailboxInfo mailbox;
    // The session that opened the search. Load-more falls back to the account's current session
    // when this one is null or disposed.
    SessionPtr session;
    // The server's search state. It is replaced only after a later page arrives in time.
    MailSearchResult result;
    // Load-more pages the matching cursor with the smallest sequence first.
    quint64 sequence = 0; // insertion order among all cursors

    bool hasNextPage() const { return result.hasMore(); }
};

namespace {

// A conversation looked up on the server less than this long ago is refreshed quietly.
constexpr qint64 kCoverageFreshSeconds = 7 * 24 * 3600;
// How far back the conversation searches reach.
constexpr int kConversationSearchDays = 730;
// Addresses searched per account and mailbox.
constexpr int kConversationSearchAddresses = 3;
// The fallback reads the mailbox's pages up to this one at most.
constexpr int kConversationBackfillPageCap = 10;
// Coverage bookkeeping: past the limit only the newest entries are kept.
constexpr int kCoverageLimit = 600;
// Trimming to 500 once the map exceeds 600 means the sort runs about once per hundred new entries,
// not on every insert.
constexpr int kCoverageKept = 500;
// What one "load more" of a conversation reports at most.
constexpr int kConversationPageGainCap = 25;

// Shared by every store in the process. It is pre-incremented, so the first cursor gets 1.
quint64 nextCursorSequence = 0;

// The history of a conversation is looked up in the Inbox first, then in Sent.
constexpr MailboxRole kHistoryRoles[] = {MailboxRole::Inbox, MailboxRole::Sent};

// Boost's combining step on 64 bits.
void combine(quint64& seed, size_t value) {
    // The mix depends on order, so the same values combined in a different order generally give a
    // different signature.
    seed ^= quint64(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// settle fills exactly one of the two members.
template <typename T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

// Awaits a task and hands back its error instead of throwing it (see errorOf: an exception
// leaving a co_await with temporaries in it is not safe with this compiler).
template <typename T> QCoro::Task<Outcome<T>> settle(QCoro::Task<T> task) {
    Outcome<T> outcome;
    try {
        outcome.value = co_await std::move(task);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

// The session is held for as long as its search runs (the bounded wait may give up earlier).
QCoro::Task<MailSearchResult> searchWith(std::shared_ptr<MailSession> session, MailboxInfo mailbox,
                                         QString query, SearchKind kind, QDate since) {
    // The task is stored in a local before it is awaited, so no temporary is alive across the
    // co_await.
    QCoro::Task<MailSearchResult> search = session->searchMailbox(mailbox, query, kind, since);
    co_return co_await std::move(search);
}

// The next page of a search, worked on a copy: a page that arrives after the caller stopped
// waiting leaves the caller's cursor where it was, so the page can be asked for again.
QCoro::Task<std::pair<QList<mail::MessagePtr>, MailSearchResult>>
nextSearchPage(std::shared_ptr<MailSession> session, MailboxInfo mailbox, MailSearchResult result) {
    QCoro::Task<QList<mail::MessagePtr>> next = session->searchMailboxNextPage(mailbox, result);
    QList<mail::MessagePtr> page = co_await std::move(next);
    // The copy, as left by the page request, is returned together with the page; the caller stores
    // it only when the page arrives in time.
    co_return std::make_pair(std::move(page), std::move(result));
}

void logError(const QString& what, const std::exception_ptr& error) {
    platform::logLine(QStringLiteral("olvane: ") + what + QStringLiteral(": ") + errorText(error));
}

// One cursor per conversation, account, mailbox path and address. A new search for the same four,
// for example "t1|a1|INBOX|x@y", replaces the stored cursor.
QString cursorKey(const QString& threadId, const QString& accountId, const QString& path,
                  const QString& address) {
    return threadId + QLatin1Char('|') + accountId + QLatin1Char('|') + path + QLatin1Char('|') +
           address;
}

} // namespace

// ---- the thread list ---------------------------------------------------------------------------

QList<EmailThread> MailStore::threads() const {
    // The query is trimmed and lowercased before use, so "  Foo " and "foo" share one cached
    // result; any non-empty query is served from the search cache and never from the plain list
    // cache.
    const QString q = searchText_.trimmed().toLower();
    if (!q.isEmpty()) {
        // The search signature is the list signature plus the search revision, generation and
        // query, so the search index is rebuilt only when one of these changes; the unread,
        // blocked and snooze filters still run on every read.
        quint64 signature = threadIndexSignature();
        combine(signature, ::qHash(searchRevision_));
        combine(signature, ::qHash(searchGeneration_));
        combine(signature, ::qHash(q));
        if (searchThreadCache_.signature != signature) {
            searchThreadCache_.threads = buildSearchThreadIndex(q);
            searchThreadCache_.signature = signature;
        }
        return applyUnreadFilter(searchThreadCache_.threads);
    }
    const quint64 signature = threadIndexSignature();
    if (threadCache_.signature != signature) {
        threadCache_.threads = buildThreadIndex();
        threadCache_.signature = signature;
        // This counts rebuilds of the plain list only; search rebuilds are not counted.
        ++threadIndexBuilds_;
    }
    return applyUnreadFilter(threadCache_.threads);
}

std::optional<EmailThread> MailStore::selectedThread() const {
    if (!selectedThreadId_) {
        return std::nullopt;
    }
    // The lookup goes through the filtered list. A selected thread that is blocked or still
    // snoozed yields nullopt, while the unread filter never hides the selected thread.
    for (const EmailThread& thread : threads()) {
        if (thread.id() == *selectedThreadId_) {
            return thread;
        }
    }
    return std::nullopt;
}

quint64 MailStore::threadIndexSignature() const {
    // Everything the built list depends on apart from the filters, which run on every read.
    static const QString none = QStringLiteral("\u0000none");
    quint64 seed = 0;
    combine(seed, ::qHash(currentWorkspaceIndex_));
    // An absent account or mailbox hashes as the fixed marker string rather than being skipped.
    combine(seed, ::qHash(selectedAccountId_.value_or(none)));
    combine(seed, ::qHash(int(unifiedFlag_)));
    combine(seed, ::qHash(selectedMailbox_ ? selectedMailbox_->path : none));
    combine(seed, ::qHash(int(conversationGrouping_)));
    // Every account's id and email enter the signature, not just the scoped ones, because
    // buildThreadIndex takes its own-address list from all accounts; changing an address forces a
    // rebuild.
    for (const AccountPtr& account : accounts_) {
        combine(seed, ::qHash(account->id + QLatin1Char('|') + account->email));
    }
    for (const AccountPtr& account : scopedAccounts()) {
        combine(seed, ::qHash(account->id));
    }
    // Anything not covered by the values above reaches the signature only through this revision;
    // without a bump the cached list is served unchanged.
    combine(seed, ::qHash(threadIndexRevision_));
    return seed;
}

QList<EmailThread> MailStore::buildThreadIndex() const {
    // Addresses of all accounts are passed to the thread updater, even in a view scoped to fewer
    // accounts.
    QStringList ownAddresses;
    for (const AccountPtr& account : accounts_) {
        ownAddresses.append(account->email);
    }
    QList<MessagePtr> messages;
    // Raw pointers of the user's own messages from the Sent pools. sentAnchoredThreads keeps only
    // the threads that contain one of them.
    QSet<const mail::MimeMessage*> ownSent;

    if (isUnified()) {
        const MailboxRole role = unifiedFlag_;
        // Every scoped account, connected or not: pools restored from the folder cache show
        // before the servers answer (their keys come from the cache's role aliases until the
        // mailboxes are listed).
        for (const AccountPtr& account : scopedAccounts()) {
            const std::optional<QString> key = folderKeyForFlag(account->id, role);
            if (!key) {
                continue;
            }
            // A missing pool key yields an empty list, so an account without that pool adds
            // nothing.
            const QList<MessagePtr> pool = pools_.value(*key);
            messages += pool;
            // Inbox views pull in each account's Sent pool so the user's replies join their
            // conversations. Sent views pull in the Inbox so conversations have context; the
            // result is then cut down to threads anchored on an own sent message.
            if (role == MailboxRole::Inbox) {
                messages += pools_.value(sentPoolKeyFor(account->id));
            } else if (role == MailboxRole::Sent) {
                for (const MessagePtr& message : pool) {
                    // Only messages in the Sent pool that come from the user count as anchors.
                    // Other mail filed in Sent is shown but does not hold a thread in the list.
                    if (isMessageFromMe(message)) {
                        ownSent.insert(message.get());
                    }
                }
                if (const std::optional<QString> inbox =
                        folderKeyForFlag(account->id, MailboxRole::Inbox)) {
                    messages += pools_.value(*inbox);
                }
            }
        }
        const QList<EmailThread> threads =
            threadUpdater_.update(messages, conversationGrouping_, ownAddresses);
        return role == MailboxRole::Sent ? sentAnchoredThreads(threads, ownSent) : threads;
    }

    if (!selectedMailbox_) {
        return {};
    }
    const AccountPtr account = selectedAccount();
    const QString email = account ? account->email : QString();
    const bool inbox = mailboxHasRole(*selectedMailbox_, MailboxRole::Inbox);
    // Sent is tested only when the mailbox is not the Inbox, so a mailbox carrying both roles is
    // handled as the Inbox.
    const bool sent = !inbox && mailboxHasRole(*selectedMailbox_, MailboxRole::Sent);
    messages = currentMessages();
    if (inbox) {
        // An empty key means no Sent pool is known for this account, and only the mailbox's own
        // messages are threaded.
        const QString key = sentKey();
        if (!key.isEmpty()) {
            messages += pools_.value(key);
        }
    } else if (sent) {
        for (const MessagePtr& message : std::as_const(messages)) {
            // Null entries are skipped. Ownership is judged against the selected account's address
            // only.
            if (message && isFromMe(*message, email)) {
                ownSent.insert(message.get());
            }
        }
        if (account) {
            if (const std::optional<QString> key =
                    folderKeyForFlag(account->id, MailboxRole::Inbox)) {
                messages += pools_.value(*key);
            }
        }
    }
    QList<EmailThread> threads =
        threadUpdater_.update(messages, conversationGrouping_, ownAddresses);
    // With no selected account the address is empty and every thread is kept. Otherwise a thread
    // survives only if some message is not from the user. For example, two replies of the user's
    // own with nothing received are dropped.
    if (inbox && !email.isEmpty()) {
        // A conversation of only the user's own sent messages is not in this account's Inbox.
        QList<EmailThread> kept;
        kept.reserve(threads.size());
        for (const EmailThread& thread : std::as_const(threads)) {
            const auto& list = thread.messages();
            if (std::any_of(list.cbegin(), list.cend(),
                            [&email](const MessagePtr& m) { return m && !isFromMe(*m, email); })) {
                kept.append(thread);
            }
        }
        return kept;
    }
    if (sent) {
        return sentAnchoredThreads(threads, ownSent);
    }
    return threads;
}

// The thread's messages are scanned from the back, so the last own-sent message in its list
// becomes the message the list row shows. Threads with no own-sent message are dropped, and the
// input order is kept.
QList<EmailThread> MailStore::sentAnchoredThreads(const QList<EmailThread>& threads,
                                                  const QSet<const mail::MimeMessage*>& ownSent) {
    QList<EmailThread> anchored;
    for (const EmailThread& thread : threads) {
        const auto& list = thread.messages();
        for (auto it = list.crbegin(); it != list.crend(); ++it) {
            if (ownSent.contains(it->get())) {
                anchored.append(thread.withListMessage(*it));
                break;
            }
        }
    }
    return anchored;
}

QList<EmailThread> MailStore::applyUnreadFilter(const QList<EmailThread>& threads) const {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Unread-only mode applies only when the option is present and set to true.
    const bool unreadOnly = showUnreadOnly_ && showUnreadOnly_->value();
    QList<EmailThread> shown;
    shown.reserve(threads.size());
    for (const EmailThread& thread : threads) {
        // The latest message's sender is trimmed and lowercased before the lookup, so entries in
        // the blocked set match only in that form. A latest message without a sender address is
        // never hidden.
        if (!blockedSenders_.isEmpty()) {
            const QString sender =
                fromEmail(*thread.latest()).value_or(QString()).trimmed().toLower();
            if (!sender.isEmpty() && blockedSenders_.contains(sender)) {
                continue;
            }
        }
        const auto snooze = snoozedThreads_.constFind(thread.id());
        // A snoozed thread stays hidden until its snooze time has passed; an entry with a past
        // time no longer hides it.
        if (snooze != snoozedThreads_.cend() && *snooze > now) {
            continue;
        }
        // In unread-only mode, a read thread is still shown while it is the selected one or while
        // its retirement hold lasts. A conversation does not vanish the moment it is read.
        if (unreadOnly && !thread.hasUnseen() && thread.id() != selectedThreadId_ &&
            !unreadRetirementHolds(thread.id())) {
            continue;
        }
        shown.append(thread);
    }
    return shown;
}

// Returns the thread's messages that also sit in the pools of the current folder, in the thread's
// own order. In unified mode these are the pools of the flagged mailbox of every real account.
QList<MailStore::MessagePtr> MailStore::inFolder(const EmailThread& thread) const {
    std::unordered_set<const mail::MimeMessage*> folder;
    auto addPool = [this, &folder](const QString& key) {
        const auto pool = pools_.constFind(key);
        if (pool != pools_.cend()) {
            for (const MessagePtr& message : *pool) {
                folder.insert(message.get());
            }
        }
    };
    if (isUnified()) {
        for (const AccountPtr& account : realAccounts()) {
            if (const std::optional<MailboxInfo> box = boxFor(account->id, unifiedFlag_)) {
                addPool(poolKeyFor(account->id, *box));
            }
        }
    } else {
        addPool(folderKey());
    }
    QList<MessagePtr> result;
    for (const MessagePtr& message : thread.messages()) {
        // Membership is by object identity. An equal message held as a different object does not
        // count as in the folder.
        if (folder.count(message.get()) > 0) {
            result.append(message);
        }
    }
    return result;
}

// ---- opening a conversation --------------------------------------------------------------------

void MailStore::selectThread(std::optional<QString> threadId) {
    // Leaving a thread for a different one (or for none) schedules its unread retirement.
    // Reselecting the same id schedules nothing, and the newly opened thread has any pending
    // retirement cancelled.
    if (selectedThreadId_ && selectedThreadId_ != threadId) {
        scheduleUnreadRetirement(*selectedThreadId_);
    }
    if (threadId) {
        cancelUnreadRetirement(*threadId);
    }
    selectedThreadId_ = std::move(threadId);
    // Reader state belongs to the previously open conversation and is cleared on every selection,
    // including a deselection.
    paneMessage_.reset();
    htmlReaderMessage_.reset();
    readerSourceRect_.reset();
    lightbox_.reset();
    // Listeners hear of the new selection before catalog and history work starts, so the view
    // switches at once.
    notifyListeners();

    // Nothing more happens when the id is null or the thread is hidden by the filters.
    const std::optional<EmailThread> thread = selectedThread();
    if (!thread) {
        return;
    }
    // An opened conversation stays in the folder cache: its messages move to the end of their
    // pools' catalog priorities, saved once per pool after a pause.
    QStringList keys;
    // Messages are grouped by pool, with keys kept in first-seen order. Messages lacking a pool
    // key or an account id are left out of the promotion.
    QHash<QString, QList<MessagePtr>> byPool;
    QHash<QString, QString> accountOfPool;
    for (const MessagePtr& message : thread->messages()) {
        const std::optional<QString> key = poolKeyForMessage(message);
        const std::optional<QString> account = accountIdOf(message);
        if (!key || !account) {
            continue;
        }
        if (!byPool.contains(*key)) {
            keys.append(*key);
            accountOfPool.insert(*key, *account);
        }
        byPool[*key].append(message);
    }
    for (const QString& key : std::as_const(keys)) {
        // A save is scheduled only for pools whose catalog order actually changed.
        if (promoteCatalogMessages(key, byPool.value(key))) {
            scheduleCatalogPromotionSave(key, accountOfPool.value(key));
        }
    }
    if (thread->hasUnseen()) {
        // Marking read runs in the background and is not awaited; selection and history do not
        // wait for it.
        platform::spawn(markThreadSeen(*thread), QStringLiteral("mark thread read"));
    }
    ensureConversationHistory(*thread);
}

void MailStore::ensureConversationHistory(const EmailThread& thread) {
    // The id is recorded before any work starts. Reopening the thread does not search again while
    // the set holds it, even if the earlier lookup failed.
    if (historyEnsured_.contains(thread.id())) {
        return;
    }
    historyEnsured_.insert(thread.id());
    QStringList accountIds;
    for (const MessagePtr& message : thread.messages()) {
        const std::optional<QString> id = accountIdOf(message);
        if (id && !accountIds.contains(*id)) {
            accountIds.append(*id);
        }
    }
    // A missing entry gives an invalid time and so a full run with the indicator. For example, a
    // lookup 3 days ago (259200 s, under 604800 s) is refreshed quietly. The quiet path passes
    // false and does not renew the timestamp, so a week after the last recorded lookup the
    // indicator shows again.
    const QDateTime covered = conversationCoverage_.value(conversationCoverageKey(thread.id()));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (covered.isValid() && covered.secsTo(now) < kCoverageFreshSeconds) {
        // Looked up recently: refreshed quietly, without the indicator.
        platform::spawn(loadConversationHistory(thread, accountIds, false),
                        QStringLiteral("conversation history"));
        return;
    }
    platform::spawn(runConversationHistory(thread, accountIds),
                    QStringLiteral("conversation history"));
}

QCoro::Task<> MailStore::runConversationHistory(EmailThread thread, QStringList accountIds) {
    // The guard lets each check after an await see whether the store was disposed, before any
    // member is touched.
    Guard guard(this);
    const QString id = thread.id();
    historyLoading_ = true;
    historyLoadingThreadId_ = id;
    notifyListeners();
    // The indicator never outlasts its cap, however slow the servers are.
    QPointer<QTimer> cap = new QTimer(this);
    cap->setSingleShot(true);
    // The timeout clears the indicator only if it still belongs to this thread; an indicator since
    // taken by another conversation stays on.
    QObject::connect(cap, &QTimer::timeout, this, [this, id] {
        if (!disposed_ && historyLoadingThreadId_ == id) {
            historyLoading_ = false;
            historyLoadingThreadId_.reset();
            notifyListeners();
        }
    });
    cap->start(options_.historyIndicatorCap);

    const TaskOutcome outcome =
        co_await errorOf(loadConversationHistory(std::move(thread), std::move(accountIds)));
    // If the store is gone nothing more is touched, the timer included.
    if (gone(guard)) {
        co_return;
    }
    if (cap) {
        cap->stop();
        cap->deleteLater();
    }
    if (outcome.error) {
        logError(QStringLiteral("conversation history failed"), outcome.error);
    }
    // The indicator may already be off: retired by the first answer or by the cap, or taken over
    // by another thread.
    if (historyLoadingThreadId_ == id) {
        historyLoading_ = false;
        historyLoadingThreadId_.reset();
        notifyListeners();
    }
}

QCoro::Task<> MailStore::loadConversationHistory(EmailThread thread, QStringList accountIds,
                                                 bool recordCoverage) {
    Guard guard(this);
    const QString threadId = thread.id();
    // The id the conversation goes by now: older messages may rename it (subject grouping).
    QString liveId = threadId;
    int answers = 0;
    bool indicatorRetired = false;
    // The indicator goes off with the first server answer.
    auto retireIndicator = [this, &indicatorRetired, &threadId] {
        if (indicatorRetired) {
            return;
        }
        indicatorRetired = true;
        if (historyLoadingThreadId_ == threadId) {
            historyLoading_ = false;
            historyLoadingThreadId_.reset();
            notifyListeners();
        }
    };
    // Searches reach back kConversationSearchDays from today's local date.
    const QDate since = QDate::currentDate().addDays(-kConversationSearchDays);

    try {
        for (const QString& accountId : std::as_const(accountIds)) {
            const AccountPtr account = accountById(accountId);
            if (!account) {
                continue;
            }
            // Participants are compared in canonical form. The account's own address is skipped
            // and duplicates are dropped, and at most the first three distinct other addresses, in
            // participant order, are searched.
            const QString own = canonicalMailboxAddress(account->email);
            QStringList addresses;
            for (const mail::MailAddress& participant : thread.participants()) {
                const QString address = canonicalMailboxAddress(participant.email);
                if (address.isEmpty() || address == own || addresses.contains(address)) {
                    continue;
                }
                addresses.append(address);
                if (addresses.size() == kConversationSearchAddresses) {
                    break;
                }
            }
            // For each account, the Inbox is searched before Sent, once for each address; a role
            // the account has no mailbox for is skipped.
            for (const MailboxRole role : kHistoryRoles) {
                const std::optional<MailboxInfo> box = boxFor(accountId, role);
                if (!box) {
                    continue;
                }
                // Mail the user sent goes to the address; mail received comes from it.
                const SearchKind kind =
                    role == MailboxRole::Sent ? SearchKind::To : SearchKind::From;
                bool answered = false;
                for (const QString& address : std::as_const(addresses)) {
                    // The session is looked up afresh for each address because the account's
                    // session can be replaced during the earlier awaits.
                    const SessionPtr session = sessions_.value(accountId);
                    Outcome<MailSearchResult> outcome;
                    if (!session) {
                        outcome.error = std::make_exception_ptr(
                            Error(QStringLiteral("Not connected to the mail server.")));
                    } else {
                        // A timeout or server error comes back as an error here instead of being
                        // thrown. It is logged and the next address is tried.
                        outcome = co_await settle(
                            boundedWait(searchWith(session, *box, address, kind, since),
                                        options_.conversationSearchTimeout,
                                        QStringLiteral("conversation search")));
                        if (gone(guard)) {
                            co_return;
                        }
                    }
                    if (outcome.error) {
                        logError(QStringLiteral("conversation search failed"), outcome.error);
                        continue;
                    }
                    // Any successful search counts as an answer, an empty one included, and turns
                    // the indicator off; only answered searches let coverage be recorded.
                    ++answers;
                    retireIndicator();
                    answered = true;
                    MailSearchResult& result = *outcome.value;
                    // An empty, finished result changes nothing: no merge, no cursor and no
                    // notification.
                    if (result.messages.isEmpty() && !result.hasMore()) {
                        continue;
                    }
                    // Only subject grouping renames a thread whose older messages arrive.
                    const bool follow = selectedThreadId_ == liveId &&
                                        conversationGrouping_ == ConversationGrouping::subject;
                    const std::optional<EmailThread> before =
                        follow ? selectedThread() : std::nullopt;
                    mergeConversationMatches(accountId, *box, result.messages);
                    // The key uses the conversation's current id, so searches made after a rename
                    // are stored under the new id.
                    const QString key = cursorKey(liveId, accountId, box->path, address);
                    // A result with more pages is kept as a cursor for load-more; a finished one
                    // removes any cursor stored under the same key.
                    if (result.hasMore()) {
                        auto cursor = std::make_shared<ConversationSearchCursor>();
                        cursor->threadId = liveId;
                        cursor->accountId = accountId;
                        cursor->mailbox = *box;
                        cursor->session = session;
                        cursor->result = std::move(result);
                        cursor->sequence = ++nextCursorSequence;
                        conversationCursors_.insert(key, cursor);
                    } else {
                        conversationCursors_.remove(key);
                    }
                    if (before && before->id() == liveId) {
                        followSelectedThread(*before);
                        // Later cursors and the coverage record use the id the open conversation
                        // now has.
                        liveId = selectedThreadId_.value_or(liveId);
                    }
                    notifyListeners();
                }
                // Older pages need the account's connection as much as the searches do;
                // offline they could only be waited for.
                const SessionPtr reader = sessions_.value(accountId);
                // The fallback runs only when no search for this mailbox answered, which includes
                // having no address to search, and only while the account's session reports a
                // connection.
                if (!answered && reader && reader->isConnected()) {
                    // Nobody to search for, or no search answered: older pages instead.
                    const QString key = poolKeyFor(accountId, *box);
                    // One page past those already loaded, capped at ten. For example, 3 loaded
                    // pages give a target of 4, an unknown count gives 2, and 10 stay at 10.
                    const int target =
                        std::min(pageCountOf(key).value_or(1) + 1, kConversationBackfillPageCap);
                    const TaskOutcome backfill =
                        co_await errorOf(backfillMailbox(account, *box, target));
                    if (gone(guard)) {
                        co_return;
                    }
                    if (backfill.error) {
                        // A backfill error ends the lookup for all remaining mailboxes and
                        // accounts; the catch below logs it.
                        std::rethrow_exception(backfill.error);
                    }
                    // A backfill does not increment the answers count, so a backfill alone never
                    // records coverage.
                    retireIndicator();
                }
            }
        }
    } catch (...) {
        logError(QStringLiteral("conversation history failed"), std::current_exception());
    }
    // Coverage is stored under the id the conversation had when the lookup ended.
    if (recordCoverage && answers > 0) {
        recordConversationCoverage(liveId);
    }
}

bool MailStore::mergeConversationMatches(const QString& accountId, const MailboxInfo& mailbox,
                                         QList<MessagePtr> matches) {
    // Nulls are removed before tagging and indexing, so every later step sees only real messages.
    matches.removeAll(nullptr);
    tagAccount(accountId, matches);
    const QString key = poolKeyFor(accountId, mailbox);
    recordMailboxState(key, mailbox);
    applyPendingInboxRead(key, matches);
    // The existing pool is read before promotion, and the index is seeded from it. Only matches
    // the index did not already hold, duplicates within the matches included, count as fresh.
    const QList<MessagePtr> existing = pools_.value(key);
    const bool promoted = promoteCatalogMessages(key, matches);
    MailboxMessageIndex index(existing);
    QList<MessagePtr> fresh;
    for (const MessagePtr& message : std::as_const(matches)) {
        if (index.add(message)) {
            fresh.append(message);
        }
    }
    if (!fresh.isEmpty()) {
        // A pool created by a conversation search is appended to the pool order.
        if (!pools_.contains(key)) {
            poolOrder_.append(key);
        }
        // The merged pool is deduplicated again and the thread index invalidated. The folder cache
        // is saved at once, so a separate promotion save is scheduled only when nothing was fresh.
        // The return is true when anything changed.
        pools_.insert(key, deduplicateMailboxMessages(existing + fresh));
        invalidateThreadIndex();
        saveFolderCache(key, accountId, mailbox);
        return true;
    }
    if (promoted) {
        scheduleCatalogPromotionSave(key, accountId);
    }
    return promoted;
}

// Does nothing unless the captured thread is still the selected one.
void MailStore::followSelectedThread(const EmailThread& before) {
    if (!selectedThreadId_ || *selectedThreadId_ != before.id()) {
        return;
    }
    const QList<EmailThread> now = threads();
    for (const EmailThread& thread : now) {
        if (thread.id() == before.id()) {
            return; // still there under its id
        }
    }
    // The old latest message is the anchor, matched by identity. The first thread in the new list
    // holding it is taken as the renamed conversation; if none holds it, the selection is left
    // unchanged.
    const mail::MimeMessage* anchor = before.latest().get();
    for (const EmailThread& thread : now) {
        const auto& list = thread.messages();
        if (std::any_of(list.cbegin(), list.cend(),
                        [anchor](const MessagePtr& m) { return m.get() == anchor; })) {
            // The same conversation under its new id: it stays open, its history counts as
            // looked up, and its open searches follow it.
            selectedThreadId_ = thread.id();
            // The new id is marked as looked up so the conversation does not trigger another
            // history run under it.
            historyEnsured_.insert(thread.id());
            for (const auto& cursor : std::as_const(conversationCursors_)) {
                if (cursor->threadId == before.id()) {
                    cursor->threadId = thread.id();
                }
            }
            return;
        }
    }
}

// Every call stamps the conversation with the current time and saves the whole map. Once the map
// holds more than 600 entries, it is sorted newest first and cut to the 500 newest; 601 entries
// become 500.
void MailStore::recordConversationCoverage(const QString& threadId) {
    conversationCoverage_.insert(conversationCoverageKey(threadId),
                                 QDateTime::currentDateTimeUtc());
    if (conversationCoverage_.size() > kCoverageLimit) {
        QList<std::pair<QDateTime, QString>> entries;
        entries.reserve(conversationCoverage_.size());
        for (auto it = conversationCoverage_.cbegin(); it != conversationCoverage_.cend(); ++it) {
            entries.append({it.value(), it.key()});
        }
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        entries.resize(kCoverageKept);
        conversationCoverage_.clear();
        for (const auto& [time, key] : std::as_const(entries)) {
            conversationCoverage_.insert(key, time);
        }
    }
    accountStore_->saveConversationHistoryCoverage(conversationCoverage_);
}

// Coverage is stored and looked up by the SHA-256 hex of the thread id, the same key in both
// ensureConversationHistory and recordConversationCoverage.
QString MailStore::conversationCoverageKey(const QString& threadId) {
    return sha256Hex(threadId);
}

// ---- older pages of a conversation -------------------------------------------------------------

QCoro::Task<int> MailStore::loadMoreConversationHistory(QString threadId) {
    Guard guard(this);
    // One load-more per conversation at a time; a concurrent request returns 0 without touching a
    // cursor.
    if (historyLoadMoreInFlight_.contains(threadId)) {
        co_return 0;
    }
    std::shared_ptr<ConversationSearchCursor> cursor;
    QString cursorMapKey;
    // Among this conversation's cursors that still have pages, the one with the smallest sequence
    // is taken, which is the earliest stored.
    for (auto it = conversationCursors_.cbegin(); it != conversationCursors_.cend(); ++it) {
        const auto& candidate = it.value();
        if (candidate->threadId == threadId && candidate->hasNextPage() &&
            (!cursor || candidate->sequence < cursor->sequence)) {
            cursor = candidate;
            cursorMapKey = it.key();
        }
    }
    if (!cursor) {
        co_return 0;
    }
    historyLoadMoreInFlight_.insert(threadId);
    historyLoading_ = true;
    historyLoadingThreadId_ = threadId;
    notifyListeners();

    // Counts the messages of a thread as it appears in the filtered list; a thread not shown gives
    // nullopt.
    auto countOf = [this](const QString& id) -> std::optional<int> {
        for (const EmailThread& thread : threads()) {
            if (thread.id() == id) {
                return int(thread.messages().size());
            }
        }
        return std::nullopt;
    };
    // A conversation not shown counts as 0 before the load.
    const int before = countOf(threadId).value_or(0);
    int gained = 0;

    // A search opened by a session that has since been replaced continues on the account's
    // current one: the UIDs it holds stay valid as long as the mailbox's UIDVALIDITY does.
    SessionPtr session = cursor->session;
    if (!session || session->isDisposed()) {
        if (const SessionPtr current = sessions_.value(cursor->accountId)) {
            session = current;
        }
    }
    Outcome<std::pair<QList<MessagePtr>, MailSearchResult>> page;
    if (!session) {
        page.error =
            std::make_exception_ptr(Error(QStringLiteral("Not connected to the mail server.")));
    } else {
        // The page is fetched on a copy of the cursor's result, so a timeout leaves the cursor
        // untouched.
        page = co_await settle(boundedWait(nextSearchPage(session, cursor->mailbox, cursor->result),
                                           options_.conversationSearchTimeout,
                                           QStringLiteral("older conversation page")));
        if (gone(guard)) {
            co_return 0;
        }
    }
    if (page.error) {
        // The cursor stays where it was, so the page can be tried again.
        logError(QStringLiteral("older conversation page failed"), page.error);
    } else {
        try {
            // The cursor advances only here, after a page has arrived.
            cursor->result = std::move(page.value->second);
            // The selection is captured before merging, so a rename caused by the new messages can
            // be followed.
            const std::optional<EmailThread> selected = selectedThread();
            mergeConversationMatches(cursor->accountId, cursor->mailbox, page.value->first);
            // The cursor is dropped only if the map still holds this very object; a newer search
            // under the same key may have replaced it.
            if (!cursor->hasNextPage() && conversationCursors_.value(cursorMapKey) == cursor) {
                conversationCursors_.remove(cursorMapKey);
            }
            if (selected && selected->id() == threadId) {
                followSelectedThread(*selected);
            }
            // cursor->threadId follows the open conversation when older messages renamed it.
            const int after = countOf(cursor->threadId).value_or(before);
            // For example, 4 messages before and 40 after report 25; a shrink to 2 reports 0.
            gained = std::clamp(after - before, 0, kConversationPageGainCap);
        } catch (...) {
            logError(QStringLiteral("older conversation page failed"), std::current_exception());
            gained = 0;
        }
    }
    // The indicator is cleared only if it still belongs to this conversation.
    if (historyLoadingThreadId_ == threadId) {
        historyLoading_ = false;
        historyLoadingThreadId_.reset();
    }
    historyLoadMoreInFlight_.remove(threadId);
    notifyListeners();
    co_return gained;
}

// True when a cursor load-more would pick exists, that is, one for this thread with pages left.
bool MailStore::conversationCanLoadMore(const QString& threadId) const {
    for (const auto& cursor : conversationCursors_) {
        if (cursor->threadId == threadId && cursor->hasNextPage()) {
            return true;
        }
    }
    return false;
}

} // namespace wrenlow::app
