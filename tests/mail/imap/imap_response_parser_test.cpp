/*
 * Tests ImapResponseParser by feeding raw server bytes and checking the ImapResponse values that
 * next() yields. The inputs cover tagged and untagged status lines with bracketed codes, untagged
 * data such as CAPABILITY, SEARCH, LIST and STATUS, FETCH items with envelopes and recursive body
 * structures, and continuation requests. Input can arrive whole or one byte at a time, and
 * literals may span chunks. next() stays empty until a full response is buffered. Broken input
 * throws ImapParseError with a kind: framing errors come from feed() and the rest from next(),
 * after which parsing resumes at the following response. Nesting and address limits cut data and
 * flag the cut instead of failing.
 */
#include "mail/imap/imap_parse_error.h"
#include "mail/imap/imap_response_parser.h"

#include <gtest/gtest.h>

using namespace wrenlow::mail::imap;

namespace {

// Feeds one whole wire response and expects exactly one result: the second next() must be empty,
// so the test fails if the parser splits the input in two or leaves bytes unconsumed. The wire
// text goes into the failure message, and a default-constructed response is returned so the
// caller's checks still run.
ImapResponse parseOne(const QByteArray& wire) {
    ImapResponseParser parser;
    parser.feed(wire);
    auto response = parser.next();
    EXPECT_TRUE(response.has_value()) << wire.constData();
    EXPECT_FALSE(parser.next().has_value());
    return response.value_or(ImapResponse{});
}

// Builds a QList<QByteArray> from C strings so expected atom, flag and code lists can be written
// inline.
QList<QByteArray> bytes(std::initializer_list<const char*> items) {
    QList<QByteArray> out;
    for (const char* item : items) {
        out.append(QByteArray(item));
    }
    return out;
}

} // namespace

TEST(ImapResponseParser, TaggedAndConditions) {
    struct Case {
        const char* wire;
        ImapResponseKind kind;
        ImapStatus status;
        const char* tag;
        const char* code;
        const char* text;
    };
    // The rows cover tagged OK/NO/BAD, untagged OK/BYE/PREAUTH/NO, a bracketed code with and
    // without text after it, a bare status with no text, a lower-case status keyword and a line
    // ended by LF alone.
    const Case cases[] = {
        {"A1 OK LOGIN completed\r\n", ImapResponseKind::Tagged, ImapStatus::Ok, "A1", "",
         "LOGIN completed"},
        {"a2 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n", ImapResponseKind::Tagged,
         ImapStatus::No, "a2", "AUTHENTICATIONFAILED", "Authentication failed."},
        {"X BAD Error in IMAP command\r\n", ImapResponseKind::Tagged, ImapStatus::Bad, "X", "",
         "Error in IMAP command"},
        {"A3 OK [READ-WRITE] Select completed.\r\n", ImapResponseKind::Tagged, ImapStatus::Ok, "A3",
         "READ-WRITE", "Select completed."},
        {"* OK [ALERT] System shutdown in 10 minutes\r\n", ImapResponseKind::Untagged,
         ImapStatus::Ok, "", "ALERT", "System shutdown in 10 minutes"},
        {"* BYE Logging out\r\n", ImapResponseKind::Untagged, ImapStatus::Bye, "", "",
         "Logging out"},
        {"* PREAUTH IMAP4rev1 ready\r\n", ImapResponseKind::Untagged, ImapStatus::Preauth, "", "",
         "IMAP4rev1 ready"},
        {"* NO [TRYCREATE] No such mailbox\r\n", ImapResponseKind::Untagged, ImapStatus::No, "",
         "TRYCREATE", "No such mailbox"},
        {"A4 OK\r\n", ImapResponseKind::Tagged, ImapStatus::Ok, "A4", "", ""},
        {"A5 OK [CLOSED]\r\n", ImapResponseKind::Tagged, ImapStatus::Ok, "A5", "CLOSED", ""},
        {"A6 ok lower case status\n", ImapResponseKind::Tagged, ImapStatus::Ok, "A6", "",
         "lower case status"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wire);
        const ImapResponse r = parseOne(c.wire);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.tag, QByteArray(c.tag));
        // A response with no code compares as an empty name, so "" in the table means no bracketed
        // code was present.
        EXPECT_EQ(r.code ? r.code->name : QByteArray(), QByteArray(c.code));
        EXPECT_EQ(r.text, QString::fromUtf8(c.text));
    }
}

TEST(ImapResponseParser, ResponseCodesWithValues) {
    auto r = parseOne("* OK [UIDVALIDITY 3857529045] UIDs valid\r\n");
    // 3857529045 is above the signed 32-bit range, so the code's number must be read as unsigned.
    EXPECT_EQ(r.code->number, 3857529045u);
    r = parseOne("* OK [UIDNEXT 4392] Predicted next UID\r\n");
    EXPECT_EQ(r.code->number, 4392u);
    r = parseOne("* OK [HIGHESTMODSEQ 715194045007] Highest\r\n");
    // 715194045007 needs more than 32 bits, so code->number must hold 64-bit values.
    EXPECT_EQ(r.code->number, 715194045007ull);
    r = parseOne("* OK [PERMANENTFLAGS (\\Deleted \\Seen \\*)] Limited\r\n");
    // Codes that take a list, parenthesized or not, put their items in code->list, and the \* flag
    // is kept as an atom.
    EXPECT_EQ(r.code->list, bytes({"\\Deleted", "\\Seen", "\\*"}));
    r = parseOne("A1 OK [CAPABILITY IMAP4rev1 IDLE MOVE] Logged in\r\n");
    EXPECT_EQ(r.code->list, bytes({"IMAP4rev1", "IDLE", "MOVE"}));
    r = parseOne("A2 OK [COPYUID 38505 304,319:320 3956:3958] Done\r\n");
    // Asserted first so the test stops before dereferencing a missing code.
    ASSERT_TRUE(r.code);
    EXPECT_EQ(r.code->name, "COPYUID");
    EXPECT_EQ(r.code->number, 38505u);
    // COPYUID puts its leading number in number and its two UID sets in sourceUids and
    // destinationUids; expand() lists every UID, so 304,319:320 becomes 304, 319, 320.
    EXPECT_EQ(r.code->sourceUids.expand(), (QList<quint32>{304, 319, 320}));
    EXPECT_EQ(r.code->destinationUids.expand(), (QList<quint32>{3956, 3957, 3958}));
    r = parseOne("A3 OK [APPENDUID 38505 3955] APPEND completed\r\n");
    EXPECT_EQ(r.code->number, 38505u);
    // APPENDUID carries a number and one UID, which lands in destinationUids.
    EXPECT_EQ(r.code->destinationUids.expand(), (QList<quint32>{3955}));
    // Single UIDs without ranges or commas are valid sets too.
    r = parseOne("* OK [COPYUID 1 5 9] Moved UIDs.\r\n");
    EXPECT_EQ(r.code->sourceUids.expand(), (QList<quint32>{5}));
}

TEST(ImapResponseParser, SimpleUntaggedData) {
    auto r = parseOne("* CAPABILITY IMAP4rev1 LITERAL+ SASL-IR AUTH=PLAIN AUTH=XOAUTH2\r\n");
    EXPECT_EQ(r.untagged, ImapUntaggedKind::Capability);
    EXPECT_EQ(r.atoms, bytes({"IMAP4rev1", "LITERAL+", "SASL-IR", "AUTH=PLAIN", "AUTH=XOAUTH2"}));
    r = parseOne("* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft $Forwarded)\r\n");
    EXPECT_EQ(r.untagged, ImapUntaggedKind::Flags);
    EXPECT_EQ(r.atoms.size(), 6);
    r = parseOne("* 172 EXISTS\r\n");
    EXPECT_EQ(r.untagged, ImapUntaggedKind::Exists);
    EXPECT_EQ(r.number, 172u);
    r = parseOne("* 1 RECENT\r\n");
    EXPECT_EQ(r.untagged, ImapUntaggedKind::Recent);
    r = parseOne("* 44 EXPUNGE\r\n");
    EXPECT_EQ(r.untagged, ImapUntaggedKind::Expunge);
    EXPECT_EQ(r.number, 44u);
    r = parseOne("* ENABLED CONDSTORE\r\n");
    EXPECT_EQ(r.untagged, ImapUntaggedKind::Enabled);
    EXPECT_EQ(r.atoms, bytes({"CONDSTORE"}));
    r = parseOne("* SEARCH 2 84 882\r\n");
    EXPECT_EQ(r.untagged, ImapUntaggedKind::Search);
    // SEARCH results are numbers collected into ids.
    EXPECT_EQ(r.ids, (QList<quint32>{2, 84, 882}));
    r = parseOne("* SEARCH\r\n");
    EXPECT_TRUE(r.ids.isEmpty());
    // A trailing (MODSEQ n) is split off into modSeq and is not taken as a message number.
    r = parseOne("* SEARCH 2 5 (MODSEQ 917162500)\r\n");
    EXPECT_EQ(r.ids, (QList<quint32>{2, 5}));
    EXPECT_EQ(r.modSeq, 917162500u);
    // ESEARCH takes the quoted tag from the correlator, notes the UID marker, and fills min, count
    // and the ALL set; 2,10:11 expands to 2, 10, 11.
    r = parseOne("* ESEARCH (TAG \"A282\") UID MIN 2 COUNT 3 ALL 2,10:11\r\n");
    EXPECT_EQ(r.untagged, ImapUntaggedKind::ESearch);
    EXPECT_EQ(r.esearch.tag, "A282");
    EXPECT_TRUE(r.esearch.uid);
    EXPECT_EQ(r.esearch.min, 2u);
    EXPECT_EQ(r.esearch.count, 3u);
    EXPECT_EQ(r.esearch.all.expand(), (QList<quint32>{2, 10, 11}));
    r = parseOne("* VANISHED (EARLIER) 300:310,405,411\r\n");
    EXPECT_EQ(r.untagged, ImapUntaggedKind::Vanished);
    EXPECT_TRUE(r.vanishedEarlier);
    // 300:310 holds 11 UIDs, plus 405 and 411, giving 13.
    EXPECT_EQ(r.vanished.count(), 13u);
    r = parseOne("* VANISHED 405\r\n");
    EXPECT_FALSE(r.vanishedEarlier);
    EXPECT_TRUE(r.vanished.contains(405));
    r = parseOne("* ID (\"name\" \"Dovecot\" \"version\" NIL)\r\n");
    EXPECT_EQ(r.untagged, ImapUntaggedKind::Id);
    ASSERT_EQ(r.id.size(), 2);
    EXPECT_EQ(r.id.at(0).second, "Dovecot");
    // ID pairs keep their order, and a NIL value becomes a null QByteArray.
    EXPECT_TRUE(r.id.at(1).second.isNull());
    // ID NIL gives an empty list rather than an error.
    r = parseOne("* ID NIL\r\n");
    EXPECT_TRUE(r.id.isEmpty());
    // An unknown keyword is not an error: the response is kept as Other with its keyword.
    r = parseOne("* XUNKNOWN whatever (we) \"get\"\r\n");
    EXPECT_EQ(r.untagged, ImapUntaggedKind::Other);
    EXPECT_EQ(r.keyword, "XUNKNOWN");
    r = parseOne("+ Ready for literal data\r\n");
    EXPECT_EQ(r.kind, ImapResponseKind::Continuation);
    EXPECT_EQ(r.text, QStringLiteral("Ready for literal data"));
    // A continuation with a space and no text, or with nothing at all after the plus, is accepted
    // with empty text.
    r = parseOne("+ \r\n");
    EXPECT_EQ(r.kind, ImapResponseKind::Continuation);
    EXPECT_TRUE(r.text.isEmpty());
    r = parseOne("+\r\n");
    EXPECT_EQ(r.kind, ImapResponseKind::Continuation);
}

TEST(ImapResponseParser, ListAndStatus) {
    struct Case {
        const char* wire;
        QList<QByteArray> attributes;
        QChar delimiter;
        QString name;
    };
    // The rows cover a quoted delimiter, a NIL delimiter giving a null QChar, an empty quoted
    // name, mailbox names in modified UTF-7 with their expected decoded forms, a 9-byte literal
    // name holding a quote and a backslash that are taken verbatim, LSUB, and an escaped backslash
    // delimiter.
    const Case cases[] = {
        {"* LIST (\\HasNoChildren \\Sent) \"/\" Sent\r\n", bytes({"\\HasNoChildren", "\\Sent"}),
         QLatin1Char('/'), QStringLiteral("Sent")},
        {"* LIST () \".\" \"INBOX.Sub folder\"\r\n",
         {},
         QLatin1Char('.'),
         QStringLiteral("INBOX.Sub folder")},
        {"* LIST (\\Noselect) NIL \"\"\r\n", bytes({"\\Noselect"}), QChar(), QString()},
        {"* LIST (\\HasNoChildren) \"/\" \"Entw&APw-rfe\"\r\n", bytes({"\\HasNoChildren"}),
         QLatin1Char('/'), QStringLiteral("Entwürfe")},
        {"* LIST (\\HasNoChildren) \"/\" {9}\r\nTab\"lé\\x\r\n", bytes({"\\HasNoChildren"}),
         QLatin1Char('/'), QString::fromUtf8("Tab\"lé\\x")},
        {"* LSUB () \"/\" &ZeVnLIqe-\r\n", {}, QLatin1Char('/'), QString::fromUtf8("日本語")},
        {"* LIST (\\Trash) \"\\\\\" Trash\r\n", bytes({"\\Trash"}), QLatin1Char('\\'),
         QStringLiteral("Trash")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wire);
        const ImapResponse r = parseOne(c.wire);
        EXPECT_TRUE(r.untagged == ImapUntaggedKind::List || r.untagged == ImapUntaggedKind::Lsub);
        EXPECT_EQ(r.list.attributes, c.attributes);
        EXPECT_EQ(r.list.delimiter, c.delimiter);
        EXPECT_EQ(r.list.name, c.name);
    }
    // STATUS decodes the mailbox name the same way as LIST and copies each attribute into its
    // field, including a zero RECENT.
    const auto s = parseOne("* STATUS \"blurdy&AOk-\" (MESSAGES 231 UIDNEXT 44292 UIDVALIDITY 7 "
                            "UNSEEN 3 RECENT 0 HIGHESTMODSEQ 99)\r\n");
    EXPECT_EQ(s.untagged, ImapUntaggedKind::Status);
    EXPECT_EQ(s.statusData.mailbox, QString::fromUtf8("blurdyé"));
    EXPECT_EQ(s.statusData.messages, 231u);
    EXPECT_EQ(s.statusData.uidNext, 44292u);
    EXPECT_EQ(s.statusData.uidValidity, 7u);
    EXPECT_EQ(s.statusData.unseen, 3u);
    EXPECT_EQ(s.statusData.recent, 0u);
    EXPECT_EQ(s.statusData.highestModSeq, 99u);
}

TEST(ImapResponseParser, FetchScalarsAndSections) {
    // The items mix scalars, a 23-byte literal holding CRLFs, a partial section with origin <0>, a
    // NIL section, and RFC822.HEADER whose 2-byte literal ends right before the closing
    // parenthesis.
    const QByteArray wire = "* 12 FETCH (UID 4827313 FLAGS (\\Seen $Label1) RFC822.SIZE 44827 "
                            "INTERNALDATE \"17-Jul-1996 02:44:25 -0700\" MODSEQ (12121231000) "
                            "BODY[HEADER.FIELDS (SUBJECT DATE)] {23}\r\nSubject: x\r\nDate: y\r\n"
                            "\r\n BODY[1.2]<0> \"abc\" BODY[3] NIL RFC822.HEADER {2}\r\nhi)\r\n";
    const auto r = parseOne(wire);
    ASSERT_EQ(r.untagged, ImapUntaggedKind::Fetch);
    const ImapFetch& f = *r.fetch;
    EXPECT_EQ(f.sequence, 12u);
    EXPECT_EQ(f.uid, 4827313u);
    EXPECT_EQ(*f.flags, bytes({"\\Seen", "$Label1"}));
    EXPECT_EQ(f.size, 44827u);
    // The time is given at -0700, so 02:44:25 local is 09:44:25 UTC.
    EXPECT_EQ(f.internalDate->toUTC(), QDateTime(QDate(1996, 7, 17), QTime(9, 44, 25), Qt::UTC));
    EXPECT_EQ(f.modSeq, 12121231000ull);
    // Every body item becomes a section in order of appearance, including the NIL one, and
    // RFC822.HEADER is stored under the section name HEADER.
    ASSERT_EQ(f.sections.size(), 4);
    EXPECT_EQ(f.sections[0].section, "HEADER.FIELDS (SUBJECT DATE)");
    EXPECT_EQ(f.sections[0].data, "Subject: x\r\nDate: y\r\n\r\n");
    EXPECT_EQ(f.sections[1].section, "1.2");
    EXPECT_EQ(f.sections[1].origin, 0u);
    EXPECT_EQ(f.sections[1].data, "abc");
    // BODY[3] NIL yields null data, which tells it apart from an empty body.
    EXPECT_TRUE(f.sections[2].data.isNull());
    EXPECT_EQ(f.sections[3].section, "HEADER");
    EXPECT_EQ(f.sections[3].data, "hi");

    const auto flagsOnly = parseOne("* 3 FETCH (FLAGS ())\r\n");
    // FLAGS () gives an engaged optional holding an empty list, unlike an absent FLAGS item, while
    // the missing UID stays unset.
    ASSERT_TRUE(flagsOnly.fetch->flags);
    EXPECT_TRUE(flagsOnly.fetch->flags->isEmpty());
    EXPECT_FALSE(flagsOnly.fetch->uid);
    // A single-digit day padded with a leading space must still parse.
    const auto padded = parseOne("* 1 FETCH (INTERNALDATE \" 2-Feb-2024 23:05:00 +0000\")\r\n");
    EXPECT_EQ(padded.fetch->internalDate->date(), QDate(2024, 2, 2));
}

TEST(ImapResponseParser, FetchEnvelope) {
    // Envelope fields come in the order date, subject, from, sender, reply-to, to, cc, bcc,
    // in-reply-to, message-id; each address is (name adl mailbox host), and the message-id arrives
    // as a 10-byte literal.
    const QByteArray wire =
        "* 2 FETCH (UID 7 ENVELOPE (\"Wed, 17 Jul 1996 02:23:25 -0700 (PDT)\" "
        "\"=?utf-8?q?Caf=C3=A9?= plans\" ((\"Terry Gray\" NIL \"gray\" \"cac.washington.edu\")) "
        "((\"Terry Gray\" NIL \"gray\" \"cac.washington.edu\")) NIL "
        "((NIL NIL \"imap\" \"cac.washington.edu\"))((NIL NIL \"minutes\" \"CNRI.Reston.VA.US\")"
        "(\"John Klensin\" NIL \"KLENSIN\" \"MIT.EDU\")) "
        "((NIL NIL \"team\" NIL)(\"A\" NIL \"a\" \"x.org\")(NIL NIL NIL NIL)) NIL "
        "{10}\r\n<id@x.org>))\r\n";
    const auto r = parseOne(wire);
    ASSERT_TRUE(r.fetch && r.fetch->envelope);
    const ImapEnvelope& e = *r.fetch->envelope;
    EXPECT_EQ(e.date, "Wed, 17 Jul 1996 02:23:25 -0700 (PDT)");
    // The subject is kept exactly as sent, still in its encoded-word form.
    EXPECT_EQ(e.subject, "=?utf-8?q?Caf=C3=A9?= plans");
    ASSERT_EQ(e.from.size(), 1);
    EXPECT_EQ(e.from[0].name, "Terry Gray");
    // email() joins mailbox and host with "@".
    EXPECT_EQ(e.from[0].email(), "gray@cac.washington.edu");
    // A NIL address list becomes an empty list.
    EXPECT_TRUE(e.replyTo.isEmpty());
    ASSERT_EQ(e.cc.size(), 2);
    EXPECT_EQ(e.cc[1].email(), "KLENSIN@MIT.EDU");
    ASSERT_EQ(e.bcc.size(), 3);
    // In bcc, (NIL NIL "team" NIL) opens a group and (NIL NIL NIL NIL) closes it; both are kept as
    // entries, so the group with one member yields three.
    EXPECT_TRUE(e.bcc[0].isGroupStart());
    EXPECT_TRUE(e.bcc[2].isGroupEnd());
    EXPECT_TRUE(e.inReplyTo.isNull());
    EXPECT_EQ(e.messageId, "<id@x.org>");
}

TEST(ImapResponseParser, FetchBodyStructureRecursive) {
    // multipart/mixed: (text/plain, multipart/alternative(text/plain, text/html),
    // message/rfc822 with a multipart body, application/pdf with extension data).
    const QByteArray wire =
        "* 5 FETCH (BODYSTRUCTURE ("
        "(\"TEXT\" \"PLAIN\" (\"CHARSET\" \"us-ascii\") NIL NIL \"7BIT\" 1152 23 NIL NIL NIL NIL)"
        "((\"text\" \"plain\" (\"charset\" \"utf-8\") NIL NIL \"quoted-printable\" 10 1)"
        "(\"text\" \"html\" (\"charset\" \"utf-8\") NIL NIL \"base64\" 20 2) \"alternative\" "
        "(\"boundary\" \"b2\") NIL NIL)"
        "(\"message\" \"rfc822\" NIL NIL NIL \"7bit\" 500 (NIL \"inner\" NIL NIL NIL NIL NIL NIL "
        "NIL NIL) ((\"text\" \"plain\" NIL NIL NIL \"7bit\" 5 1)(\"image\" \"png\" (\"name\" "
        "\"a.png\") \"<cid1>\" NIL \"base64\" 100) \"mixed\") 12)"
        "(\"APPLICATION\" \"PDF\" (\"NAME\" \"r.pdf\") NIL \"desc\" \"BASE64\" 4554 \"md5sum\" "
        "(\"ATTACHMENT\" (\"FILENAME\" \"r.pdf\")) (\"en\" \"de\") \"loc\" (1 2) 99)"
        " \"MIXED\" (\"BOUNDARY\" \"b1\") (\"inline\" NIL) \"en\" NIL))\r\n";
    const auto r = parseOne(wire);
    ASSERT_TRUE(r.fetch && r.fetch->bodyStructure);
    const ImapBodyPart& top = *r.fetch->bodyStructure;
    // Type and subtype are lower-cased ("MIXED" on the wire), and param() finds the upper-case
    // BOUNDARY through a lower-case name.
    EXPECT_EQ(top.type, "multipart");
    EXPECT_EQ(top.subtype, "mixed");
    EXPECT_EQ(top.param("boundary"), "b1");
    ASSERT_TRUE(top.disposition);
    EXPECT_EQ(top.disposition->type, "inline");
    EXPECT_EQ(top.language, bytes({"en"}));
    ASSERT_EQ(top.children.size(), 4u);
    // Children of a multipart get section numbers 1, 2 and so on; a nested multipart's parts get
    // 2.1, 2.2.
    EXPECT_EQ(top.children[0].section, "1");
    EXPECT_EQ(top.children[0].lines, 23u);
    EXPECT_EQ(top.children[0].param("charset"), "us-ascii");
    const ImapBodyPart& alt = top.children[1];
    EXPECT_EQ(alt.subtype, "alternative");
    ASSERT_EQ(alt.children.size(), 2u);
    EXPECT_EQ(alt.children[1].section, "2.2");
    EXPECT_EQ(alt.children[1].encoding, "base64");
    const ImapBodyPart& message = top.children[2];
    EXPECT_TRUE(message.isMessage());
    EXPECT_EQ(message.section, "3");
    ASSERT_TRUE(message.envelope);
    EXPECT_EQ(message.envelope->subject, "inner");
    // For message/rfc822 the part's line count comes after its envelope and nested body, here 12.
    EXPECT_EQ(message.lines, 12u);
    ASSERT_EQ(message.children.size(), 1u);
    ASSERT_EQ(message.children[0].children.size(), 2u);
    // The multipart body inside the message does not add a level of its own, so its second part is
    // 3.2, not 3.1.2.
    EXPECT_EQ(message.children[0].children[1].section, "3.2");
    EXPECT_EQ(message.children[0].children[1].id, "<cid1>");
    const ImapBodyPart& pdf = top.children[3];
    EXPECT_EQ(pdf.section, "4");
    EXPECT_EQ(pdf.size, 4554u);
    EXPECT_EQ(pdf.description, "desc");
    EXPECT_EQ(pdf.md5, "md5sum");
    ASSERT_TRUE(pdf.disposition);
    EXPECT_EQ(pdf.disposition->type, "attachment");
    EXPECT_EQ(pdf.disposition->params.value(0).second, "r.pdf");
    // Extension data on a single part fills md5, disposition with parameters, language list and
    // location; the trailing (1 2) 99 extensions are skipped.
    EXPECT_EQ(pdf.language, bytes({"en", "de"}));
    EXPECT_EQ(pdf.location, "loc");

    int count = 0;
    top.forEach([&](const ImapBodyPart&) { ++count; });
    // forEach visits every part: the top, its 4 children, 2 alternative parts, the message's
    // multipart and its 2 parts, giving 10.
    EXPECT_EQ(count, 10);

    // A lone non-multipart BODY is numbered section 1.
    const auto single = parseOne(
        "* 1 FETCH (BODY (\"text\" \"plain\" (\"charset\" \"utf-8\") NIL NIL \"8bit\" 3 1))\r\n");
    ASSERT_TRUE(single.fetch->bodyStructure);
    EXPECT_EQ(single.fetch->bodyStructure->section, "1");
    EXPECT_EQ(single.fetch->bodyStructure->size, 3u);
}

TEST(ImapResponseParser, ByteAtATimeStreamWithLiterals) {
    // The 13-byte literal contains "{3}\r\n", which must be read as data and not as a new literal;
    // {0} is an empty literal, and {4+} is a non-synchronizing literal whose name contains
    // parentheses.
    const QByteArray stream =
        "* OK [CAPABILITY IMAP4rev1 IDLE] ready\r\n"
        "* 1 FETCH (UID 10 BODY[] {13}\r\nab\r\n{3}\r\ncd\r\n BODY[HEADER] {0}\r\n)\r\n"
        "* LIST () \"/\" {4+}\r\nA)(B\r\n"
        "* 2 EXPUNGE\r\n"
        "+ go on\r\n"
        "T1 OK [COPYUID 9 1:2 5:6] done\r\n";
    ImapResponseParser parser;
    QList<ImapResponse> got;
    for (char c : stream) {
        parser.feed(QByteArray(1, c));
        // One byte can complete a response, so all finished responses are drained after every
        // feed.
        while (auto r = parser.next()) {
            got.append(*r);
        }
    }
    ASSERT_EQ(got.size(), 6);
    EXPECT_EQ(got[0].code->list, bytes({"IMAP4rev1", "IDLE"}));
    EXPECT_EQ(got[1].fetch->sections[0].data, "ab\r\n{3}\r\ncd\r\n");
    EXPECT_EQ(got[1].fetch->sections[1].data, "");
    // An empty literal gives empty but non-null data, unlike NIL.
    EXPECT_FALSE(got[1].fetch->sections[1].data.isNull());
    EXPECT_EQ(got[2].list.name, QStringLiteral("A)(B"));
    EXPECT_EQ(got[3].number, 2u);
    EXPECT_EQ(got[4].kind, ImapResponseKind::Continuation);
    EXPECT_EQ(got[5].tag, "T1");
    EXPECT_EQ(got[5].code->destinationUids.expand(), (QList<quint32>{5, 6}));
}

TEST(ImapResponseParser, BrokenInputGivesTypedErrors) {
    struct Case {
        const char* name;
        QByteArray wire;
        ImapParseErrorKind kind;
        bool framing; // thrown by feed (stream unusable) instead of next
    };
    ImapParseLimits limits;
    // Small limits let short inputs exceed them: lines over 128 bytes, literals over 100 bytes and
    // responses over 300 bytes.
    limits.maxLineLength = 128;
    limits.maxLiteralSize = 100;
    limits.maxResponseSize = 300;
    // Framing errors (literal size overflow, literal over the limit, overlong line with or without
    // its end, overlong response) must throw from feed(); the rest throw from next().
    const Case cases[] = {
        {"unterminated quoted", "* LIST () \"/\" \"Sent\r\n",
         ImapParseErrorKind::UnterminatedQuoted, false},
        {"escape at end", "* LIST () \"/\" \"Sent\\\r\n", ImapParseErrorKind::UnterminatedQuoted,
         false},
        {"literal size overflow", "* 1 FETCH (BODY[] {99999999999999999999}\r\n",
         ImapParseErrorKind::BadLiteral, true},
        {"literal not a number", "* 1 FETCH (BODY[] {1x2}\r\n)\r\n", ImapParseErrorKind::BadLiteral,
         false},
        {"oversize literal", "* 1 FETCH (BODY[] {101}\r\n", ImapParseErrorKind::LiteralTooLarge,
         true},
        {"oversize line", "* OK " + QByteArray(130, 'x') + "\r\n", ImapParseErrorKind::LineTooLong,
         true},
        {"oversize line without end", "* OK " + QByteArray(130, 'x'),
         ImapParseErrorKind::LineTooLong, true},
        {"oversize response",
         "* 1 FETCH (BODY[1] {90}\r\n" + QByteArray(90, 'a') + " BODY[2] {90}\r\n" +
             QByteArray(90, 'b') + " BODY[3] {90}\r\n",
         ImapParseErrorKind::ResponseTooLarge, true},
        {"garbage", "\x01\x02 hello\r\n", ImapParseErrorKind::Syntax, false},
        {"tagged without status", "A1 MAYBE fine\r\n", ImapParseErrorKind::Syntax, false},
        {"truncated fetch", "* 1 FETCH (UID\r\n", ImapParseErrorKind::UnexpectedEnd, false},
        {"unclosed fetch list", "* 1 FETCH (UID 5\r\n", ImapParseErrorKind::UnexpectedEnd, false},
        {"bad number", "* 1 FETCH (UID x)\r\n", ImapParseErrorKind::Syntax, false},
        {"huge number", "* 99999999999 EXISTS\r\n", ImapParseErrorKind::Syntax, false},
        {"bad copyuid", "A1 OK [COPYUID x 1 2] ok\r\n", ImapParseErrorKind::Syntax, false},
        {"bad date", "* 1 FETCH (INTERNALDATE \"31-Foo-2020 00:00:00 +0000\")\r\n",
         ImapParseErrorKind::Syntax, false},
        {"deep nesting cut off", "* 1 FETCH (BODYSTRUCTURE " + QByteArray(60, '(') + "\r\n",
         ImapParseErrorKind::UnexpectedEnd, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImapResponseParser parser(limits);
        try {
            parser.feed(c.wire);
            // Reaching this line means feed() accepted the input, which framing cases must not do.
            EXPECT_FALSE(c.framing) << "feed should have failed";
            parser.next();
            // next() must throw for every row; getting here means no error was raised.
            ADD_FAILURE() << "no error";
        } catch (const ImapParseError& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
        }
    }
}

TEST(ImapResponseParser, StreamContinuesAfterMalformedResponse) {
    ImapResponseParser parser;
    // An unknown bracketed code such as BADCODE does not make the tagged response fail.
    parser.feed("* 1 FETCH (UID x)\r\n* 3 EXISTS\r\nA1 OK [BADCODE x] done\r\n");
    // The bad UID fails only its own response, and the following EXISTS and tagged OK still parse.
    EXPECT_THROW(parser.next(), ImapParseError);
    auto exists = parser.next();
    ASSERT_TRUE(exists);
    EXPECT_EQ(exists->number, 3u);
    auto tagged = parser.next();
    ASSERT_TRUE(tagged);
    EXPECT_EQ(tagged->tag, "A1");
    // lastTag() reports the tag of the latest tagged response.
    EXPECT_EQ(parser.lastTag(), "A1");
}

namespace {

// A multipart/mixed chain `depth` levels deep around one text part.
QByteArray nestedStructure(int depth) {
    // Wraps one text part in `depth` multipart levels, so the result has depth + 1 levels in all.
    QByteArray out = "(\"text\" \"plain\" (\"charset\" \"us-ascii\") NIL NIL \"7bit\" 4 1)";
    for (int i = 0; i < depth; ++i) {
        out = '(' + out + " \"mixed\")";
    }
    return out;
}

// Gives each address the mailbox r<i> so a test can check which address was kept last.
QByteArray addressList(int count) {
    QByteArray out = "(";
    for (int i = 0; i < count; ++i) {
        out += "(\"R " + QByteArray::number(i) + "\" NIL \"r" + QByteArray::number(i) +
               "\" \"example.test\")";
    }
    return out + ')';
}

// Counts levels along the deepest branch, with a leaf counting as 1.
int structureDepth(const ImapBodyPart& part) {
    int deepest = 0;
    for (const auto& child : part.children) {
        deepest = std::max(deepest, structureDepth(child));
    }
    return deepest + 1;
}

// True if the part or any part below it has cut set.
bool anyCut(const ImapBodyPart& part) {
    bool cut = part.cut;
    for (const auto& child : part.children) {
        cut = cut || anyCut(child);
    }
    return cut;
}

} // namespace

// Past the nesting and address limits a message keeps what was read, with the cut noted, and
// the FETCH (and every response after it) still arrives, also when fed a byte at a time.
TEST(ImapResponseParser, LimitsCutInsteadOfDroppingTheMessage) {
    struct Case {
        const char* name;
        QByteArray items;
        bool structureCut;
        bool addressesCut;
        int depth;   // levels of the structure kept (0: no structure)
        int toCount; // To addresses kept
    };
    // Fills date, subject and from, leaves sender and reply-to NIL, and ends so the generated list
    // becomes To.
    const QByteArray envelope = "ENVELOPE (\"Mon, 1 Jan 2024 00:00:00 +0000\" \"s\" "
                                "((NIL NIL \"a\" \"example.test\")) NIL NIL ";
    // Depth 48 gives 49 levels including the text part; at 60 or 70 wrappers the result is still
    // 49 levels with the cut flagged. With 10007 or 10001 To addresses, 10000 are kept.
    const Case cases[] = {
        {"depth at the limit", "BODYSTRUCTURE " + nestedStructure(48), false, false, 49, 0},
        {"depth over the limit", "BODYSTRUCTURE " + nestedStructure(60), true, false, 49, 0},
        {"addresses at the limit", envelope + addressList(10000) + " NIL NIL NIL NIL)", false,
         false, 0, 10000},
        {"addresses over the limit", envelope + addressList(10007) + " NIL NIL NIL NIL)", false,
         true, 0, 10000},
        {"both",
         envelope + addressList(10001) + " NIL NIL NIL NIL) BODYSTRUCTURE " + nestedStructure(70),
         true, true, 49, 10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray wire =
            "* 7 FETCH (UID 70 FLAGS (\\Seen) " + c.items + ")\r\n* 8 EXISTS\r\n";
        // Each case runs fed whole and then a byte at a time, since a cut must not depend on how
        // the bytes arrive.
        for (const bool byteAtATime : {false, true}) {
            ImapResponseParser parser;
            if (byteAtATime) {
                for (char ch : wire) {
                    parser.feed(QByteArray(1, ch));
                }
            } else {
                parser.feed(wire);
            }
            const auto fetch = parser.next();
            ASSERT_TRUE(fetch);
            ASSERT_TRUE(fetch->fetch);
            EXPECT_EQ(fetch->fetch->uid, 70u);
            EXPECT_EQ(fetch->fetch->structureCut, c.structureCut);
            EXPECT_EQ(fetch->fetch->addressesCut, c.addressesCut);
            if (c.depth > 0) {
                ASSERT_TRUE(fetch->fetch->bodyStructure);
                EXPECT_EQ(structureDepth(*fetch->fetch->bodyStructure), c.depth);
                EXPECT_EQ(anyCut(*fetch->fetch->bodyStructure), c.structureCut);
            }
            if (c.toCount > 0) {
                ASSERT_TRUE(fetch->fetch->envelope);
                EXPECT_EQ(fetch->fetch->envelope->to.size(), c.toCount);
                // The last kept address is r9999, so the first 10000 survive in order.
                EXPECT_EQ(fetch->fetch->envelope->to.last().mailbox,
                          "r" + QByteArray::number(c.toCount - 1));
            }
            // The EXISTS after the cut FETCH still parses, so cutting left the stream in step.
            const auto exists = parser.next();
            ASSERT_TRUE(exists);
            EXPECT_EQ(exists->number, 8u);
        }
    }
}
