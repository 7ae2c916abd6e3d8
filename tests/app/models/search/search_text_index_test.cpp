/*
 * Checks SearchTextIndex against a plain reference. After update is given the record list, match
 * must return a DocSet whose set positions are exactly the list indices that searchFieldsContain
 * accepts for the same normalised query. A fixed mailbox holds hard Unicode, white space and
 * cross-field text. Other tests cover typing and deleting, random texts from a small folding
 * alphabet, updates that add, drop, reorder, replace, repeat or null out records, and a
 * near-complete replacement that must not keep old entries in memory.
 */
#include "app/models/search/search_fields.h"
#include "app/models/search/search_text_index.h"
#include "mail/mime/mime_message.h"

#include <QList>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;

namespace {

// Converts UTF-8 literals, so the non-ASCII test text reaches QString intact.
QString u(const char* text) {
    return QString::fromUtf8(text);
}

// Builds a raw message with CRLF line ends and parses it. extraHeaders goes after To and before
// the MIME headers, so each header in it must end in "\r\n". The body is sent as 8bit UTF-8 plain
// text.
mail::MessagePtr message(const QString& subject, const QString& from, const QString& to,
                         const QString& body, const QString& extraHeaders = QString()) {
    const QString text = u("Subject: ") + subject + u("\r\nFrom: ") + from + u("\r\nTo: ") + to +
                         u("\r\n") + extraHeaders +
                         u("MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
                           "Content-Transfer-Encoding: 8bit\r\n\r\n") +
                         body;
    return mail::MimeMessage::parse(text.toUtf8());
}

// The index must give exactly the records the plain test accepts.
void expectSameAsPlain(SearchTextIndex& index, const QList<mail::MessagePtr>& records,
                       const QString& typed) {
    // Both sides get the same normalised query, so a mismatch points at the index and not at the
    // normalisation.
    const QString query = searchQueryText(typed);
    const DocSet matches = index.match(query);
    for (qsizetype p = 0; p < records.size(); ++p) {
        // Each position is compared on its own. The message names the query, the position and the
        // subject, so one failing record can be found among many.
        EXPECT_EQ(matches.test(std::size_t(p)), searchFieldsContain(*records[p], query))
            << "query \"" << typed.toStdString() << "\", record " << p << " ("
            << records[p]->subject().toStdString() << ")";
    }
    // The position just past the last record must be clear, so the set never reports records that
    // are not in the list.
    EXPECT_FALSE(matches.test(std::size_t(records.size())));
}

// Five records: a plain invoice, German and Greek text with ß, final sigma, a tab and a no-break
// space, an encoded-word subject with an emoji and a Cc header, a mixed-case maintenance notice,
// and a record with every field empty.
QList<mail::MessagePtr> mailbox() {
    return {
        message(u("Invoice 2041 for March"), u("Olivia Grant <olivia@shop.example>"),
                u("me@example.org"), u("Please find the invoice attached.\r\nThanks, Olivia")),
        message(u("Re: Zürich offsite"), u("\"Groß, Jürgen\" <j.gross@corp.example>"),
                u("Team <team@corp.example>"),
                u("Die Straße ist gesperrt.\r\nΣΊΣΥΦΟΣ σίσυφος\t tab\u00a0nbsp")),
        message(u("=?UTF-8?B?8J+OiSBQYXJ0eSE=?="), u("party@fun.example"), u("me@example.org"),
                u("Emoji 🎉 inside; double  space and line\r\nbreak"),
                u("Cc: Carla <carla@fun.example>\r\n")),
        message(u("maintenance window"), u("ops@example.org"), u("all@example.org"),
                u("Velit esse cillum dolore. MAINTENANCE at 22:00")),
        message(QString(), QString(), QString(), QString()), // nothing to find
    };
}

} // namespace

// Every kind of query — one character, two, a word piece, pieces across white space, text that
// only exists across two fields — gives what reading the texts gives.
TEST(SearchTextIndex, AnswersLikeReadingEveryText) {
    const QList<mail::MessagePtr> records = mailbox();
    SearchTextIndex index;
    index.update(records);
    // These queries cover one and two characters, case folding (ß against SS, final against medial
    // sigma, Ü against ü), different white space, text that only forms where one field meets the
    // next ("marchplease", "example.orgvelit"), padded queries and clear misses. Whatever the
    // plain test says for each one is the expected answer.
    const char* queries[] = {"i",
                             "I",
                             "in",
                             "inv",
                             "invoice",
                             "INVOICE 2041",
                             "olivia",
                             "olivia@shop",
                             "@",
                             "shop.example",
                             "zürich",
                             "ZÜRICH",
                             "ü",
                             "groß",
                             "gross",
                             "straße",
                             "STRASSE",
                             "σίσυφος",
                             "ΣΊΣΥΦΟΣ",
                             "ς",
                             "σ",
                             "🎉",
                             "emoji 🎉",
                             "double  space",
                             "double space",
                             "line\r\nbreak",
                             "line break",
                             "tab",
                             "\tt",
                             "nbsp",
                             "tab\u00a0nbsp",
                             "carla",
                             "maintenance",
                             "mainten",
                             "22:00",
                             "velit esse",
                             "esse velit",
                             "march",
                             "2041 for",
                             "marchplease",
                             "example.orgvelit",
                             "party!",
                             "   olivia   ",
                             "x",
                             "zz",
                             "qqq",
                             "e",
                             "es",
                             "ae"};
    for (const char* query : queries) {
        expectSameAsPlain(index, records, u(query));
    }
}

// Typing, deleting and retyping (which reuse the words of the previous longer query) answer
// the same as fresh queries.
TEST(SearchTextIndex, TypingAndDeletingStayExact) {
    const QList<mail::MessagePtr> records = mailbox();
    SearchTextIndex index;
    index.update(records);
    const QString word = u("maintenance");
    // Growing prefixes: "m", "ma", and so on up to all eleven characters of "maintenance".
    for (qsizetype n = 1; n <= word.size(); ++n) {
        expectSameAsPlain(index, records, word.left(n));
    }
    // Then the same prefixes from longest to shortest, as when deleting.
    for (qsizetype n = word.size(); n >= 1; --n) {
        expectSameAsPlain(index, records, word.left(n));
    }
    // A piece from the middle of the word. "xntena" then puts a character in front, so it cannot
    // simply extend the previous query.
    expectSameAsPlain(index, records, u("ntena"));
    expectSameAsPlain(index, records, u("xntena"));
}

// Random texts over a small alphabet of letters that fold to each other and white space of
// several kinds, searched with random pieces of those texts and random strings.
TEST(SearchTextIndex, RandomTextsAndQueriesMatchThePlainTest) {
    // A fixed seed makes every run draw the same texts and queries, so a failure can be
    // reproduced.
    QRandomGenerator random(20261215);
    // The letters fold into each other under case folding (s, S, ß, Σ, σ, ς, é, É). The white
    // space comes in three kinds: space, tab and no-break space.
    const QString alphabet = u("aAbBsSßΣσςéÉ \t\u00a0");
    auto randomText = [&](int length) {
        QString text;
        for (int i = 0; i < length; ++i) {
            text.append(alphabet.at(int(random.bounded(alphabet.size()))));
        }
        return text;
    };
    QList<mail::MessagePtr> records;
    // 120 records, each with a six-character subject and a body of 0 to 39 characters, since
    // bounded(40) is exclusive.
    for (int i = 0; i < 120; ++i) {
        records.append(message(randomText(6), u("x@y.example"), u("z@y.example"),
                               randomText(int(random.bounded(40)))));
    }
    SearchTextIndex index;
    index.update(records);
    for (int q = 0; q < 400; ++q) {
        QString query;
        // Even rounds cut up to five characters out of a real body, so they usually hit. Odd
        // rounds use a random one-to-four-character string, which often misses. For an empty body,
        // from is 0 and mid gives an empty query.
        if (q % 2 == 0) {
            const mail::MessagePtr& source = records.at(int(random.bounded(records.size())));
            const QString body = source->decodeTextPlainPart().value_or(QString());
            const int from = body.isEmpty() ? 0 : int(random.bounded(body.size()));
            query = body.mid(from, 1 + int(random.bounded(5)));
        } else {
            query = randomText(1 + int(random.bounded(4)));
        }
        // Queries that normalise to nothing, such as pure white space, are skipped, so only real
        // searches are compared.
        if (!searchQueryText(query).isEmpty()) {
            expectSameAsPlain(index, records, query);
        }
    }
}

// The index follows the record list: new records are found, records no longer listed are not
// reported, positions follow the new order, and a record replaced by another object is read
// again.
TEST(SearchTextIndex, FollowsTheRecordList) {
    QList<mail::MessagePtr> records = mailbox();
    SearchTextIndex index;
    index.update(records);
    const mail::MessagePtr late = message(u("Late arrival"), u("late@example.org"),
                                          u("me@example.org"), u("quokka sighting"));
    // Prepending moves every old record up one position. The invoice, which was at 0, is now at 1
    // and is then removed.
    records.prepend(late);
    records.removeAt(1); // the invoice
    index.update(records);
    expectSameAsPlain(index, records, u("quokka"));
    expectSameAsPlain(index, records, u("invoice"));
    // The new record sits at position 0, and the removed invoice must leave no trace at any
    // position.
    EXPECT_TRUE(index.match(u("quokka")).test(0));
    EXPECT_EQ(index.match(u("invoice")).count(), 0u);

    // A new object takes position 1 with the same subject and a different body. "straße" is no
    // longer in that body, so the index must read the new object and must not reuse entries that
    // belonged to the old one.
    records[1] = message(u("Re: Zürich offsite"), u("j.gross@corp.example"), u("team@corp.example"),
                         u("now about a wombat"));
    index.update(records);
    expectSameAsPlain(index, records, u("wombat"));
    expectSameAsPlain(index, records, u("straße"));

    // The same record twice, and a null slot.
    records.append(late);
    // The same object at position 0 and at size-2, plus a null pointer in the last slot.
    records.append(nullptr);
    index.update(records);
    const DocSet quokka = index.match(u("quokka"));
    EXPECT_TRUE(quokka.test(0));
    // Both positions of the repeated object are reported, not just the first.
    EXPECT_TRUE(quokka.test(std::size_t(records.size() - 2)));
    // Even an empty query does not report the null slot.
    EXPECT_FALSE(index.match(QString()).test(std::size_t(records.size() - 1)));
    // The null slot still counts as a record, so positions line up with the list.
    EXPECT_EQ(index.recordCount(), records.size());
}

// After most records are replaced, the index starts afresh and still answers exactly.
TEST(SearchTextIndex, ManyReplacedRecordsAreDropped) {
    // 5000 records per round. Each subject is unique within a round ("round R item I"), and each
    // body is one of seven texts ("body 0" to "body 6").
    auto generation = [](int round) {
        QList<mail::MessagePtr> records;
        for (int i = 0; i < 5000; ++i) {
            records.append(mail::MimeMessage::parse(
                (u("Subject: round %1 item %2\r\n\r\nbody %3\r\n").arg(round).arg(i).arg(i % 7))
                    .toUtf8()));
        }
        return records;
    };
    SearchTextIndex index;
    index.update(generation(1));
    // The size after the first round is the baseline. If the first round's entries were kept
    // alongside the second's, the size would roughly double and exceed the 1.5 times limit below.
    const std::size_t before = index.memoryBytes();
    const QList<mail::MessagePtr> second = generation(2);
    index.update(second);
    // None of round 2's subjects contain "round 1", so any hit would have to come from dropped
    // records.
    EXPECT_EQ(index.match(u("round 1")).count(), 0u);
    EXPECT_EQ(index.match(u("round 2")).count(), 5000u);
    // "item 4999" matches exactly one subject, because item numbers stop at 4999 and no longer
    // number starts with those digits.
    EXPECT_EQ(index.match(u("item 4999")).count(), 1u);
    EXPECT_LT(index.memoryBytes(), before * 3 / 2); // the first round's entries are gone
}
