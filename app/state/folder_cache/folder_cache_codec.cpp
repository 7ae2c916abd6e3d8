/*
 * Turns a folder-cache snapshot into its JSON document and reads such documents back. Writing
 * builds the text by hand, entry by entry, with each message replaced by its cached envelope.
 * Reading uses JsonCursor in two passes: the first checks the whole text, collects the header
 * values and only notes where "entries" starts; the second returns to that offset and turns each
 * entry into a parsed message with its flags. peekFolderCacheHead reads only the members before
 * "entries", so a caller can sort documents by key and flag from a prefix of each file. When
 * decoding, a known member of the wrong type clears any earlier value of that name, as if it were
 * absent.
 */
#include "app/state/folder_cache/folder_cache_codec.h"

#include "app/models/thread/message_identity.h"
#include "app/state/folder_cache/cached_envelope.h"
#include "app/state/folder_cache/json_cursor.h"

#include <QByteArrayView>
#include <algorithm>
#include <limits>

namespace wrenlow::app {

namespace {

// ---- writing -----------------------------------------------------------------------------------
// Written by hand: the document's keys keep a fixed order, which QJsonObject (sorted keys)
// would not.

void appendString(QByteArray& out, QByteArrayView utf8) {
    static constexpr char hex[] = "0123456789abcdef";
    out.append('"');
    qsizetype runStart = 0;
    // Bytes that need no escape are not copied one at a time: runStart marks the start of the
    // current plain run, which is copied whole when an escape is needed or at the end. Bytes at or
    // above 0x80 pass through unchanged, so multi-byte UTF-8 stays raw.
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        out.append(utf8.sliced(runStart, i - runStart));
        runStart = i + 1;
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            out.append("\\u00");
            out.append(hex[c >> 4]);
            out.append(hex[c & 0xf]);
        }
    }
    out.append(utf8.sliced(runStart));
    out.append('"');
}

void appendString(QByteArray& out, const QString& text) {
    // The temporary UTF-8 array lives until the end of the full expression, so the view stays
    // valid for the whole call.
    appendString(out, QByteArrayView(text.toUtf8()));
}

// JSON text must be UTF-8; raw 8-bit header bytes of some servers are not.
QByteArray validUtf8(const QByteArray& bytes) {
    if (QByteArrayView(bytes).isValidUtf8()) {
        return bytes;
    }
    // fromUtf8 replaces invalid sequences with U+FFFD, so re-encoding gives valid UTF-8 at the
    // cost of the offending bytes.
    return QString::fromUtf8(bytes).toUtf8();
}

template <typename T> void appendOptionalNumber(QByteArray& out, const std::optional<T>& value) {
    if (value) {
        out.append(QByteArray::number(*value));
    } else {
        out.append("null");
    }
}

void appendBool(QByteArray& out, bool value) {
    out.append(value ? "true" : "false");
}

// ---- reading -----------------------------------------------------------------------------------

// A number read from a document, or none (a plain pair: the optimiser cannot see through
// std::optional here and warns about its payload).
struct Number {
    // Zero whenever present is false, so an absent number never carries a stale value.
    qint64 value = 0;
    bool present = false;

    // Sets present and value together from the optional; an absent optional leaves value at 0.
    Number& operator=(const std::optional<qint64>& n) {
        present = n.has_value();
        value = n.value_or(0);
        return *this;
    }
    // Returns to "absent"; used when a member of the same name has an unusable type.
    void reset() { *this = Number(); }
    std::optional<qint64> optional() const {
        return present ? std::optional<qint64>(value) : std::nullopt;
    }
};

// Narrows to quint32 for uid and sequence numbers: absent, negative or too large gives none rather
// than wrapping; e.g. -1 and 5000000000 both give none.
std::optional<quint32> unsignedOf(const Number& n) {
    if (!n.present || n.value < 0 || n.value > qint64(std::numeric_limits<quint32>::max())) {
        return std::nullopt;
    }
    return quint32(n.value);
}

} // namespace

QByteArray serializeFolderCache(const FolderCacheSnapshot& snapshot) {
    // The priority list becomes a set so each entry's lookup is a constant-time check; the reserve
    // below is only a capacity hint of about 700 bytes per entry.
    const QSet<QString> priorities(snapshot.priorities.cbegin(), snapshot.priorities.cend());
    QByteArray out;
    out.reserve(256 + snapshot.entries.size() * 700);
    out.append("{\"version\":");
    out.append(QByteArray::number(kFolderCacheVersion));
    out.append(",\"key\":");
    appendString(out, snapshot.key);
    out.append(",\"accountId\":");
    appendString(out, snapshot.accountId);
    out.append(",\"flag\":");
    // An absent flag is written as JSON null, which the reader treats as no flag.
    if (snapshot.flag) {
        appendString(out, *snapshot.flag);
    } else {
        out.append("null");
    }
    out.append(",\"page\":");
    out.append(QByteArray::number(snapshot.page));
    out.append(",\"exhausted\":");
    appendBool(out, snapshot.exhausted);
    out.append(",\"uidValidity\":");
    appendOptionalNumber(out, snapshot.uidValidity);
    out.append(",\"highestModSequence\":");
    appendOptionalNumber(out, snapshot.highestModSequence);
    out.append(",\"entries\":[");
    bool first = true;
    QByteArray entry;
    for (const FolderCacheSnapshot::Entry& item : snapshot.entries) {
        // A null record is skipped before any comma is written for it.
        if (!item.message) {
            continue;
        }
        const mail::MimeMessage& message = *item.message;
        entry.clear();
        // Each entry is built in its own buffer, so a throw halfway through drops only that entry
        // and never leaves half an object in out.
        try {
            const QByteArray mime = validUtf8(renderCachedEnvelope(message));
            const QString identity =
                item.identity.isEmpty() ? mailboxMessageIdentity(message) : item.identity;
            entry.append("{\"uid\":");
            appendOptionalNumber(entry, message.uid());
            entry.append(",\"seq\":");
            appendOptionalNumber(entry, message.sequenceId());
            entry.append(",\"size\":");
            appendOptionalNumber(entry, message.size());
            entry.append(",\"seen\":");
            appendBool(entry, message.isSeen());
            entry.append(",\"flagged\":");
            appendBool(entry, message.isFlagged());
            // "priority" is written only when true; the reader defaults it to false.
            if (priorities.contains(identity)) {
                entry.append(",\"priority\":true");
            }
            entry.append(",\"mime\":");
            appendString(entry, QByteArrayView(mime));
            entry.append('}');
        } catch (...) {
            continue; // this message could not be rendered; the others still are
        }
        // The comma goes before every written entry but the first, tracked by first rather than by
        // index, because skipped entries would otherwise leave a leading or doubled comma.
        if (!first) {
            out.append(',');
        }
        first = false;
        out.append(entry);
    }
    out.append("]}");
    return out;
}

// Walks the top-level members in order and stops at "entries" or at the first malformed or
// truncated point, keeping what was read by then; the bytes may be only the start of a file, so
// running out is expected. Anything but an object start returns an empty head.
FolderCacheHead peekFolderCacheHead(QByteArrayView start) {
    FolderCacheHead head;
    JsonCursor cursor(start);
    if (!cursor.enterObject()) {
        return head;
    }
    bool first = true;
    bool done = false;
    QByteArrayView name;
    // nextMember gives false when the bytes run out; done marks the closing brace.
    while (cursor.nextMember(first, &name, &done) && !done) {
        first = false;
        // Stops before the entries, which are not needed and may reach past the given bytes.
        if (name == "entries") {
            break;
        }
        QByteArray text;
        // Only a string value is taken; a key or flag of another type is skipped and leaves any
        // earlier value in place.
        if ((name == "key" || name == "flag") && cursor.peek() == JsonCursor::Kind::String) {
            if (!cursor.readString(&text)) {
                break;
            }
            if (name == "key") {
                head.key = QString::fromUtf8(text);
            } else {
                head.flag = QString::fromUtf8(text);
            }
        } else if (!cursor.skipValue()) {
            break;
        }
    }
    return head;
}

// Any exception from the cursor or from message parsing ends in the outer catch, so every failure
// comes back as none.
std::optional<DecodedFolderCache>
decodeFolderCache(const QByteArray& raw, const std::optional<QString>& fallbackKey,
                  const std::optional<QString>& fallbackAccountId,
                  const std::optional<QSet<QString>>& allowedAccountIds) {
    try {
        // JSON text is UTF-8; a document with other bytes is refused whole, as a document
        // parser would.
        if (!QByteArrayView(raw).isValidUtf8()) {
            return std::nullopt;
        }
        // First pass: check the whole document and read its header values; the entries are
        // only located (their position), so that a document of another account costs no
        // entry decoding.
        JsonCursor cursor(raw);
        const JsonCursor::Kind top = cursor.peek();
        const bool isObject = top == JsonCursor::Kind::Object;
        // A top-level array is the bare-array form; any other value is refused.
        if (!isObject && top != JsonCursor::Kind::Array) {
            return std::nullopt;
        }
        // The fallbacks stand unless the document names its own key or account as strings.
        std::optional<QString> key = fallbackKey;
        std::optional<QString> accountId = fallbackAccountId;
        std::optional<qint64> entriesAt;
        bool entriesIsArray = false;
        DecodedFolderCache decoded;
        if (isObject) {
            if (!cursor.enterObject()) {
                return std::nullopt;
            }
            bool first = true;
            bool done = false;
            QByteArrayView name;
            Number version, page, uidValidity, highestModSequence;
            std::optional<QString> flag;
            bool exhausted = false;
            std::optional<QString> keyValue, accountValue;
            while (true) {
                // A false from nextMember means malformed or truncated text, which refuses the
                // whole document.
                if (!cursor.nextMember(first, &name, &done)) {
                    return std::nullopt;
                }
                if (done) {
                    break;
                }
                first = false;
                const JsonCursor::Kind kind = cursor.peek();
                bool ok = true;
                QByteArray text;
                // A later member of the same name wins, as in a parsed object.
                if (name == "entries") {
                    // peek above already skipped the blanks, so this is the offset of the value's
                    // first byte. The value is skipped for now but still checked, and its kind is
                    // tested only after the pass.
                    entriesAt = cursor.position();
                    entriesIsArray = kind == JsonCursor::Kind::Array;
                    ok = cursor.skipValue();
                } else if (kind == JsonCursor::Kind::String &&
                           (name == "key" || name == "accountId" || name == "flag")) {
                    ok = cursor.readString(&text);
                    const QString value = QString::fromUtf8(text);
                    if (name == "key") {
                        keyValue = value;
                    } else if (name == "accountId") {
                        accountValue = value;
                    } else {
                        // An empty flag string counts as no flag.
                        flag = value.isEmpty() ? std::nullopt : std::optional(value);
                    }
                } else if (kind == JsonCursor::Kind::Number &&
                           (name == "version" || name == "page" || name == "uidValidity" ||
                            name == "highestModSequence")) {
                    // readNumber may give none for a number that is not an integer or is out of
                    // range; that none also clears an earlier value.
                    std::optional<qint64> n;
                    ok = cursor.readNumber(&n);
                    if (name == "version") {
                        version = n;
                    } else if (name == "page") {
                        page = n;
                    } else if (name == "uidValidity") {
                        uidValidity = n;
                    } else {
                        highestModSequence = n;
                    }
                } else {
                    // A known member with an unusable type, such as null, erases any earlier value
                    // of that name, so the later member still wins even when it carries nothing.
                    if (name == "key") {
                        keyValue.reset();
                    } else if (name == "accountId") {
                        accountValue.reset();
                    } else if (name == "flag") {
                        flag.reset();
                    } else if (name == "version") {
                        version.reset();
                    } else if (name == "page") {
                        page.reset();
                    } else if (name == "uidValidity") {
                        uidValidity.reset();
                    } else if (name == "highestModSequence") {
                        highestModSequence.reset();
                    }
                    // "exhausted" is read only from the literals true and false; any other type
                    // resets it to false.
                    if (name == "exhausted" &&
                        (kind == JsonCursor::Kind::True || kind == JsonCursor::Kind::False)) {
                        ok = cursor.readBool(&exhausted);
                    } else {
                        if (name == "exhausted") {
                            exhausted = false;
                        }
                        ok = cursor.skipValue();
                    }
                }
                if (!ok) {
                    return std::nullopt;
                }
            }
            if (keyValue) {
                key = keyValue;
            }
            if (accountValue) {
                accountId = accountValue;
            }
            // A missing version means 1; an out-of-range number is clamped to int, e.g. 1e10 reads
            // as 10000000000 and becomes 2147483647.
            decoded.version =
                version.present
                    ? int(std::clamp<qint64>(version.value, std::numeric_limits<int>::min(),
                                             std::numeric_limits<int>::max()))
                    : 1;
            decoded.flag = flag;
            // An absent page or one below 1 becomes 1, e.g. 0 or -3 gives 1; larger values are
            // capped at int's maximum.
            decoded.page = page.present && page.value >= 1
                               ? int(std::min<qint64>(page.value, std::numeric_limits<int>::max()))
                               : 1;
            decoded.exhausted = exhausted;
            // Negative values of uidValidity and highestModSequence are dropped, leaving them
            // absent.
            if (uidValidity.present && uidValidity.value >= 0) {
                decoded.uidValidity = uidValidity.value;
            }
            if (highestModSequence.present && highestModSequence.value >= 0) {
                decoded.highestModSequence = highestModSequence.value;
            }
        } else {
            // In the bare-array form the entries start at offset 0, and skipValue checks the whole
            // array.
            entriesAt = 0;
            entriesIsArray = true;
            if (!cursor.skipValue()) {
                return std::nullopt;
            }
        }
        // Any text after the top-level value other than blanks refuses the document.
        if (!cursor.atEnd()) {
            return std::nullopt;
        }

        // An empty key or account, whether it came from the document or from the fallback, refuses
        // the document.
        if (!key || key->isEmpty() || !accountId || accountId->isEmpty()) {
            return std::nullopt;
        }
        // Checked before any entry is decoded, so another account's document costs only the first
        // pass.
        if (allowedAccountIds && !allowedAccountIds->contains(*accountId)) {
            return std::nullopt;
        }
        // A missing "entries" member, or one that is not an array, refuses the document.
        if (!entriesAt || !entriesIsArray) {
            return std::nullopt;
        }

        // Second pass: the entries, straight into records. The text is known to be well
        // formed here.
        decoded.key = *key;
        decoded.accountId = *accountId;
        JsonCursor entries(raw, *entriesAt);
        entries.enterArray();
        bool firstEntry = true;
        bool done = false;
        while (entries.nextElement(firstEntry, &done) && !done) {
            firstEntry = false;
            // A non-object element is skipped rather than refusing the document.
            if (entries.peek() != JsonCursor::Kind::Object) {
                entries.skipValue();
                continue;
            }
            entries.enterObject();
            Number uid, seq, size;
            // Defaults for missing members: seen is true, flagged and priority are false; the
            // reset branch below restores the same defaults.
            bool seen = true;
            bool flagged = false;
            bool priority = false;
            std::optional<QByteArray> mime;
            bool firstMember = true;
            bool end = false;
            QByteArrayView name;
            while (entries.nextMember(firstMember, &name, &end) && !end) {
                firstMember = false;
                const JsonCursor::Kind kind = entries.peek();
                const bool isNumber = kind == JsonCursor::Kind::Number;
                const bool isBool =
                    kind == JsonCursor::Kind::True || kind == JsonCursor::Kind::False;
                // A non-string mime clears an earlier one, so the entry is dropped unless a later
                // string mime follows.
                if (name == "mime") {
                    if (kind == JsonCursor::Kind::String) {
                        QByteArray text;
                        entries.readString(&text);
                        mime = std::move(text);
                    } else {
                        mime.reset();
                        entries.skipValue();
                    }
                } else if (isNumber && (name == "uid" || name == "seq" || name == "size")) {
                    std::optional<qint64> n;
                    entries.readNumber(&n);
                    if (name == "uid") {
                        uid = n;
                    } else if (name == "seq") {
                        seq = n;
                    } else {
                        size = n;
                    }
                } else if (isBool && (name == "seen" || name == "flagged" || name == "priority")) {
                    bool value = false;
                    entries.readBool(&value);
                    if (name == "seen") {
                        seen = value;
                    } else if (name == "flagged") {
                        flagged = value;
                    } else {
                        priority = value;
                    }
                } else {
                    if (name == "uid") {
                        uid.reset();
                    } else if (name == "seq") {
                        seq.reset();
                    } else if (name == "size") {
                        size.reset();
                    } else if (name == "seen") {
                        seen = true;
                    } else if (name == "flagged") {
                        flagged = false;
                    } else if (name == "priority") {
                        priority = false;
                    }
                    entries.skipValue();
                }
            }
            // An entry without mime text is dropped silently, without marking the document
            // repaired.
            if (!mime) {
                continue;
            }
            try {
                DecodedFolderCacheEntry kept;
                kept.mime = std::move(*mime);
                kept.message = mail::MimeMessage::parse(kept.mime);
                mail::MimeMessage& message = *kept.message;
                // A uid or seq outside quint32 becomes none, while size keeps any integer value it
                // read.
                message.setUid(unsignedOf(uid));
                message.setSequenceId(unsignedOf(seq));
                message.setSize(size.optional());
                message.setSeen(seen);
                message.setFlagged(flagged);
                // An envelope that names no address is dropped and marks the document repaired, so
                // the caller knows the page bookkeeping no longer matches the messages.
                if (!message.namesAnyAddress()) {
                    decoded.repaired = true;
                    continue;
                }
                kept.priority = priority;
                decoded.entries.append(std::move(kept));
            } catch (...) {
                continue;
            }
        }
        // A document whose entries were all dropped counts as unreadable.
        if (decoded.entries.isEmpty()) {
            return std::nullopt;
        }
        return decoded;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace wrenlow::app
