// The folder-cache document: writing and reading it back, the versions still read, hostile
// input, the catalog plan and its priorities.

#include "app/models/thread/message_identity.h"
#include "app/state/folder_cache/cached_envelope.h"
#include "app/state/folder_cache/folder_cache_codec.h"
#include "app/state/folder_cache/folder_catalog.h"
#include "mail/mime/mail_envelope.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;

namespace {

// Storage key and account shared by the documents built here and by header().
const QString kKey = QStringLiteral("acc-1|INBOX");
const QString kAccount = QStringLiteral("acc-1");

// An envelope-only message whose numbers derive from n: uid 1000 + n, sequence n + 1, size 2000 +
// n. n = 2 gives uid 1002, sequence 3 and size 2002, as the serialized text is checked for below.
mail::MessagePtr envelope(int n, const QByteArray& from = "sender@example.test") {
    mail::MailEnvelope e;
    e.subject = "Subject " + QByteArray::number(n);
    e.date = "Mon, 14 Dec 2026 10:00:00 +0000";
    e.messageId = "<m" + QByteArray::number(n) + "@example.test>";
    e.from = {{"Sender Name", from}};
    e.to = {{"", "me@example.test"}};
    mail::MessagePtr m = mail::MimeMessage::fromEnvelope(e);
    m->setUid(quint32(1000 + n));
    m->setSequenceId(quint32(n + 1));
    m->setSize(qint64(2000 + n));
    return m;
}

// Raw entry text carrying the envelope-only marker header and a one-line preview; callers pass
// blank addresses to test entries that name nobody.
QByteArray entryMime(const QByteArray& from, const QByteArray& to = "me@example.test") {
    return "From: " + from + "\r\nTo: " + to +
           "\r\nSubject: Hi\r\nX-Wrenlow-Envelope-Only: 1\r\n\r\npreview\r\n";
}

// An entry object with mime and an optional uid. It never has a seen member, which the decoder
// reads as seen.
QJsonObject entryObject(const QByteArray& mime, std::optional<int> uid = std::nullopt) {
    QJsonObject o;
    if (uid) {
        o.insert(QStringLiteral("uid"), *uid);
    }
    o.insert(QStringLiteral("mime"), QString::fromUtf8(mime));
    return o;
}

// Compact JSON of the header with the entries added as an array.
QByteArray document(const QJsonObject& header, const QJsonArray& entries) {
    QJsonObject o = header;
    o.insert(QStringLiteral("entries"), entries);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Header with version, key and accountId only; page, exhausted and the server numbers are left to
// the decoder's defaults.
QJsonObject header(int version) {
    QJsonObject o;
    o.insert(QStringLiteral("version"), version);
    o.insert(QStringLiteral("key"), kKey);
    o.insert(QStringLiteral("accountId"), kAccount);
    return o;
}

// Decodes with no fallback key, no expected account and no allowed-account set, so any account is
// accepted.
std::optional<DecodedFolderCache> decode(const QByteArray& raw) {
    return decodeFolderCache(raw, std::nullopt, std::nullopt, std::nullopt);
}

} // namespace

TEST(FolderCacheCodec, RoundTripKeepsServerStateAndMarksEveryRecord) {
    FolderCacheSnapshot snapshot;
    snapshot.key = kKey;
    snapshot.accountId = kAccount;
    snapshot.flag = QStringLiteral("inbox");
    snapshot.page = 3;
    snapshot.exhausted = true;
    // The largest 32-bit unsigned value.
    snapshot.uidValidity = 4294967295LL;
    snapshot.highestModSequence = 9007199254740993LL; // above 2^53: must stay exact
    QList<mail::MessagePtr> records;
    for (int n = 0; n < 4; ++n) {
        records.append(envelope(n));
    }
    records[1]->setSeen(true);
    records[2]->setFlagged(true);
    // records[3] drops uid, sequence and size, so they serialize as null.
    records[3]->setUid(std::nullopt);
    records[3]->setSequenceId(std::nullopt);
    records[3]->setSize(std::nullopt);
    // A downloaded message: only its preview goes into the cache.
    records.append(mail::MimeMessage::parse(
        "From: \"Ann \\\"Q\\\" Lee\" <ann@example.test>, bob@example.test\r\n"
        "To: me@example.test\r\nCc: Cé <ce@example.test>\r\nBcc: hidden@example.test\r\n"
        "Reply-To: a@example.test, b@example.test\r\nSubject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\r\n"
        "Message-ID: <full@example.test>\r\nIn-Reply-To: <parent@example.test>\r\n"
        "References: <root@example.test> <parent@example.test>\r\n"
        "Date: Tue, 15 Dec 2026 08:30:00 +0100\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "\r\n" +
        QByteArray("Hello \"there\"\\ \xc3\xa9 ").repeated(40) + "\r\n"));
    records.last()->setUid(77);
    for (const auto& r : records) {
        snapshot.entries.append({r, QString()});
    }
    // Lists records[2] and an identity that matches nothing; only records[2] gets marked, so
    // priority appears once in the text.
    snapshot.priorities = {mailboxMessageIdentity(*records[2]), QStringLiteral("other")};

    const QByteArray text = serializeFolderCache(snapshot);
    // Header members come out in a fixed order, before entries.
    EXPECT_TRUE(text.startsWith("{\"version\":5,\"key\":\"acc-1|INBOX\",\"accountId\":\"acc-1\","
                                "\"flag\":\"inbox\",\"page\":3,\"exhausted\":true,"
                                "\"uidValidity\":4294967295,"
                                "\"highestModSequence\":9007199254740993,\"entries\":[{\"uid\":"))
        << text.left(300).constData();
    // records[2]: uid 1002, sequence 3, size 2002, flagged and prioritised. priority is written
    // only when true, as the next entry shows by lacking it.
    EXPECT_TRUE(text.contains("{\"uid\":1002,\"seq\":3,\"size\":2002,\"seen\":false,"
                              "\"flagged\":true,\"priority\":true,\"mime\":\""));
    EXPECT_TRUE(text.contains("{\"uid\":null,\"seq\":null,\"size\":null,\"seen\":false,"
                              "\"flagged\":false,\"mime\":\""));
    EXPECT_EQ(text.count("\"priority\""), 1);
    ASSERT_FALSE(QJsonDocument::fromJson(text).isNull()) << "valid JSON";

    const auto decoded = decode(text);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->version, 5);
    EXPECT_EQ(decoded->key, kKey);
    EXPECT_EQ(decoded->accountId, kAccount);
    EXPECT_EQ(decoded->flag, QStringLiteral("inbox"));
    EXPECT_EQ(decoded->page, 3);
    EXPECT_TRUE(decoded->exhausted);
    EXPECT_EQ(decoded->uidValidity, 4294967295LL);
    EXPECT_EQ(decoded->highestModSequence, 9007199254740993LL);
    // A clean round trip needs no repair.
    EXPECT_FALSE(decoded->repaired);
    ASSERT_EQ(decoded->entries.size(), records.size());
    // uid, sequence and size compare as optionals, so the nulls of records[3] must come back as
    // nulls.
    for (int i = 0; i < records.size(); ++i) {
        const mail::MimeMessage& in = *records[i];
        const mail::MimeMessage& out = *decoded->entries[i].message;
        SCOPED_TRACE(i);
        EXPECT_EQ(out.uid(), in.uid());
        EXPECT_EQ(out.sequenceId(), in.sequenceId());
        EXPECT_EQ(out.size(), in.size());
        EXPECT_EQ(out.isSeen(), in.isSeen());
        EXPECT_EQ(out.isFlagged(), in.isFlagged());
        // Every decoded record carries the envelope-only marker, the downloaded message too.
        EXPECT_EQ(out.rawHeader(mail::kEnvelopeOnlyHeader), QByteArray("1"));
        EXPECT_EQ(out.subject(), in.subject());
        EXPECT_EQ(out.date(), in.date());
        EXPECT_EQ(out.from(), in.from());
        EXPECT_EQ(out.to(), in.to());
        EXPECT_EQ(out.cc(), in.cc());
        EXPECT_EQ(canonicalMessageId(out), canonicalMessageId(in));
        EXPECT_EQ(decoded->entries[i].priority, i == 2);
        // The stored mime text is exactly the message's own rendering.
        EXPECT_EQ(decoded->entries[i].mime, out.render());
    }
    const mail::MimeMessage& full = *decoded->entries.last().message;
    // Bcc, both Reply-To addresses and the threading headers survive, even though the body is
    // reduced to a preview.
    EXPECT_EQ(full.bcc().size(), 1);
    EXPECT_EQ(full.replyTo().size(), 2);
    EXPECT_EQ(full.inReplyTo(), QByteArray("<parent@example.test>"));
    EXPECT_EQ(full.references(), QByteArray("<root@example.test> <parent@example.test>"));
    // The preview is at most kCachedSnippetLength characters plus one for the ellipsis.
    const QString preview = full.decodeTextPlainPart().value_or(QString()).trimmed();
    EXPECT_TRUE(preview.startsWith(QStringLiteral("Hello \"there\"\\ é")));
    EXPECT_LE(preview.size(), kCachedSnippetLength + 1); // and the ellipsis
}

TEST(FolderCacheCodec, EnvelopeInventsNothingTheRecordLacks) {
    mail::MailEnvelope e;
    e.from = {{"", "x@example.test"}};
    // A CR LF inside In-Reply-To must not turn into a header of its own when the envelope is
    // rendered.
    e.inReplyTo = "<evil@x>\r\nX-Injected: 1";
    const mail::MessagePtr bare = mail::MimeMessage::fromEnvelope(e);
    bare->setUid(5);
    const mail::MessagePtr out = mail::MimeMessage::parse(renderCachedEnvelope(*bare));
    // No date, Message-ID or subject is made up for a record that has none; the subject stays
    // null, not merely empty.
    EXPECT_FALSE(out->hasHeader("Date"));
    EXPECT_FALSE(out->hasHeader("Message-ID"));
    EXPECT_FALSE(out->hasHeader("Subject"));
    EXPECT_FALSE(out->hasHeader("X-Injected"));
    EXPECT_FALSE(out->date());
    EXPECT_TRUE(out->subject().isNull());
    EXPECT_EQ(out->rawHeader(mail::kEnvelopeOnlyHeader), QByteArray("1"));
    // Saved twice, the identity stays the same.
    FolderCacheSnapshot snapshot{kKey, kAccount, {}, 1, false, {}, {}, {}, {{bare, {}}}};
    const auto once = decode(serializeFolderCache(snapshot));
    ASSERT_TRUE(once);
    // The decoded message is saved and decoded again; its identity must still be uid:5.
    snapshot.entries = {{once->entries[0].message, {}}};
    const auto twice = decode(serializeFolderCache(snapshot));
    ASSERT_TRUE(twice);
    EXPECT_EQ(mailboxMessageIdentity(*twice->entries[0].message), QStringLiteral("uid:5"));
}

TEST(FolderCacheCodec, EntriesAndOlderVersions) {
    const QByteArray good = entryMime("a@example.test");
    const QByteArray fullBody = "From: a@example.test\r\nSubject: Whole\r\n\r\nThe body\r\n";
    // Entries for uid 1 to 4: one with no seen member, one whose mime is a number, one naming only
    // blank addresses, and one with every member of the wrong type.
    QJsonObject noSeen = entryObject(good, 1);
    QJsonObject badMime = entryObject(good, 2);
    badMime.insert(QStringLiteral("mime"), 42);
    QJsonObject blank = entryObject(entryMime("\"Only a name\" <>", "  <  >"), 3);
    QJsonObject wrongTypes = entryObject(good, 4);
    wrongTypes.insert(QStringLiteral("uid"), QStringLiteral("4"));
    wrongTypes.insert(QStringLiteral("seq"), 1e300);
    wrongTypes.insert(QStringLiteral("size"), 1.5);
    wrongTypes.insert(QStringLiteral("seen"), QStringLiteral("no"));
    wrongTypes.insert(QStringLiteral("priority"), 1);
    QJsonObject page5 = header(5);
    page5.insert(QStringLiteral("page"), 1);
    page5.insert(QStringLiteral("exhausted"), true);
    QJsonObject v4 = header(4);
    v4.insert(QStringLiteral("page"), 9);
    v4.insert(QStringLiteral("exhausted"), true);

    // 130 entries, and all 130 are expected back.
    QJsonArray many;
    for (int n = 0; n < 130; ++n) {
        many.append(entryObject(good, n + 1));
    }

    // Each case gives the expected entry count, version, page, exhausted flag, whether the decoder
    // reports a repair, and key.
    const struct {
        const char* name;
        QByteArray raw;
        std::optional<QString> fallbackKey;
        int entries;
        int version;
        int page;
        bool exhausted;
        bool repaired;
        QString key;
    } cases[] = {
        {"130 entries, page 1", document(page5, many), {}, 130, 5, 1, true, false, kKey},
        {"missing seen, non-text mime, blank address",
         document(header(5), {noSeen, badMime, blank}),
         {},
         1,
         5,
         1,
         false,
         true,
         kKey},
        {"wrong types fall back",
         document(header(5), {wrongTypes}),
         {},
         1,
         5,
         1,
         false,
         false,
         kKey},
        {"bare array", QJsonDocument(QJsonArray{noSeen}).toJson(), QStringLiteral("acc-1|Old"), 1,
         1, 1, false, false, QStringLiteral("acc-1|Old")},
        {"version 1 object", document(header(1), {noSeen}), {}, 1, 1, 1, false, false, kKey},
        {"version 2", document(header(2), {noSeen}), {}, 1, 2, 1, false, false, kKey},
        {"version 3", document(header(3), {noSeen}), {}, 1, 3, 1, false, false, kKey},
        {"version 4 with a full body",
         document(v4, {noSeen, entryObject(fullBody, 9)}),
         {},
         2,
         4,
         9,
         true,
         false,
         kKey},
        {"no version",
         document(
             QJsonObject{{QStringLiteral("key"), kKey}, {QStringLiteral("accountId"), kAccount}},
             {noSeen}),
         {},
         1,
         1,
         1,
         false,
         false,
         kKey},
    };
    // Dropping an unusable entry (numeric mime, blank addresses) sets repaired. Wrong member types
    // fall back member by member and keep the entry, so they need no repair. A bare array or a
    // document without a version reads as version 1, and a bare array takes its key from the
    // fallback.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = decodeFolderCache(c.raw, c.fallbackKey, kAccount, std::nullopt);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->entries.size(), c.entries);
        EXPECT_EQ(decoded->version, c.version);
        EXPECT_EQ(decoded->page, c.page);
        EXPECT_EQ(decoded->exhausted, c.exhausted);
        EXPECT_EQ(decoded->repaired, c.repaired);
        EXPECT_EQ(decoded->key, c.key);
        EXPECT_EQ(decoded->accountId, kAccount);
        for (const auto& entry : decoded->entries) {
            EXPECT_TRUE(entry.message->isSeen()); // "seen" missing or unusable: read
            EXPECT_FALSE(entry.message->isFlagged());
            EXPECT_FALSE(entry.priority);
        }
    }

    // Of the three mixed entries only the first, uid 1, survives.
    const auto mixed = decode(document(header(5), {noSeen, badMime, blank}));
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->entries[0].message->uid(), 1u);
    const auto typed = decode(document(header(5), {wrongTypes}));
    ASSERT_TRUE(typed);
    // A string uid, a seq of 1e300 and a fractional size all give no value rather than a converted
    // one.
    EXPECT_FALSE(typed->entries[0].message->uid());
    EXPECT_FALSE(typed->entries[0].message->sequenceId());
    EXPECT_FALSE(typed->entries[0].message->size());
    // A version 4 entry with a whole body keeps that text and gets no envelope-only marker.
    const auto legacy = decode(document(v4, {noSeen, entryObject(fullBody, 9)}));
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->entries[1].mime, fullBody);
    EXPECT_FALSE(legacy->entries[1].message->hasHeader(mail::kEnvelopeOnlyHeader));
}

TEST(FolderCacheCodec, RefusesWhatItCannotTrust) {
    const QByteArray good = entryMime("a@example.test");
    const QByteArray valid = document(header(5), {entryObject(good, 1)});
    // 100,000 open brackets, which must be refused as too deep.
    QByteArray deep;
    for (int i = 0; i < 100000; ++i) {
        deep += '[';
    }
    QJsonObject noEntries = header(5);
    QJsonObject entriesNotArray = header(5);
    entriesNotArray.insert(QStringLiteral("entries"), QStringLiteral("x"));
    QJsonObject emptyAccount = header(5);
    emptyAccount.insert(QStringLiteral("accountId"), QString());
    QJsonObject numericKey = header(5);
    numericKey.insert(QStringLiteral("key"), 5);
    numericKey.remove(QStringLiteral("accountId"));
    // Header numbers far outside any usable range, and a negative uidValidity.
    QJsonObject hugeNumbers = header(5);
    hugeNumbers.insert(QStringLiteral("page"), 1e300);
    hugeNumbers.insert(QStringLiteral("version"), -1e300);
    hugeNumbers.insert(QStringLiteral("uidValidity"), -5);

    const struct {
        const char* name;
        QByteArray raw;
        std::optional<QSet<QString>> allowed;
    } refused[] = {
        {"empty", QByteArray(), std::nullopt},
        {"truncated", valid.left(valid.size() / 2), std::nullopt},
        {"cut after every entry", valid.chopped(2), std::nullopt},
        {"not JSON", "\xff\xfe garbage", std::nullopt},
        {"deep nesting", deep, std::nullopt},
        {"scalar", "42", std::nullopt},
        {"no entries", document(noEntries, {}), std::nullopt},
        {"entries not an array", QJsonDocument(entriesNotArray).toJson(), std::nullopt},
        {"entries of wrong kinds",
         document(header(5), {1, QStringLiteral("x"), QJsonArray{}, QJsonValue::Null, true}),
         std::nullopt},
        {"only blank addresses", document(header(5), {entryObject(entryMime("<>", "Group:;"))}),
         std::nullopt},
        {"empty account", document(emptyAccount, {entryObject(good)}), std::nullopt},
        {"key of wrong type and no account", document(numericKey, {entryObject(good)}),
         std::nullopt},
        {"account not allowed", valid, QSet<QString>{QStringLiteral("someone-else")}},
        {"bare array without fallback key", QJsonDocument(QJsonArray{entryObject(good)}).toJson(),
         std::nullopt},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // The decoder gets the case's allowed set but no fallback key or account.
        EXPECT_FALSE(decodeFolderCache(c.raw, std::nullopt, std::nullopt, c.allowed));
    }

    // Absurd header numbers fall back to defaults instead of overflowing.
    const auto odd = decode(document(hugeNumbers, {entryObject(good)}));
    ASSERT_TRUE(odd);
    // version and page fall back to 1, and uidValidity stays unset.
    EXPECT_EQ(odd->version, 1);
    EXPECT_EQ(odd->page, 1);
    EXPECT_FALSE(odd->uidValidity);
    // Accepted when the allowed set contains the document's account among others.
    EXPECT_TRUE(decodeFolderCache(valid, std::nullopt, std::nullopt,
                                  QSet<QString>{kAccount, QStringLiteral("b")}));
}

TEST(FolderCatalog, LargePoolKeepsNewestAndEveryPrioritised) {
    QList<mail::MessagePtr> pool;
    for (int n = 0; n < 6000; ++n) {
        pool.append(envelope(n));
    }
    QStringList priorities;
    for (int n = 5990; n < 6000; ++n) { // the ten oldest
        priorities.append(mailboxMessageIdentity(*pool[n]));
    }
    // The plan is capped at 5000: the first 4990 unprioritised messages in pool order, then the
    // ten prioritised ones, leaving out pool entries 4990 to 5989.
    const QList<mail::MessagePtr> plan = planFolderCatalogSnapshot(pool, priorities);
    ASSERT_EQ(plan.size(), 5000);
    EXPECT_EQ(plan.mid(0, 4990), pool.mid(0, 4990));
    EXPECT_EQ(plan.mid(4990), pool.mid(5990));

    // A pool under the cap with no priorities comes back unchanged.
    EXPECT_EQ(planFolderCatalogSnapshot(pool.mid(0, 20), {}), pool.mid(0, 20));
    // Prioritised messages come last, in pool order, whatever the order of the priorities.
    const QStringList reversed{mailboxMessageIdentity(*pool[3]), mailboxMessageIdentity(*pool[1])};
    EXPECT_EQ(planFolderCatalogSnapshot(pool.mid(0, 4), reversed),
              (QList<mail::MessagePtr>{pool[0], pool[2], pool[1], pool[3]}));
    // With a cap of 3, both prioritised messages are kept and the one slot left goes to the first
    // other message.
    EXPECT_EQ(planFolderCatalogSnapshot(pool.mid(0, 4), reversed, 3),
              (QList<mail::MessagePtr>{pool[0], pool[1], pool[3]}));
}

TEST(FolderCatalog, TouchRules) {
    // 1001 identities, one more than the 1000 the list keeps.
    QStringList thousandAndOne;
    for (int n = 0; n < 1001; ++n) {
        thousandAndOne.append(QStringLiteral("uid:%1").arg(n));
    }
    const struct {
        const char* name;
        QStringList before;
        QStringList touched;
        QStringList after;
        bool changed;
    } cases[] = {
        {"already last", {"a", "b"}, {"b"}, {"a", "b"}, false},
        {"moved to the end", {"a", "b", "c"}, {"a"}, {"b", "c", "a"}, true},
        {"new", {"a"}, {"z"}, {"a", "z"}, true},
        {"into an empty set", {}, {"a"}, {"a"}, true},
        {"repeated in one call", {"a"}, {"b", "b", "a"}, {"b", "a"}, true},
        {"nothing", {"a"}, {}, {"a"}, false},
        {"1001 new keep the last 1000", {}, thousandAndOne, thousandAndOne.mid(1), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList priorities = c.before;
        // The call reports whether the list changed. Touched identities move to the end, a repeat
        // within one call is kept once, and beyond 1000 the oldest at the front are dropped.
        EXPECT_EQ(touchFolderCatalogPriorities(priorities, c.touched), c.changed);
        EXPECT_EQ(priorities, c.after);
    }
    QStringList full = thousandAndOne.mid(1);
    // Touching the identity already last in a full list changes nothing. A new one pushes out
    // uid:1, leaving uid:2 first and 1000 entries.
    EXPECT_FALSE(touchFolderCatalogPriorities(full, {full.last()}));
    EXPECT_TRUE(touchFolderCatalogPriorities(full, {QStringLiteral("new")}));
    EXPECT_EQ(full.size(), 1000);
    EXPECT_EQ(full.first(), QStringLiteral("uid:2"));
}

TEST(FolderCatalog, StandardFlag) {
    auto box = [](const char* path, MailboxRole role, QStringList flags = {}) {
        MailboxInfo m;
        m.path = QString::fromLatin1(path);
        m.name = m.path;
        m.role = role;
        m.flags = flags;
        return m;
    };
    // The expected standardFlag results: a lowercase inbox path with no role still gives Inbox,
    // \Trash wins over \Junk, a lowercase \archive still gives Archive, and the Flagged and All
    // roles give no flag.
    const struct {
        MailboxInfo mailbox;
        std::optional<MailboxRole> flag;
    } cases[] = {
        {box("inbox", MailboxRole::None), MailboxRole::Inbox},
        {box("Sent", MailboxRole::Sent), MailboxRole::Sent},
        {box("Old", MailboxRole::None, {QStringLiteral("\\Junk"), QStringLiteral("\\Trash")}),
         MailboxRole::Trash},
        {box("Stuff", MailboxRole::None, {QStringLiteral("\\archive")}), MailboxRole::Archive},
        {box("Drafts", MailboxRole::Drafts), MailboxRole::Drafts},
        {box("Starred", MailboxRole::Flagged), std::nullopt},
        {box("All", MailboxRole::All), std::nullopt},
        {box("Work", MailboxRole::None), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(standardFlag(c.mailbox), c.flag) << c.mailbox.path.toStdString();
    }
}

// Documents are read straight from their text: every spelling JSON allows must give the same
// records as the writer's own, and text that is not JSON must be refused whole.
TEST(FolderCacheCodec, ReadsEveryJsonSpellingAndRefusesBrokenText) {
    // Builds a version 5 document around one entry's text, with head inserted before entries.
    const auto doc = [](const QByteArray& entry, const QByteArray& head = QByteArray()) {
        return "{\"version\":5,\"key\":\"acc-1|INBOX\",\"accountId\":\"acc-1\"" + head +
               ",\"entries\":[" + entry + "]}";
    };
    // The JSON escapes \r\n decode to CR LF, so the mime text becomes a real header block.
    const QByteArray mime = "From: a@example.test\\r\\nSubject: ";
    // One entry: the extra members first, then mime with the given subject and a short body.
    const auto entry = [&](const QByteArray& subject, const QByteArray& more = QByteArray()) {
        return "{" + more + "\"mime\":\"" + mime + subject + "\\r\\n\\r\\nbody\"}";
    };

    // Each case gives the subject and uid the decoded entry must have, and its seen state.
    const struct {
        const char* name;
        QByteArray raw;
        QString subject;
        std::optional<quint32> uid;
        bool seen;
    } read[] = {
        {"plain", doc(entry("Hi")), QStringLiteral("Hi"), std::nullopt, true},
        {"escaped letters", doc(entry("Caf\\u00e9 \\u00C9t\\u00e9")), QStringLiteral("Café Été"),
         std::nullopt, true},
        {"escaped pair", doc(entry("smile \\ud83d\\ude00")),
         QStringLiteral("smile ") + QString::fromUtf8("\xf0\x9f\x98\x80"), std::nullopt, true},
        {"lone surrogate", doc(entry("a\\ud800b")), QStringLiteral("a\uFFFDb"), std::nullopt, true},
        {"solidus and quote", doc(entry("a\\/b \\\"c\\\"")), QStringLiteral("a/b \"c\""),
         std::nullopt, true},
        {"raw UTF-8",
         doc(entry("Gr\xc3\xbc\xc3\x9f"
                   "e")),
         QStringLiteral("Grüße"), std::nullopt, true},
        {"blanks everywhere",
         " {\n \"entries\" : [ {\t\"uid\" : 9 ,\r\n \"mime\" : \"" + mime +
             "Hi\\r\\n\\r\\nx\" } ] , \"key\" : \"acc-1|INBOX\" , \"accountId\":\"acc-1\" }\n ",
         QStringLiteral("Hi"), 9, true},
        {"integral reals", doc(entry("Hi", "\"uid\":7.0,\"seq\":2e1,")), QStringLiteral("Hi"), 7,
         true},
        {"numbers out of range", doc(entry("Hi", "\"uid\":4294967296,\"seq\":-1,\"size\":1.5,")),
         QStringLiteral("Hi"), std::nullopt, true},
        {"later member wins", doc(entry("Hi", "\"uid\":1,\"seen\":false,\"uid\":2,")),
         QStringLiteral("Hi"), 2, false},
        {"wrong kinds fall back", doc(entry("Hi", "\"uid\":\"3\",\"seen\":\"no\",")),
         QStringLiteral("Hi"), std::nullopt, true},
        {"unknown members skipped",
         doc(entry("Hi", "\"x\":{\"y\":[1,{\"z\":null}],\"w\":\"]}\\\"\"},"), ",\"extra\":[[],{}]"),
         QStringLiteral("Hi"), std::nullopt, true},
    };
    // A lone high surrogate decodes to U+FFFD, and 7.0 and 2e1 count as integers. 4294967296, one
    // past the largest quint32, gives no uid, as do -1 and 1.5. A repeated member takes its later
    // value. The blanks case has no version and puts entries before key, and it is still read.
    for (const auto& c : read) {
        SCOPED_TRACE(c.name);
        const auto decoded = decode(c.raw);
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded->entries.size(), 1);
        const mail::MimeMessage& message = *decoded->entries[0].message;
        EXPECT_EQ(message.subject(), c.subject);
        EXPECT_EQ(message.uid(), c.uid);
        EXPECT_EQ(message.isSeen(), c.seen);
        EXPECT_EQ(decoded->entries[0].mime, message.render());
    }

    // A valid document, which the cases below cut or extend into text that is not valid JSON.
    const QByteArray good = doc(entry("Hi"));
    const struct {
        const char* name;
        QByteArray raw;
    } refused[] = {
        {"unknown escape", doc(entry("a\\x41"))},
        {"short escape", doc(entry("a\\u12"))},
        {"unterminated text", good.left(good.indexOf("body") + 2)},
        {"text after the document", good + " x"},
        {"second document", good + good},
        {"comma before the end", doc(entry("Hi") + ",")},
        {"missing comma", doc(entry("Hi") + entry("Ho"))},
        {"leading zero", doc(entry("Hi", "\"uid\":01,"))},
        {"bare word", doc(entry("Hi", "\"seen\":yes,"))},
        {"invalid UTF-8", doc(entry("a\xc3(b"))},
        {"unclosed array", "[" + good},
    };
    // Each break must refuse the whole document rather than salvage the entries before it.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decode(c.raw));
    }
}
