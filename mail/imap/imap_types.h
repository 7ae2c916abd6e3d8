#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace wrenlow::mail::imap {

// Plain records of what an IMAP server reports. Strings the server sends as MIME header text
// (subjects, display names, parameters) stay raw bytes: decoding RFC 2047 is the MIME layer's.

using ImapParams = QList<QPair<QByteArray, QByteArray>>; // name (lower case), value

// One address of an ENVELOPE (RFC 9051 §7.5.2). Groups arrive as a start marker (host NIL,
// mailbox = group name) and an end marker (mailbox and host NIL).
struct ImapAddress {
    QByteArray name;
    QByteArray adl;
    QByteArray mailbox;
    QByteArray host;

    bool isGroupStart() const { return host.isNull() && !mailbox.isNull(); }
    bool isGroupEnd() const { return host.isNull() && mailbox.isNull(); }
    QByteArray email() const { return host.isEmpty() ? mailbox : mailbox + '@' + host; }
    bool operator==(const ImapAddress&) const = default;
};

struct ImapEnvelope {
    QByteArray date; // as sent (RFC 5322 date text)
    QByteArray subject;
    QList<ImapAddress> from, sender, replyTo, to, cc, bcc;
    QByteArray inReplyTo;
    QByteArray messageId;
    // An address list was longer than the parser keeps: the first ones are here.
    bool addressesCut = false;
};

struct ImapDisposition {
    QByteArray type; // lower case, e.g. "attachment"
    ImapParams params;
};

// One node of a BODYSTRUCTURE, with its section id ("1", "2.1"; "" for the top multipart).
struct ImapBodyPart {
    QByteArray type;    // lower case: "text", "multipart", "message", ...
    QByteArray subtype; // lower case
    ImapParams params;
    QByteArray id;
    QByteArray description;
    QByteArray encoding; // lower case
    quint64 size = 0;
    quint64 lines = 0;                      // text/* and message/rfc822
    std::shared_ptr<ImapEnvelope> envelope; // message/rfc822
    std::vector<ImapBodyPart> children;     // multipart parts, or the body of a message/rfc822
    // Extension data (optional in the protocol)
    QByteArray md5;
    std::optional<ImapDisposition> disposition;
    QList<QByteArray> language;
    QByteArray location;
    QByteArray section;
    // Parts nested below this one lay deeper than the parser follows and were left out.
    bool cut = false;

    bool isMultipart() const { return type == "multipart"; }
    bool isMessage() const {
        return type == "message" && (subtype == "rfc822" || subtype == "global");
    }
    QByteArray param(const QByteArray& name) const;
    // Visits this part and every part below it, depth first.
    template <typename F> void forEach(F&& visit) const {
        visit(*this);
        for (const auto& child : children) {
            child.forEach(visit);
        }
    }
};

// BODY[section]<origin> data. `data` is null for NIL.
struct ImapBodySection {
    QByteArray section; // as in the request, e.g. "", "1.2", "HEADER.FIELDS (SUBJECT)"
    std::optional<quint64> origin;
    QByteArray data;
};

struct ImapFetch {
    quint32 sequence = 0;
    std::optional<quint32> uid;
    std::optional<QList<QByteArray>> flags;
    std::optional<quint64> size; // RFC822.SIZE
    std::optional<QDateTime> internalDate;
    std::optional<quint64> modSeq;
    std::shared_ptr<ImapEnvelope> envelope;
    std::shared_ptr<ImapBodyPart> bodyStructure;
    QList<ImapBodySection> sections;
    // What the parser cut at its limits; the rest of the response is intact.
    bool structureCut = false; // BODYSTRUCTURE deeper than the nesting limit
    bool addressesCut = false; // an ENVELOPE address list longer than the address limit
};

// A set of ids as ranges; `max` (UINT32_MAX) stands for "*".
struct ImapIdRange {
    quint32 first = 0;
    quint32 last = 0;
    bool operator==(const ImapIdRange&) const = default;
};

class ImapIdSet {
public:
    ImapIdSet() = default;
    static ImapIdSet fromIds(QList<quint32> ids); // sorted, compacted
    static std::optional<ImapIdSet> parse(const QByteArray& text);

    void addRange(quint32 first, quint32 last);
    const QList<ImapIdRange>& ranges() const { return ranges_; }
    bool isEmpty() const { return ranges_.isEmpty(); }
    bool contains(quint32 id) const;
    // Every id in order, at most `limit` of them ("*" ends at `limit` too).
    QList<quint32> expand(qsizetype limit = 1000000) const;
    quint64 count() const;
    QByteArray toString() const;

private:
    QList<ImapIdRange> ranges_;
};

struct ImapListEntry {
    QList<QByteArray> attributes; // as sent, e.g. "\\HasNoChildren", "\\Sent"
    QChar delimiter;              // null for NIL
    QString name;                 // decoded from modified UTF-7
    QByteArray rawName;           // as sent, for commands

    bool hasAttribute(const QByteArray& attribute) const; // case-insensitive
};

struct ImapStatusData {
    QString mailbox;
    std::optional<quint32> messages, recent, uidNext, uidValidity, unseen;
    std::optional<quint64> highestModSeq;
};

// RFC 4731 ESEARCH.
struct ImapESearch {
    QByteArray tag;
    bool uid = false;
    std::optional<quint32> min, max, count;
    ImapIdSet all;
    std::optional<quint64> modSeq;
};

struct ImapResponseCode {
    QByteArray name; // upper case: "UIDVALIDITY", "COPYUID", "ALERT", ...
    QByteArray text; // everything after the name, raw
    std::optional<quint64>
        number;             // UIDVALIDITY, UIDNEXT, UNSEEN, HIGHESTMODSEQ, APPENDUID's validity
    QList<QByteArray> list; // PERMANENTFLAGS, CAPABILITY, BADCHARSET
    // COPYUID: validity, source set, destination set. APPENDUID: validity, uid set.
    ImapIdSet sourceUids;
    ImapIdSet destinationUids;
};

enum class ImapResponseKind { Tagged, Untagged, Continuation };
enum class ImapStatus { None, Ok, No, Bad, Bye, Preauth };

enum class ImapUntaggedKind {
    None,
    Condition, // OK, NO, BAD, BYE, PREAUTH
    Capability,
    List,
    Lsub,
    Status,
    Flags,
    Exists,
    Expunge,
    Recent,
    Search,
    ESearch,
    Fetch,
    Vanished,
    Enabled,
    Id,
    Other,
};

struct ImapResponse {
    ImapResponseKind kind = ImapResponseKind::Untagged;
    ImapUntaggedKind untagged = ImapUntaggedKind::None;
    QByteArray tag;
    ImapStatus status = ImapStatus::None;
    std::optional<ImapResponseCode> code;
    QString text;                  // human text of a condition, or a continuation's text
    quint32 number = 0;            // EXISTS, EXPUNGE, RECENT count or sequence
    QList<QByteArray> atoms;       // CAPABILITY, FLAGS, ENABLED
    QList<quint32> ids;            // SEARCH
    std::optional<quint64> modSeq; // SEARCH (MODSEQ n)
    ImapListEntry list;
    ImapStatusData statusData;
    ImapESearch esearch;
    std::shared_ptr<ImapFetch> fetch;
    ImapIdSet vanished;
    bool vanishedEarlier = false;
    ImapParams id;      // ID parameters; empty for NIL
    QByteArray keyword; // the untagged keyword for Other
};

QByteArray imapStatusName(ImapStatus status);

} // namespace wrenlow::mail::imap
