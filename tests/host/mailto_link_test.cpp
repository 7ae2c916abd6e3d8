#include "host/mailto_link.h"

#include <gtest/gtest.h>

namespace wrenlow::host {
namespace {

std::optional<QString> text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

constexpr std::nullopt_t none = std::nullopt;

std::string describe(const std::optional<QString>& value) {
    return value ? '"' + value->toStdString() + '"' : std::string("(absent)");
}

void expectIntent(const ComposeIntent& actual, const ComposeIntent& expected) {
    EXPECT_EQ(describe(actual.to), describe(expected.to)) << "to";
    EXPECT_EQ(describe(actual.cc), describe(expected.cc)) << "cc";
    EXPECT_EQ(describe(actual.bcc), describe(expected.bcc)) << "bcc";
    EXPECT_EQ(describe(actual.subject), describe(expected.subject)) << "subject";
    EXPECT_EQ(describe(actual.body), describe(expected.body)) << "body";
}

struct Case {
    const char* link;
    ComposeIntent expected;
};

void runTable(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const std::optional<ComposeIntent> intent = parseMailtoLink(QString::fromUtf8(c.link));
        ASSERT_TRUE(intent.has_value());
        expectIntent(*intent, c.expected);
    }
}

// RFC 6068 section 6 and the equivalences of section 2.
TEST(MailtoLink, ReadsTheExamplesOfRfc6068) {
    runTable({
        // 6.1 basic examples
        {"mailto:chris@example.com", {text("chris@example.com"), none, none, none, none}},
        {"mailto:infobot@example.com?subject=current-issue",
         {text("infobot@example.com"), none, none, text("current-issue"), none}},
        {"mailto:infobot@example.com?body=send%20current-issue",
         {text("infobot@example.com"), none, none, none, text("send current-issue")}},
        {"mailto:infobot@example.com?body=send%20current-issue%0D%0Asend%20index",
         {text("infobot@example.com"), none, none, none, text("send current-issue\nsend index")}},
        {"mailto:list@example.org?In-Reply-To=%3C3469A91.D10AF4C@example.com%3E",
         {text("list@example.org"), none, none, none, none}},
        {"mailto:majordomo@example.com?body=subscribe%20bamboo-l",
         {text("majordomo@example.com"), none, none, none, text("subscribe bamboo-l")}},
        {"mailto:joe@example.com?cc=bob@example.com&body=hello",
         {text("joe@example.com"), text("bob@example.com"), none, none, text("hello")}},
        {"mailto:gorby%25kremvax@example.com",
         {text("gorby%kremvax@example.com"), none, none, none, none}},
        {"mailto:unlikely%3Faddress@example.com?blat=foop",
         {text("unlikely?address@example.com"), none, none, none, none}},
        {"mailto:Mike%26family@example.org",
         {text("Mike&family@example.org"), none, none, none, none}},
        // 6.2 complicated addresses stay exactly as decoded
        {"mailto:%22not%40me%22@example.org",
         {text("\"not@me\"@example.org"), none, none, none, none}},
        {"mailto:%22oh%5C%5Cno%22@example.org",
         {text("\"oh\\\\no\"@example.org"), none, none, none, none}},
        {"mailto:%22%5C%5C%5C%22it's%5C%20ugly%5C%5C%5C%22%22@example.org",
         {text("\"\\\\\\\"it's\\ ugly\\\\\\\"\"@example.org"), none, none, none, none}},
        // 6.3 non-ASCII: UTF-8 percent-encoding, and encoded words in the subject
        {"mailto:user@example.org?subject=caf%C3%A9",
         {text("user@example.org"), none, none, text("café"), none}},
        {"mailto:user@example.org?subject=%3D%3Futf-8%3FQ%3Fcaf%3DC3%3DA9%3F%3D",
         {text("user@example.org"), none, none, text("café"), none}},
        {"mailto:user@example.org?subject=%3D%3Fiso-8859-1%3FQ%3Fcaf%3DE9%3F%3D",
         {text("user@example.org"), none, none, text("café"), none}},
        {"mailto:user@example.org?subject=caf%C3%A9&body=caf%C3%A9",
         {text("user@example.org"), none, none, text("café"), text("café")}},
        {"mailto:user@%E7%B4%8D%E8%B1%86.example.org?subject=Test&body=NATTO",
         {text("user@納豆.example.org"), none, none, text("Test"), text("NATTO")}},
        // section 2: the address part and "to" fields are one recipient list
        {"mailto:addr1@an.example,addr2@an.example",
         {text("addr1@an.example,addr2@an.example"), none, none, none, none}},
        {"mailto:?to=addr1@an.example,addr2@an.example",
         {text("addr1@an.example,addr2@an.example"), none, none, none, none}},
        {"mailto:addr1@an.example?to=addr2@an.example",
         {text("addr1@an.example, addr2@an.example"), none, none, none, none}},
        {"mailto:?to=joe@example.com&cc=bob@example.com&bcc=eve@example.com&body=hello",
         {text("joe@example.com"), text("bob@example.com"), text("eve@example.com"), none,
          text("hello")}},
    });
}

TEST(MailtoLink, MatchesNamesWithoutCaseAndKeepsTheLastSubjectAndBody) {
    runTable({
        // Scheme and names in any case; an encoded "@"; the later body wins.
        {"MAILTO:ann%40example.org?SUBJECT=x&Body=y&body=z&cc=c@example.org",
         {text("ann@example.org"), text("c@example.org"), none, text("x"), text("z")}},
        {"mailto:?subject=Hi", {none, none, none, text("Hi"), none}},
        {"mailto:", {none, none, none, none, none}},
        {"mailto:?", {none, none, none, none, none}},
        // Several cc and bcc fields add up; empty ones add nothing.
        {"mailto:a@x.example?cc=b@x.example&CC=c@x.example&cc=&bcc=d@x.example&Bcc=e@x.example",
         {text("a@x.example"), text("b@x.example, c@x.example"), text("d@x.example, e@x.example"),
          none, none}},
        // "+" is a plus (RFC 6068 section 5), never a space.
        {"mailto:bill+ietf@example.org?subject=1+1%3D2&body=a+b",
         {text("bill+ietf@example.org"), none, none, text("1+1=2"), text("a+b")}},
        // Encoded "&" and "=" belong to the value.
        {"mailto:a@x.example?subject=Tom%20%26%20Jerry&body=x%3Dy%26z",
         {text("a@x.example"), none, none, text("Tom & Jerry"), text("x=y&z")}},
        // Empty values and fields without "=" are absent.
        {"mailto:a@x.example?subject=&body&to=", {text("a@x.example"), none, none, none, none}},
        // A raw "%" that starts no escape is kept; bytes that are not UTF-8 keep the raw text.
        {"mailto:a@x.example?subject=100%&body=caf%E9",
         {text("a@x.example"), none, none, text("100%"), text("caf%E9")}},
        // Anything after a raw "#" is no part of the link.
        {"mailto:a@x.example?subject=Hi#frag", {text("a@x.example"), none, none, text("Hi"), none}},
        // Raw non-ASCII text (an IRI) reads as it is.
        {"mailto:josé@example.org?subject=¿Qué?",
         {text("josé@example.org"), none, none, text("¿Qué?"), none}},
        // Lone CR line breaks in the body become "\n" too.
        {"mailto:?body=a%0Db%0A%0Dc", {none, none, none, none, text("a\nb\n\nc")}},
    });
}

TEST(MailtoLink, IgnoresFieldsTheUserDoesNotConfirm) {
    runTable({
        // RFC 6068 section 7: attachments, sender and threading fields never come from a link.
        {"mailto:a@x.example?attach=/etc/passwd&Attachment=%2Fhome%2Fme%2F.ssh%2Fid_rsa&body=hi",
         {text("a@x.example"), none, none, none, text("hi")}},
        {"mailto:a@x.example?from=ceo@x.example&sender=x@x.example&reply-to=evil@x.example",
         {text("a@x.example"), none, none, none, none}},
        {"mailto:a@x.example?in-reply-to=%3Cid@x%3E&references=%3Cid@x%3E&keywords=k"
         "&X-Mailer=evil&Received=from%20x&Content-Type=text/html&MIME-Version=1.0",
         {text("a@x.example"), none, none, none, none}},
        // A line break in a header field would start a header line of its own.
        {"mailto:a@x.example%0D%0ABcc:%20spy@x.example?subject=Hi%0D%0ABcc:%20spy@x.example"
         "&cc=b@x.example%0ABcc:%20spy@x.example",
         {text("a@x.example  Bcc: spy@x.example"), text("b@x.example Bcc: spy@x.example"), none,
          text("Hi  Bcc: spy@x.example"), none}},
        // Percent-encoded field names are still only names.
        {"mailto:a@x.example?%61ttach=%2Fetc%2Fshadow&%73ubject=s",
         {text("a@x.example"), none, none, text("s"), none}},
    });
    // Nothing but the documented keys reaches the app.
    const std::optional<ComposeIntent> intent = parseMailtoLink(
        QStringLiteral("mailto:a@x.example?attach=/etc/passwd&from=x@y&body=b&cc=c@x.example"));
    ASSERT_TRUE(intent);
    EXPECT_EQ(intent->toChannelValue(),
              (QVariantMap{{QStringLiteral("to"), QStringLiteral("a@x.example")},
                           {QStringLiteral("cc"), QStringLiteral("c@x.example")},
                           {QStringLiteral("body"), QStringLiteral("b")}}));
}

TEST(MailtoLink, OtherLinksAreNotMailto) {
    for (const char* link : {"http://example.org/", "mailto", "mail:a@x.example", "a@x.example", "",
                             "file:///tmp/x", "xmailto:a@x.example"}) {
        SCOPED_TRACE(link);
        EXPECT_FALSE(parseMailtoLink(QString::fromUtf8(link)).has_value());
    }
    const struct {
        const char* text;
        bool link;
    } cases[] = {
        {"mailto:a@x.example", true},
        {"MAILTO:", true},
        {"x-scheme+1.a:b", true},
        {"https://x.example", true},
        {"/home/me/x", false},
        {"--verbose", false},
        {"1mailto:a", false},
        {":a", false},
        {"multi_window", false},
        {"a b:c", false},
        {"é:a", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(looksLikeLink(QString::fromUtf8(c.text)), c.link);
    }
}

} // namespace
} // namespace wrenlow::host
