// Mailbox commands of ImapClient: LIST, SELECT/EXAMINE, CREATE, STATUS, APPEND.
#include "mail/imap/imap_client.h"
#include "mail/imap/imap_errors.h"
#include "mail/imap/modified_utf7.h"

#include <QLocale>

namespace wrenlow::mail::imap {

namespace {

// Raised after an await once the client object is gone (its QPointer reads null), so no caller
// goes on to read a destroyed client's state.
[[noreturn]] void throwGone() {
    throw net::ConnectionLost(QStringLiteral("The mail connection was closed."));
}

// Converts to UTC and always writes the zone as "+0000", so the local offset never reaches the
// wire. Day is zero-padded to two digits and year to four; for example, day 5 in the third month
// gives "05-Mar-".
QByteArray internalDateText(const QDateTime& when) {
    // RFC 9051 date-time: "dd-Mon-yyyy hh:mm:ss +zzzz", English month names.
    const QDateTime utc = when.toUTC();
    // QDate months run 1 to 12, hence the index month() - 1. A fixed table keeps the names English
    // in every locale.
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return QStringLiteral("%1-%2-%3 %4 +0000")
        .arg(utc.date().day(), 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(months[utc.date().month() - 1]))
        .arg(utc.date().year(), 4, 10, QLatin1Char('0'))
        .arg(utc.time().toString(QStringLiteral("HH:mm:ss")))
        .toLatin1();
}

} // namespace

// Role in three steps, first hit wins. A name of INBOX comes first, then SPECIAL-USE attributes in
// table order, then the well-known leaf names. Flagged and All come only from attributes, because
// no leaf name maps to them.
ImapMailboxRole ImapClient::roleOf(const ImapListEntry& entry) {
    struct Attribute {
        const char* name;
        ImapMailboxRole role;
    };
    // RFC 6154 SPECIAL-USE attributes.
    static const Attribute attributes[] = {
        {"\\Sent", ImapMailboxRole::Sent},       {"\\Drafts", ImapMailboxRole::Drafts},
        {"\\Trash", ImapMailboxRole::Trash},     {"\\Junk", ImapMailboxRole::Junk},
        {"\\Archive", ImapMailboxRole::Archive}, {"\\All", ImapMailboxRole::All},
        {"\\Flagged", ImapMailboxRole::Flagged},
    };
    // INBOX is matched without regard to case, and before the attributes, so INBOX is the inbox
    // even when the server tags it with another attribute.
    if (entry.name.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) == 0) {
        return ImapMailboxRole::Inbox;
    }
    // When a mailbox carries several special-use attributes, the first in table order decides:
    // both \Sent and \Archive give Sent.
    for (const auto& a : attributes) {
        if (entry.hasAttribute(a.name)) {
            return a.role;
        }
    }
    // Servers without SPECIAL-USE: the usual names of the leaf folder.
    QString leaf = entry.name;
    // With no delimiter the whole name is the leaf. With '.' as the delimiter, "INBOX.Sent Items"
    // gives the leaf "Sent Items", which becomes Sent after lowercasing.
    if (!entry.delimiter.isNull()) {
        leaf = leaf.section(entry.delimiter, -1);
    }
    leaf = leaf.toLower();
    if (leaf == QLatin1String("sent") || leaf == QLatin1String("sent items") ||
        leaf == QLatin1String("sent messages")) {
        return ImapMailboxRole::Sent;
    }
    if (leaf == QLatin1String("drafts")) {
        return ImapMailboxRole::Drafts;
    }
    if (leaf == QLatin1String("trash") || leaf == QLatin1String("deleted items") ||
        leaf == QLatin1String("deleted messages")) {
        return ImapMailboxRole::Trash;
    }
    if (leaf == QLatin1String("junk") || leaf == QLatin1String("spam") ||
        leaf == QLatin1String("junk e-mail")) {
        return ImapMailboxRole::Junk;
    }
    if (leaf == QLatin1String("archive")) {
        return ImapMailboxRole::Archive;
    }
    return ImapMailboxRole::None;
}

// Each untagged LIST reply becomes one ImapMailbox in reply order. The handler writes into `out`
// by reference, which holds because `run` is awaited before `out` is returned.
QCoro::Task<QList<ImapMailbox>> ImapClient::list(QString reference, QString pattern) {
    QList<ImapMailbox> out;
    ImapCommand command("LIST");
    command.mailbox(reference);
    // A bare "*" is sent as the wildcard. Any other pattern is put into modified UTF-7, the
    // encoding of mailbox names on the wire.
    command.astring(pattern == QLatin1String("*") ? QByteArray("*") : encodeModifiedUtf7(pattern));
    if (hasCapability("SPECIAL-USE")) {
        // RFC 6154 §5: LIST-EXTENDED return option; plain LIST also carries the attributes on
        // most servers, so only ask when the extension is there.
        if (hasCapability("LIST-EXTENDED")) {
            // The RETURN option is added only when both SPECIAL-USE and LIST-EXTENDED are offered.
            command.raw("RETURN (SPECIAL-USE)");
        }
    }
    ImapCommandOptions options;
    options.exclusive = false;
    options.onUntagged = [&out](const ImapResponse& r) {
        if (r.untagged != ImapUntaggedKind::List) {
            return;
        }
        ImapMailbox mailbox;
        mailbox.name = r.list.name;
        mailbox.rawName = r.list.rawName;
        mailbox.delimiter = r.list.delimiter;
        mailbox.attributes = r.list.attributes;
        // Roles come from roleOf on the raw entry, so attributes win over names.
        mailbox.role = roleOf(r.list);
        // Mailboxes marked \Noselect or \NonExistent are still listed, so callers can show them as
        // hierarchy nodes, but as not selectable.
        mailbox.selectable =
            !r.list.hasAttribute("\\Noselect") && !r.list.hasAttribute("\\NonExistent");
        out.append(mailbox);
    };
    co_await run(command, options);
    co_return out;
}

// Prepares the mailbox state before the command, so untagged replies during SELECT fill in the new
// mailbox. After success it reads the counts back from that state.
QCoro::Task<ImapSelectResult> ImapClient::select(QString mailbox, bool readOnly,
                                                 std::optional<ImapQresync> qresync) {
    QPointer<ImapClient> self(this);
    ImapCommand command(readOnly ? "EXAMINE" : "SELECT");
    command.mailbox(mailbox);
    // QRESYNC parameters are sent only when ENABLE turned QRESYNC on and both known values are
    // non-zero. Otherwise this is a CONDSTORE SELECT when offered, else a plain one.
    const bool resync =
        qresync && qresyncEnabled() && qresync->uidValidity != 0 && qresync->modSeq != 0;
    if (resync) {
        // For example, uidValidity 7, modSeq 1200 and known UIDs 1:500 give "(QRESYNC (7 1200
        // 1:500))".
        QByteArray parameters = "(QRESYNC (" + QByteArray::number(qresync->uidValidity) + ' ' +
                                QByteArray::number(qresync->modSeq);
        const QByteArray known = qresync->knownUids.toString();
        // The known UIDs only narrow the report; a very long set is left out (the server then
        // reports every expunge since the mod-sequence).
        if (!qresync->knownUids.isEmpty() && known.size() <= 64 * 1024) {
            parameters += ' ' + known;
        }
        command.raw(parameters + "))");
    } else if (hasCapability("CONDSTORE")) {
        command.raw("(CONDSTORE)");
    }
    // This reference is taken before the await; after the await the state is read again through
    // engine_, once `self` has been checked.
    MailboxState& state = engine_->mailbox();
    const bool wasSelected = state.isSelected();
    if (qresyncEnabled()) {
        // RFC 7162 section 3.2.11: [CLOSED] marks where the old mailbox's data ends.
        state.switchOnClosed(mailbox, readOnly);
    } else {
        // Untagged data of the previous mailbox may still come before our command reaches
        // the server; the state starts afresh, and message data meanwhile counts as a change
        // of the mailbox being left.
        if (wasSelected && !state.name().isEmpty()) {
            // Only a named, selected mailbox is remembered as the one being left; emitEvent uses
            // leaving_ to place message data that arrives meanwhile.
            leaving_ = state.name();
        }
        // The state is cleared and marked as the new mailbox before the command is sent, so
        // EXISTS, FLAGS and similar replies land in it.
        state.reset(mailbox, readOnly);
        state.setSelected(mailbox, readOnly);
    }
    try {
        co_await run(command);
    } catch (...) {
        // Members are touched only if the client still exists; the exception is rethrown either
        // way.
        if (self) {
            leaving_.reset();
            // RFC 9051 section 6.3.2: a failed SELECT leaves no mailbox selected.
            engine_->mailbox().reset();
        }
        throw;
    }
    if (!self) {
        throwGone();
    }
    leaving_.reset();
    engine_->mailbox().finishSwitch();
    const MailboxState& selected = engine_->mailbox();
    ImapSelectResult result;
    result.mailbox = mailbox;
    result.exists = selected.exists();
    result.uidValidity = selected.uidValidity();
    result.uidNext = selected.uidNext();
    result.highestModSeq = selected.highestModSeq();
    result.flags = selected.flags();
    result.permanentFlags = selected.permanentFlags();
    result.readOnly = selected.readOnly();
    // True only when a resync was asked for, the server kept the same UIDVALIDITY, and it reported
    // HIGHESTMODSEQ. If UIDVALIDITY changed, the old UIDs mean nothing and the caller must resync
    // fully.
    result.changesReported = resync && selected.uidValidity() == qresync->uidValidity &&
                             selected.highestModSeq().has_value();
    co_return result;
}

QCoro::Task<> ImapClient::create(QString mailbox) {
    ImapCommand command("CREATE");
    command.mailbox(mailbox);
    co_await run(command);
}

// If several STATUS replies arrive, the last one is kept; if none arrives, a default
// ImapStatusData is returned.
QCoro::Task<ImapStatusData> ImapClient::status(QString mailbox) {
    ImapStatusData data;
    ImapCommand command("STATUS");
    command.mailbox(mailbox);
    // HIGHESTMODSEQ is asked for only with CONDSTORE, since other servers reject the item.
    command.raw(hasCapability("CONDSTORE")
                    ? QByteArray("(MESSAGES UIDNEXT UIDVALIDITY UNSEEN HIGHESTMODSEQ)")
                    : QByteArray("(MESSAGES UIDNEXT UIDVALIDITY UNSEEN)"));
    ImapCommandOptions options;
    options.exclusive = false;
    options.onUntagged = [&data](const ImapResponse& r) {
        if (r.untagged == ImapUntaggedKind::Status) {
            data = r.statusData;
        }
    };
    co_await run(command, options);
    co_return data;
}

QCoro::Task<std::optional<quint32>> ImapClient::append(QString mailbox, QByteArray message,
                                                       QList<QByteArray> flags,
                                                       std::optional<QDateTime> internalDate) {
    ImapCommand command("APPEND");
    command.mailbox(mailbox);
    // Each flag must be IMAP-safe and free of spaces and parentheses, since the flags are joined
    // raw into one parenthesised list.
    if (!flags.isEmpty()) {
        for (const QByteArray& flag : flags) {
            checkImapSafe(flag, "flag");
            if (flag.contains(' ') || flag.contains('(') || flag.contains(')')) {
                throw ImapInputError(QStringLiteral("A flag may not contain spaces."));
            }
        }
        command.raw('(' + flags.join(' ') + ')');
    }
    // Without a valid date the argument is left out, and the server picks the internal date
    // itself.
    if (internalDate && internalDate->isValid()) {
        command.raw('"' + internalDateText(*internalDate) + '"');
    }
    // The message goes last, as a literal, after the optional flags and date.
    command.literal(message);
    const ImapCommandResult result = co_await run(command);
    // APPENDUID in the tagged OK carries the new UIDs. The set is expanded with a bound of one,
    // and that first UID is returned; with no code the result is empty.
    if (result.tagged.code && result.tagged.code->name == "APPENDUID") {
        const auto uids = result.tagged.code->destinationUids.expand(1);
        if (!uids.isEmpty()) {
            co_return uids.first();
        }
    }
    co_return std::nullopt;
}

} // namespace wrenlow::mail::imap
