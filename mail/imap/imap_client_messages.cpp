// Message commands of ImapClient: FETCH, STORE, MOVE/COPY, delete, undo, EXPUNGE.
#include "mail/imap/imap_client.h"
#include "mail/imap/imap_errors.h"

#include <algorithm>

namespace wrenlow::mail::imap {

namespace {

// Raised after an await once the client object is gone, so later steps of a command never run on a
// destroyed client.
[[noreturn]] void throwGone() {
    throw net::ConnectionLost(QStringLiteral("The mail connection was closed."));
}

// Rejects empty flags as well as spaces and parentheses, since each flag is joined raw into a
// parenthesised list.
void checkFlags(const QList<QByteArray>& flags) {
    for (const QByteArray& flag : flags) {
        checkImapSafe(flag, "flag");
        if (flag.isEmpty() || flag.contains(' ') || flag.contains('(') || flag.contains(')')) {
            throw ImapInputError(QStringLiteral("A flag may not be empty or contain spaces."));
        }
    }
}

QByteArray fetchItems(const ImapFetchRequest& r) {
    QList<QByteArray> items;
    if (r.uid) {
        items << "UID";
    }
    if (r.flags) {
        items << "FLAGS";
    }
    if (r.size) {
        items << "RFC822.SIZE";
    }
    if (r.internalDate) {
        items << "INTERNALDATE";
    }
    if (r.envelope) {
        items << "ENVELOPE";
    }
    if (r.bodyStructure) {
        items << "BODYSTRUCTURE";
    }
    if (r.modSeq) {
        items << "MODSEQ";
    }
    for (const QByteArray& section : r.sections) {
        for (char c : section) {
            // Section specs are ours ("1.2", "HEADER.FIELDS (SUBJECT)"), never user text.
            if (c == ']' || c == '\r' || c == '\n' || c == '\0') {
                throw ImapInputError(QStringLiteral("Bad body section."));
            }
        }
        QByteArray item = "BODY.PEEK[" + section + ']';
        if (r.maxSectionBytes) {
            item += "<0." + QByteArray::number(*r.maxSectionBytes) + '>';
        }
        items << item;
    }
    return '(' + items.join(' ') + ')';
}

// move passes the target as `from` and the source as `to`, so the text describes moving the
// messages back, which is what an undo does.
QString moveDescription(quint64 count, const QString& from, const QString& to) {
    return QStringLiteral("Move %1 message(s) from %2 back to %3").arg(count).arg(from, to);
}

// Keeps the COPYUID code of an untagged OK in the caller's optional, a later one replacing an
// earlier one. The pointer must stay valid until the command completes.
std::function<void(const ImapResponse&)>
copyUidCollector(std::optional<ImapResponseCode>* copyUid) {
    return [copyUid](const ImapResponse& r) {
        if (r.untagged == ImapUntaggedKind::Condition && r.code && r.code->name == "COPYUID") {
            *copyUid = r.code;
        }
    };
}

QList<QByteArray> deletedFlag() {
    return {QByteArray("\\Deleted")};
}

bool isCopyUid(const ImapCommandResult& result) {
    return result.tagged.code && result.tagged.code->name == "COPYUID";
}

} // namespace

ImapFetchRequest ImapFetchRequest::envelopes() {
    ImapFetchRequest r;
    r.uid = r.flags = r.size = r.internalDate = r.envelope = true;
    return r;
}

// An empty set returns an empty list without contacting the server.
QCoro::Task<QList<ImapFetch>> ImapClient::fetch(ImapIdSet set, ImapFetchRequest request,
                                                bool byUid) {
    QList<ImapFetch> out;
    if (set.isEmpty()) {
        co_return out;
    }
    ImapCommand command(byUid ? "UID FETCH" : "FETCH");
    command.raw(set.toString());
    command.raw(fetchItems(request));
    // CHANGEDSINCE is added only with CONDSTORE; without it every message in the set is fetched.
    if (request.changedSince && hasCapability("CONDSTORE")) {
        command.raw("(CHANGEDSINCE " + QByteArray::number(*request.changedSince) + ')');
    }
    ImapCommandOptions options;
    options.exclusive = false;
    // Unsolicited FETCHes (flag changes by others) can arrive too; take those in the set.
    options.onUntagged = [&out, &set, byUid](const ImapResponse& r) {
        if (r.untagged != ImapUntaggedKind::Fetch) {
            return;
        }
        const ImapFetch& f = *r.fetch;
        // By UID, a reply that carries no UID is not counted; by sequence, the reply's sequence
        // number is tested against the set.
        const bool inSet = byUid ? (f.uid && set.contains(*f.uid)) : set.contains(f.sequence);
        if (inSet) {
            out.append(f);
        }
    };
    // Replies about messages in the set are this command's; others are mailbox events.
    auto claim = std::make_shared<FetchClaim>(FetchClaim{set, byUid});
    // The claim stays registered for the whole command, so replies for this set are told apart
    // from mailbox events.
    fetchClaims_.push_back(claim);
    QPointer<ImapClient> self(this);
    auto alive = alive_;
    // The destructor runs on every exit, including an exception from `run`. It uses the shared
    // `alive` flag to avoid touching a client that is already destroyed.
    struct Unclaim {
        std::shared_ptr<bool> alive;
        ImapClient* client;
        std::shared_ptr<FetchClaim> claim;
        ~Unclaim() {
            if (*alive) {
                auto& claims = client->fetchClaims_;
                claims.erase(std::remove(claims.begin(), claims.end(), claim), claims.end());
            }
        }
    } unclaim{alive, this, claim};
    co_await run(command, options);
    co_return out;
}

// Sequence numbers ascend in UID order, so after sorting, the i-th UID is message i + 1. For
// example, UIDs {9, 4, 12} map 1→4, 2→9, 3→12. Each pair is applied as a synthetic FETCH.
QCoro::Task<> ImapClient::syncUidMap() {
    QPointer<ImapClient> self(this);
    QList<quint32> uids;
    ImapCommand command("UID SEARCH");
    command.raw("ALL");
    ImapCommandOptions options;
    options.onUntagged = [&uids](const ImapResponse& r) {
        if (r.untagged == ImapUntaggedKind::Search) {
            uids += r.ids;
        }
    };
    co_await run(command, options);
    if (!self) {
        throwGone();
    }
    std::sort(uids.begin(), uids.end());
    MailboxState& state = engine_->mailbox();
    // If the count differs from EXISTS, the mailbox changed during the search, and the map is left
    // as it was rather than filled wrongly.
    if (quint32(uids.size()) != state.exists()) {
        co_return; // changed meanwhile; the next sync fixes it
    }
    for (qsizetype i = 0; i < uids.size(); ++i) {
        ImapResponse fake;
        fake.untagged = ImapUntaggedKind::Fetch;
        fake.fetch = std::make_shared<ImapFetch>();
        fake.fetch->sequence = quint32(i + 1);
        fake.fetch->uid = uids[i];
        state.apply(fake);
    }
}

QCoro::Task<QList<quint32>> ImapClient::searchUids(ImapIdSet set) {
    QList<quint32> uids;
    if (set.isEmpty()) {
        co_return uids;
    }
    ImapCommand command("UID SEARCH");
    const bool esearch = hasCapability("ESEARCH");
    if (esearch) {
        command.raw("RETURN (ALL)"); // RFC 4731: one compact set instead of every number
    }
    command.raw("UID").raw(set.toString());
    ImapCommandOptions options;
    options.exclusive = false;
    options.onUntagged = [&uids](const ImapResponse& r) {
        if (r.untagged == ImapUntaggedKind::Search) {
            uids += r.ids;
        } else if (r.untagged == ImapUntaggedKind::ESearch) {
            // Bounded: a server's set of millions of UIDs must not become gigabytes.
            uids += r.esearch.all.expand(5'000'000);
        }
    };
    co_await run(command, options);
    std::sort(uids.begin(), uids.end());
    // Sorting and removing duplicates gives an ascending list even when SEARCH and ESEARCH replies
    // overlap.
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    co_return uids;
}

QCoro::Task<QList<quint32>>
ImapClient::searchHeaders(QList<QPair<QByteArray, QByteArray>> headers) {
    QList<quint32> uids;
    if (headers.isEmpty()) {
        co_return uids;
    }
    ImapCommand command("UID SEARCH");
    // IMAP ANDs consecutive search keys, so a message must match every header pair.
    for (const auto& [name, value] : headers) {
        checkImapSafe(name, "header name");
        checkImapSafe(value, "header value");
        // A header name cannot be empty or contain a space or colon.
        if (name.isEmpty() || name.contains(' ') || name.contains(':')) {
            throw ImapInputError(QStringLiteral("Bad header name."));
        }
        command.raw("HEADER").astring(name).string(value);
    }
    ImapCommandOptions options;
    options.exclusive = false;
    options.onUntagged = [&uids](const ImapResponse& r) {
        if (r.untagged == ImapUntaggedKind::Search) {
            uids += r.ids;
        }
    };
    co_await run(command, options);
    std::sort(uids.begin(), uids.end());
    co_return uids;
}

QCoro::Task<> ImapClient::store(ImapIdSet uids, ImapStoreMode mode, QList<QByteArray> flags) {
    // Flags are checked before the empty-set check, so bad flags always throw.
    checkFlags(flags);
    if (uids.isEmpty()) {
        co_return;
    }
    ImapCommand command("UID STORE");
    command.raw(uids.toString());
    // The .SILENT forms ask the server not to echo the new flags. Replace sets exactly the given
    // flags, so an empty list clears all of them.
    const QByteArray op = mode == ImapStoreMode::Add      ? "+FLAGS.SILENT"
                          : mode == ImapStoreMode::Remove ? "-FLAGS.SILENT"
                                                          : "FLAGS.SILENT";
    command.raw(op);
    command.raw('(' + flags.join(' ') + ')');
    co_await run(command);
}

QCoro::Task<> ImapClient::expunge(ImapIdSet uids) {
    if (hasCapability("UIDPLUS")) {
        ImapCommand command("UID EXPUNGE");
        command.raw(uids.toString());
        co_await run(command);
    } else {
        // Without UIDPLUS this also removes other messages marked \Deleted (RFC 9051 §6.4.3).
        co_await run(ImapCommand("EXPUNGE"));
    }
}

// An empty set returns an undo of kind None that is not undoable. Without COPYUID the undo stays
// that way, since the moved messages cannot be found again.
QCoro::Task<ImapUndo> ImapClient::move(ImapIdSet uids, QString target) {
    QPointer<ImapClient> self(this);
    ImapUndo undo;
    undo.sourceMailbox = engine_->mailbox().name();
    undo.targetMailbox = target;
    undo.sourceUids = uids;
    if (uids.isEmpty()) {
        co_return undo;
    }
    std::optional<ImapResponseCode> copyUid;
    ImapCommandOptions options;
    // Dovecot sends COPYUID of a MOVE in an untagged OK before the expunges (RFC 6851 §4.3).
    options.onUntagged = copyUidCollector(&copyUid);
    // With MOVE this is a single command. Otherwise COPY, then mark \Deleted, then expunge, in
    // that order, so the messages are deleted only after a successful copy.
    if (hasCapability("MOVE")) {
        ImapCommand command(QByteArray("UID MOVE"));
        command.raw(uids.toString()).mailbox(target);
        const auto result = co_await run(command, options);
        if (!self) {
            throwGone();
        }
        if (isCopyUid(result)) {
            copyUid = result.tagged.code;
        }
    } else {
        ImapCommand command(QByteArray("UID COPY"));
        command.raw(uids.toString()).mailbox(target);
        const auto result = co_await run(command, options);
        if (!self) {
            throwGone();
        }
        if (isCopyUid(result)) {
            copyUid = result.tagged.code;
        }
        co_await store(uids, ImapStoreMode::Add, deletedFlag());
        if (!self) {
            throwGone();
        }
        co_await expunge(uids);
        if (!self) {
            throwGone();
        }
    }
    if (copyUid) {
        undo.kind = ImapUndo::Kind::MoveBack;
        undo.undoable = true;
        undo.targetUids = copyUid->destinationUids;
        // COPYUID's source UIDs replace the requested set, so they pair one-to-one with
        // targetUids.
        undo.sourceUids = copyUid->sourceUids;
    }
    // The count is that of the requested UIDs.
    undo.description = moveDescription(uids.count(), target, undo.sourceMailbox);
    co_return undo;
}

// Trash is used only when it is non-empty and differs from the selected mailbox, compared with
// case. Otherwise the messages are expunged, and the undo has kind None.
QCoro::Task<ImapUndo> ImapClient::remove(ImapIdSet uids, std::optional<QString> trash) {
    QPointer<ImapClient> self(this);
    const QString source = engine_->mailbox().name();
    if (trash && !trash->isEmpty() && trash->compare(source, Qt::CaseSensitive) != 0) {
        ImapUndo undo = co_await move(uids, *trash);
        co_return undo;
    }
    // Already in the trash, or there is none: gone for good.
    co_await store(uids, ImapStoreMode::Add, deletedFlag());
    if (!self) {
        throwGone();
    }
    co_await expunge(uids);
    ImapUndo undo;
    undo.sourceMailbox = source;
    undo.sourceUids = uids;
    undo.description = QStringLiteral("Deleted permanently");
    co_return undo;
}

// Needs a MoveBack with target UIDs. It selects the target mailbox if needed, moves the messages
// back, then selects again the mailbox that was open before, if there was one and it differed.
QCoro::Task<> ImapClient::undo(ImapUndo undo) {
    QPointer<ImapClient> self(this);
    if (!undo.undoable || undo.kind != ImapUndo::Kind::MoveBack || undo.targetUids.isEmpty()) {
        throw ImapUnsupported(QStringLiteral("This change cannot be undone on the server."));
    }
    const QString previous = engine_->mailbox().name();
    if (engine_->mailbox().name() != undo.targetMailbox || !engine_->mailbox().isSelected()) {
        co_await select(undo.targetMailbox);
        if (!self) {
            throwGone();
        }
    }
    co_await move(undo.targetUids, undo.sourceMailbox);
    if (!self) {
        throwGone();
    }
    if (!previous.isEmpty() && previous != undo.targetMailbox) {
        co_await select(previous);
    }
}

} // namespace wrenlow::mail::imap
