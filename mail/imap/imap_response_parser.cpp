/*
 * Turns each framed response into an ImapResponse: parse looks at the first byte, '+' for a
 * continuation, '*' for untagged data and anything else for a tag followed by OK, NO or BAD.
 * Untagged data either starts with a number (EXISTS, RECENT, EXPUNGE, FETCH) or with a keyword
 * that selects its own sub-parser; an unknown form keeps its keyword and the rest is dropped.
 * FETCH items fill an ImapFetch, whose body structure is parsed recursively under a depth cap,
 * with ParseNotes carrying any cut back up to the record. Errors are ImapParseError, thrown for
 * that one response.
 */
#include "mail/imap/imap_response_parser.h"

#include "mail/imap/imap_parse_error.h"
#include "mail/imap/imap_reader.h"
#include "mail/imap/modified_utf7.h"

namespace wrenlow::mail::imap {

namespace {

// Beyond these the parser keeps what it has read and notes the cut on the record, so a
// hostile or odd message is still listed (never dropped with its whole FETCH response).
constexpr int kMaxBodyDepth = 48;
// Once one address list holds this many entries, each further address is skipped unread and only
// the cut flag records it.
constexpr qsizetype kMaxAddresses = 10000;

// Filled while one FETCH is parsed and passed down by reference, so deep helpers can report a cut
// without a return value.
struct ParseNotes {
    bool structureCut = false;
    bool addressesCut = false;
};

[[noreturn]] void syntax(const QString& what) {
    throw ImapParseError(ImapParseErrorKind::Syntax, what);
}

// Example: "(\Seen  \Answered)" gives two atoms and "()" gives none; elements must be atoms, so a
// quoted string here fails.
QList<QByteArray> readAtomList(ImapReader& r) {
    QList<QByteArray> out;
    r.expectChar('(');
    r.skipSpaces();
    while (!r.tryChar(')')) {
        if (r.atEnd()) {
            throw ImapParseError(ImapParseErrorKind::UnexpectedEnd, QStringLiteral("list"));
        }
        out.append(r.readAtom(false));
        r.skipSpaces();
    }
    return out;
}

QList<QByteArray> readAtomsToEnd(ImapReader& r) {
    QList<QByteArray> out;
    // Each atom must follow at least one space; the loop ends at the end or where no space
    // follows, and any other leftover byte is an error.
    while (r.skipSpaces() && !r.atEnd()) {
        out.append(r.readAtom(false));
    }
    if (!r.atEnd()) {
        syntax(QStringLiteral("junk after atoms"));
    }
    return out;
}

ImapStatus statusFromKeyword(const QByteArray& keyword) {
    // Case-insensitive; any other word gives None, which callers use to tell a status from a data
    // keyword.
    const QByteArray upper = keyword.toUpper();
    if (upper == "OK") {
        return ImapStatus::Ok;
    }
    if (upper == "NO") {
        return ImapStatus::No;
    }
    if (upper == "BAD") {
        return ImapStatus::Bad;
    }
    if (upper == "BYE") {
        return ImapStatus::Bye;
    }
    if (upper == "PREAUTH") {
        return ImapStatus::Preauth;
    }
    return ImapStatus::None;
}

ImapResponseCode parseCode(ImapReader& r) {
    r.expectChar('[');
    ImapResponseCode code;
    code.name = r.readAtom(true).toUpper();
    if (r.tryChar(' ')) {
        // The code text is copied raw up to the first ']', so it cannot contain one; the name
        // stops at brackets, so "[ALERT]" ends cleanly.
        while (!r.atEnd() && r.peek() != ']') {
            code.text.append(r.peek());
            r.expectChar(r.peek());
        }
    }
    r.expectChar(']');
    const QByteArray& name = code.name;
    const QList<QByteArray> words = code.text.split(' ');
    auto number = [](const QByteArray& text) -> std::optional<quint64> {
        bool ok = false;
        const quint64 value = text.toULongLong(&ok);
        return ok ? std::optional<quint64>(value) : std::nullopt;
    };
    // A code that carries one number must parse as an unsigned 64-bit value, or the whole response
    // is rejected.
    if (name == "UIDVALIDITY" || name == "UIDNEXT" || name == "UNSEEN" || name == "HIGHESTMODSEQ") {
        code.number = number(code.text.trimmed());
        if (!code.number) {
            syntax(QStringLiteral("number expected in [%1]").arg(QString::fromLatin1(name)));
        }
    } else if (name == "PERMANENTFLAGS" || name == "BADCHARSET") {
        QByteArray inner = code.text.trimmed();
        // Example: "(\Deleted \Seen \*)" loses its parentheses and becomes three entries; empty
        // words from doubled spaces are dropped.
        if (inner.startsWith('(') && inner.endsWith(')')) {
            inner = inner.mid(1, inner.size() - 2);
        }
        for (const QByteArray& word : inner.split(' ')) {
            if (!word.isEmpty()) {
                code.list.append(word);
            }
        }
    } else if (name == "CAPABILITY") {
        for (const QByteArray& word : words) {
            if (!word.isEmpty()) {
                code.list.append(word);
            }
        }
    } else if (name == "COPYUID" || name == "APPENDUID") {
        // Example: "COPYUID 38505 304,319:320 3956:3958" gives number 38505, source UIDs
        // 304,319:320 and destination UIDs 3956:3958. APPENDUID has no source set, so its one set
        // serves as the destination. The assignment inside the condition stores the number.
        const qsizetype expected = name == "COPYUID" ? 3 : 2;
        if (words.size() != expected || !(code.number = number(words.at(0)))) {
            syntax(QStringLiteral("bad [%1]").arg(QString::fromLatin1(name)));
        }
        const auto first = ImapIdSet::parse(words.at(1));
        const auto second = expected == 3 ? ImapIdSet::parse(words.at(2)) : first;
        if (!first || !second) {
            syntax(QStringLiteral("bad uid set in [%1]").arg(QString::fromLatin1(name)));
        }
        if (expected == 3) {
            code.sourceUids = *first;
        }
        code.destinationUids = *second;
    }
    // A name not matched above returns with only its name and raw text set.
    return code;
}

// [SP] ["[" code "]"] [SP] text — servers differ in which spaces they send.
void parseRespText(ImapReader& r, ImapResponse& response) {
    // Spaces on either side of the code are optional; the remaining text is decoded as UTF-8.
    r.skipSpaces();
    if (r.peek() == '[') {
        response.code = parseCode(r);
        r.skipSpaces();
    }
    response.text = QString::fromUtf8(r.readRest());
}

QList<ImapAddress> parseAddressList(ImapReader& r, ParseNotes& notes) {
    QList<ImapAddress> out;
    // NIL gives an empty list.
    if (r.tryNil()) {
        return out;
    }
    r.expectChar('(');
    r.skipSpaces();
    while (!r.tryChar(')')) {
        // Past the cap, each remaining address is consumed whole by skipValue, so the reader stays
        // in step for the closing ')'.
        if (out.size() >= kMaxAddresses) {
            // Read past the rest without keeping it.
            r.skipValue();
            r.skipSpaces();
            notes.addressesCut = true;
            continue;
        }
        ImapAddress address;
        // Four nstrings in order: display name, source route, mailbox and host; the lenient reader
        // also accepts bare atoms.
        r.expectChar('(');
        address.name = r.readNStringLenient();
        r.skipSpaces();
        address.adl = r.readNStringLenient();
        r.skipSpaces();
        address.mailbox = r.readNStringLenient();
        r.skipSpaces();
        address.host = r.readNStringLenient();
        r.skipSpaces();
        r.expectChar(')');
        out.append(address);
        r.skipSpaces();
    }
    return out;
}

std::shared_ptr<ImapEnvelope> parseEnvelope(ImapReader& r, ParseNotes& notes) {
    // The envelope's own flag reflects only its six address lists; it is then merged into the
    // caller's notes.
    ParseNotes own;
    auto envelope = std::make_shared<ImapEnvelope>();
    // Fields come in a fixed order: date, subject, from, sender, reply-to, to, cc, bcc,
    // in-reply-to and message-id.
    r.expectChar('(');
    envelope->date = r.readNStringLenient();
    r.skipSpaces();
    envelope->subject = r.readNStringLenient();
    r.skipSpaces();
    envelope->from = parseAddressList(r, own);
    r.skipSpaces();
    envelope->sender = parseAddressList(r, own);
    r.skipSpaces();
    envelope->replyTo = parseAddressList(r, own);
    r.skipSpaces();
    envelope->to = parseAddressList(r, own);
    r.skipSpaces();
    envelope->cc = parseAddressList(r, own);
    r.skipSpaces();
    envelope->bcc = parseAddressList(r, own);
    r.skipSpaces();
    envelope->inReplyTo = r.readNStringLenient();
    r.skipSpaces();
    envelope->messageId = r.readNStringLenient();
    r.skipSpaces();
    r.expectChar(')');
    envelope->addressesCut = own.addressesCut;
    notes.addressesCut = notes.addressesCut || own.addressesCut;
    return envelope;
}

ImapParams parseParams(ImapReader& r) {
    ImapParams params;
    // NIL means no parameters. Names are lowercased and values kept as sent; a name without a
    // value fails when the reader meets the closing ')'.
    if (r.tryNil()) {
        return params;
    }
    r.expectChar('(');
    r.skipSpaces();
    while (!r.tryChar(')')) {
        QByteArray name = r.readNStringLenient().toLower();
        r.skipSpaces();
        QByteArray value = r.readNStringLenient();
        params.append({name, value});
        r.skipSpaces();
    }
    return params;
}

quint64 readNumberOrNil(ImapReader& r) {
    if (r.tryNil()) {
        // NIL counts as 0, so a missing size or line count cannot be told apart from zero.
        return 0;
    }
    return r.readNumber64();
}

std::optional<ImapDisposition> parseDisposition(ImapReader& r) {
    if (r.tryNil()) {
        return std::nullopt;
    }
    if (r.peek() != '(') {
        // A few servers send a bare string here.
        ImapDisposition d;
        d.type = r.readNStringLenient().toLower();
        return d;
    }
    // Full form: a parenthesised type followed by its parameters.
    r.expectChar('(');
    ImapDisposition d;
    d.type = r.readNStringLenient().toLower();
    r.skipSpaces();
    d.params = parseParams(r);
    r.skipSpaces();
    r.expectChar(')');
    return d;
}

QList<QByteArray> parseLanguage(ImapReader& r) {
    QList<QByteArray> out;
    if (r.tryNil()) {
        return out;
    }
    // Either a parenthesised list of languages or a single string, which becomes a one-element
    // list.
    if (r.tryChar('(')) {
        r.skipSpaces();
        while (!r.tryChar(')')) {
            out.append(r.readNStringLenient());
            r.skipSpaces();
        }
        return out;
    }
    out.append(r.readNStringLenient());
    return out;
}

// Extension fields shared by both forms after md5 / params: dsp, lang, loc, then anything.
void parseExtensionTail(ImapReader& r, ImapBodyPart& part) {
    // Each field is present only when a space follows and the next byte is not ')'; the first
    // absent field ends the tail, leaving the later fields unset.
    if (r.peek() == ')' || !r.skipSpaces() || r.peek() == ')') {
        return;
    }
    part.disposition = parseDisposition(r);
    if (!r.skipSpaces() || r.peek() == ')') {
        return;
    }
    part.language = parseLanguage(r);
    if (!r.skipSpaces() || r.peek() == ')') {
        return;
    }
    part.location = r.readNStringLenient();
    // Extensions beyond location are read and dropped one value at a time.
    while (r.skipSpaces() && r.peek() != ')') {
        r.skipValue();
    }
}

ImapBodyPart parseBody(ImapReader& r, int depth, ParseNotes& notes);

// A child part one level below `depth`, or nothing (skipped, the parent marked cut) when it
// lies deeper than the parser follows.
void parseChild(ImapReader& r, ImapBodyPart& parent, int depth, ParseNotes& notes) {
    // The root is depth 0, so parts down to depth 48 are kept; a child at 49 is consumed unparsed,
    // and both its parent and the notes record the cut.
    if (depth + 1 > kMaxBodyDepth) {
        r.skipValue();
        parent.cut = true;
        notes.structureCut = true;
        return;
    }
    parent.children.push_back(parseBody(r, depth + 1, notes));
}

void parseMultipart(ImapReader& r, ImapBodyPart& part, int depth, ParseNotes& notes) {
    // A multipart is its child parts back to back, then the subtype; the caller recognised it by
    // the second '(' that opens the first child.
    while (r.peek() == '(') {
        parseChild(r, part, depth, notes);
        r.skipSpaces();
    }
    part.type = "multipart";
    part.subtype = r.readNStringLenient().toLower();
    // Extension data is optional: params first, then the shared disposition, language and location
    // tail.
    if (!r.skipSpaces() || r.peek() == ')') {
        return;
    }
    part.params = parseParams(r);
    parseExtensionTail(r, part);
}

void parseSinglePart(ImapReader& r, ImapBodyPart& part, int depth, ParseNotes& notes) {
    // The seven basic fields are required and separated by single spaces: type, subtype, params,
    // id, description, encoding and size.
    part.type = r.readNStringLenient().toLower();
    r.expectSpace();
    part.subtype = r.readNStringLenient().toLower();
    r.expectSpace();
    part.params = parseParams(r);
    r.expectSpace();
    part.id = r.readNStringLenient();
    r.expectSpace();
    part.description = r.readNStringLenient();
    r.expectSpace();
    part.encoding = r.readNStringLenient().toLower();
    r.expectSpace();
    part.size = readNumberOrNil(r);
    // A message part followed by '(' adds envelope, nested body and line count, with the nested
    // body as its child at depth + 1; a text part adds only a line count.
    if (part.isMessage() && r.skipSpaces() && r.peek() == '(') {
        part.envelope = parseEnvelope(r, notes);
        r.expectSpace();
        parseChild(r, part, depth, notes);
        r.expectSpace();
        part.lines = readNumberOrNil(r);
    } else if (part.type == "text" && r.skipSpaces() && r.peek() != ')') {
        part.lines = readNumberOrNil(r);
    }
    // The same optional-field test as the extension tail: md5 is read only when a space and
    // something other than ')' follow.
    if (r.peek() == ')' || !r.skipSpaces() || r.peek() == ')') {
        return;
    }
    part.md5 = r.readNStringLenient();
    parseExtensionTail(r, part);
}

ImapBodyPart parseBody(ImapReader& r, int depth, ParseNotes& notes) {
    ImapBodyPart part;
    r.expectChar('(');
    // The opening '(' is consumed first; a second '(' means the body starts with a child part, so
    // it is a multipart.
    if (r.peek() == '(') {
        parseMultipart(r, part, depth, notes);
    } else {
        parseSinglePart(r, part, depth, notes);
    }
    r.skipSpaces();
    r.expectChar(')');
    return part;
}

// Section ids as in RFC 9051 §6.4.5: the parts of a multipart are 1, 2, ...; a message/rfc822
// part's multipart body lends its numbers to the message part's children.
void assignSections(ImapBodyPart& part, const QByteArray& id) {
    part.section = id;
    auto childId = [&](const QByteArray& base, size_t index) {
        const QByteArray number = QByteArray::number(qulonglong(index + 1));
        return base.isEmpty() ? number : base + '.' + number;
    };
    // Example: a multipart root gets the empty id and its children 1 and 2; a multipart child 2
    // gives its own children 2.1 and 2.2.
    if (part.isMultipart()) {
        for (size_t i = 0; i < part.children.size(); ++i) {
            assignSections(part.children[i], childId(id, i));
        }
    } else if (part.isMessage() && !part.children.empty()) {
        ImapBodyPart& body = part.children.front();
        if (body.isMultipart()) {
            assignSections(body, id);
        } else {
            assignSections(body, childId(id, 0));
        }
    }
}

std::optional<QDateTime> parseInternalDate(const QByteArray& text) {
    // "17-Jul-1996 02:44:25 -0700"; the day may be space-padded.
    static const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    // Splitting on spaces and dropping empty words absorbs the space padding of a one-digit day,
    // as in " 7-Jul-1996".
    const QList<QByteArray> parts = text.trimmed().split(' ');
    QList<QByteArray> words;
    for (const QByteArray& p : parts) {
        if (!p.isEmpty()) {
            words.append(p);
        }
    }
    if (words.size() != 3) {
        return std::nullopt;
    }
    const QList<QByteArray> dmy = words.at(0).split('-');
    const QList<QByteArray> hms = words.at(1).split(':');
    const QByteArray& zone = words.at(2);
    if (dmy.size() != 3 || hms.size() != 3 || zone.size() != 5 ||
        (zone.at(0) != '+' && zone.at(0) != '-')) {
        return std::nullopt;
    }
    int month = 0;
    // Month names match case-insensitively; no match leaves month 0, which is rejected below.
    for (int i = 0; i < 12; ++i) {
        if (dmy.at(1).toLower() == months[i]) {
            month = i + 1;
        }
    }
    bool ok[6] = {};
    const int day = dmy.at(0).toInt(&ok[0]);
    const int year = dmy.at(2).toInt(&ok[1]);
    const int h = hms.at(0).toInt(&ok[2]);
    const int m = hms.at(1).toInt(&ok[3]);
    const int s = hms.at(2).toInt(&ok[4]);
    const int zoneValue = zone.mid(1).toInt(&ok[5]);
    for (bool b : ok) {
        if (!b) {
            return std::nullopt;
        }
    }
    const QDate date(year, month, day);
    const QTime time(h, m, s);
    if (month == 0 || !date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    // Example: -0700 gives zoneValue 700, so 7 * 3600 + 0 * 60 = 25200 seconds, negated to -25200;
    // 02:44:25 at that offset becomes 09:44:25 UTC.
    int offset = (zoneValue / 100) * 3600 + (zoneValue % 100) * 60;
    if (zone.at(0) == '-') {
        offset = -offset;
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offset).toUTC();
}

ImapBodySection parseSection(ImapReader& r) {
    ImapBodySection section;
    r.expectChar('[');
    // The section spec is copied raw up to the first ']', so "HEADER.FIELDS (FROM TO)" stays one
    // string; an optional <n> partial origin follows.
    while (!r.atEnd() && r.peek() != ']') {
        section.section.append(r.peek());
        r.expectChar(r.peek());
    }
    r.expectChar(']');
    if (r.tryChar('<')) {
        section.origin = r.readNumber64();
        r.expectChar('>');
    }
    // The data is an nstring, so NIL and quoted values are accepted as well as literals.
    r.expectSpace();
    section.data = r.readNString();
    return section;
}

void parseFetchItems(ImapReader& r, ImapFetch& fetch) {
    ParseNotes notes;
    r.expectChar('(');
    r.skipSpaces();
    while (!r.tryChar(')')) {
        // Reading with stopAtBracket splits "BODY[1]" into BODY and its section; BODY without '['
        // is the body structure instead.
        const QByteArray name = r.readAtom(true).toUpper();
        if ((name == "BODY" || name == "BINARY") && r.peek() == '[') {
            fetch.sections.append(parseSection(r));
            r.skipSpaces();
            continue;
        }
        // Every other item has a single space before its value.
        r.expectSpace();
        if (name == "UID") {
            fetch.uid = r.readNumber();
        } else if (name == "FLAGS") {
            fetch.flags = readAtomList(r);
        } else if (name == "RFC822.SIZE") {
            fetch.size = r.readNumber64();
        } else if (name == "INTERNALDATE") {
            // An unparsable date rejects the whole FETCH response rather than leaving the field
            // empty.
            const QByteArray text = r.readNStringLenient();
            fetch.internalDate = parseInternalDate(text);
            if (!fetch.internalDate) {
                syntax(QStringLiteral("bad INTERNALDATE"));
            }
        } else if (name == "MODSEQ") {
            r.expectChar('(');
            fetch.modSeq = r.readNumber64();
            r.expectChar(')');
        } else if (name == "ENVELOPE") {
            // Separate notes keep a cut in the top-level envelope apart from cuts inside the
            // structure.
            ParseNotes envelopeNotes;
            fetch.envelope = parseEnvelope(r, envelopeNotes);
            fetch.addressesCut = fetch.addressesCut || envelopeNotes.addressesCut;
        } else if (name == "BODYSTRUCTURE" || name == "BODY") {
            // A single-part root is numbered 1, and a multipart root gets the empty id, so its
            // children start at 1.
            auto body = std::make_shared<ImapBodyPart>(parseBody(r, 0, notes));
            assignSections(*body, body->isMultipart() ? QByteArray() : QByteArray("1"));
            fetch.bodyStructure = body;
        } else if (name == "RFC822" || name == "RFC822.HEADER" || name == "RFC822.TEXT") {
            ImapBodySection section;
            // RFC822.HEADER and RFC822.TEXT drop the seven-byte "RFC822." prefix to become
            // sections HEADER and TEXT; plain RFC822 is the whole message, stored under an empty
            // section.
            section.section = name == "RFC822" ? QByteArray() : name.mid(7);
            section.data = r.readNString();
            fetch.sections.append(section);
        } else {
            // Unknown items are consumed whole, so an item this parser does not know leaves the
            // rest of the response readable.
            r.skipValue();
        }
        r.skipSpaces();
    }
    // Addresses of attached messages inside the structure count as a cut of the structure.
    fetch.structureCut = notes.structureCut || notes.addressesCut;
}

void parseList(ImapReader& r, ImapResponse& response) {
    r.expectSpace();
    response.list.attributes = readAtomList(r);
    r.expectSpace();
    if (!r.tryNil()) {
        // The delimiter is NIL or a quoted single character; anything longer is rejected.
        const QByteArray delimiter = r.readQuoted();
        if (delimiter.size() != 1) {
            syntax(QStringLiteral("bad hierarchy delimiter"));
        }
        response.list.delimiter = QLatin1Char(delimiter.at(0));
    }
    r.expectSpace();
    // The raw bytes are kept next to the decoded name.
    response.list.rawName = r.readAString();
    response.list.name = decodeModifiedUtf7(response.list.rawName);
    // RFC 5258 extended data (CHILDINFO, OLDNAME) is ignored.
}

void parseStatus(ImapReader& r, ImapResponse& response) {
    r.expectSpace();
    response.statusData.mailbox = decodeModifiedUtf7(r.readAString());
    r.skipSpaces();
    r.expectChar('(');
    r.skipSpaces();
    // Every item value must be a number, known or not; the known counts are narrowed to 32 bits,
    // while HIGHESTMODSEQ keeps 64.
    while (!r.tryChar(')')) {
        const QByteArray item = r.readAtom(false).toUpper();
        r.expectSpace();
        const quint64 value = r.readNumber64();
        auto& s = response.statusData;
        if (item == "MESSAGES") {
            s.messages = quint32(value);
        } else if (item == "RECENT") {
            s.recent = quint32(value);
        } else if (item == "UIDNEXT") {
            s.uidNext = quint32(value);
        } else if (item == "UIDVALIDITY") {
            s.uidValidity = quint32(value);
        } else if (item == "UNSEEN") {
            s.unseen = quint32(value);
        } else if (item == "HIGHESTMODSEQ") {
            s.highestModSeq = value;
        }
        r.skipSpaces();
    }
}

void parseSearch(ImapReader& r, ImapResponse& response) {
    while (r.skipSpaces() && !r.atEnd()) {
        // Example: "* SEARCH 2 5 (MODSEQ 917162500)" gives ids 2 and 5 and modSeq 917162500.
        if (r.tryChar('(')) {
            if (!r.tryKeyword("MODSEQ")) {
                syntax(QStringLiteral("MODSEQ expected"));
            }
            r.expectSpace();
            response.modSeq = r.readNumber64();
            r.expectChar(')');
            continue;
        }
        response.ids.append(r.readNumber());
    }
    if (!r.atEnd()) {
        syntax(QStringLiteral("junk in SEARCH"));
    }
}

void parseESearch(ImapReader& r, ImapResponse& response) {
    auto& e = response.esearch;
    // Example: "* ESEARCH (TAG "A1") UID MIN 2 COUNT 3 ALL 2,10:11" sets the tag, uid, min 2,
    // count 3 and the ALL set; UID takes no value, and an unknown key skips exactly one value.
    while (r.skipSpaces() && !r.atEnd()) {
        if (r.tryChar('(')) {
            if (!r.tryKeyword("TAG")) {
                syntax(QStringLiteral("TAG expected"));
            }
            r.expectSpace();
            e.tag = r.readString();
            r.expectChar(')');
            continue;
        }
        const QByteArray key = r.readAtom(false).toUpper();
        if (key == "UID") {
            e.uid = true;
            continue;
        }
        r.expectSpace();
        if (key == "MIN") {
            e.min = r.readNumber();
        } else if (key == "MAX") {
            e.max = r.readNumber();
        } else if (key == "COUNT") {
            e.count = r.readNumber();
        } else if (key == "MODSEQ") {
            e.modSeq = r.readNumber64();
        } else if (key == "ALL") {
            const auto set = ImapIdSet::parse(r.readAtom(false));
            if (!set) {
                syntax(QStringLiteral("bad ALL set"));
            }
            e.all = *set;
        } else {
            r.skipValue();
        }
    }
}

void parseId(ImapReader& r, ImapResponse& response) {
    r.expectSpace();
    // NIL means the server sent no fields; otherwise each key string pairs with a string or NIL.
    if (r.tryNil()) {
        return;
    }
    r.expectChar('(');
    r.skipSpaces();
    while (!r.tryChar(')')) {
        QByteArray key = r.readString();
        r.expectSpace();
        QByteArray value = r.readNString();
        response.id.append({key, value});
        r.skipSpaces();
    }
}

void parseUntagged(ImapReader& r, ImapResponse& response) {
    response.kind = ImapResponseKind::Untagged;
    // A leading digit marks message data, whose number comes before the keyword, as in "* 23
    // EXISTS".
    if (r.peek() >= '0' && r.peek() <= '9') {
        response.number = r.readNumber();
        r.expectSpace();
        const QByteArray keyword = r.readAtom(true).toUpper();
        if (keyword == "EXISTS") {
            response.untagged = ImapUntaggedKind::Exists;
        } else if (keyword == "RECENT") {
            response.untagged = ImapUntaggedKind::Recent;
        } else if (keyword == "EXPUNGE") {
            response.untagged = ImapUntaggedKind::Expunge;
        } else if (keyword == "FETCH") {
            response.untagged = ImapUntaggedKind::Fetch;
            response.fetch = std::make_shared<ImapFetch>();
            response.fetch->sequence = response.number;
            r.expectSpace();
            parseFetchItems(r, *response.fetch);
            // FETCH must consume the whole response, while other numbered keywords keep only the
            // number and keyword.
            r.skipSpaces();
            if (!r.atEnd()) {
                syntax(QStringLiteral("junk after FETCH"));
            }
        } else {
            response.untagged = ImapUntaggedKind::Other;
            response.keyword = keyword;
            r.readRest();
        }
        return;
    }
    const QByteArray keyword = r.readAtom(true).toUpper();
    const ImapStatus status = statusFromKeyword(keyword);
    // OK, NO, BAD, BYE and PREAUTH here are status conditions, each with an optional code and
    // text.
    if (status != ImapStatus::None) {
        response.untagged = ImapUntaggedKind::Condition;
        response.status = status;
        parseRespText(r, response);
        return;
    }
    if (keyword == "CAPABILITY") {
        response.untagged = ImapUntaggedKind::Capability;
        response.atoms = readAtomsToEnd(r);
    } else if (keyword == "ENABLED") {
        response.untagged = ImapUntaggedKind::Enabled;
        response.atoms = readAtomsToEnd(r);
    } else if (keyword == "FLAGS") {
        response.untagged = ImapUntaggedKind::Flags;
        r.expectSpace();
        response.atoms = readAtomList(r);
    } else if (keyword == "LIST" || keyword == "LSUB") {
        response.untagged = keyword == "LIST" ? ImapUntaggedKind::List : ImapUntaggedKind::Lsub;
        parseList(r, response);
    } else if (keyword == "STATUS") {
        response.untagged = ImapUntaggedKind::Status;
        parseStatus(r, response);
    } else if (keyword == "SEARCH") {
        response.untagged = ImapUntaggedKind::Search;
        parseSearch(r, response);
    } else if (keyword == "ESEARCH") {
        response.untagged = ImapUntaggedKind::ESearch;
        parseESearch(r, response);
    } else if (keyword == "VANISHED") {
        response.untagged = ImapUntaggedKind::Vanished;
        r.expectSpace();
        // Example: "* VANISHED (EARLIER) 300:310" marks the set as earlier and parses 300:310.
        if (r.tryChar('(')) {
            if (!r.tryKeyword("EARLIER")) {
                syntax(QStringLiteral("EARLIER expected"));
            }
            r.expectChar(')');
            r.expectSpace();
            response.vanishedEarlier = true;
        }
        const auto set = ImapIdSet::parse(r.readAtom(false));
        if (!set) {
            syntax(QStringLiteral("bad VANISHED set"));
        }
        response.vanished = *set;
    } else if (keyword == "ID") {
        response.untagged = ImapUntaggedKind::Id;
        parseId(r, response);
    } else {
        // An unknown keyword is kept, and the rest of the response is read and dropped.
        response.untagged = ImapUntaggedKind::Other;
        response.keyword = keyword;
        r.readRest();
    }
}

} // namespace

QByteArray ImapResponseParser::tagOf(const QByteArray& framed) {
    // Continuation and untagged responses have no tag; otherwise the tag is everything before the
    // first space, or the whole response when there is no space.
    if (framed.startsWith('*') || framed.startsWith('+')) {
        return QByteArray();
    }
    const qsizetype space = framed.indexOf(' ');
    return space < 0 ? framed : framed.left(space);
}

std::optional<ImapResponse> ImapResponseParser::next() {
    auto framed = framer_.next();
    if (!framed) {
        return std::nullopt;
    }
    // lastTag_ is set before parse runs, so it names the response even when parse throws.
    lastTag_ = tagOf(*framed);
    return parse(*framed);
}

ImapResponse ImapResponseParser::parse(const QByteArray& framed) {
    ImapReader r(framed);
    ImapResponse response;
    if (r.tryChar('+')) {
        response.kind = ImapResponseKind::Continuation;
        // The space after '+' is optional; everything after it is text.
        r.tryChar(' ');
        response.text = QString::fromUtf8(r.readRest());
        return response;
    }
    if (r.tryChar('*')) {
        r.expectSpace();
        parseUntagged(r, response);
        return response;
    }
    response.kind = ImapResponseKind::Tagged;
    response.tag = r.readAtom(true);
    r.expectSpace();
    response.status = statusFromKeyword(r.readAtom(true));
    // A tagged response may carry only OK, NO or BAD; BYE, PREAUTH or any other word is a syntax
    // error.
    if (response.status != ImapStatus::Ok && response.status != ImapStatus::No &&
        response.status != ImapStatus::Bad) {
        syntax(QStringLiteral("tagged status expected"));
    }
    parseRespText(r, response);
    return response;
}

} // namespace wrenlow::mail::imap
