// Reading the To, Cc and Bcc fields: separators, quoted names that hold separators, pieces
// without an address, malformed addresses, and the suggestion token.

#include "app/ui/composer/recipient_text.h"
#include "app/ui/composer/text_printing.h"

#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;

namespace {

// Lets the case tables hold QString values written as UTF-8 literals.
QString u(const char* text) {
    return QString::fromUtf8(text);
}

// Keeps only the email of each parsed address, in parse order, so a case can compare the address
// list without its names.
QStringList emails(const ParsedRecipients& parsed) {
    QStringList out;
    for (const mail::MailAddress& a : parsed.addresses) {
        out.append(a.email);
    }
    return out;
}

} // namespace

// Each case pairs emails and names by index: the names list has one entry per address, with a null
// QString where the piece had no name.
TEST(ParseRecipients, ReadsAddressListsWithBothSeparators) {
    struct Case {
        const char* name;
        QString text;
        QStringList emails;
        QStringList names;
    };
    // In the first case, the empty piece between two commas and the piece "Carol", which has no @,
    // give no address. In the unquoted "Lee, Ann" case the comma splits off "Lee" the same way,
    // leaving only "Ann" as the name.
    const Case cases[] = {
        {"semicolon, comma, an empty piece and a piece without @",
         u("ann@x.example; bob@y.example, , Carol"),
         {u("ann@x.example"), u("bob@y.example")},
         {QString(), QString()}},
        {"a quoted name holding a comma stays one address",
         u("\"Lee, Ann\" <ann@y.example>, bob@y.example"),
         {u("ann@y.example"), u("bob@y.example")},
         {u("Lee, Ann"), QString()}},
        {"a quoted name holding a semicolon",
         u("\"Ops; Night\" <ops@y.example>"),
         {u("ops@y.example")},
         {u("Ops; Night")}},
        {"an escaped quote inside the name",
         u("\"Ann \\\"Al, Jr\\\" Lee\" <ann@y.example>;"),
         {u("ann@y.example")},
         {u("Ann \"Al, Jr\" Lee")}},
        {"a comment holding a comma",
         u("ann@y.example (Ann, work), bob@y.example"),
         {u("ann@y.example"), u("bob@y.example")},
         {u("Ann, work"), QString()}},
        {"a plain name before angle brackets",
         u("Ann Lee <ann@y.example>"),
         {u("ann@y.example")},
         {u("Ann Lee")}},
        {"an unquoted comma splits the name off",
         u("Lee, Ann <ann@y.example>"),
         {u("ann@y.example")},
         {u("Ann")}},
        {"blank", u("  "), {}, {}},
    };
    for (const Case& c : cases) {
        const ParsedRecipients parsed = parseRecipients(c.text);
        EXPECT_EQ(emails(parsed), c.emails) << c.name;
        QStringList names;
        for (const mail::MailAddress& a : parsed.addresses) {
            names.append(a.name);
        }
        EXPECT_EQ(names, c.names) << c.name;
        // Pieces without an @ are dropped rather than reported, so every case here, "Carol" and
        // "Lee" included, leaves malformed empty.
        EXPECT_TRUE(parsed.malformed.isEmpty()) << c.name;
    }
}

TEST(ParseRecipients, ReportsPiecesWithAnAtSignButNoAddress) {
    struct Case {
        QString text;
        QStringList malformed;
        QStringList emails;
    };
    const Case cases[] = {
        {u("ann@, bob@y.example"), {u("ann@")}, {u("bob@y.example")}},
        {u("<@y.example>"), {u("<@y.example>")}, {}},
        {u("ann@y..example"), {u("ann@y..example")}, {}},
        {u("\"x@y\""), {u("\"x@y\"")}, {}},
    };
    for (const Case& c : cases) {
        const ParsedRecipients parsed = parseRecipients(c.text);
        EXPECT_EQ(parsed.malformed, c.malformed) << c.text.toStdString();
        EXPECT_EQ(emails(parsed), c.emails) << c.text.toStdString();
    }
}

TEST(RecipientToken, IsTheTextAfterTheLastSeparator) {
    struct Case {
        QString text;
        QString token;
        QString replaced; // with "zed@x.example"
    };
    const Case cases[] = {
        {u("An"), u("an"), u("zed@x.example")},
        {u("ann@x.example, Bo"), u("bo"), u("ann@x.example, zed@x.example")},
        {u("ann@x.example;bo "), u("bo"), u("ann@x.example; zed@x.example")},
        {u("\"Lee, Ann\" <ann@x.example>, Z"), u("z"),
         u("\"Lee, Ann\" <ann@x.example>, zed@x.example")},
        {u("ann@x.example, "), QString(), u("ann@x.example, zed@x.example")},
        {u("\"Lee, A"), u("\"lee, a"), u("zed@x.example")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(recipientToken(c.text), c.token) << c.text.toStdString();
        EXPECT_EQ(replaceRecipientToken(c.text, u("zed@x.example")), c.replaced)
            << c.text.toStdString();
    }
}
