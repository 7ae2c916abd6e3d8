/*
 * Implements the mail client over one IMAP connection. Each operation takes the client's lock,
 * makes sure its mailbox is selected through ensureSelected, runs its commands, and re-checks a
 * guarded self pointer after every await, returning empty results if the object was deleted
 * meanwhile. Server notices keep a count of known messages and are batched per mailbox into
 * mailboxChanged signals. While watching, a UID watermark marks what has been seen; arrivals above
 * it are searched, fetched and emitted as newMessages. After idle time in another mailbox, a timer
 * returns to the watched one.
 */
#include "mail/client/imap_mail_client.h"

#include "mail/client/imap_record_mapper.h"
#include "platform/async/spawn.h"
#include "platform/error.h"

#include <QSet>
#include <algorithm>
#include <limits>

namespace wrenlow::mail::client {

namespace {

// None, and any value not listed, maps to MailboxRole::None.
MailboxRole toRole(imap::ImapMailboxRole role) {
    switch (role) {
    case imap::ImapMailboxRole::Inbox:
        return MailboxRole::Inbox;
    case imap::ImapMailboxRole::Flagged:
        return MailboxRole::Flagged;
    case imap::ImapMailboxRole::Drafts:
        return MailboxRole::Drafts;
    case imap::ImapMailboxRole::Sent:
        return MailboxRole::Sent;
    case imap::ImapMailboxRole::Archive:
        return MailboxRole::Archive;
    case imap::ImapMailboxRole::Junk:
        return MailboxRole::Junk;
    case imap::ImapMailboxRole::Trash:
        return MailboxRole::Trash;
    case imap::ImapMailboxRole::All:
        return MailboxRole::All;
    case imap::ImapMailboxRole::None:
        break;
    }
    return MailboxRole::None;
}

// Listing order: the special folders first, in the order a sidebar shows them.
int roleRank(MailboxRole role) {
    // All and None share the last rank, 7, after Trash.
    switch (role) {
    case MailboxRole::Inbox:
        return 0;
    case MailboxRole::Flagged:
        return 1;
    case MailboxRole::Drafts:
        return 2;
    case MailboxRole::Sent:
        return 3;
    case MailboxRole::Archive:
        return 4;
    case MailboxRole::Junk:
        return 5;
    case MailboxRole::Trash:
        return 6;
    case MailboxRole::All:
    case MailboxRole::None:
        break;
    }
    return 7;
}

// AllTextHeaders, and any value not listed, maps to the IMAP AllTextHeaders search.
imap::ImapSearchKind toImapKind(SearchKind kind) {
    switch (kind) {
    case SearchKind::From:
        return imap::ImapSearchKind::From;
    case SearchKind::To:
        return imap::ImapSearchKind::To;
    case SearchKind::Subject:
        return imap::ImapSearchKind::Subject;
    case SearchKind::ToOrSubject:
        return imap::ImapSearchKind::ToOrSubject;
    case SearchKind::Body:
        return imap::ImapSearchKind::Body;
    case SearchKind::AllTextHeaders:
        break;
    }
    return imap::ImapSearchKind::AllTextHeaders;
}

// Flag and attribute names are converted as UTF-8 in both directions.
QStringList toStrings(const QList<QByteArray>& list) {
    QStringList out;
    out.reserve(list.size());
    for (const auto& b : list) {
        out.append(QString::fromUtf8(b));
    }
    return out;
}

QList<QByteArray> toBytes(const QStringList& list) {
    QList<QByteArray> out;
    for (const auto& s : list) {
        out.append(s.toUtf8());
    }
    return out;
}

void newestFirst(QList<MessagePtr>& list) {
    // UIDs descend. A record without a UID counts as 0 and goes last, and the stable sort keeps
    // ties in their input order.
    std::stable_sort(list.begin(), list.end(), [](const MessagePtr& a, const MessagePtr& b) {
        return a->uid().value_or(0) > b->uid().value_or(0);
    });
}

class NotConnected : public Error {
public:
    // Thrown when no session exists, or when the object or new connection went away during an
    // await.
    NotConnected() : Error(QStringLiteral("Not connected to the mail server.")) {}
};

} // namespace

ImapMailClient::ImapMailClient(MailClientSettings settings, QObject* parent)
    : MailClient(std::move(settings), parent) {
    // The timer is single-shot and is armed by connectionIdle. When it fires with the lock free,
    // it starts returnToWatched as a detached task.
    returnTimer_.setSingleShot(true);
    connect(&returnTimer_, &QTimer::timeout, this, [this] {
        if (lockBusy()) {
            return; // busy again; the next idle moment re-arms
        }
        platform::spawn(returnToWatched(), QStringLiteral("watched mailbox"),
                        QStringLiteral("wrenlow: "));
    });
}

ImapMailClient::~ImapMailClient() = default;

imap::ImapClient& ImapMailClient::client() {
    // Every IMAP command goes through here, so an operation with no session throws NotConnected
    // instead of using a null pointer.
    if (!imap_) {
        throw NotConnected();
    }
    return *imap_;
}

QCoro::Task<> ImapMailClient::openSession() {
    QPointer<ImapMailClient> self(this);
    // The old connection's signals are disconnected before it is closed, so its late lost signal
    // never reaches linkLost for the new session.
    if (imap_) {
        disconnect(imap_, nullptr, this, nullptr);
        imap_->close();
        imap_->deleteLater();
        imap_ = nullptr;
    }
    selected_.reset();
    auto* fresh = new imap::ImapClient(this);
    imap::ImapConnectOptions options;
    options.endpoint = settings_.endpoint;
    options.timeout = settings_.responseTimeout;
    options.logName = settings_.logName;
    options.useQresync = settings_.useQresync;
    options.useIdle = settings_.useIdle;
    options.idleRenewInterval = settings_.idleRenewInterval;
    options.credentials.username = settings_.username;
    // OAuth logins pass the access and refresh tokens with XOAUTH2; otherwise the password is
    // used.
    if (settings_.usesOAuth()) {
        options.credentials.mechanism = imap::ImapCredentials::Mechanism::XOAuth2;
        options.credentials.token = settings_.accessToken;
        options.credentials.refreshToken = settings_.refreshToken;
    } else {
        options.credentials.password = settings_.password;
    }
    // The new client is a child of this object, so the guard notices if it is deleted during the
    // connect.
    QPointer<imap::ImapClient> guard(fresh);
    try {
        co_await fresh->connectToServer(std::move(options));
    } catch (...) {
        // On failure imap_ stays null, so client() keeps throwing NotConnected until a later
        // session succeeds.
        if (guard) {
            guard->deleteLater();
        }
        throw;
    }
    if (!self || !guard) {
        throw NotConnected();
    }
    imap_ = fresh;
    connect(fresh, &imap::ImapClient::lost, this,
            [this](const QString& reason) { linkLost(reason); });
    connect(fresh, &imap::ImapClient::exists, this, [this](quint32 count) { onExists(count); });
    connect(fresh, &imap::ImapClient::expunged, this, [this](quint32) { onExpunged(); });
    // VANISHED lowers the known count by the number of UIDs, clamped so it cannot wrap: 5 known
    // and 8 vanished leaves 0.
    connect(fresh, &imap::ImapClient::vanished, this, [this](const imap::ImapIdSet& uids) {
        const auto n = quint32(std::min<quint64>(uids.count(), knownExists_));
        knownExists_ -= n;
    });
    connect(fresh, &imap::ImapClient::mailboxEvent, this,
            [this](const imap::ImapMailboxEvent& event) { onMailboxEvent(event); });
}

void ImapMailClient::onMailboxEvent(const imap::ImapMailboxEvent& event) {
    // operator[] makes an empty change the first time a mailbox appears in a batch, and later
    // events in the same turn merge into it.
    MailboxChange& change = pendingChanges_[event.mailbox];
    change.mailbox = event.mailbox;
    switch (event.kind) {
    case imap::ImapMailboxEvent::Kind::Vanished:
        // Bounded: a report of millions of UIDs is better checked than listed.
        if (event.uids.count() > 1000000) {
            change.unknown = true;
        } else {
            change.vanished += event.uids.expand(1000000);
        }
        break;
    case imap::ImapMailboxEvent::Kind::Flags:
        change.flags.append(MessageFlagsChange{event.uid, toStrings(event.flags), event.modSeq});
        break;
    case imap::ImapMailboxEvent::Kind::Unknown:
        change.unknown = true;
        break;
    }
    // Only one flush is queued at a time. The zero-delay timer runs it after the current events,
    // so a burst of notices becomes one signal per mailbox.
    if (!flushScheduled_) {
        flushScheduled_ = true;
        QPointer<ImapMailClient> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self) {
                self->flushChanges();
            }
        });
    }
}

void ImapMailClient::flushChanges() {
    flushScheduled_ = false;
    if (pendingChanges_.isEmpty()) {
        return;
    }
    // The pending map is emptied before any signal, so events raised by a handler start a fresh
    // batch instead of changing the one being walked. Emitting stops if a handler deletes this
    // object.
    const QHash<QString, MailboxChange> changes = std::exchange(pendingChanges_, {});
    QPointer<ImapMailClient> self(this);
    for (const MailboxChange& change : changes) {
        if (!change.isEmpty()) {
            Q_EMIT mailboxChanged(change);
            if (!self) {
                return;
            }
        }
    }
}

QCoro::Task<> ImapMailClient::closeSession() {
    QPointer<ImapMailClient> self(this);
    // watching_ is cleared and imap_ nulled before the await, so calls made during logout find no
    // session.
    watching_ = false;
    if (!imap_) {
        co_return;
    }
    QPointer<imap::ImapClient> old = imap_;
    disconnect(old, nullptr, this, nullptr);
    imap_ = nullptr;
    selected_.reset();
    try {
        // A failing logout is ignored, and the old client is closed and deleted only if it still
        // exists.
        co_await old->logout();
    } catch (const std::exception&) {
    }
    if (old) {
        old->close();
        old->deleteLater();
    }
}

QCoro::Task<> ImapMailClient::resumeAfterReconnect() {
    QPointer<ImapMailClient> self(this);
    auto hold = co_await lock();
    if (!self) {
        co_return;
    }
    // Back where new mail is watched for (else where the link was): the selection reports
    // what changed meanwhile, and arrivals above the remembered UID are fetched.
    const QString target = watching_ ? watched_ : lastPath_;
    if (target.isEmpty()) {
        co_return;
    }
    co_await ensureSelected(target);
    if (!self) {
        co_return;
    }
    // Watching restarts on the new connection with the remembered interval. The lock is released
    // before the arrivals fetch because fetchArrivals takes the lock itself.
    if (watching_) {
        client().startWatching(pollInterval_);
        hold.release();
        platform::spawn(fetchArrivals(), QStringLiteral("new-mail fetch"),
                        QStringLiteral("wrenlow: "));
    }
}

void ImapMailClient::connectionIdle() {
    // The timer is armed only while watching with another mailbox selected; calling this again
    // restarts the delay.
    if (watching_ && imap_ && selected_ && selected_->path != watched_) {
        returnTimer_.start(settings_.returnToWatchedDelay);
    }
}

QCoro::Task<> ImapMailClient::returnToWatched() {
    QPointer<ImapMailClient> self(this);
    auto hold = co_await lock();
    // These checks run after the lock is taken, because things may have changed while waiting:
    // nothing happens if watching stopped, the link is down, or the watched mailbox is already
    // selected.
    if (!self || !watching_ || !imap_ || !imap_->isConnected() ||
        (selected_ && selected_->path == watched_)) {
        co_return;
    }
    try {
        co_await ensureSelected(watched_);
    } catch (...) {
        if (self && imap_ && imap_->isConnected()) {
            throw;
        }
        co_return; // the link went meanwhile; reconnecting selects it again
    }
    if (!self) {
        co_return;
    }
    // The lock is released first because fetchArrivals takes it again.
    hold.release();
    co_await fetchArrivals();
}

QCoro::Task<QList<MailboxInfo>> ImapMailClient::listMailboxes() {
    QPointer<ImapMailClient> self(this);
    auto hold = co_await lock();
    if (!self) {
        co_return {};
    }
    const QList<imap::ImapMailbox> listed = co_await client().list();
    if (!self) {
        co_return {};
    }
    QList<MailboxInfo> out;
    for (const auto& box : listed) {
        MailboxInfo info;
        info.path = box.name;
        info.delimiter = box.delimiter;
        // The display name is the last level of the path: "Work/Projects" with delimiter "/" gives
        // "Projects". With no delimiter it is the whole path.
        info.name = box.delimiter.isNull() ? box.name : box.name.section(box.delimiter, -1);
        info.role = toRole(box.role);
        for (const auto& attribute : box.attributes) {
            info.flags.append(QString::fromUtf8(attribute));
        }
        info.selectable = box.selectable;
        out.append(info);
    }
    // The sort is stable, so mailboxes of equal rank keep the server's order.
    std::stable_sort(out.begin(), out.end(), [](const MailboxInfo& a, const MailboxInfo& b) {
        return roleRank(a.role) < roleRank(b.role);
    });
    // The listing is cached; createMailbox clears the cache.
    mailboxes_ = out;
    co_return out;
}

// Each caller here has taken the lock first. It returns at once when both this object's record and
// the connection say the mailbox is selected. Otherwise it may request QRESYNC from stored
// knowledge, stores the outgoing mailbox's watermark, selects, and rebuilds selected_ and the
// counters from the reply.
QCoro::Task<> ImapMailClient::ensureSelected(QString path) {
    QPointer<ImapMailClient> self(this);
    auto& imap = client();
    if (selected_ && selected_->path == path && imap.mailbox().isSelected() &&
        imap.mailbox().name() == path) {
        co_return;
    }
    std::optional<imap::ImapQresync> qresync;
    // QRESYNC is offered only when the provider knows a non-zero UIDVALIDITY and HIGHESTMODSEQ for
    // the path; otherwise a plain select is done.
    if (knowledgeProvider_ && imap.qresyncEnabled()) {
        if (const std::optional<MailboxKnowledge> known = knowledgeProvider_(path);
            known && known->uidValidity != 0 && known->highestModSeq != 0) {
            qresync = imap::ImapQresync{known->uidValidity, known->highestModSeq,
                                        imap::ImapIdSet::fromIds(known->knownUids)};
        }
    }
    if (selected_) {
        // The outgoing watermark is stored together with that mailbox's UIDVALIDITY, so it is
        // reused only if the UIDs still mean the same messages.
        watermarks_.insert(selected_->path, {selected_->uidValidity.value_or(0), watermarkUid_});
    }
    // While selecting_ is set, onExists ignores EXISTS notices from the select reply.
    selecting_ = true;
    imap::ImapSelectResult result;
    try {
        result = co_await imap.select(path, false, qresync);
    } catch (...) {
        // After a failure nothing counts as selected, so the next call selects again.
        if (self) {
            selecting_ = false;
            selected_.reset();
        }
        throw;
    }
    if (!self) {
        co_return;
    }
    selecting_ = false;
    MailboxStatus status;
    status.path = path;
    status.exists = result.exists;
    status.uidValidity = result.uidValidity;
    status.uidNext = result.uidNext;
    status.highestModSeq = result.highestModSeq;
    status.changesReported = result.changesReported;
    selected_ = status;
    lastPath_ = path;
    lastValidity_ = status.uidValidity;
    knownExists_ = result.exists;
    // By default the watermark is UIDNEXT-1: a UIDNEXT of 120 gives 119, and a missing or zero
    // UIDNEXT gives 0. A stored watermark with the same UIDVALIDITY wins if it is lower. For
    // example, a stored 100 against a top of 119 gives 100, leaving UIDs 101 to 119 as unseen.
    const quint32 top = result.uidNext && *result.uidNext > 0 ? *result.uidNext - 1 : 0;
    watermarkUid_ = top;
    if (const auto it = watermarks_.constFind(path);
        it != watermarks_.cend() && it->first == status.uidValidity.value_or(0)) {
        watermarkUid_ = std::min(it->second, top);
    }
    // What the selection reported reaches the owner before the caller goes on.
    flushChanges();
    // Unseen UIDs in the watched mailbox are fetched in the background. The detached task waits
    // for the lock that the caller still holds.
    if (watching_ && path == watched_ && watermarkUid_ < top) {
        platform::spawn(fetchArrivals(), QStringLiteral("new-mail fetch"),
                        QStringLiteral("wrenlow: "));
    }
}

QCoro::Task<MailboxStatus> ImapMailClient::selectMailbox(QString path) {
    QPointer<ImapMailClient> self(this);
    auto hold = co_await lock();
    if (!self) {
        throw NotConnected();
    }
    selected_.reset(); // always ask again: the caller wants fresh numbers
    co_await ensureSelected(path);
    if (!self || !selected_) {
        throw NotConnected();
    }
    // A copy: QCoro 0.8 moves from whatever lvalue is named in co_return, which would empty
    // the member.
    MailboxStatus status = *selected_;
    co_return status;
}

// Unlike selectMailbox, this keeps a current selection and reports the connection's live counts
// through selectedMailbox.
QCoro::Task<MailboxStatus> ImapMailClient::openMailbox(QString path) {
    QPointer<ImapMailClient> self(this);
    auto hold = co_await lock();
    if (!self) {
        throw NotConnected();
    }
    co_await ensureSelected(path);
    if (!self || !selected_) {
        throw NotConnected();
    }
    MailboxStatus status = *selectedMailbox();
    co_return status;
}

QCoro::Task<> ImapMailClient::ensureMailboxOpen(QString path) {
    QPointer<ImapMailClient> self(this);
    auto hold = co_await lock();
    if (!self) {
        throw NotConnected();
    }
    co_await ensureSelected(path);
    if (!self || !selected_) {
        throw NotConnected();
    }
}

bool ImapMailClient::isMailboxOpen(const QString& path) const {
    // The link must be up, and both this object's record and the connection must name path as
    // selected. It takes no lock and never selects.
    return imap_ && imap_->isConnected() && selected_ && selected_->path == path &&
           imap_->mailbox().isSelected() && imap_->mailbox().name() == path;
}

std::optional<MailboxStatus> ImapMailClient::selectedMailbox() const {
    if (!selected_ || !imap_) {
        return std::nullopt;
    }
    // Starts from the values given by the select. It then uses the connection's current exists,
    // plus its UIDNEXT and HIGHESTMODSEQ when it has them.
    MailboxStatus now = *selected_;
    const auto& state = imap_->mailbox();
    now.exists = state.exists();
    if (state.uidNext()) {
        now.uidNext = state.uidNext();
    }
    if (state.highestModSeq()) {
        now.highestModSeq = state.highestModSeq();
    }
    return now;
}

QCoro::Task<> ImapMailClient::createMailbox(QString path) {
    QPointer<ImapMailClient> self(this);
    auto hold = co_await lock();
    if (!self) {
        co_return;
    }
    co_await client().create(path);
    if (self) {
        // The cached listing is dropped only after the create succeeded.
        mailboxes_.reset();
    }
}

imap::ImapFetchRequest ImapMailClient::requestFor(FetchPreference preference) const {
    // Every preference fetches envelope, UID and size, plus MODSEQ when CONDSTORE is advertised.
    // FullWhenWithinLimit adds only the body structure, and fetchSet fetches the small messages
    // again. Full asks for the empty section, which is the whole message.
    auto request = imap::ImapFetchRequest::envelopes();
    request.uid = true;
    request.size = true;
    request.modSeq = imap_ && imap_->hasCapability("CONDSTORE");
    switch (preference) {
    case FetchPreference::EnvelopeOnly:
        break;
    case FetchPreference::FullWhenWithinLimit:
        request.bodyStructure = true;
        break;
    case FetchPreference::Full:
        request.sections = {QByteArray()};
        break;
    }
    return request;
}

QCoro::Task<QList<MessagePtr>> ImapMailClient::fetchSet(imap::ImapIdSet set, bool byUid,
                                                        FetchPreference preference) {
    QPointer<ImapMailClient> self(this);
    // Replies are mapped to records after any missing members have been filled in. Fallback
    // replies that carry only headers become header-only records. With FullWhenWithinLimit, a
    // message whose size is known and at most downloadSizeLimit is fetched again in full and
    // replaces its record by UID. For example, with a 1 MB limit a 3 MB message stays as envelope
    // plus structure.
    QList<imap::ImapFetch> fetched = co_await client().fetch(set, requestFor(preference), byUid);
    if (!self) {
        co_return {};
    }
    co_await fetchLeftOut(set, byUid, fetched);
    if (!self) {
        co_return {};
    }
    QList<MessagePtr> records;
    records.reserve(fetched.size());
    QList<quint32> small;
    for (const auto& f : fetched) {
        if (f.sections.size() == 1 && f.sections.first().section.startsWith("HEADER.FIELDS")) {
            records.append(ImapRecordMapper::toHeaderOnlyRecord(f));
            continue;
        }
        records.append(ImapRecordMapper::toRecord(f));
        if (preference == FetchPreference::FullWhenWithinLimit && f.uid && f.size &&
            qint64(*f.size) <= settings_.downloadSizeLimit) {
            small.append(*f.uid);
        }
    }
    if (small.isEmpty()) {
        // noteFetched runs on every successful path, so fetched UIDs raise the watermark whichever
        // branch returns.
        noteFetched(records);
        co_return records;
    }
    auto full = requestFor(FetchPreference::Full);
    full.bodyStructure = true;
    const QList<imap::ImapFetch> whole =
        co_await client().fetch(imap::ImapIdSet::fromIds(small), full, true);
    if (!self) {
        co_return {};
    }
    QHash<quint32, MessagePtr> byUidMap;
    for (const auto& f : whole) {
        if (f.uid) {
            byUidMap.insert(*f.uid, ImapRecordMapper::toRecord(f));
        }
    }
    for (auto& record : records) {
        if (record->uid()) {
            if (auto it = byUidMap.constFind(*record->uid()); it != byUidMap.constEnd()) {
                record = *it;
            }
        }
    }
    noteFetched(records);
    co_return records;
}

QCoro::Task<> ImapMailClient::fetchLeftOut(const imap::ImapIdSet& set, bool byUid,
                                           QList<imap::ImapFetch>& fetched) {
    // Compares the reply with what was asked and fetches the missing members again with a small
    // header request, adding those replies. For example, asking for UIDs 1:5 and getting 1, 2 and
    // 4 asks again for 3 and 5.
    QPointer<ImapMailClient> self(this);
    // Only sets of known members can show what is missing ("n:*" cannot).
    constexpr quint64 kMaxChecked = 10000;
    for (const auto& range : set.ranges()) {
        if (range.last == std::numeric_limits<quint32>::max()) {
            co_return;
        }
    }
    // It gives up for sets over 10000 members, or when the reply has at least as many entries as
    // were asked for.
    if (set.count() > kMaxChecked || quint64(fetched.size()) >= set.count()) {
        co_return;
    }
    QSet<quint32> seen;
    for (const auto& f : fetched) {
        // A reply without a UID counts as UID 0 in UID mode.
        seen.insert(byUid ? f.uid.value_or(0) : f.sequence);
    }
    QList<quint32> missing;
    for (const quint32 id : set.expand(qsizetype(kMaxChecked))) {
        if (!seen.contains(id)) {
            missing.append(id);
        }
    }
    if (missing.isEmpty()) {
        co_return;
    }
    // Gone meanwhile, or a reply the parser could not take: ask for what always fits.
    imap::ImapFetchRequest minimal;
    // The request leaves out the body structure and envelope.
    minimal.uid = true;
    minimal.flags = true;
    minimal.size = true;
    minimal.internalDate = true;
    minimal.sections = {QByteArray("HEADER.FIELDS (FROM SUBJECT DATE MESSAGE-ID)")};
    const QList<imap::ImapFetch> again =
        co_await client().fetch(imap::ImapIdSet::fromIds(missing), minimal, byUid);
    if (!self) {
        co_return;
    }
    if (!again.isEmpty()) {
        log(QStringLiteral("%1 message(s) listed from their headers only: the server's full "
                           "description could not be read")
                .arg(again.size()));
    }
    fetched += again;
}

void ImapMailClient::noteFetched(const QList<MessagePtr>& records) {
    // Only fetches in the watched mailbox move its watermark, and the watermark only ever rises.
    if (!selected_ || selected_->path != watched_) {
        return;
    }
    for (const auto& record : records) {
        watermarkUid_ = std::max(watermarkUid_, record->uid().value_or(0));
    }
}

QCoro::Task<QList<MessagePtr>> ImapMailClient::fetchNewestPage(QString mailbox, int page,
                                                               int pageSize,
                                                               FetchPreference preference) {
    QPointer<ImapMailClient> self(this);
    auto hold = co_await lock();
    if (!self) {
        co_return {};
    }
    co_await ensureSelected(mailbox);
    // The page checks come after the select, so a rejected page still leaves the mailbox selected.
    if (!self || page < 1 || pageSize < 1) {
        co_return {};
    }
    const qint64 exists = client().mailbox().exists();
    // Pages count back from the newest sequence number. With 250 messages and a page size of 100,
    // page 2 is 51:150 and page 3 is 1:50; page 4 gives last below 1 and returns nothing.
    const qint64 last = exists - qint64(page - 1) * pageSize;
    if (last < 1) {
        co_return {};
    }
    const qint64 first = std::max<qint64>(1, last - pageSize + 1);
    imap::ImapIdSet set;
    set.addRange(quint32(first), quint32(last));
    QList<MessagePtr> records = co_await fetchSet(set, false, preference);
    if (!self) {
        co_return {};
    }
    std::stable_sort(records.begin(), records.end(), [](const MessagePtr& a, const MessagePtr& b) {
        // Results are sorted newest first by sequence number.
        return a->sequenceId().value_or(0) > b->sequenceId().value_or(0);
    });
    co_return records;
}

QCoro::Task<QList<MessagePtr>> ImapMailClient::fetchUidRange(QString mailbox, quint32 first,
                                                             std::optional<quint32> last,
                                                             FetchPreference preference) {
    QPointer<ImapMailClient> self(this);
    auto hold = co_await lock();
    if (!self) {
        co_return {};
    }
    co_await ensureSelected(mailbox);
    if (!self) {
        co_return {};
    }
    // A first UID of 0 becomes 1, and no last means open to the top UID.
    first = std::max<quint32>(first, 1);
    const quint32 end = last.value_or(std::numeric_limits<quint32>::max());
    if (end < first) {
        co_return {};
    }
    imap::ImapIdSet set;
    set.addRange(first, end);
    QList<MessagePtr> records = co_await fetchSet(set, true, preference);
    if (!self) {
        co_return {};
    }
    // "n:*" always matches the highest UID, even when it is below n (RFC 9051 §6.4.8).
    records.removeIf([&](const MessagePtr& m) {
        const quint32 uid = m->uid().value_or(0);
        return uid < first || uid > end;
    });
    // Results are sorted in ascending UID order.
    std::stable_sort(records.begin(), records.end(), [](const MessagePtr& a, const MessagePtr& b) {
        return a->uid().value_or(0) < b->uid().value_or(0);
    });
    co_return records;
}

QCoro::Task<QList<MessagePtr>> ImapMailClient::fetchUids(QString mailbox, QList<quint32> uids,
                                                         FetchPreference preference) {
    QPointer<ImapMailClient> self(this);
    // UID 0 is dropped before the lock is taken; an empty list returns without selecting anything.
    uids.removeAll(0);
    if (uids.isEmpty()) {
        co_return {};
    }
    auto hold = co_await lock();
    if (!self) {
        co_return {};
    }
    co_await ensureSelected(mailbox);
    if (!self) {
        co_return {};
    }
    QList<MessagePtr> records = co_await fetchSet(imap::ImapIdSet::fromIds(uids), true, preference);
    if (!self) {
        co_return {};
    }
    std::stable_sort(records.begin(), records.end(), [](const MessagePtr& a, const MessagePtr& b) {
        return a->uid().value_or(0) < b->uid().value_or(0);
    });
    co_return records;
}

QCoro::Task<QList<quint32>> ImapMailClient::searchUids(QString mailbox, quint32 first,
                                                       std::optional<quint32> last) {
    QPointer<ImapMailClient> self(this);
    auto hold = co_await lock();
    if (!self) {
        co_return {};
    }
    co_await ensureSelected(mailbox);
    if (!self) {
        co_return {};
    }
    // The bounds are handled as in fetchUidRange.
    first = std::max<quint32>(first, 1);
    const quint32 end = last.value_or(std::numeric_limits<quint32>::max());
    if (end < first) {
        co_return {};
    }
    imap::ImapIdSet set;
    set.addRange(first, end);
    QList<quint32> uids = co_await client().searchUids(set);
    if (!self) {
        co_return {};
    }
    // "n:*" matches the highest UID even when it is below n (RFC 9051 section 6.4.8).
    uids.removeIf([&](quint32 uid) { return uid < first || uid > end; });
    co_return uids;
}

QCoro::Task<QList<MessageFlagsChange>>
ImapMailClient::fetchFlags(QString mailbox, quint32 first, quint32 last,
                           std::optional<quint64> changedSince) {
    QPointer<ImapMailClient> self(this);
    QList<MessageFlagsChange> out;
    first = std::max<quint32>(first, 1);
    if (last < first) {
        co_return out;
    }
    auto hold = co_await lock();
    if (!self) {
        co_return out;
    }
    co_await ensureSelected(mailbox);
    if (!self) {
        co_return out;
    }
    imap::ImapFetchRequest request;
    request.uid = true;
    request.flags = true;
    // changedSince limits the reply to messages whose mod-sequence is above it. Replies that lack
    // flags or a UID, or fall outside first..last, are dropped.
    request.changedSince = changedSince;
    imap::ImapIdSet set;
    set.addRange(first, last);
    const QList<imap::ImapFetch> fetched = co_await client().fetch(set, request, true);
    if (!self) {
        co_return out;
    }
    out.reserve(fetched.size());
    for (const auto& f : fetched) {
        if (f.uid && f.flags && *f.uid >= first && *f.uid <= last) {
            out.append(MessageFlagsChange{*f.uid, toStrings(*f.flags), f.modSeq});
        }
    }
    co_return out;
}

QCoro::Task<QList<quint32>>
ImapMailClient::searchHeaders(QString mailbox, QList<QPair<QByteArray, QString>> headers) {
    QPointer<ImapMailClient> self(this);
    auto hold = co_await lock();
    if (!self) {
        co_return {};
    }
    co_await ensureSelected(mailbox);
    if (!self) {
        co_return {};
    }
    QList<QPair<QByteArray, QByteArray>> criteria;
    for (const auto& [name, value] : headers) {
        // Header values are sent as UTF-8.
        criteria.append({name, value.toUtf8()});
    }
    co_return co_await client().searchHeaders(criteria);
}

QCoro::Task<> ImapMailClient::probe() {
    QPointer<ImapMailClient> self(this);
    auto hold = co_await lock();
    if (!self) {
        co_return;
    }
    // A NOOP lets the server deliver pending notices. The flush afterwards hands them to the owner
    // before probe returns.
    co_await client().noop();
    if (self) {
        flushChanges();
    }
}

imap::ImapIdSet ImapMailClient::uidsOf(const QList<MessagePtr>& messages) {
    QList<quint32> uids;
    for (const auto& m : messages) {
        // Null messages and messages without a UID are skipped.
        if (m && m->uid()) {
            uids.append(*m->uid());
        }
    }
    return imap::ImapIdSet::fromIds(uids);
}

QCoro::Task<> ImapMailClient::fetchBodyStructures(QString mailbox, QList<MessagePtr> messages) {
    QPointer<ImapMailClient> self(this);
    const auto set = uidsOf(messages);
    if (set.isEmpty()) {
        co_return;
    }
    auto hold = co_await lock();
    if (!self) {
        co_return;
    }
    co_await ensureSelected(mailbox);
    if (!self) {
        co_return;
    }
    auto request = imap::ImapFetchRequest::envelopes();
    request.size = true;
    request.bodyStructure = true;
    const QList<imap::ImapFetch> fetched = co_await client().fetch(set, request, true);
    if (!self) {
        co_return;
    }
    // Each reply fills in, in place, every passed message that has the same UID.
    for (const auto& f : fetched) {
        for (const auto& m : messages) {
            if (f.uid && m->uid() == f.uid) {
                ImapRecordMapper::fillIn(*m, f);
            }
        }
    }
}

QCoro::Task<QList<MessagePtr>>
ImapMailClient::fetchFull(QString mailbox, QList<MessagePtr> messages, qint64 sizeCap) {
    QPointer<ImapMailClient> self(this);
    auto hold = co_await lock();
    if (!self) {
        co_return {};
    }
    co_await ensureSelected(mailbox);
    if (!self) {
        co_return {};
    }
    // Sizes first: nothing larger than the cap, nor of unknown size, is downloaded.
    imap::ImapFetchRequest sizes;
    sizes.uid = true;
    sizes.flags = false;
    sizes.size = true;
    const auto set = uidsOf(messages);
    if (set.isEmpty()) {
        co_return {};
    }
    const QList<imap::ImapFetch> sized = co_await client().fetch(set, sizes, true);
    if (!self) {
        co_return {};
    }
    QList<quint32> within;
    for (const auto& f : sized) {
        // Messages that came back over the cap, or without a size, are left out here.
        if (f.uid && f.size && qint64(*f.size) <= sizeCap) {
            within.append(*f.uid);
        }
    }
    if (within.isEmpty()) {
        co_return {};
    }
    auto full = requestFor(FetchPreference::Full);
    full.bodyStructure = true;
    const QList<imap::ImapFetch> whole =
        co_await client().fetch(imap::ImapIdSet::fromIds(within), full, true);
    if (!self) {
        co_return {};
    }
    // New records are returned only for the messages fetched, and the passed records are left
    // unchanged.
    QList<MessagePtr> out;
    for (const auto& f : whole) {
        out.append(ImapRecordMapper::toRecord(f));
    }
    co_return out;
}

QCoro::Task<QByteArray> ImapMailClient::fetchSection(QString mailbox, MessagePtr message,
                                                     QByteArray section) {
    QPointer<ImapMailClient> self(this);
    // A message without a UID gives an empty array without taking the lock.
    if (!message || !message->uid()) {
        co_return QByteArray();
    }
    auto hold = co_await lock();
    if (!self) {
        co_return QByteArray();
    }
    co_await ensureSelected(mailbox);
    if (!self) {
        co_return QByteArray();
    }
    imap::ImapFetchRequest request;
    request.uid = true;
    request.flags = false;
    request.sections.append(section);
    const QList<imap::ImapFetch> fetched = co_await client().fetch(
        imap::ImapIdSet::fromIds(QList<quint32>(1, *message->uid())), request, true);
    if (!self) {
        co_return QByteArray();
    }
    QByteArray data;
    for (const auto& f : fetched) {
        for (const auto& s : f.sections) {
            // If several replies match, the last one wins.
            if (f.uid == message->uid() && s.section == section && !s.data.isNull()) {
                data = s.data;
            }
        }
    }
    // A null result means no matching section came back, and only non-null data is stored on the
    // message.
    if (!data.isNull()) {
        message->setFetchedSection(section, data);
    }
    co_return data;
}

QCoro::Task<> ImapMailClient::setFlags(QString mailbox, QList<MessagePtr> messages,
                                       QStringList flags, bool on) {
    QPointer<ImapMailClient> self(this);
    const auto set = uidsOf(messages);
    if (set.isEmpty() || flags.isEmpty()) {
        co_return;
    }
    auto hold = co_await lock();
    if (!self) {
        co_return;
    }
    co_await ensureSelected(mailbox);
    if (!self) {
        co_return;
    }
    co_await client().store(set, on ? imap::ImapStoreMode::Add : imap::ImapStoreMode::Remove,
                            toBytes(flags));
    if (!self) {
        co_return;
    }
    // Local flags change only after the store call returns, so an exception leaves the records as
    // they were.
    for (const auto& m : messages) {
        for (const auto& flag : flags) {
            m->setFlag(flag, on);
        }
    }
}

QCoro::Task<std::optional<MailUndo>>
ImapMailClient::move(QString mailbox, QList<MessagePtr> messages, QString target) {
    QPointer<ImapMailClient> self(this);
    const auto set = uidsOf(messages);
    // Nothing is done for an empty set or a move onto the same mailbox. An undo is returned only
    // when the library marks the move undoable.
    if (set.isEmpty() || target == mailbox) {
        co_return std::nullopt;
    }
    auto hold = co_await lock();
    if (!self) {
        co_return std::nullopt;
    }
    co_await ensureSelected(mailbox);
    if (!self) {
        co_return std::nullopt;
    }
    imap::ImapUndo undo = co_await client().move(set, target);
    if (!self || !undo.undoable) {
        co_return std::nullopt;
    }
    co_return MailUndo{undo.description, undo};
}

QCoro::Task<std::optional<MailUndo>> ImapMailClient::remove(QString mailbox,
                                                            QList<MessagePtr> messages) {
    QPointer<ImapMailClient> self(this);
    const auto set = uidsOf(messages);
    if (set.isEmpty()) {
        co_return std::nullopt;
    }
    // The trash mailbox is looked up before this method takes the lock. When there is none, or it
    // is the source, remove gets no target.
    std::optional<QString> trash = co_await mailboxForRole(MailboxRole::Trash);
    if (!self) {
        co_return std::nullopt;
    }
    if (trash == mailbox) {
        trash.reset(); // deleting from the trash removes for good
    }
    auto hold = co_await lock();
    if (!self) {
        co_return std::nullopt;
    }
    co_await ensureSelected(mailbox);
    if (!self) {
        co_return std::nullopt;
    }
    imap::ImapUndo undo = co_await client().remove(set, trash);
    if (!self || !undo.undoable) {
        co_return std::nullopt;
    }
    co_return MailUndo{undo.description, undo};
}

QCoro::Task<> ImapMailClient::undo(MailUndo undo) {
    QPointer<ImapMailClient> self(this);
    auto hold = co_await lock();
    if (!self) {
        co_return;
    }
    co_await client().undo(undo.imap);
    if (!self) {
        co_return;
    }
    // The library may have changed the selection; select the source again on next use.
    selected_.reset();
    // Selecting the source again leaves it freshly selected for the calls that follow.
    co_await ensureSelected(undo.imap.sourceMailbox);
}

QCoro::Task<MailSearchResult> ImapMailClient::search(QString mailbox, SearchQuery query,
                                                     int pageSize, FetchPreference preference) {
    QPointer<ImapMailClient> self(this);
    MailSearchResult result;
    result.mailbox = mailbox;
    result.query = query;
    result.preference = preference;
    {
        // The lock is held only within this block, for the select and the search command;
        // searchNextPage takes it again for the first page.
        auto hold = co_await lock();
        if (!self) {
            co_return result;
        }
        co_await ensureSelected(mailbox);
        if (!self) {
            co_return result;
        }
        imap::ImapSearchQuery imapQuery;
        imapQuery.kind = toImapKind(query.kind);
        imapQuery.text = query.text;
        imapQuery.since = query.since;
        // A page size below 1 is raised to 1.
        result.imap = co_await client().search(imapQuery, std::max(1, pageSize));
        if (!self) {
            co_return result;
        }
    }
    result.messages = co_await searchNextPage(result);
    co_return result;
}

QCoro::Task<QList<MessagePtr>> ImapMailClient::searchNextPage(MailSearchResult& result) {
    QPointer<ImapMailClient> self(this);
    // Fetches the UIDs of the current page index. The index advances only after the fetch
    // succeeds, so a failed page can be asked for again.
    const QList<quint32> page = result.imap.page(result.imap.pageIndex);
    if (page.isEmpty()) {
        co_return {};
    }
    auto hold = co_await lock();
    if (!self) {
        co_return {};
    }
    co_await ensureSelected(result.mailbox);
    if (!self) {
        co_return {};
    }
    QList<MessagePtr> records =
        co_await fetchSet(imap::ImapIdSet::fromIds(page), true, result.preference);
    if (!self) {
        co_return {};
    }
    ++result.imap.pageIndex;
    newestFirst(records);
    co_return records;
}

QCoro::Task<std::optional<quint32>> ImapMailClient::append(QString mailbox, QByteArray rfc822,
                                                           QStringList flags) {
    QPointer<ImapMailClient> self(this);
    auto hold = co_await lock();
    if (!self) {
        co_return std::nullopt;
    }
    // No mailbox is selected for the append; the UID the library reports, if any, is passed back.
    co_return co_await client().append(mailbox, rfc822, toBytes(flags));
}

QCoro::Task<> ImapMailClient::startWatching(std::chrono::milliseconds pollInterval) {
    QPointer<ImapMailClient> self(this);
    auto hold = co_await lock();
    if (!self) {
        co_return;
    }
    // With nothing selected, INBOX is selected first; otherwise the mailbox already selected is
    // watched.
    if (!selected_) {
        co_await ensureSelected(QStringLiteral("INBOX"));
        if (!self) {
            co_return;
        }
    }
    watching_ = true;
    pollInterval_ = pollInterval;
    client().startWatching(pollInterval);
}

QCoro::Task<> ImapMailClient::stopWatching() {
    QPointer<ImapMailClient> self(this);
    // watching_ is cleared before the await, so notices arriving meanwhile start no fetch.
    watching_ = false;
    if (imap_ && imap_->isWatching()) {
        co_await imap_->stopWatching();
    }
}

void ImapMailClient::onExists(quint32 count) {
    if (selecting_ || !selected_) {
        return;
    }
    // Only a count above the known one counts as arrivals. With 10 known, EXISTS 12 stores 12 and,
    // while watching with no fetch already waiting, starts fetchArrivals. Notices during a select,
    // or with nothing selected, are ignored.
    if (count <= knownExists_) {
        return;
    }
    knownExists_ = count;
    if (watching_ && !fetchingArrivals_) {
        platform::spawn(fetchArrivals(), QStringLiteral("new-mail fetch"),
                        QStringLiteral("wrenlow: "));
    }
}

void ImapMailClient::onExpunged() {
    // Each EXPUNGE lowers the count by one, never below zero.
    if (knownExists_ > 0) {
        --knownExists_;
    }
}

QCoro::Task<> ImapMailClient::fetchArrivals() {
    QPointer<ImapMailClient> self(this);
    // The flag is set only while the fetch waits for the lock, so onExists keeps at most one fetch
    // waiting for it.
    fetchingArrivals_ = true;
    auto hold = co_await lock();
    if (!self) {
        co_return;
    }
    fetchingArrivals_ = false;
    if (!imap_ || !selected_ || !watching_) {
        co_return;
    }
    QString path = selected_->path;
    const quint32 from = watermarkUid_ + 1;
    // Which UIDs are new first (one small reply), so nothing is fetched when nothing came.
    imap::ImapIdSet above;
    // Searches from just above the watermark to the top: a watermark of 119 searches from 120 up.
    above.addRange(from, std::numeric_limits<quint32>::max());
    QList<quint32> fresh = co_await client().searchUids(above);
    if (!self) {
        co_return;
    }
    // The server may return its highest UID even when that is below from, so such a UID is removed
    // here.
    fresh.removeIf([&](quint32 uid) { return uid < from; });
    // Stops if the selection changed during the search, so arrivals are never reported for the
    // wrong mailbox.
    if (fresh.isEmpty() || !selected_ || selected_->path != path) {
        co_return;
    }
    QList<MessagePtr> records = co_await fetchSet(imap::ImapIdSet::fromIds(fresh), true,
                                                  FetchPreference::FullWhenWithinLimit);
    if (!self) {
        co_return;
    }
    records.removeIf([&](const MessagePtr& m) { return m->uid().value_or(0) < from; });
    if (records.isEmpty() || !selected_ || selected_->path != path) {
        co_return;
    }
    for (const auto& m : records) {
        // The watermark moves past every emitted UID; noteFetched may already have raised it when
        // this is the watched mailbox.
        watermarkUid_ = std::max(watermarkUid_, m->uid().value_or(0));
    }
    // The lock is released before emitting, so operations started by the signal's handlers are not
    // held back by this one.
    hold.release();
    QString where = selected_->path;
    // If the selected path is empty, the last selected path is reported instead.
    if (where.isEmpty()) {
        where = lastPath_;
    }
    Q_EMIT newMessages(where, records);
}

} // namespace wrenlow::mail::client
