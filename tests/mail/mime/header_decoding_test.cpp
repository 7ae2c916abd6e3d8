// Decoding of header values as real mailers send them: RFC 2047 words in many charsets,
// undeclared 8-bit text, address lists, dates and RFC 2231 parameters.

#include "mail/mime/body_part.h"
#include "mail/mime/mime_message.h"

#include <gtest/gtest.h>

namespace wrenlow::mail {
namespace {

// Builds a one-header message with a short body, so each test checks the decoding of a single
// value.
MessagePtr withHeader(const QByteArray& name, const QByteArray& value) {
    return MimeMessage::parse(name + ": " + value + "\r\n\r\nbody\r\n");
}

struct SubjectCase {
    const char* label;
    QByteArray raw;
    QString expected;
};

// Each raw value is put in a Subject header, and the decoded subject must match exactly.
// Whitespace between adjacent encoded words is dropped, even across a fold, and the bytes of one
// character split over two words are joined before conversion. Bare 8-bit bytes decode both when
// they are UTF-8 and when they are Latin-1, an unterminated word stays literal, and plain text is
// trimmed at both ends.
TEST(HeaderDecoding, SubjectsFromTheWire) {
    const SubjectCase cases[] = {
        {"utf8 Q", "=?UTF-8?Q?Gr=C3=BC=C3=9Fe?=", QStringLiteral("Grüße")},
        {"utf8 B", "=?utf-8?B?w5xiZXJ3ZWlzdW5n?=", QStringLiteral("Überweisung")},
        {"lower-case q", "=?utf-8?q?hello_world?=", QStringLiteral("hello world")},
        {"latin1 Q", "=?ISO-8859-1?Q?Caf=E9_cr=E8me?=", QStringLiteral("Café crème")},
        {"windows-1252 quotes",
         "=?windows-1252?Q?=93quoted=94_=80?=", QStringLiteral("“quoted” €")},
        {"koi8-r B", "=?KOI8-R?B?8NLJ18XUIM3J0g==?=", QStringLiteral("Привет мир")},
        {"shift_jis B", "=?Shift_JIS?B?k/qWe4zqgsyMj5a8?=", QStringLiteral("日本語の件名")},
        {"iso-2022-jp B",
         "=?ISO-2022-JP?B?GyRCRnxLXDhsJE43b0w+GyhC?=", QStringLiteral("日本語の件名")},
        {"mixed encoded and plain", "Re: =?UTF-8?Q?caf=C3=A9?= time",
         QStringLiteral("Re: café time")},
        {"adjacent words join", "=?UTF-8?Q?one?= =?UTF-8?Q?two?=", QStringLiteral("onetwo")},
        {"folded words join", "=?UTF-8?Q?one?=\r\n =?UTF-8?Q?two?=", QStringLiteral("onetwo")},
        {"character split across words", "=?UTF-8?B?w6k=?= =?UTF-8?B?w6k=?=", QStringLiteral("éé")},
        {"padded base64 words", "=?UTF-8?B?YQ==?= =?UTF-8?B?Yg==?=", QStringLiteral("ab")},
        {"Q-split character", "=?UTF-8?Q?=C3?=\r\n =?UTF-8?Q?=A9t=C3=A9?=", QStringLiteral("été")},
        {"charsets change between words",
         "=?ISO-8859-1?Q?Caf=E9?= =?UTF-8?B?4pyT?=", QStringLiteral("Café✓")},
        {"raw utf-8",
         "Gr\xc3\xbc\xc3\x9f"
         "e",
         QStringLiteral("Grüße")},
        {"raw latin-1", "Caf\xe9", QStringLiteral("Café")},
        {"unterminated word stays", "=?UTF-8?Q?unterminated",
         QStringLiteral("=?UTF-8?Q?unterminated")},
        {"plain ascii", "  Plain subject  ", QStringLiteral("Plain subject")},
        {"empty", "", QStringLiteral("")},
    };
    // The label traces each failing case, since several of them share an expected value.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(withHeader("Subject", c.raw)->subject(), c.expected);
    }
}

// Malformed words must still give a non-null subject. These are bad base64, an unknown charset or
// encoding letter, a lone UTF-8 lead byte, a dangling '=', an empty charset, a language suffix and
// an embedded NUL. The loop checks no exact text.
TEST(HeaderDecoding, BrokenEncodedWordsNeverFail) {
    const QByteArray cases[] = {
        "=?UTF-8?B?!!!notbase64?=", "=?x-no-such-charset?Q?abc?=",
        "=?UTF-8?Q?=C3?=",          "=?UTF-8?X?abc?=",
        "=?UTF-8?Q?a=?=",           "=??Q?abc?=",
        "=?UTF-8*de?Q?abc?=",       QByteArray("a\0b", 3),
    };
    for (const QByteArray& raw : cases) {
        SCOPED_TRACE(raw.toStdString());
        const QString subject = withHeader("Subject", raw)->subject();
        EXPECT_FALSE(subject.isNull());
    }
    // A word in an unknown charset still has its Q text decoded, giving plain abc.
    EXPECT_EQ(withHeader("Subject", "=?x-no-such-charset?Q?abc?=")->subject(),
              QStringLiteral("abc"));
}

// An absent Subject gives a null string, unlike the empty-subject case above, which gives an empty
// but non-null one, and header() then has no value.
TEST(HeaderDecoding, MissingSubjectIsNull) {
    const auto message = MimeMessage::parse("From: a@b.c\r\n\r\nx");
    EXPECT_TRUE(message->subject().isNull());
    EXPECT_FALSE(message->header("Subject").has_value());
}

struct AddressCase {
    const char* label;
    QByteArray raw;
    QList<MailAddress> expected;
};

// Each case parses a To header and compares the addresses pairwise. Group members are flattened
// into the list and the group name is not an address, so an empty group gives none. A trailing
// parenthesised comment serves as the display name.
TEST(HeaderDecoding, AddressLists) {
    const AddressCase cases[] = {
        {"quoted comma",
         "\"Doe, John\" <john@example.com>",
         {{QStringLiteral("Doe, John"), QStringLiteral("john@example.com")}}},
        {"encoded name",
         "=?UTF-8?Q?J=C3=B6rg?= <jorg@example.de>",
         {{QStringLiteral("Jörg"), QStringLiteral("jorg@example.de")}}},
        {"raw utf-8 name",
         "J\xc3\xb6rg <jorg@example.de>",
         {{QStringLiteral("Jörg"), QStringLiteral("jorg@example.de")}}},
        {"bare list",
         "a@example.org, b@example.org",
         {{QString(), QStringLiteral("a@example.org")},
          {QString(), QStringLiteral("b@example.org")}}},
        {"group",
         "Team: a@example.org, B <b@example.org>;, c@example.org",
         {{QString(), QStringLiteral("a@example.org")},
          {QStringLiteral("B"), QStringLiteral("b@example.org")},
          {QString(), QStringLiteral("c@example.org")}}},
        {"empty group", "undisclosed-recipients:;", {}},
        {"comment name",
         "john@example.com (John Doe)",
         {{QStringLiteral("John Doe"), QStringLiteral("john@example.com")}}},
        {"name in padded base64 words",
         "=?UTF-8?B?SsO2?= =?UTF-8?B?cmc=?= <j@example.de>",
         {{QStringLiteral("Jörg"), QStringLiteral("j@example.de")}}},
        {"latin1 encoded name",
         "=?iso-8859-1?Q?Fran=E7ois?= <f@example.fr>",
         {{QStringLiteral("François"), QStringLiteral("f@example.fr")}}},
        {"unquoted dot in name",
         "John Q. Public <jqp@example.com>",
         {{QStringLiteral("John Q. Public"), QStringLiteral("jqp@example.com")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto message = withHeader("To", c.raw);
        const QList<MailAddress> got = message->to();
        // The count must match first, so the index loop below stays in range for both lists.
        ASSERT_EQ(got.size(), c.expected.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].email, c.expected[i].email);
            // An address written with no display name is expected as QString(), and the streamed
            // name shows what was decoded when it differs.
            EXPECT_EQ(got[i].name, c.expected[i].name.isNull() ? QString() : c.expected[i].name)
                << got[i].name.toStdString();
        }
    }
}

// Each broken From value may give any number of addresses, but none of them may have an empty
// email.
TEST(HeaderDecoding, BrokenAddressesAreTolerated) {
    const QByteArray cases[] = {
        "<broken@", "\"unterminated <a@b.c>", "<<<>>>", ",,,;;;:", "Name <a@b.c", "@", "a@b.c>"};
    for (const QByteArray& raw : cases) {
        SCOPED_TRACE(raw.toStdString());
        const auto list = withHeader("From", raw)->from();
        for (const MailAddress& address : list) {
            EXPECT_FALSE(address.email.isEmpty());
        }
    }
    // An unclosed angle bracket must still give up the address inside it.
    EXPECT_EQ(withHeader("From", "Name <a@b.c")->from().value(0).email, QStringLiteral("a@b.c"));
}

struct DateCase {
    const char* label;
    QByteArray raw;
    std::optional<QDateTime> expected; // compared as instants
};

// Builds an expected instant in UTC, so cases with offsets or named zones are written after
// conversion. For example, 03:30:33 at +0530 is 22:00:33 UTC on the previous day.
QDateTime utc(int y, int mo, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// Dates are compared as instants, so the offset a parsed value keeps does not matter here. As the
// expected values show, two-digit 26 lands in the 2000s and 99 in the 1900s, EST adds five hours,
// PDT adds seven, and UT adds none. Text that has no date in it gives no value.
TEST(HeaderDecoding, Dates) {
    const DateCase cases[] = {
        {"RFC 5322", "Tue, 15 Dec 2026 03:30:33 +0000", utc(2026, 12, 15, 3, 30, 33)},
        {"offset", "Tue, 15 Dec 2026 03:30:33 +0530", utc(2026, 12, 14, 22, 0, 33)},
        {"no weekday, no seconds", "15 Dec 2026 03:30 -0500", utc(2026, 12, 15, 8, 30, 0)},
        {"trailing comment", "Tue, 15 Dec 2026 03:30:33 +0100 (CET)", utc(2026, 12, 15, 2, 30, 33)},
        {"two-digit year 2000s", "Tue, 15 Dec 26 03:30:33 GMT", utc(2026, 12, 15, 3, 30, 33)},
        {"two-digit year 1900s", "Fri, 1 Jan 99 00:00:00 EST", utc(1999, 1, 1, 5, 0, 0)},
        {"named zone PDT", "Mon, 3 Aug 2026 09:00:00 PDT", utc(2026, 8, 3, 16, 0, 0)},
        {"UT", "1 Feb 2026 12:00:00 UT", utc(2026, 2, 1, 12, 0, 0)},
        {"single-digit day, folded", "Sun,\r\n 1 Feb 2026 12:00:00 +0000",
         utc(2026, 2, 1, 12, 0, 0)},
        {"garbage", "next Tuesday-ish", std::nullopt},
        {"empty", "", std::nullopt},
        {"numbers only", "12345", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto got = withHeader("Date", c.raw)->date();
        // Presence must match before values are compared, so a date returned where none is
        // expected fails here instead of dereferencing an empty expectation.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(got->toMSecsSinceEpoch(), c.expected->toMSecsSinceEpoch())
                << got->toString(Qt::ISODate).toStdString();
        }
    }
}

// The parsed date keeps the sender's offset: +0530 is 5*3600 + 30*60 = 19800 seconds.
TEST(HeaderDecoding, DateKeepsOffset) {
    const auto date = withHeader("Date", "Tue, 15 Dec 2026 03:30:33 +0530")->date();
    ASSERT_TRUE(date);
    EXPECT_EQ(date->offsetFromUtc(), 5 * 3600 + 30 * 60);
}

struct FileNameCase {
    const char* label;
    MimeParams disposition;
    MimeParams type;
    QString expected;
};

// fileName() is tested on a bare BodyPart that has only its two parameter maps set. Disposition
// parameters come before the Content-Type name, and an empty filename falls through to name. RFC
// 2231 segments are joined by their index whatever order they sit in the map, and the charset in
// the first starred segment applies to the percent-decoded bytes. With no parameters the name is
// empty.
TEST(HeaderDecoding, ParameterFileNames) {
    const FileNameCase cases[] = {
        {"plain", {{"filename", "report.pdf"}}, {}, QStringLiteral("report.pdf")},
        {"2231 utf-8",
         {{"filename*", "UTF-8''r%C3%A9sum%C3%A9.pdf"}},
         {},
         QStringLiteral("résumé.pdf")},
        {"2231 latin1 with language",
         {{"filename*", "iso-8859-1'fr'r%E9sum%E9.pdf"}},
         {},
         QStringLiteral("résumé.pdf")},
        {"2231 continuations",
         {{"filename*0*", "UTF-8''%E6%97%A5%E6%9C%AC"},
          {"filename*1*", "%E8%AA%9E"},
          {"filename*2", ".txt"}},
         {},
         QStringLiteral("日本語.txt")},
        {"2231 continuations out of order",
         {{"filename*1", "part2.txt"}, {"filename*0", "part1-"}},
         {},
         QStringLiteral("part1-part2.txt")},
        {"2047 in name parameter",
         {},
         {{"name", "=?UTF-8?B?csOpc3Vtw6kucGRm?="}},
         QStringLiteral("résumé.pdf")},
        {"raw utf-8 name",
         {},
         {{"name", "r\xc3\xa9sum\xc3\xa9.pdf"}},
         QStringLiteral("résumé.pdf")},
        {"disposition wins over name",
         {{"filename", "a.txt"}},
         {{"name", "b.txt"}},
         QStringLiteral("a.txt")},
        {"empty filename falls back to name",
         {{"filename", ""}},
         {{"name", "b.txt"}},
         QStringLiteral("b.txt")},
        {"none", {}, {}, QStringLiteral("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        BodyPart part;
        part.dispositionParams = c.disposition;
        part.params = c.type;
        EXPECT_EQ(part.fileName(), c.expected);
    }
}

// Lookup ignores case. rawHeader gives the first of two same-named headers, rawHeaders gives all
// of them in order, and an absent name gives nullopt.
TEST(HeaderDecoding, HeaderLookupIsCaseInsensitiveAndFirstMatch) {
    const auto message = MimeMessage::parse("X-Thing: one\r\nx-thing: two\r\nSubject: s\r\n\r\n");
    EXPECT_EQ(message->rawHeader("X-THING"), QByteArray("one"));
    EXPECT_EQ(message->rawHeaders("x-thing"), (QList<QByteArray>{"one", "two"}));
    EXPECT_EQ(message->header("x-wrenlow-envelope-only"), std::nullopt);
}

} // namespace
} // namespace wrenlow::mail
