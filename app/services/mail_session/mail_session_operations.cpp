// Reading and mailbox-changing operations: each runs as one action on the incoming queue.

#include "app/services/mail_session/mail_session.h"
#include "app/services/mail_session/mail_session_queue.h"
#include "platform/async/spawn.h"
#include "platform/log.h"

#include <QSet>
#include <algorithm>

namespace wrenlow::app {

using mail::MessagePtr;
using mail::client::MailClient;

// ---- fetches

QCoro::Task<QList<MessagePtr>> MailSession::fetchMessages(MailboxInfo mailbox,
                                                          FetchPreference fetchPreference, int page,
                                                          bool priority) {
    // Only the page arguments are captured; priority decides where the action is placed in the
    // incoming queue.
    std::function<QCoro::Task<QList<MessagePtr>>()> action = [this, mailbox, fetchPreference,
                                                              page]() {
        return fetchMessagesAction(mailbox, fetchPreference, page);
    };
    return withIncomingMailbox(std::move(action), priority);
}

QCoro::Task<QList<MessagePtr>>
MailSession::fetchMessagesAction(MailboxInfo mailbox, FetchPreference preference, int page) {
    QPointer<MailSession> self(this);
    QPointer<MailClient> client(&requireClient());
    // Fetches page number page, with kPageSize messages per page counted from the newest end. The
    // mailbox is recorded as selected only after the fetch succeeds.
    QList<MessagePtr> messages =
        co_await client->fetchNewestPage(mailbox.path, page, kPageSize, preference);
    if (!self) {
        throw sessionClosed();
    }
    captureSelectedMailbox(mailbox);
    co_return messages;
}

QCoro::Task<QList<MessagePtr>> MailSession::fetchNewMessages(MailboxInfo mailbox,
                                                             std::optional<qint64> highestKnownUid,
                                                             bool priority) {
    // Captures the highest known UID by value for fetchNewMessagesAction; priority chooses the
    // queue position.
    std::function<QCoro::Task<QList<MessagePtr>>()> action = [this, mailbox, highestKnownUid]() {
        return fetchNewMessagesAction(mailbox, highestKnownUid);
    };
    return withIncomingMailbox(std::move(action), priority);
}

QCoro::Task<QList<MessagePtr>> MailSession::fetchNewMessagesAction(MailboxInfo mailbox,
                                                                   std::optional<qint64> highest) {
    QPointer<MailSession> self(this);
    QPointer<MailClient> client(&requireClient());
    if (client->isPop()) {
        // POP3 has no UIDs to compare: the newest page, the caller drops the known ones.
        co_return co_await client->fetchNewestPage(mailbox.path, 1, kPopNewMessageCount,
                                                   FetchPreference::FullWhenWithinLimit);
    }
    // A missing or negative highest UID counts as 0, so the search then starts at UID 1.
    const qint64 h = std::max<qint64>(0, highest.value_or(0));
    // The first UID to search must fit an unsigned 32-bit value. Past that, nothing newer can
    // exist, so the result is empty and no request is sent.
    if (h + 1 > qint64(std::numeric_limits<quint32>::max())) {
        co_return QList<MessagePtr>{};
    }
    if (client->isMailboxOpen(mailbox.path)) {
        // Selected: no SELECT again. A NOOP lets the server take in what arrived (servers
        // update a session's view of the mailbox between commands) and shows that the link
        // is alive; then one search for UIDs above the highest known.
        co_await client->probe();
        if (!self || !client) {
            throw sessionClosed();
        }
    } else {
        // Not selected: one SELECT (with QRESYNC, reporting what changed meanwhile), whose
        // UIDNEXT may already say that nothing is new.
        QCoro::Task<mail::client::MailboxStatus> opening = client->openMailbox(mailbox.path);
        const mail::client::MailboxStatus status = co_await std::move(opening);
        if (!self || !client) {
            throw sessionClosed();
        }
        captureSelectedMailbox(mailbox);
        // With highest known 41 and UIDNEXT 42, 42 >= 42 means nothing is new and no search is
        // sent. With UIDNEXT 45, the search for UIDs 42 and up goes ahead. A missing UIDNEXT
        // always leads to the search.
        if (status.uidNext && h + 1 >= qint64(*status.uidNext)) {
            co_return QList<MessagePtr>{};
        }
    }
    // Searches UIDs from h + 1 with no upper bound, then fetches only those. Bodies are downloaded
    // when they are within the limit.
    const QList<quint32> fresh =
        co_await client->searchUids(mailbox.path, quint32(h + 1), std::nullopt);
    if (!self || !client) {
        throw sessionClosed();
    }
    // The selection is recorded again after each server step, so it stays current even if a later
    // step throws.
    captureSelectedMailbox(mailbox);
    if (fresh.isEmpty()) {
        co_return QList<MessagePtr>{};
    }
    QList<MessagePtr> messages =
        co_await client->fetchUids(mailbox.path, fresh, FetchPreference::FullWhenWithinLimit);
    if (!self) {
        throw sessionClosed();
    }
    captureSelectedMailbox(mailbox);
    co_return messages;
}

// ---- bringing a mailbox up to date

QCoro::Task<MailboxResync> MailSession::resyncMailbox(MailboxInfo mailbox, bool priority) {
    // POP, or no client at all, returns a default result without queuing anything.
    if (isPop() || !client_) {
        co_return MailboxResync{};
    }
    std::function<QCoro::Task<MailboxResync>()> action = [this, mailbox]() {
        return resyncAction(mailbox);
    };
    co_return co_await withIncomingMailbox(std::move(action), priority);
}

namespace {

// Known UIDs compared per command: a bounded reply each, whatever the mailbox's size.
constexpr qsizetype kCompareChunk = 2000;

} // namespace

QCoro::Task<MailboxResync> MailSession::resyncAction(MailboxInfo mailbox) {
    QPointer<MailSession> self(this);
    QPointer<MailClient> client(&requireClient());
    // Whether the mailbox was already selected is read before any command, because the open below
    // changes that state.
    const bool wasOpen = client->isMailboxOpen(mailbox.path);
    if (wasOpen) {
        // Selected all along: changes came as they happened; a NOOP brings what is still
        // pending (and the server's view up to date) and proves the link.
        co_await client->probe();
        if (!self || !client) {
            throw sessionClosed();
        }
    }
    // The mailbox is opened even when it was already selected, so the status read below is always
    // current.
    QCoro::Task<mail::client::MailboxStatus> opening = client->openMailbox(mailbox.path);
    const mail::client::MailboxStatus status = co_await std::move(opening);
    if (!self || !client) {
        throw sessionClosed();
    }
    captureSelectedMailbox(mailbox);
    // Knowledge of held messages comes from the optional provider. Without a provider, the resync
    // treats nothing as held.
    const std::optional<mail::client::MailboxKnowledge> known =
        knowledgeProvider_ ? knowledgeProvider_(mailbox.path) : std::nullopt;
    MailboxResync result;
    // Status values are copied into the result before any early return, so every outcome carries
    // them.
    if (status.uidValidity) {
        result.uidValidity = qint64(*status.uidValidity);
    }
    if (status.uidNext) {
        result.uidNext = qint64(*status.uidNext);
    }
    if (status.highestModSeq) {
        result.highestModSequence = qint64(*status.highestModSeq);
    }
    // A changed UIDVALIDITY, checked against stored knowledge with a nonzero validity, returns
    // before complete is set. The caller then gets the new status but no comparison.
    if (known && known->uidValidity != 0 && status.uidValidity &&
        *status.uidValidity != known->uidValidity) {
        co_return result; // a new generation: nothing known carries over
    }
    if (status.changesReported) {
        // Selected with QRESYNC against what is held (now or when it was selected, with every
        // change since reported as it happened, each with its UID).
        result.complete = true;
        result.usedQresync = true;
        co_return result;
    }
    if (!known || known->knownUids.isEmpty()) {
        // Nothing held: nothing to compare, and the next fetches are current.
        result.complete = true;
        co_return result;
    }
    // CHANGEDSINCE narrows the flag reads only when the knowledge has a mod-sequence of this
    // very generation.
    const bool changedSinceUsable = known->highestModSeq != 0 && status.highestModSeq.has_value();
    // Otherwise every held UID is checked against the server in chunks. complete is set only after
    // all chunks succeed; an error in any chunk propagates to the caller.
    co_await compareKnownMessages(mailbox, *known, changedSinceUsable);
    if (!self) {
        throw sessionClosed();
    }
    captureSelectedMailbox(mailbox);
    result.complete = true;
    co_return result;
}

QCoro::Task<> MailSession::compareKnownMessages(MailboxInfo mailbox,
                                                mail::client::MailboxKnowledge known,
                                                bool changedSinceUsable) {
    QPointer<MailSession> self(this);
    QPointer<MailClient> client(&requireClient());
    // Zero UIDs are dropped, and the rest are sorted and deduplicated, so each chunk covers an
    // ascending span lo..hi. For example, known {9, 3, 0, 5, 3} becomes {3, 5, 9}; one chunk
    // searches 3..9, and if the server reports 3 and 9, UID 5 is reported vanished.
    QList<quint32> uids = known.knownUids;
    uids.removeAll(0);
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    // Each chunk holds up to kCompareChunk UIDs. With 4500 UIDs the chunks are indices 0–1999,
    // 2000–3999 and 4000–4499.
    for (qsizetype start = 0; start < uids.size(); start += kCompareChunk) {
        const qsizetype end = std::min(uids.size(), start + kCompareChunk);
        const quint32 lo = uids[start];
        const quint32 hi = uids[end - 1];
        const QList<quint32> present = co_await client->searchUids(mailbox.path, lo, hi);
        if (!self || !client) {
            throw sessionClosed();
        }
        const std::optional<quint64> since =
            changedSinceUsable ? std::optional<quint64>(known.highestModSeq) : std::nullopt;
        // Flags for the whole span are fetched, narrowed by CHANGEDSINCE when usable. The list
        // goes out as returned, so it may include UIDs inside the span that were not held.
        QList<mail::client::MessageFlagsChange> flags =
            co_await client->fetchFlags(mailbox.path, lo, hi, since);
        if (!self || !client) {
            throw sessionClosed();
        }
        mail::client::MailboxChange change;
        change.mailbox = mailbox.path;
        const QSet<quint32> there(present.cbegin(), present.cend());
        for (qsizetype i = start; i < end; ++i) {
            if (!there.contains(uids[i])) {
                change.vanished.append(uids[i]);
            }
        }
        change.flags = std::move(flags);
        // Each chunk is delivered as its own change, so earlier chunks are already applied if a
        // later one fails.
        onClientMailboxChanged(change);
    }
}

// ---- flags

QCoro::Task<> MailSession::markSeen(MessagePtr message, MailboxInfo mailbox, bool seen) {
    // POP keeps no flags, so nothing is done. Errors are logged and swallowed here, unlike
    // markFlagged, which lets them reach the caller.
    QPointer<MailSession> self(this);
    if (isPop()) {
        co_return;
    }
    std::function<QCoro::Task<>()> action = [this, message, mailbox, seen]() {
        return setFlagAction(message, mailbox, QStringLiteral("\\Seen"), seen);
    };
    try {
        co_await withSelectedMailbox(mailbox, std::move(action));
    } catch (const std::exception&) {
        platform::logLine(QStringLiteral("olvane: markSeen failed: ") +
                          errorText(std::current_exception()));
    }
}

QCoro::Task<> MailSession::markFlagged(MessagePtr message, bool flagged, MailboxInfo mailbox) {
    if (isPop()) {
        co_return;
    }
    std::function<QCoro::Task<>()> action = [this, message, mailbox, flagged]() {
        return setFlagAction(message, mailbox, QStringLiteral("\\Flagged"), flagged);
    };
    // Runs with the source mailbox selected; any failure propagates to the caller.
    co_await withSelectedMailbox(mailbox, std::move(action));
}

// Sets or clears, according to on, one flag on one message in the given mailbox.
QCoro::Task<> MailSession::setFlagAction(MessagePtr message, MailboxInfo mailbox, QString flag,
                                         bool on) {
    QPointer<MailClient> client(&requireClient());
    const QList<MessagePtr> one(1, message);
    const QStringList flags(1, flag);
    co_await client->setFlags(mailbox.path, one, flags, on);
}

// ---- read marks

QCoro::Task<MailboxReadReceipt>
MailSession::markMailboxRead(MailboxInfo mailbox, std::optional<qint64> expectedUidValidity,
                             std::optional<qint64> throughUid) {
    // POP returns at once, echoing the given UID and validity, without contacting the server.
    if (isPop()) {
        co_return MailboxReadReceipt{throughUid, expectedUidValidity, true};
    }
    std::function<QCoro::Task<MailboxReadReceipt>()> action = [this, mailbox, expectedUidValidity,
                                                               throughUid]() {
        return markMailboxReadAction(mailbox, expectedUidValidity, throughUid);
    };
    co_return co_await withIncomingMailbox(std::move(action), true);
}

namespace {

// Placeholder records for a UID range: the library stores flags by message set, and a range
// goes out as one "first:last" set. Bounded per command so a huge mailbox costs no huge list.
constexpr qint64 kReadMarkChunk = 10000;

// Builds last - first + 1 records that carry only a UID. The caller keeps each span within
// kReadMarkChunk.
QList<MessagePtr> uidPlaceholders(qint64 first, qint64 last) {
    QList<MessagePtr> out;
    out.reserve(qsizetype(last - first + 1));
    for (qint64 uid = first; uid <= last; ++uid) {
        auto record = std::make_shared<mail::MimeMessage>();
        record->setUid(quint32(uid));
        out.append(record);
    }
    return out;
}

} // namespace

QCoro::Task<MailboxReadReceipt>
MailSession::markMailboxReadAction(MailboxInfo mailbox, std::optional<qint64> expectedUidValidity,
                                   std::optional<qint64> throughUid) {
    QPointer<MailSession> self(this);
    QPointer<MailClient> client(&requireClient());
    // Watching pauses for the duration: the marks should not race IDLE's own arrivals fetch.
    const bool wasWatching = watching_;
    if (wasWatching) {
        co_await client->stopWatching();
        if (!self || !client) {
            throw sessionClosed();
        }
    }
    // Any failure is held until watching has been resumed and is then rethrown below, so polling
    // restarts even when marking fails.
    std::exception_ptr failure;
    MailboxReadReceipt receipt;
    try {
        const mail::client::MailboxStatus status = co_await client->selectMailbox(mailbox.path);
        if (!self || !client) {
            throw sessionClosed();
        }
        captureSelectedMailbox(mailbox);
        std::optional<qint64> limit;
        // UIDNEXT 501 gives a limit of 500, and throughUid 300 narrows it to 300. UIDNEXT 1 gives
        // 0. A negative throughUid counts as 0.
        if (status.uidNext) {
            limit = qint64(*status.uidNext) > 1 ? qint64(*status.uidNext) - 1 : 0;
        }
        if (throughUid) {
            const qint64 t = std::max<qint64>(0, *throughUid);
            limit = limit ? std::min(t, *limit) : t;
        }
        const std::optional<qint64> validity =
            status.uidValidity ? std::optional<qint64>(qint64(*status.uidValidity)) : std::nullopt;
        // The receipt carries the limit and validity actually used, and it travels inside any
        // MailboxReadFailure.
        receipt = MailboxReadReceipt{limit, validity, false};
        // The caller may expect a validity while the server reports another one, or none. The
        // mailbox is then a new generation, the failure is definitive, and nothing is marked.
        if (expectedUidValidity && expectedUidValidity != validity) {
            throw MailboxReadFailure(
                receipt,
                std::make_exception_ptr(MailboxGenerationChanged(*expectedUidValidity, validity)),
                MailboxReadFailureKind::definitive);
        }
        try {
            // Without any limit, every message from UID 1 up is fetched as an envelope, and all
            // are marked seen in one request.
            if (!limit) {
                const QList<MessagePtr> all = co_await client->fetchUidRange(
                    mailbox.path, 1, std::nullopt, FetchPreference::EnvelopeOnly);
                if (!self || !client) {
                    throw sessionClosed();
                }
                const QStringList seen(1, QStringLiteral("\\Seen"));
                co_await client->setFlags(mailbox.path, all, seen, true);
            } else {
                const qint64 last = std::min<qint64>(*limit, std::numeric_limits<quint32>::max());
                // With a limit, placeholders go out in chunks: a limit of 25000 gives 1–10000,
                // 10001–20000 and 20001–25000. A limit of 0 sends nothing, and limits above the
                // 32-bit maximum are capped.
                for (qint64 first = 1; first <= last; first += kReadMarkChunk) {
                    const qint64 end = std::min(last, first + kReadMarkChunk - 1);
                    const QList<MessagePtr> chunk = uidPlaceholders(first, end);
                    const QStringList seen(1, QStringLiteral("\\Seen"));
                    co_await client->setFlags(mailbox.path, chunk, seen, true);
                    if (!self || !client) {
                        throw sessionClosed();
                    }
                }
            }
        } catch (const MailboxReadFailure&) {
            throw;
        } catch (...) {
            const auto error = std::current_exception();
            throw MailboxReadFailure(receipt, error, classifyMailboxReadFailure(error));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Watching resumes only when all hold: it was on before, the session and client still exist,
    // the client is still the session's current one, and the session is still started. A failure
    // to resume is only logged.
    if (wasWatching && self && client && client == client_ && started_) {
        try {
            co_await client->startWatching(options_.pollInterval);
        } catch (const std::exception&) {
            if (self) {
                platform::logLine(QStringLiteral("olvane: polling resume failed for ") +
                                  account_->email + QStringLiteral(": ") +
                                  errorText(std::current_exception()));
            }
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return receipt;
}

// ---- moves

QCoro::Task<std::optional<MailUndoAction>>
MailSession::move(QList<MessagePtr> messages, MailboxInfo target, MailboxInfo source) {
    return queueMove(std::move(messages), MoveKind::move, std::move(target), std::move(source));
}

QCoro::Task<std::optional<MailUndoAction>> MailSession::archive(QList<MessagePtr> messages,
                                                                MailboxInfo source) {
    return queueMove(std::move(messages), MoveKind::archive, {}, std::move(source));
}

QCoro::Task<std::optional<MailUndoAction>> MailSession::junk(QList<MessagePtr> messages,
                                                             MailboxInfo source) {
    return queueMove(std::move(messages), MoveKind::junk, {}, std::move(source));
}

QCoro::Task<std::optional<MailUndoAction>> MailSession::deleteMessages(QList<MessagePtr> messages,
                                                                       MailboxInfo source) {
    return queueMove(std::move(messages), MoveKind::remove, {}, std::move(source));
}

QCoro::Task<std::optional<MailUndoAction>> MailSession::queueMove(QList<MessagePtr> messages,
                                                                  MoveKind kind, MailboxInfo target,
                                                                  MailboxInfo source) {
    // POP allows only deletion; any other kind of move returns no undo at once.
    if (isPop() && kind != MoveKind::remove) {
        co_return std::nullopt; // POP3 has one mailbox: nothing to move to
    }
    std::function<QCoro::Task<std::optional<MailUndoAction>>()> action = [this, messages, kind,
                                                                          target, source]() {
        return moveAction(messages, kind, target, source);
    };
    // The move runs with the source mailbox selected, queued like the other mailbox operations.
    co_return co_await withSelectedMailbox(source, std::move(action));
}

QCoro::Task<std::optional<MailUndoAction>> MailSession::moveAction(QList<MessagePtr> messages,
                                                                   MoveKind kind,
                                                                   MailboxInfo target,
                                                                   MailboxInfo source) {
    QPointer<MailSession> self(this);
    QPointer<MailClient> client(&requireClient());
    std::optional<mail::client::MailUndo> undo;
    // Each kind maps to one client call on the source mailbox; only a plain move names a target.
    switch (kind) {
    case MoveKind::move:
        undo = co_await client->move(source.path, messages, target.path);
        break;
    case MoveKind::archive:
        undo = co_await client->archive(source.path, messages);
        break;
    case MoveKind::junk:
        undo = co_await client->junk(source.path, messages);
        break;
    case MoveKind::remove:
        undo = co_await client->remove(source.path, messages);
        break;
    }
    if (!self) {
        throw sessionClosed();
    }
    // When the client reports no undo for the move, no undo action is returned.
    if (!undo) {
        co_return std::nullopt;
    }
    co_return makeUndoAction(*undo, source);
}

MailUndoAction MailSession::makeUndoAction(mail::client::MailUndo undo, MailboxInfo source) {
    QPointer<MailSession> self(this);
    // The undo holds only a QPointer, so calling it after the session is gone throws sessionClosed
    // instead of using a destroyed object.
    return [self, undo, source]() {
        return runUndo(self, undo, source);
    };
}

QCoro::Task<> MailSession::runUndo(QPointer<MailSession> session, mail::client::MailUndo undo,
                                   MailboxInfo source) {
    if (!session) {
        throw sessionClosed();
    }
    // The undo goes through the source mailbox's queue like any other operation. The raw pointer
    // is taken only after the session has been checked.
    std::function<QCoro::Task<>()> action = [s = session.data(), undo, source]() {
        return s->undoAction(undo, source);
    };
    co_await session->withSelectedMailbox(source, std::move(action));
}

QCoro::Task<> MailSession::undoAction(mail::client::MailUndo undo, MailboxInfo) {
    QPointer<MailClient> client(&requireClient());
    co_await client->undo(undo);
}

// ---- search

void MailSession::alignInitialSearchCursor(MailSearchResult& result) {
    // A non-empty result still at page index 0 is advanced to 1, so the cursor sits past the page
    // already returned.
    if (!result.messages.isEmpty() && result.imap.pageIndex == 0) {
        ++result.imap.pageIndex;
    }
}

QCoro::Task<MailSession::MailSearchResult>
MailSession::searchMailbox(MailboxInfo mailbox, QString queryText, SearchKind queryType,
                           std::optional<QDate> since, int limit) {
    mail::client::SearchQuery query;
    query.kind = queryType;
    query.text = queryText;
    query.since = since;
    // POP cannot search, so an empty result comes back carrying the mailbox, the query and the
    // page size.
    if (isPop()) {
        MailSearchResult empty;
        empty.mailbox = mailbox.path;
        empty.query = query;
        empty.imap.pageSize = limit;
        co_return empty;
    }
    std::function<QCoro::Task<MailSearchResult>()> action = [this, mailbox, query, limit]() {
        return searchAction(mailbox, query, limit);
    };
    co_return co_await withIncomingMailbox(std::move(action), true);
}

QCoro::Task<MailSession::MailSearchResult>
MailSession::searchAction(MailboxInfo mailbox, mail::client::SearchQuery query, int limit) {
    QPointer<MailSession> self(this);
    QPointer<MailClient> client(&requireClient());
    // No value and no temporaries in the wait: see selectAndCapture (g++ 12).
    QCoro::Task<> opening = client->ensureMailboxOpen(mailbox.path);
    co_await std::move(opening);
    if (!self || !client) {
        throw sessionClosed();
    }
    MailSearchResult result =
        co_await client->search(mailbox.path, query, limit, FetchPreference::EnvelopeOnly);
    if (!self) {
        throw sessionClosed();
    }
    alignInitialSearchCursor(result);
    captureSelectedMailbox(mailbox);
    co_return result;
}

QCoro::Task<QList<MessagePtr>> MailSession::searchMailboxNextPage(MailboxInfo mailbox,
                                                                  MailSearchResult& result) {
    // Nothing is done on POP or when the result reports no more pages.
    if (isPop() || !result.hasMore()) {
        co_return QList<MessagePtr>{};
    }
    // The action works on a copy; the caller's result takes the advanced cursor afterwards.
    MailSearchResult* target = &result;
    std::function<QCoro::Task<std::pair<QList<MessagePtr>, MailSearchResult>>()> action =
        [this, mailbox, copy = result]() {
            return searchNextPageAction(mailbox, copy);
        };
    // The caller's result must stay alive until this coroutine finishes, because the pointer is
    // written after the wait. If the action throws, the caller's result is left unchanged.
    auto [messages, advanced] = co_await withIncomingMailbox(std::move(action), true);
    *target = std::move(advanced);
    co_return messages;
}

QCoro::Task<std::pair<QList<MessagePtr>, MailSession::MailSearchResult>>
MailSession::searchNextPageAction(MailboxInfo mailbox, MailSearchResult result) {
    QPointer<MailSession> self(this);
    QPointer<MailClient> client(&requireClient());
    // No value and no temporaries in the wait: see selectAndCapture (g++ 12).
    QCoro::Task<> opening = client->ensureMailboxOpen(mailbox.path);
    co_await std::move(opening);
    if (!self || !client) {
        throw sessionClosed();
    }
    // searchNextPage advances the copy's cursor, and that copy is returned together with the
    // messages.
    QList<MessagePtr> messages = co_await client->searchNextPage(result);
    if (!self) {
        throw sessionClosed();
    }
    captureSelectedMailbox(mailbox);
    co_return std::make_pair(messages, result);
}

} // namespace wrenlow::app
