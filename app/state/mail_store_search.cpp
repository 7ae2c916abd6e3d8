// Search: the downloaded mail is filtered from the first character; from three characters the
// servers are asked too, 450 ms after the last keystroke, best mailboxes first. Matches join
// the normal pools and are remembered as server matches, so they are listed even when the
// downloaded text lacks the words. Every change of the text makes older results obsolete.
#include "app/models/search/search_fields.h"
#include "app/models/search/search_text_index.h"
#include "app/models/search/search_threads.h"
#include "app/models/thread/mailbox_address.h"
#include "app/models/thread/message_identity.h"
#include "app/models/thread/thread_builder.h"
#include "app/services/mail_session/bounded_wait.h"
#include "app/services/mail_session/mail_session.h"
#include "app/state/mail_store.h"
#include "app/state/pool_keys.h"
#include "platform/async/spawn.h"
#include "platform/error.h"
#include "platform/log.h"
#include "platform/worker.h"

#include <QTimer>
#include <algorithm>

namespace wrenlow::app {

using mail::client::MailSearchResult;
using mail::client::SearchKind;

// One server mailbox search whose answer has more pages. It keeps the session and the result, so a
// later call can ask the same session for the next page. The revision lets it be ignored once the
// text changes. hasMorePages is false while result is null.
struct MailStore::ServerSearchCursor {
    int revision = 0;
    QString accountId;
    MailboxInfo mailbox;
    SessionPtr session;
    std::shared_ptr<MailSearchResult> result;

    bool hasMorePages() const { return result && result->hasMore(); }
};

// Per open search field. It holds a word index over the records' texts and a thread grouping of
// the same records. textReading ensures that only one worker read is started until that read
// installs its index.
struct MailStore::LocalSearch {
    SearchTextIndex text;
    bool textReady = false;   // `text` describes the records (after an update)
    bool textReading = false; // the worker reads them
    SearchThreads threads;
};

namespace {

// Page size of each server request; an answer with more matches is kept as a cursor for the next
// page.
constexpr int kServerSearchLimit = 50;
// Compared with the trimmed text, so "ab " (trimmed length 2) searches only downloaded mail, while
// "abc" asks the servers too.
constexpr int kServerSearchMinLength = 3;

// Flags are compared case-insensitively, so "\noselect" counts as "\Noselect".
bool hasAttribute(const MailboxInfo& mailbox, QLatin1String attribute) {
    return std::any_of(mailbox.flags.cbegin(), mailbox.flags.cend(), [&](const QString& flag) {
        return flag.compare(attribute, Qt::CaseInsensitive) == 0;
    });
}

// Index of the first matching role in the order below. A mailbox with both Inbox and Sent roles
// ranks 1. A mailbox with none of these roles ranks 5, after all of them.
int searchRank(const MailboxInfo& mailbox) {
    static const MailboxRole order[] = {MailboxRole::All, MailboxRole::Inbox, MailboxRole::Sent,
                                        MailboxRole::Archive, MailboxRole::Drafts};
    for (int rank = 0; rank < int(std::size(order)); ++rank) {
        if (mailboxHasRole(mailbox, order[rank])) {
            return rank;
        }
    }
    return 5;
}

// Only used to label fallback failures in the log; a kind not listed gives an empty string.
QString searchKindName(SearchKind kind) {
    switch (kind) {
    case SearchKind::From:
        return QStringLiteral("from");
    case SearchKind::To:
        return QStringLiteral("to");
    case SearchKind::Subject:
        return QStringLiteral("subject");
    case SearchKind::ToOrSubject:
        return QStringLiteral("toOrSubject");
    case SearchKind::AllTextHeaders:
        return QStringLiteral("allTextHeaders");
    case SearchKind::Body:
        return QStringLiteral("body");
    }
    return QString();
}

// plural(1, "account") gives "1 account"; plural(0, "account") and plural(3, "account") end in
// "accounts".
QString plural(int n, const QString& word) {
    return QString::number(n) + QLatin1Char(' ') + word +
           (n == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

// ---- the search field ------------------------------------------------------------------------

void MailStore::openSearch() {
    // The local index is not built here; buildSearchThreadIndex creates it on first use.
    searchOpen_ = true;
    notifyListeners();
}

void MailStore::closeSearch() {
    // Dropping the local index also makes a worker read still running discard its result, since it
    // no longer matches localSearch_.
    localSearch_.reset();
    searchOpen_ = false;
    searchText_.clear();
    // Running server searches and pending timer callbacks compare against this revision after each
    // await, so they stop or drop their results.
    ++searchRevision_;
    if (searchDebounce_) {
        searchDebounce_->stop();
    }
    serverMatches_.clear();
    serverCursors_.clear();
    ++searchGeneration_;
    serverSearching_ = false;
    // Resetting the counters returns the progress text to its idle state for the next search.
    searchedFolders_ = totalFolders_ = failedFolders_ = unavailableAccounts_ = 0;
    notifyListeners();
}

void MailStore::toggleSearch() {
    if (searchOpen_) {
        closeSearch();
    } else {
        openSearch();
    }
}

// Each call takes a new revision and drops all server matches and cursors of the previous text.
// The downloaded mail is filtered again when listeners rebuild the list. The servers are asked
// only once the timer fires.
void MailStore::setSearch(const QString& text) {
    searchText_ = text;
    const int revision = ++searchRevision_;
    if (searchDebounce_) {
        searchDebounce_->stop();
    }
    serverMatches_.clear();
    serverCursors_.clear();
    ++searchGeneration_;
    searchedFolders_ = totalFolders_ = failedFolders_ = unavailableAccounts_ = 0;
    const QString trimmed = text.trimmed();
    // Set before the timer fires, so the progress reads "Checking connected accounts…" during the
    // wait.
    serverSearching_ = trimmed.size() >= kServerSearchMinLength;
    if (serverSearching_) {
        if (!searchDebounce_) {
            searchDebounce_ = new QTimer(this);
            searchDebounce_->setSingleShot(true);
        }
        // Removes the lambda of the previous keystroke, so only the latest text and revision can
        // start a server search.
        searchDebounce_->disconnect();
        QObject::connect(searchDebounce_, &QTimer::timeout, this, [this, trimmed, revision] {
            // A timer left over from a closed field or a store being disposed starts nothing.
            if (!disposed_ && revision == searchRevision_) {
                platform::spawn(searchServer(trimmed, revision), QStringLiteral("server search"));
            }
        });
        searchDebounce_->start(options_.searchDebounce);
    }
    notifyListeners();
}

// ---- local matching --------------------------------------------------------------------------

bool MailStore::messageMatchesSearch(const mail::MimeMessage& message, const QString& text) {
    return searchFieldsContain(message, searchQueryText(text));
}

// Trash and Junk are skipped by role. Any other mailbox must be selectable and carry none of the
// three attributes.
bool MailStore::isSearchableMailbox(const MailboxInfo& mailbox) {
    if (mailboxHasRole(mailbox, MailboxRole::Trash) || mailboxHasRole(mailbox, MailboxRole::Junk)) {
        return false;
    }
    return mailbox.selectable && !hasAttribute(mailbox, QLatin1String("\\Noselect")) &&
           !hasAttribute(mailbox, QLatin1String("\\NonExistent")) &&
           !hasAttribute(mailbox, QLatin1String("\\Virtual"));
}

// With a mailbox holding all mail, the plan is those mailboxes plus any Drafts mailbox not already
// among them. Otherwise the plan is every searchable mailbox. For All, Inbox, Sent and Drafts the
// plan is All then Drafts (ranks 0 and 4). Without All, Inbox, Sent and Work come out as Inbox
// (1), Sent (2), Work (5). Equal ranks are ordered by lower-cased name.
QList<MailboxInfo> MailStore::planServerSearchMailboxes(const QList<MailboxInfo>& mailboxes) {
    QList<MailboxInfo> searchable;
    for (const MailboxInfo& mailbox : mailboxes) {
        if (isSearchableMailbox(mailbox)) {
            searchable.append(mailbox);
        }
    }
    QList<MailboxInfo> all;
    for (const MailboxInfo& mailbox : std::as_const(searchable)) {
        if (mailboxHasRole(mailbox, MailboxRole::All)) {
            all.append(mailbox);
        }
    }
    QList<MailboxInfo> plan = searchable;
    if (!all.isEmpty()) {
        // The mailbox holding all mail covers the others; drafts are often kept out of it.
        plan = all;
        for (const MailboxInfo& mailbox : std::as_const(searchable)) {
            // Compared by path, so a Drafts mailbox that also has the All role is not planned
            // twice.
            const bool inAll = std::any_of(all.cbegin(), all.cend(), [&](const MailboxInfo& a) {
                return a.path == mailbox.path;
            });
            if (mailboxHasRole(mailbox, MailboxRole::Drafts) && !inAll) {
                plan.append(mailbox);
            }
        }
    }
    std::stable_sort(plan.begin(), plan.end(), [](const MailboxInfo& a, const MailboxInfo& b) {
        const int ra = searchRank(a);
        const int rb = searchRank(b);
        if (ra != rb) {
            return ra < rb;
        }
        return a.name.toLower() < b.name.toLower();
    });
    return plan;
}

// Collects the records of every searchable mailbox of the accounts in view into one list, and
// marks which records match. The chosen positions index that list. Own addresses come from every
// account, not only those in scope, so threading knows all of the user's addresses.
QList<EmailThread> MailStore::buildSearchThreadIndex(const QString& query) const {
    QList<AccountPtr> accounts;
    if (isUnified()) {
        accounts = scopedAccounts();
    } else if (const AccountPtr account = selectedAccount()) {
        accounts.append(account);
    }
    QStringList ownAddresses;
    for (const AccountPtr& account : accounts_) {
        ownAddresses.append(account->email);
    }
    QList<MessagePtr> records;
    // Half-open range [begin, end) of positions in records that belong to one account. It rebuilds
    // the account-prefixed keys used by serverMatches_.
    struct Span {
        QString accountId;
        qsizetype begin;
        qsizetype end;
    };
    std::vector<Span> spans;
    for (const AccountPtr& account : std::as_const(accounts)) {
        const qsizetype begin = records.size();
        for (const MailboxInfo& mailbox : mailboxes_.value(account->id)) {
            if (isSearchableMailbox(mailbox)) {
                records += pools_.value(poolKeyFor(account->id, mailbox));
            }
        }
        spans.push_back(Span{account->id, begin, records.size()});
    }
    // Kept while the field is open: a keystroke then only looks words up and regroups what
    // changed; new or replaced records are read as they come.
    if (!localSearch_) {
        localSearch_ = std::make_shared<LocalSearch>();
    }
    LocalSearch& local = *localSearch_;
    const QString text = searchQueryText(query);
    DocSet chosen;
    // The index is used once a worker has read it, or at once for fewer records than the
    // threshold, where update reads the texts here. Larger sets without a ready index are scanned
    // directly while one worker read is started.
    if (local.textReady || records.size() < options_.searchIndexInBackgroundFrom) {
        local.text.update(records);
        local.textReady = true;
        chosen = local.text.match(text);
    } else {
        // Reading every text of many records takes seconds: the worker does it while these
        // keystrokes read the texts directly.
        if (!local.textReading) {
            local.textReading = true;
            // The store is never a const object; only this read of it is.
            platform::spawn(readSearchIndex(const_cast<MailStore*>(this), localSearch_, records),
                            QStringLiteral("search index"));
        }
        // One bit per record position; null records stay unset.
        chosen = DocSet(std::size_t(records.size()));
        for (qsizetype p = 0; p < records.size(); ++p) {
            if (records[p] && searchFieldsContain(*records[p], text)) {
                chosen.set(std::size_t(p));
            }
        }
    }
    // Adds records the servers matched even when their downloaded text lacks the words. The key
    // "accountId|identity" is built the same way as in mergeServerSearchMessages.
    if (!serverMatches_.isEmpty()) {
        for (const Span& span : spans) {
            const QString prefix = span.accountId + QLatin1Char('|');
            for (qsizetype p = span.begin; p < span.end; ++p) {
                if (!chosen.test(std::size_t(p)) &&
                    serverMatches_.contains(prefix + mailboxMessageIdentity(*records[p]))) {
                    chosen.set(std::size_t(p));
                }
            }
        }
    }
    // Threads are grouped over all records, so a matching message still shows its whole
    // conversation.
    local.threads.update(records, conversationGrouping_, ownAddresses);
    return local.threads.threadsOf(chosen);
}

namespace {

// Runs on the worker and builds a fresh index over every record.
std::shared_ptr<SearchTextIndex> readRecords(const QList<mail::MessagePtr>& records) {
    auto index = std::make_shared<SearchTextIndex>();
    index->update(records);
    return index;
}

} // namespace

// The records are held by value, so they stay alive while the worker reads them. The store is held
// through QPointer, so its deletion is seen after the await.
QCoro::Task<> MailStore::readSearchIndex(QPointer<MailStore> store,
                                         std::shared_ptr<LocalSearch> local,
                                         QList<MessagePtr> records) {
    // Records are only read (const accessors may run on several threads); the store replaces
    // a record rather than changing its texts, so a record changed meanwhile is a new one,
    // read by the next update.
    const std::shared_ptr<SearchTextIndex> index =
        co_await platform::runInWorker(&readRecords, std::move(records));
    if (!store || store->disposed_ || store->localSearch_ != local) {
        co_return; // the field was closed meanwhile
    }
    // The installed index makes the next buildSearchThreadIndex take the index path instead of
    // scanning.
    local->text = std::move(*index);
    local->textReady = true;
    local->textReading = false;
    // Clearing the signature keeps the thread list built from the direct scan from being reused.
    store->searchThreadCache_.signature.reset();
    store->notifyListeners();
}

bool MailStore::searchIndexReady() const {
    return localSearch_ && localSearch_->textReady;
}

// ---- asking the servers ----------------------------------------------------------------------

QCoro::Task<> MailStore::searchServer(QString text, int revision) {
    // First counts the planned folders of each account with a session other than POP, for the
    // progress text. Demo accounts are left out of both counts. Accounts without such a session
    // count as unavailable; for example, three accounts with one on POP give one unavailable
    // account.
    Guard guard(this);
    QList<AccountPtr> accounts;
    if (isUnified()) {
        accounts = scopedAccounts();
    } else if (const AccountPtr account = selectedAccount()) {
        accounts.append(account);
    }
    accounts.removeIf([](const AccountPtr& a) { return a->kind == AccountKind::demo; });
    QList<AccountPtr> searchable;
    int total = 0;
    for (const AccountPtr& account : std::as_const(accounts)) {
        const SessionPtr session = sessions_.value(account->id);
        if (session && !session->isPop()) {
            searchable.append(account);
            total += int(planServerSearchMailboxes(mailboxes_.value(account->id)).size());
        }
    }
    unavailableAccounts_ = int(accounts.size() - searchable.size());
    totalFolders_ = total;
    if (revision == searchRevision_) {
        notifyListeners();
    }
    // All account tasks are created before any is awaited. Each error is kept, so a failing
    // account does not stop the wait for the others. Only the first error is rethrown, after the
    // progress flag is cleared.
    std::vector<QCoro::Task<>> running;
    for (const AccountPtr& account : std::as_const(searchable)) {
        running.push_back(searchAccountServer(account, text, revision));
    }
    std::exception_ptr failure;
    for (QCoro::Task<>& task : running) {
        const TaskOutcome outcome = co_await errorOf(std::move(task));
        if (outcome.error && !failure) {
            failure = outcome.error;
        }
    }
    // Only the current revision clears the flag; a newer text has already set it again.
    if (!gone(guard) && revision == searchRevision_) {
        serverSearching_ = false;
        notifyListeners();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Searches the planned mailboxes in rank order, first over all text headers. When the server
// reports that it ran another kind, recipients and then bodies are tried. A failed first request
// is logged and counted as a failed folder. Failed fallbacks are only logged. The revision is
// checked after every await, so a stale search leaves the counters untouched.
QCoro::Task<> MailStore::searchAccountServer(AccountPtr account, QString text, int revision) {
    Guard guard(this);
    const SessionPtr session = sessions_.value(account->id);
    if (!session || session->isPop()) {
        co_return;
    }
    const QString accountId = account->id;
    const QList<MailboxInfo> plan = planServerSearchMailboxes(mailboxes_.value(accountId));
    // Captures by reference; it is only called while this coroutine's locals are alive, and
    // options_.serverSearchTimeout bounds each request.
    auto search = [&](const MailboxInfo& mailbox, SearchKind kind) {
        QCoro::Task<MailSearchResult> task =
            session->searchMailbox(mailbox, text, kind, std::nullopt, kServerSearchLimit);
        return boundedWait(std::move(task), options_.serverSearchTimeout,
                           QStringLiteral("Server search"));
    };
    for (const MailboxInfo& mailbox : plan) {
        if (gone(guard) || revision != searchRevision_) {
            co_return;
        }
        bool failed = false;
        std::shared_ptr<MailSearchResult> result;
        {
            QCoro::Task<MailSearchResult> first = search(mailbox, SearchKind::AllTextHeaders);
            try {
                result = std::make_shared<MailSearchResult>(co_await std::move(first));
            } catch (...) {
                failed = true;
                platform::logLine(QStringLiteral("olvane: server search failed for ") +
                                  mailbox.name + QStringLiteral(": ") +
                                  errorText(std::current_exception()));
            }
        }
        if (gone(guard) || revision != searchRevision_) {
            co_return;
        }
        if (result) {
            acceptServerSearchResult(accountId, revision, mailbox, result, session);
            // query.kind tells which kind the session actually ran, which may differ from the one
            // asked for.
            if (result->query.kind != SearchKind::AllTextHeaders) {
                // The server could not search all text headers: try recipients, then bodies.
                for (SearchKind fallback : {SearchKind::To, SearchKind::Body}) {
                    QCoro::Task<MailSearchResult> again = search(mailbox, fallback);
                    std::shared_ptr<MailSearchResult> more;
                    try {
                        more = std::make_shared<MailSearchResult>(co_await std::move(again));
                    } catch (...) {
                        platform::logLine(QStringLiteral("olvane: ") + searchKindName(fallback) +
                                          QStringLiteral(" fallback search failed for ") +
                                          mailbox.name + QStringLiteral(": ") +
                                          errorText(std::current_exception()));
                    }
                    if (gone(guard) || revision != searchRevision_) {
                        co_return;
                    }
                    if (more) {
                        acceptServerSearchResult(accountId, revision, mailbox, more, session);
                    }
                }
            }
        }
        // Failed folders are counted as searched too, so "Searched X of Y" reaches Y.
        ++searchedFolders_;
        if (failed) {
            ++failedFolders_;
        }
        notifyListeners();
    }
}

// Drops a result of an older text. Otherwise it merges the first page, and if the server has more
// it keeps a cursor that owns the result and session. Fallback searches can add further cursors
// for the same mailbox.
void MailStore::acceptServerSearchResult(const QString& accountId, int revision,
                                         const MailboxInfo& mailbox,
                                         std::shared_ptr<MailSearchResult> result,
                                         SessionPtr session) {
    if (revision != searchRevision_) {
        return;
    }
    mergeServerSearchMessages(accountId, mailbox, result->messages);
    if (result->hasMore()) {
        auto cursor = std::make_shared<ServerSearchCursor>();
        cursor->revision = revision;
        cursor->accountId = accountId;
        cursor->mailbox = mailbox;
        cursor->session = std::move(session);
        cursor->result = std::move(result);
        serverCursors_.append(cursor);
    }
}

// Merges the page into the mailbox's pool and saves the folder cache only if the pool changed.
// Each message's identity is recorded as a server match. A message already downloaded but newly
// matched still triggers a notify, so it joins the list.
void MailStore::mergeServerSearchMessages(const QString& accountId, const MailboxInfo& mailbox,
                                          QList<MessagePtr> messages) {
    if (messages.isEmpty()) {
        return;
    }
    tagAccount(accountId, messages);
    const QString key = poolKeyFor(accountId, mailbox);
    const bool changed = mergeFreshFolderPage(key, messages);
    bool newMatch = false;
    for (const MessagePtr& message : std::as_const(messages)) {
        const QString match = accountId + QLatin1Char('|') + mailboxMessageIdentity(*message);
        if (!serverMatches_.contains(match)) {
            serverMatches_.insert(match);
            newMatch = true;
        }
    }
    if (changed) {
        saveFolderCache(key, accountId, mailbox);
    }
    if (changed || newMatch) {
        ++searchGeneration_;
        notifyListeners();
    }
}

// Cursors of older revisions may remain in the list, so only those of the current text count.
bool MailStore::hasMoreSearchResults() const {
    return std::any_of(serverCursors_.cbegin(), serverCursors_.cend(), [&](const auto& cursor) {
        return cursor->revision == searchRevision_ && cursor->hasMorePages();
    });
}

// Offered only after the first pass over all folders has ended.
bool MailStore::serverSearchCanLoadMore() const {
    return !serverSearching_ && hasMoreSearchResults();
}

QCoro::Task<> MailStore::loadMoreSearchResults() {
    QCoro::Task<> task = loadMoreServerSearch();
    co_await std::move(task);
}

// Iterates a copy, because a fetch removes finished or failed cursors from serverCursors_. At most
// one page per account is asked per call. For an account with cursors for All and Drafts, the
// earlier one in the list advances now and the other on a later call.
QCoro::Task<> MailStore::loadMoreServerSearch() {
    QSet<QString> seen;
    std::vector<QCoro::Task<>> running;
    const QList<std::shared_ptr<ServerSearchCursor>> cursors = serverCursors_;
    for (const auto& cursor : cursors) {
        if (cursor->revision != searchRevision_ || !cursor->hasMorePages() ||
            seen.contains(cursor->accountId)) {
            continue;
        }
        seen.insert(cursor->accountId);
        running.push_back(fetchNextServerSearchPage(cursor));
    }
    for (QCoro::Task<>& task : running) {
        co_await std::move(task);
    }
}

// The session advances the cursor's result in place, so hasMorePages reflects the page just read.
// A failure removes the cursor even when it is stale, but counts it as a failed folder only for
// the current text.
QCoro::Task<> MailStore::fetchNextServerSearchPage(std::shared_ptr<ServerSearchCursor> cursor) {
    Guard guard(this);
    QList<MessagePtr> page;
    std::exception_ptr failure;
    {
        // The cursor owns the result the session advances, and outlives the call.
        QCoro::Task<QList<MessagePtr>> next =
            cursor->session->searchMailboxNextPage(cursor->mailbox, *cursor->result);
        QCoro::Task<QList<MessagePtr>> bounded = boundedWait(
            std::move(next), options_.serverSearchTimeout, QStringLiteral("Server search"));
        try {
            page = co_await std::move(bounded);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (gone(guard)) {
        co_return;
    }
    if (failure) {
        serverCursors_.removeAll(cursor);
        if (cursor->revision == searchRevision_) {
            ++failedFolders_;
            notifyListeners();
        }
        platform::logLine(QStringLiteral("olvane: next server-search page failed for ") +
                          cursor->mailbox.name + QStringLiteral(": ") + errorText(failure));
        co_return;
    }
    if (cursor->revision != searchRevision_) {
        co_return; // the text changed meanwhile
    }
    mergeServerSearchMessages(cursor->accountId, cursor->mailbox, page);
    // Once the last page is merged the cursor is dropped, so hasMoreSearchResults stops offering
    // more.
    if (!cursor->hasMorePages()) {
        serverCursors_.removeAll(cursor);
        notifyListeners();
    }
}

// ---- progress --------------------------------------------------------------------------------

QString MailStore::searchProgressDescription() const {
    if (serverSearching_ && totalFolders_ > 0) {
        return QStringLiteral("Searched ") + QString::number(searchedFolders_) +
               QStringLiteral(" of ") + QString::number(totalFolders_) +
               QStringLiteral(" server folders.");
    }
    if (serverSearching_) {
        return QStringLiteral("Checking connected accounts…");
    }
    if (totalFolders_ == 0 && unavailableAccounts_ > 0) {
        return QStringLiteral("Server search is unavailable; showing downloaded mail.");
    }
    if (failedFolders_ >= 1) {
        return plural(failedFolders_, QStringLiteral("server folder")) +
               QStringLiteral(" could not be searched.");
    }
    if (unavailableAccounts_ >= 1) {
        return plural(unavailableAccounts_, QStringLiteral("account")) +
               QStringLiteral(" unavailable; all other server folders searched.");
    }
    if (hasMoreSearchResults()) {
        return QStringLiteral("More matching messages are available on the server.");
    }
    return QStringLiteral("All available server folders searched.");
}

} // namespace wrenlow::app
