/*
 * Simulates a mail account held in memory, with no server. Four fixed mailboxes are kept in
 * boxes_, indexed by Box. Reads return those lists. Flag changes edit the shared message records
 * directly. Moves relocate records between lists and return an undo closure. Sending stores the
 * message in Sent and, after a timer, builds a canned reply into Inbox and publishes it. Delays
 * for connecting, sending and replying come from the options. Each coroutine that suspends checks
 * a QPointer afterwards, because the session may be destroyed while it waits.
 */
#include "app/services/demo_mail/demo_mail_session.h"

#include "mail/mime/message_builder.h"

#include <QCoroTimer>
#include <QPointer>

namespace wrenlow::app {

using mail::MessagePtr;

namespace {

const QString seenFlag = QStringLiteral("\\Seen");

bool isReplySubject(const QString& subject) {
    // Only a "re:" prefix counts, in any case and after trimming. So "Re: x" stays as it is, while
    // "Fwd: x" becomes "Re: Fwd: x".
    return subject.trimmed().startsWith(QLatin1String("re:"), Qt::CaseInsensitive);
}

} // namespace

const std::array<const char*, 4>& DemoMailSession::cannedReplies() {
    // deliverReply cycles through these texts in order, using replyCounter_.
    static const std::array<const char*, 4> replies = {
        "Thanks, got it! I'll take a look this afternoon.",
        "Sounds good to me. Let's go with that.",
        "Great, thank you for the quick reply.",
        "Noted \u2014 I'll get back to you tomorrow.",
    };
    return replies;
}

DemoMailSession::DemoMailSession(std::shared_ptr<AccountConfig> account,
                                 DemoMailSessionOptions options, QObject* parent)
    : MailSession(std::move(account), nullptr, nullptr, {}, {}, parent), demoOptions_(options) {
    fillSampleContent();
}

DemoMailSession::~DemoMailSession() = default;

MailSession::MailboxInfo DemoMailSession::mailboxInfo(Box box) {
    // Both tables are indexed by the Box value, so entry i describes Box(i); listMailboxes returns
    // them in the same order.
    static const std::array<std::pair<const char*, mail::client::MailboxRole>, boxCount> table = {{
        {"Inbox", mail::client::MailboxRole::Inbox},
        {"Sent", mail::client::MailboxRole::Sent},
        {"Archive", mail::client::MailboxRole::Archive},
        {"Trash", mail::client::MailboxRole::Trash},
    }};
    static const std::array<const char*, boxCount> flags = {"\\Inbox", "\\Sent", "\\Archive",
                                                            "\\Trash"};
    MailboxInfo info;
    info.path = QString::fromLatin1(table[box].first);
    info.name = info.path;
    info.delimiter = QLatin1Char('/');
    info.role = table[box].second;
    info.flags = QStringList{QString::fromLatin1(flags[box])};
    info.selectable = true;
    return info;
}

DemoMailSession::Box DemoMailSession::boxNamed(const QString& name) {
    // The search matches by display name. An unknown name falls back to Inbox, so a request for an
    // unknown mailbox reads and writes the Inbox.
    for (int box = 0; box < boxCount; ++box) {
        if (mailboxInfo(Box(box)).name == name) {
            return Box(box);
        }
    }
    return Inbox;
}

QByteArray DemoMailSession::demoMessageId(quint32 uid) const {
    // For example, uid 7 gives "<demo-7@", then kMessageIdDomain, then ">".
    return "<demo-" + QByteArray::number(uid) + '@' + kMessageIdDomain + '>';
}

void DemoMailSession::store(Box box, MessagePtr message, quint32 uid, bool seen, bool flagged) {
    message->setUid(uid);
    // The UID doubles as the sequence id, and the record is stamped with the account's id as its
    // owner.
    message->setSequenceId(uid);
    message->setSeen(seen);
    message->setFlagged(flagged);
    message->setOwnerId(account()->id);
    boxes_[box].append(std::move(message));
}

QList<MessagePtr> DemoMailSession::messagesIn(const QString& mailboxName) const {
    // This returns a copy of the pointer list, so the message records themselves are shared with
    // the session.
    return boxes_[boxNamed(mailboxName)];
}

// ---- connection

QCoro::Task<> DemoMailSession::connect() {
    // The QPointer lets connect skip setting the state when the session was destroyed during the
    // delay.
    QPointer<DemoMailSession> self(this);
    co_await QCoro::sleepFor(demoOptions_.connectDelay);
    if (self) {
        connected_ = true;
    }
}

QCoro::Task<> DemoMailSession::disconnect() {
    connected_ = false;
    co_return;
}

void DemoMailSession::dispose() {
    // Stopping the pending timers and closing the channel means no reply is built after dispose;
    // deliverReply also checks channelOpen_.
    for (QTimer* timer : replyTimers_) {
        timer->stop();
        timer->deleteLater();
    }
    replyTimers_.clear();
    channelOpen_ = false;
    MailSession::dispose();
}

std::unique_ptr<mail::client::MailClient> DemoMailSession::createMailClient() {
    throw Error(QStringLiteral("The demo account has no mail server."));
}

// ---- reading

QCoro::Task<QList<MailSession::MailboxInfo>> DemoMailSession::listMailboxes() {
    co_return QList<MailboxInfo>{mailboxInfo(Inbox), mailboxInfo(Sent), mailboxInfo(Archive),
                                 mailboxInfo(Trash)};
}

QCoro::Task<QList<MessagePtr>> DemoMailSession::fetchMessages(MailboxInfo mailbox, FetchPreference,
                                                              int page, bool) {
    // The Inbox unseen count is recomputed on every fetch, whichever mailbox is asked for.
    int unseen = 0;
    for (const MessagePtr& message : boxes_[Inbox]) {
        unseen += message->isSeen() ? 0 : 1;
    }
    inboxUnseen_ = unseen;
    // Every message fits on page 1, so later pages are always empty.
    if (page != 1) {
        co_return QList<MessagePtr>{};
    }
    // A copy: QCoro's return_value moves from whatever it is given, members included.
    QList<MessagePtr> copy = boxes_[boxNamed(mailbox.name)];
    co_return copy;
}

QCoro::Task<QList<MessagePtr>>
DemoMailSession::fetchNewMessages(MailboxInfo mailbox, std::optional<qint64> highestKnownUid,
                                  bool) {
    QList<MessagePtr> found;
    for (const MessagePtr& message : boxes_[boxNamed(mailbox.name)]) {
        // With no known UID, every message counts as new. Otherwise only messages with a higher
        // UID count: a known UID of 5 over UIDs 3, 6 and 7 returns 6 and 7.
        if (!highestKnownUid || (message->uid() && qint64(*message->uid()) > *highestKnownUid)) {
            found.append(message);
        }
    }
    co_return found;
}

QCoro::Task<MessagePtr> DemoMailSession::fetchContents(MessagePtr message,
                                                       std::optional<MailboxInfo>) {
    // Demo messages are held complete already, so they come back unchanged.
    co_return message;
}

QCoro::Task<QByteArray> DemoMailSession::fetchPart(MessagePtr, std::optional<MailboxInfo>,
                                                   QByteArray) {
    throw Error(QStringLiteral("Demo session has no real connection"));
    co_return QByteArray();
}

QCoro::Task<QList<MessagePtr>> DemoMailSession::fetchContentsBatch(std::optional<MailboxInfo>,
                                                                   QList<MessagePtr> messages) {
    co_return messages;
}

QCoro::Task<MailSession::MailSearchResult>
DemoMailSession::searchMailbox(MailboxInfo mailbox, QString queryText, SearchKind queryType,
                               std::optional<QDate> since, int limit) {
    // The search returns an empty result that carries only the query and mailbox; the next page is
    // always empty.
    MailSearchResult result;
    result.mailbox = mailbox.path;
    result.query = {queryType, queryText, since};
    result.imap.mailbox = mailbox.path;
    result.imap.pageSize = limit;
    co_return result;
}

QCoro::Task<QList<MessagePtr>> DemoMailSession::searchMailboxNextPage(MailboxInfo,
                                                                      MailSearchResult&) {
    co_return QList<MessagePtr>{};
}

QCoro::Task<std::optional<MailSession::MailboxInfo>> DemoMailSession::resolveSentMailbox(bool) {
    co_return mailboxInfo(Sent);
}

// ---- changes

QCoro::Task<> DemoMailSession::markSeen(MessagePtr message, MailboxInfo, bool seen) {
    if (message) {
        message->setSeen(seen);
    }
    co_return;
}

QCoro::Task<> DemoMailSession::markFlagged(MessagePtr message, bool flagged, MailboxInfo) {
    if (message) {
        message->setFlagged(flagged);
    }
    co_return;
}

QCoro::Task<MailboxReadReceipt>
DemoMailSession::markMailboxRead(MailboxInfo mailbox, std::optional<qint64> expectedUidValidity,
                                 std::optional<qint64> throughUid) {
    const Box box = boxNamed(mailbox.name);
    std::optional<qint64> through = throughUid;
    // Without throughUid, the limit becomes the highest UID in the box. In an empty box, or one
    // with no UIDs, it stays unset.
    if (!through) {
        for (const MessagePtr& message : boxes_[box]) {
            if (message->uid() && (!through || qint64(*message->uid()) > *through)) {
                through = qint64(*message->uid());
            }
        }
    }
    for (const MessagePtr& message : boxes_[box]) {
        // Messages without a UID are always marked seen. For example, UIDs 3, 5 and 9 with
        // throughUid 5 mark 3 and 5 seen and leave 9 unread.
        if (!message->uid() || (through && qint64(*message->uid()) <= *through)) {
            message->setSeen(true);
        }
    }
    if (box == Inbox) {
        inboxUnseen_ = 0;
    }
    co_return MailboxReadReceipt{through, expectedUidValidity, true};
}

std::optional<DemoMailSession::Box> DemoMailSession::take(const MessagePtr& message,
                                                          std::optional<Box> only) {
    // only limits the search to one box. The return value names the box the message was removed
    // from, or nothing when no box held it.
    for (int box = 0; box < boxCount; ++box) {
        if (only && *only != Box(box)) {
            continue;
        }
        QList<MessagePtr>& list = boxes_[box];
        // The same record, else the same message by UID (the demo's UIDs are unique across
        // its mailboxes).
        qsizetype index = list.indexOf(message);
        if (index < 0 && message->uid()) {
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (list[i]->uid() == message->uid()) {
                    index = i;
                    break;
                }
            }
        }
        if (index >= 0) {
            list.removeAt(index);
            return Box(box);
        }
    }
    return std::nullopt;
}

MailUndoAction DemoMailSession::moveTo(const QList<MessagePtr>& messages, Box target) {
    // Each pair records a moved message and the box it came from, which is the data the undo
    // needs.
    QList<std::pair<MessagePtr, Box>> moved;
    for (const MessagePtr& message : messages) {
        if (!message) {
            continue;
        }
        // A message the demo does not hold is not conjured into the target.
        if (const std::optional<Box> from = take(message)) {
            boxes_[target].append(message);
            moved.append({message, *from});
        }
    }
    QPointer<DemoMailSession> self(this);
    // The closure holds a QPointer, so running the undo after the session is gone does nothing.
    return [self, moved, target]() {
        return runUndo(self, moved, target);
    };
}

QCoro::Task<> DemoMailSession::runUndo(QPointer<DemoMailSession> session,
                                       QList<std::pair<MessagePtr, Box>> moved, Box target) {
    if (session) {
        session->undoMove(std::move(moved), target);
    }
    co_return;
}

void DemoMailSession::undoMove(QList<std::pair<MessagePtr, Box>> moved, Box target) {
    for (const auto& [message, from] : moved) {
        // Only messages still in the target are moved back; one that has since moved elsewhere
        // stays where it is.
        if (take(message, target)) {
            boxes_[from].append(message);
        }
    }
}

QCoro::Task<std::optional<MailUndoAction>> DemoMailSession::move(QList<MessagePtr> messages,
                                                                 MailboxInfo target, MailboxInfo) {
    // An unknown target name resolves to Inbox through boxNamed.
    co_return moveTo(messages, boxNamed(target.name));
}

QCoro::Task<std::optional<MailUndoAction>> DemoMailSession::archive(QList<MessagePtr> messages,
                                                                    MailboxInfo) {
    co_return moveTo(messages, Archive);
}

QCoro::Task<std::optional<MailUndoAction>> DemoMailSession::junk(QList<MessagePtr> messages,
                                                                 MailboxInfo) {
    // The demo has no junk mailbox, so junk, like delete, moves messages to Trash.
    co_return moveTo(messages, Trash);
}

QCoro::Task<std::optional<MailUndoAction>>
DemoMailSession::deleteMessages(QList<MessagePtr> messages, MailboxInfo) {
    co_return moveTo(messages, Trash);
}

// ---- sending

QCoro::Task<> DemoMailSession::send(MessagePtr message, mail::MailAddress) {
    QPointer<DemoMailSession> self(this);
    co_await QCoro::sleepFor(demoOptions_.sendDelay);
    if (!self || !message) {
        co_return;
    }
    // The UID is taken before the message is stored, so a Message-ID built from it matches the
    // stored UID.
    const quint32 uid = nextUid();
    if (message->messageId().isEmpty()) {
        // Replies link to it; a composer always sets one, a hand-made message may not.
        message->setHeader("Message-ID", demoMessageId(uid));
    }
    // The Sent copy is stored as seen and keeps the message's flagged state.
    store(Sent, message, uid, true, message->isFlagged());
    const QList<mail::MailAddress> to = message->to();
    // No reply is scheduled when there are no recipients or the first recipient is the account
    // itself. Only the first To address replies.
    if (to.isEmpty() || to.first().email.compare(account()->email, Qt::CaseInsensitive) == 0) {
        co_return;
    }
    scheduleReply(message);
}

void DemoMailSession::scheduleReply(MessagePtr sent) {
    // The timer is parented to the session, and replyTimers_ tracks it so that dispose can stop
    // it.
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    const mail::MailAddress replier = sent->to().first();
    QObject::connect(timer, &QTimer::timeout, this, [this, timer, sent, replier] {
        // The timer is removed from the list before deleteLater, so dispose never touches a timer
        // that is already being deleted.
        replyTimers_.removeOne(timer);
        timer->deleteLater();
        deliverReply(sent, replier);
    });
    replyTimers_.append(timer);
    timer->start(demoOptions_.replyDelay);
}

void DemoMailSession::deliverReply(MessagePtr sent, mail::MailAddress replier) {
    // Nothing is delivered once dispose has closed the channel or broadcastsClosed() reports true.
    if (!channelOpen_ || broadcastsClosed()) {
        return;
    }
    const QString subject = sent->subject();
    const QString replySubject =
        isReplySubject(subject) ? subject : QStringLiteral("Re: ") + subject;
    // References are the sent message's References plus its Message-ID. Trimming drops the leading
    // space when the sent message had no References.
    const QByteArray references = (sent->references() + ' ' + sent->messageId()).trimmed();
    const quint32 uid = nextUid();
    const auto& canned = cannedReplies();
    mail::MessageBuilder builder;
    builder.setFrom(replier)
        .setTo({mail::MailAddress{account()->displayName, account()->email}})
        .setSubject(replySubject)
        .setMessageId(demoMessageId(uid))
        .setInReplyTo(sent->messageId())
        .setReferences(references)
        .setText(QString::fromUtf8(canned[replyCounter_ % int(canned.size())]));
    ++replyCounter_;
    MessagePtr reply = builder.build();
    // The reply is stored unseen in Inbox and then published as a new message.
    store(Inbox, reply, uid, false);
    publishNewMessage(reply);
}

} // namespace wrenlow::app
