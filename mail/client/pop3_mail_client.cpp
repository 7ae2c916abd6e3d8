/*
 * Adapts a POP3 connection to the mail-client interface, presenting the whole maildrop as one
 * INBOX. The fetching, removing and watching calls take the client lock and then issue STAT, UIDL,
 * LIST, TOP, RETR or DELE through the session held in pop_. After every await they check that the
 * client still exists. index() joins UIDL and LIST into a map keyed by a hash of each UIDL. That
 * key is stored as a record's global id, so later calls can find the message again even if its
 * number changed. Removing messages and polling both quit and reopen the session, since a
 * session's view and its deletions are settled only at QUIT.
 */
#include "mail/client/pop3_mail_client.h"

#include "platform/async/spawn.h"
#include "platform/error.h"

#include <QCryptographicHash>
#include <QtEndian>

namespace wrenlow::mail::client {

namespace {

// The only mailbox path this client reports. It also labels selectMailbox results and newMessages
// batches.
const QString kInbox = QStringLiteral("INBOX");

// Raised when there is no live session, or when the client or its session object was destroyed
// while a call awaited.
class NotConnected : public Error {
public:
    NotConnected() : Error(QStringLiteral("Not connected to the mail server.")) {}
};

// Converts parsed addresses to envelope form, with name and email as UTF-8 bytes, keeping their
// order. An empty list gives an empty list.
QList<MailEnvelope::Address> toEnvelope(const QList<MailAddress>& list) {
    QList<MailEnvelope::Address> out;
    for (const auto& a : list) {
        out.append(MailEnvelope::Address{a.name.toUtf8(), a.email.toUtf8()});
    }
    return out;
}

// Builds a header-only record. The header block is parsed as a message, and its date, subject,
// address lists and threading ids are copied into an envelope. A new record is then made from that
// envelope alone, so nothing else from the parse is carried over. A missing Date or Subject
// becomes an empty byte array.
MessagePtr envelopeRecord(const QByteArray& headerBlock) {
    const MessagePtr parsed = MimeMessage::parse(headerBlock);
    MailEnvelope envelope;
    envelope.date = parsed->rawHeader("Date").value_or(QByteArray());
    envelope.subject = parsed->rawHeader("Subject").value_or(QByteArray());
    envelope.from = toEnvelope(parsed->from());
    envelope.sender = toEnvelope(parsed->sender());
    envelope.replyTo = toEnvelope(parsed->replyTo());
    envelope.to = toEnvelope(parsed->to());
    envelope.cc = toEnvelope(parsed->cc());
    envelope.bcc = toEnvelope(parsed->bcc());
    envelope.inReplyTo = parsed->inReplyTo();
    envelope.messageId = parsed->messageId();
    return MimeMessage::fromEnvelope(std::move(envelope));
}

} // namespace

// Each timer tick starts a background poll unless one is still running or no session is connected.
// polling_ keeps ticks from piling up when a poll outlasts the interval.
Pop3MailClient::Pop3MailClient(MailClientSettings settings, QObject* parent)
    : MailClient(std::move(settings), parent) {
    connect(&pollTimer_, &QTimer::timeout, this, [this] {
        if (!polling_ && isConnected()) {
            platform::spawn(poll(), QStringLiteral("POP3 poll"), QStringLiteral("wrenlow: "));
        }
    });
}

Pop3MailClient::~Pop3MailClient() = default;

quint64 Pop3MailClient::uidlKey(const QByteArray& uidl) {
    // A stable 64-bit id from the UIDL text (records have no field for a text UID).
    const QByteArray digest = QCryptographicHash::hash(uidl, QCryptographicHash::Sha256);
    // The first eight bytes of the SHA-256 digest, read big-endian, form the key, so identical
    // UIDL text always gives the same key.
    return qFromBigEndian<quint64>(digest.constData());
}

// Every server command goes through here. A call made with no session, or after the session
// dropped, therefore fails with NotConnected instead of reaching a null pointer.
pop3::Pop3Client& Pop3MailClient::client() {
    if (!pop_ || !pop_->isConnected()) {
        throw NotConnected();
    }
    return *pop_;
}

// Replaces any current session with a new one. The old client is detached from this object's
// slots, told to disconnect and scheduled for deletion before a fresh client connects and logs in.
// pop_ is set only after login succeeds, so a failed attempt leaves no session and later calls
// throw NotConnected.
QCoro::Task<> Pop3MailClient::openSession() {
    QPointer<Pop3MailClient> self(this);
    if (pop_) {
        disconnect(pop_, nullptr, this, nullptr);
        pop_->disconnectFromServer();
        pop_->deleteLater();
        pop_ = nullptr;
    }
    auto* fresh = new pop3::Pop3Client(this);
    fresh->setCommandTimeout(settings_.responseTimeout);
    // guard turns null if the new client is deleted during the awaits. It is checked before login,
    // in the cleanup path and before the client is adopted.
    QPointer<pop3::Pop3Client> guard(fresh);
    const auto credentials =
        settings_.usesOAuth()
            ? sasl::Credentials::withToken(settings_.username, settings_.accessToken,
                                           settings_.refreshToken)
            : sasl::Credentials::withPassword(settings_.username, settings_.password);
    try {
        co_await fresh->connectToServer(settings_.endpoint);
        if (guard) {
            co_await fresh->login(credentials);
        }
    } catch (...) {
        if (guard) {
            guard->disconnectFromServer();
            guard->deleteLater();
        }
        throw;
    }
    if (!self || !guard) {
        throw NotConnected();
    }
    pop_ = fresh;
    // The lost signal is wired only once the session is adopted, so it reports losses of the live
    // session alone.
    connect(fresh, &pop3::Pop3Client::lost, this,
            [this](const QString& reason) { linkLost(reason); });
}

// Stops polling first, so no timer tick starts a poll against a session being torn down. pop_ is
// cleared before QUIT is awaited, so concurrent calls see no session. A failed QUIT is ignored,
// and the old client is deleted if it still exists.
QCoro::Task<> Pop3MailClient::closeSession() {
    pollTimer_.stop();
    if (!pop_) {
        co_return;
    }
    QPointer<pop3::Pop3Client> old = pop_;
    disconnect(old, nullptr, this, nullptr);
    pop_ = nullptr;
    try {
        co_await old->quit();
    } catch (const std::exception&) {
    }
    if (old) {
        old->deleteLater();
    }
}

// Always a single INBOX with the inbox role, also kept in mailboxes_. No server command is sent.
QCoro::Task<QList<MailboxInfo>> Pop3MailClient::listMailboxes() {
    MailboxInfo inbox;
    inbox.path = kInbox;
    inbox.name = kInbox;
    inbox.role = MailboxRole::Inbox;
    QList<MailboxInfo> list;
    list.append(inbox);
    mailboxes_ = list;
    co_return list; // never the member: QCoro 0.8 moves from the lvalue named in co_return
}

// The path argument is ignored. STAT's message count becomes the exists count of INBOX, a negative
// count is clamped to 0, and the result is remembered for selectedMailbox().
QCoro::Task<MailboxStatus> Pop3MailClient::selectMailbox(QString) {
    QPointer<Pop3MailClient> self(this);
    auto hold = co_await lock();
    if (!self) {
        throw NotConnected();
    }
    const pop3::Pop3Stat stat = co_await client().stat();
    if (!self) {
        throw NotConnected();
    }
    MailboxStatus status;
    status.path = kInbox;
    status.exists = quint32(std::max(0, stat.count));
    selected_ = status;
    co_return status;
}

// Downloads one message by its number in the current session; callers already hold the lock. The
// whole message comes by RETR for Full, or for FullWhenWithinLimit when the listed size is known
// and at most downloadSizeLimit; otherwise only the headers come by TOP. With a limit of 1000000,
// a 2000000-byte message or one of size -1 gets only its envelope.
QCoro::Task<MessagePtr> Pop3MailClient::fetchOne(pop3::Pop3MessageInfo info,
                                                 FetchPreference preference) {
    QPointer<Pop3MailClient> self(this);
    const bool whole = preference == FetchPreference::Full ||
                       (preference == FetchPreference::FullWhenWithinLimit && info.size >= 0 &&
                        info.size <= settings_.downloadSizeLimit);
    QByteArray bytes;
    if (whole) {
        bytes = co_await client().retr(info.number);
    } else {
        bytes = co_await client().top(info.number, 0);
    }
    if (!self) {
        throw NotConnected();
    }
    // TOP n 0 gives the header block only: keep it as an envelope-only record, so that it is
    // never taken for a downloaded message.
    MessagePtr record = whole ? MimeMessage::parse(bytes) : envelopeRecord(bytes);
    // The record keeps this session's number and the listed size. When a UIDL is known, its hashed
    // key becomes the record's global id.
    record->setSequenceId(quint32(info.number));
    record->setSize(info.size);
    if (!info.uid.isEmpty()) {
        record->setGlobalId(uidlKey(info.uid));
    }
    co_return record;
}

// Pages count back from the highest message number, which olderPage receives with the page size.
// With 25 messages and pageSize 10, page 3 starts at number 5, while page 4 gives nothing because
// its highest number would be -5. Invalid page arguments or a destroyed client give an empty list
// rather than an error.
QCoro::Task<QList<MessagePtr>> Pop3MailClient::fetchNewestPage(QString, int page, int pageSize,
                                                               FetchPreference preference) {
    QPointer<Pop3MailClient> self(this);
    auto hold = co_await lock();
    if (!self || page < 1 || pageSize < 1) {
        co_return {};
    }
    const pop3::Pop3Stat stat = co_await client().stat();
    if (!self) {
        co_return {};
    }
    // Computed in 64 bits so that page times page size cannot overflow int.
    const qint64 highest = qint64(stat.count) - qint64(page - 1) * pageSize;
    if (highest < 1) {
        co_return {};
    }
    const pop3::Pop3Page listed = co_await client().olderPage(int(highest), pageSize);
    if (!self) {
        co_return {};
    }
    QList<MessagePtr> out;
    for (const auto& info : listed.messages) {
        MessagePtr record = co_await fetchOne(info, preference);
        if (!self) {
            co_return {};
        }
        out.append(record);
    }
    co_return out;
}

// Joins UIDL and LIST by message number. Each UIDL entry gets its LIST size, or -1 when LIST did
// not report that number, and is keyed by the uidlKey of its UIDL. Entries with the same key
// overwrite each other. It takes no lock; callers hold it.
QCoro::Task<QHash<quint64, pop3::Pop3MessageInfo>> Pop3MailClient::index() {
    QPointer<Pop3MailClient> self(this);
    QHash<quint64, pop3::Pop3MessageInfo> out;
    const QList<pop3::Pop3MessageInfo> uids = co_await client().uidl();
    if (!self) {
        co_return out;
    }
    const QList<pop3::Pop3MessageInfo> sizes = co_await client().list();
    if (!self) {
        co_return out;
    }
    QHash<int, qint64> sizeOf;
    for (const auto& s : sizes) {
        sizeOf.insert(s.number, s.size);
    }
    for (auto info : uids) {
        info.size = sizeOf.value(info.number, -1);
        out.insert(uidlKey(info.uid), info);
    }
    co_return out;
}

// Finds each given record by its global id in a fresh index, because message numbers hold only
// within the current session, and then downloads the full message. Records with no global id, or
// not found on the server, are skipped silently. So are those of unknown size or larger than
// sizeCap. The result can therefore be shorter than the input.
QCoro::Task<QList<MessagePtr>> Pop3MailClient::fetchFull(QString, QList<MessagePtr> messages,
                                                         qint64 sizeCap) {
    QPointer<Pop3MailClient> self(this);
    auto hold = co_await lock();
    if (!self) {
        co_return {};
    }
    const auto byKey = co_await index();
    if (!self) {
        co_return {};
    }
    QList<MessagePtr> out;
    for (const auto& m : messages) {
        if (!m || !m->globalId()) {
            continue;
        }
        const auto it = byKey.constFind(*m->globalId());
        // Never start a download of unknown or excessive size.
        if (it == byKey.constEnd() || it->size < 0 || it->size > sizeCap) {
            continue;
        }
        MessagePtr record = co_await fetchOne(*it, FetchPreference::Full);
        if (!self) {
            co_return {};
        }
        out.append(record);
    }
    co_return out;
}

// Marks each matching message with DELE and counts them; records without a global id or missing
// from the index are skipped. It returns no undo, even when messages were deleted.
QCoro::Task<std::optional<MailUndo>> Pop3MailClient::remove(QString, QList<MessagePtr> messages) {
    QPointer<Pop3MailClient> self(this);
    auto hold = co_await lock();
    if (!self) {
        co_return std::nullopt;
    }
    const auto byKey = co_await index();
    if (!self) {
        co_return std::nullopt;
    }
    int deleted = 0;
    for (const auto& m : messages) {
        // Matched by UIDL: message numbers of an earlier session may point elsewhere now.
        if (!m || !m->globalId()) {
            continue;
        }
        const auto it = byKey.constFind(*m->globalId());
        if (it == byKey.constEnd()) {
            continue;
        }
        co_await client().dele(it->number);
        if (!self) {
            co_return std::nullopt;
        }
        ++deleted;
    }
    if (deleted > 0) {
        // Deletions take effect only at QUIT (RFC 1939 §6); start a new session afterwards.
        QPointer<pop3::Pop3Client> old = pop_;
        // The old client is detached before QUIT so that its closing is not reported through
        // linkLost. openSession then frees it and connects again.
        disconnect(old, nullptr, this, nullptr);
        co_await old->quit();
        if (!self) {
            co_return std::nullopt;
        }
        co_await openSession();
    }
    co_return std::nullopt;
}

// Returns an empty result that only echoes the mailbox, query and preference. The int argument is
// ignored and no server command is sent.
QCoro::Task<MailSearchResult> Pop3MailClient::search(QString mailbox, SearchQuery query, int,
                                                     FetchPreference preference) {
    MailSearchResult result;
    result.mailbox = mailbox;
    result.query = query;
    result.preference = preference;
    co_return result;
}

// Records every UIDL now on the server as known, so the first poll reports only mail that arrives
// afterwards. The lock is held in an inner scope and released before the timer starts.
QCoro::Task<> Pop3MailClient::startWatching(std::chrono::milliseconds pollInterval) {
    QPointer<Pop3MailClient> self(this);
    {
        auto hold = co_await lock();
        if (!self) {
            co_return;
        }
        const auto byKey = co_await index();
        if (!self) {
            co_return;
        }
        known_.clear();
        for (const auto& info : byKey) {
            known_.insert(info.uid);
        }
    }
    pollTimer_.start(pollInterval);
}

// Only stops the timer. A poll already running finishes and may still emit newMessages.
QCoro::Task<> Pop3MailClient::stopWatching() {
    pollTimer_.stop();
    co_return;
}

// Logs in again to get a new snapshot of the maildrop, then treats every UIDL not in known_ as
// new. The new messages are fetched and emitted together in one newMessages batch once the lock is
// released.
QCoro::Task<> Pop3MailClient::poll() {
    QPointer<Pop3MailClient> self(this);
    // Set before awaiting the lock, so timer ticks during the wait do not start a second poll.
    polling_ = true;
    auto hold = co_await lock();
    if (!self) {
        co_return;
    }
    // Clears polling_ on every exit after the lock is taken, as long as the client still exists.
    struct Reset {
        QPointer<Pop3MailClient> self;
        ~Reset() {
            if (self) {
                self->polling_ = false;
            }
        }
    } reset{self};
    // A fresh session sees mail that arrived since the last login.
    QPointer<pop3::Pop3Client> old = pop_;
    disconnect(old, nullptr, this, nullptr);
    co_await old->quit();
    if (!self) {
        co_return;
    }
    co_await openSession();
    if (!self) {
        co_return;
    }
    const auto byKey = co_await index();
    if (!self) {
        co_return;
    }
    QList<pop3::Pop3MessageInfo> fresh;
    for (const auto& info : byKey) {
        if (!known_.contains(info.uid)) {
            fresh.append(info);
        }
    }
    // Sorted by descending message number, so numbers 7, 9, 8 are fetched as 9, 8, 7.
    std::sort(fresh.begin(), fresh.end(),
              [](const auto& a, const auto& b) { return a.number > b.number; });
    QList<MessagePtr> records;
    for (const auto& info : fresh) {
        MessagePtr record = co_await fetchOne(info, FetchPreference::FullWhenWithinLimit);
        if (!self) {
            co_return;
        }
        // A message is marked known only after its fetch succeeds, so one whose fetch throws is
        // offered again by the next poll.
        known_.insert(info.uid);
        records.append(record);
    }
    hold.release();
    if (!records.isEmpty()) {
        Q_EMIT newMessages(kInbox, records);
    }
}

} // namespace wrenlow::mail::client
