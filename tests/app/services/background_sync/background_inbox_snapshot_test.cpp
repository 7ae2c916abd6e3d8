// Inbox snapshot files: the JSON form, what reading refuses, envelope-only copies, merging
// with the previous file, and the body prefetch choice.
#include "app/models/thread/mailbox_message_index.h"
#include "app/services/background_sync/background_inbox_snapshot.h"
#include "app/services/background_sync/background_inbox_snapshot_store.h"
#include "app/services/background_sync/background_mail_sync.h"
#include "platform/log.h"
#include "support/async_test.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using mail::MessagePtr;
using wrenlow::test::runTask;

namespace {

// Builds a full text/plain message by parsing raw MIME, so it has a renderable body. The uid also
// feeds the Message-ID and the size, which is 500 plus the uid; uid 12 gives 512, as the round
// trip checks.
MessagePtr textMessage(quint32 uid, const QString& subject,
                       const QString& body = QStringLiteral("Hello there"),
                       const QString& from = QStringLiteral("Ann <ann@example.test>")) {
    MessagePtr m = mail::MimeMessage::parse(
        QStringLiteral("From: %1\r\nTo: me@example.test\r\nSubject: %2\r\n"
                       "Message-ID: <m%3@example.test>\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n"
                       "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n%4\r\n")
            .arg(from, subject, QString::number(uid), body)
            .toUtf8());
    // Parsing gives no server numbers. These are set one by one because the snapshot stores them
    // beside the MIME text.
    m->setUid(uid);
    m->setSequenceId(uid);
    m->setSize(qint64(500 + uid));
    return m;
}

// Builds a message from envelope fields only, marked as envelope-only, with size 900 plus the uid
// (uid 11 gives 911). No sequence number is set.
MessagePtr envelopeMessage(quint32 uid, const QString& subject) {
    mail::MailEnvelope envelope;
    envelope.subject = subject.toUtf8();
    envelope.date = "Tue, 2 Jan 2024 11:00:00 +0000";
    envelope.from = {{"Bob", "bob@example.test"}};
    envelope.to = {{"", "me@example.test"}};
    envelope.messageId = "<m" + QByteArray::number(uid) + "@example.test>";
    MessagePtr m = mail::MimeMessage::fromEnvelope(envelope);
    // This marker is what decoding must keep to tell a bodiless entry from a full one; the round
    // trip reads it back as X-Wrenlow-Envelope-Only with value 1.
    m->setHeader(mail::kEnvelopeOnlyHeader, "1");
    m->setUid(uid);
    m->setSize(qint64(900 + uid));
    return m;
}

// Fixed account, mailbox, time and mod-sequence. uidValidity defaults to 7, and the store test
// passes 8 to start a new generation.
BackgroundInboxSnapshot snapshotOf(QList<MessagePtr> messages,
                                   std::optional<qint64> uidValidity = 7) {
    BackgroundInboxSnapshot s;
    s.accountId = QStringLiteral("acc-1");
    s.mailboxPath = QStringLiteral("INBOX");
    // A UTC time is encoded with a trailing Z, and the round trip checks that the decoded time is
    // still UTC.
    s.fetchedAt = QDateTime(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC);
    s.messages = std::move(messages);
    s.uidValidity = uidValidity;
    s.highestModSequence = 1234;
    return s;
}

// Re-parses the encoder's own output so a test can change one key of a real file.
QJsonObject encodedObject(const BackgroundInboxSnapshot& s) {
    return QJsonDocument::fromJson(s.encode()).object();
}

// An undefined value removes the key, so one helper makes both the missing-key and the wrong-type
// cases. Compact output matches the form the encoder writes.
QByteArray withChange(QJsonObject object, const QString& key, const QJsonValue& value) {
    if (value.isUndefined()) {
        object.remove(key);
    } else {
        object.insert(key, value);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

TEST(BackgroundInboxSnapshot, RoundTripKeepsMessagesFlagsAndNumbers) {
    MessagePtr full = textMessage(12, QStringLiteral("Full body"));
    full->setSeen(true);
    full->setFlagged(true);
    MessagePtr bare = envelopeMessage(11, QStringLiteral("Only the envelope"));
    // Clearing the sequence number checks that an absent number comes back absent and not as 0.
    bare->setSequenceId(std::nullopt);
    const BackgroundInboxSnapshot original = snapshotOf({full, bare});

    // The prefix pins the key order, version 1 first, and the time format with milliseconds and Z.
    const QByteArray bytes = original.encode();
    EXPECT_TRUE(bytes.startsWith(R"({"version":1,"accountId":"acc-1","mailboxPath":"INBOX",)"
                                 R"("fetchedAt":"2026-03-01T09:30:00.000Z","uidValidity":7,)"
                                 R"("highestModSequence":1234,"entries":[)"))
        << bytes.left(200).toStdString();

    const auto decoded = BackgroundInboxSnapshot::decode(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->accountId, original.accountId);
    EXPECT_EQ(decoded->mailboxPath, original.mailboxPath);
    EXPECT_EQ(decoded->fetchedAt, original.fetchedAt);
    EXPECT_EQ(decoded->fetchedAt.timeSpec(), Qt::UTC);
    EXPECT_EQ(decoded->uidValidity, 7);
    EXPECT_EQ(decoded->highestModSequence, 1234);
    ASSERT_EQ(decoded->messages.size(), 2);

    const MessagePtr& a = decoded->messages[0];
    // Comparing whole renders shows that a message with a body keeps its MIME text as it was.
    EXPECT_EQ(a->render(), full->render()) << "a message with a body is kept whole";
    EXPECT_EQ(a->uid(), 12u);
    EXPECT_EQ(a->sequenceId(), 12u);
    EXPECT_EQ(a->size(), 512);
    EXPECT_TRUE(a->isSeen());
    EXPECT_TRUE(a->isFlagged());

    const MessagePtr& b = decoded->messages[1];
    EXPECT_EQ(b->rawHeader("X-Wrenlow-Envelope-Only"), QByteArray("1"));
    EXPECT_EQ(b->subject(), QStringLiteral("Only the envelope"));
    EXPECT_EQ(b->messageId(), QByteArray("<m11@example.test>"));
    EXPECT_EQ(b->uid(), 11u);
    EXPECT_FALSE(b->sequenceId());
    EXPECT_EQ(b->size(), 911);
    EXPECT_FALSE(b->isSeen());
    // The envelope-only entry comes back with no renderable body, so it can be told from a full
    // message.
    EXPECT_FALSE(hasRenderableBody(*b));
}

TEST(BackgroundInboxSnapshot, ReadingRefusesWhatThisProgramDidNotWrite) {
    const QJsonObject good = encodedObject(snapshotOf({textMessage(1, QStringLiteral("s"))}));
    ASSERT_TRUE(BackgroundInboxSnapshot::decode(QJsonDocument(good).toJson()));
    // An entry with MIME text but no From address, which decoding counts as unusable.
    QJsonObject noAddressEntry;
    noAddressEntry.insert(QStringLiteral("mime"),
                          QStringLiteral("Subject: nobody\r\n\r\nbody\r\n"));
    // Compact form, so the truncation rows cut the same kind of text the encoder writes; cutting
    // one byte drops only the closing brace.
    const QByteArray encoded = QJsonDocument(good).toJson(QJsonDocument::Compact);

    // Every row must make decode return nothing: a wrong top-level type, cut-off text, a version
    // other than the number 1, an empty, blank or non-text account id, a missing mailbox path, an
    // unreadable time, entries that are not a list, are empty or are all unusable, and a file one
    // byte over kFileSizeLimit.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"not JSON", QByteArray("not json at all")},
        {"array", QByteArray("[1,2]")},
        {"cut in the middle", encoded.left(encoded.size() / 2)},
        {"cut one byte short", encoded.chopped(1)},
        {"version 2", withChange(good, QStringLiteral("version"), 2)},
        {"version as text", withChange(good, QStringLiteral("version"), QStringLiteral("1"))},
        {"no version", withChange(good, QStringLiteral("version"), QJsonValue::Undefined)},
        {"empty account id", withChange(good, QStringLiteral("accountId"), QString())},
        {"blank account id", withChange(good, QStringLiteral("accountId"), QStringLiteral("  "))},
        {"numeric account id", withChange(good, QStringLiteral("accountId"), 5)},
        {"no mailbox path", withChange(good, QStringLiteral("mailboxPath"), QJsonValue::Undefined)},
        {"bad time", withChange(good, QStringLiteral("fetchedAt"), QStringLiteral("yesterday"))},
        {"entries not a list", withChange(good, QStringLiteral("entries"), QJsonObject())},
        {"no entries", withChange(good, QStringLiteral("entries"), QJsonArray())},
        {"only unusable entries",
         withChange(good, QStringLiteral("entries"),
                    QJsonArray{1, QStringLiteral("x"), QJsonObject(), noAddressEntry,
                               QJsonObject{{QStringLiteral("mime"), 5}}})},
        {"too large", QByteArray(BackgroundInboxSnapshot::kFileSizeLimit + 1, ' ')},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(BackgroundInboxSnapshot::decode(c.bytes)) << c.name;
    }
}

TEST(BackgroundInboxSnapshot, EntryValuesAreReadTolerantly) {
    const QString mime = QString::fromUtf8(textMessage(1, QStringLiteral("s"))->render());
    struct Case {
        const char* name;
        QJsonObject entry;
        std::optional<quint32> uid;
        std::optional<quint32> seq;
        std::optional<qint64> size;
        bool seen;
        bool flagged;
    };
    // Each entry starts from valid MIME and adds the given keys; inserting a key that is already
    // there replaces it.
    const auto entry = [&](std::initializer_list<std::pair<QString, QJsonValue>> values) {
        QJsonObject o{{QStringLiteral("mime"), mime}};
        for (const auto& [k, v] : values) {
            o.insert(k, v);
        }
        return o;
    };
    // Missing or null values are absent, seen defaults to true and flagged to false. Fractions are
    // cut toward zero (41.9 gives 41, -7.5 gives -7). A UID of -1 or of 4294967296, one past the
    // largest quint32, is absent. Flags take only JSON booleans, so the text "false" and the
    // number 1 leave the defaults.
    const Case cases[] = {
        {"defaults", entry({}), std::nullopt, std::nullopt, std::nullopt, true, false},
        {"nulls",
         entry({{QStringLiteral("uid"), QJsonValue::Null},
                {QStringLiteral("seen"), QJsonValue::Null}}),
         std::nullopt, std::nullopt, std::nullopt, true, false},
        {"truncated numbers",
         entry({{QStringLiteral("uid"), 41.9},
                {QStringLiteral("seq"), 3.2},
                {QStringLiteral("size"), -7.5}}),
         41, 3, -7, true, false},
        {"out of range UIDs",
         entry({{QStringLiteral("uid"), -1}, {QStringLiteral("seq"), 4294967296.0}}), std::nullopt,
         std::nullopt, std::nullopt, true, false},
        {"flags", entry({{QStringLiteral("seen"), false}, {QStringLiteral("flagged"), true}}),
         std::nullopt, std::nullopt, std::nullopt, false, true},
        {"flag texts are not booleans",
         entry({{QStringLiteral("seen"), QStringLiteral("false")}, {QStringLiteral("flagged"), 1}}),
         std::nullopt, std::nullopt, std::nullopt, true, false},
    };
    // Built from a real encode, so only the entries list differs from row to row.
    QJsonObject base = encodedObject(snapshotOf({textMessage(1, QStringLiteral("s"))}));
    for (const auto& c : cases) {
        const auto decoded = BackgroundInboxSnapshot::decode(
            withChange(base, QStringLiteral("entries"), QJsonArray{c.entry}));
        ASSERT_TRUE(decoded) << c.name;
        ASSERT_EQ(decoded->messages.size(), 1) << c.name;
        const MessagePtr& m = decoded->messages[0];
        EXPECT_EQ(m->uid(), c.uid) << c.name;
        EXPECT_EQ(m->sequenceId(), c.seq) << c.name;
        EXPECT_EQ(m->size(), c.size) << c.name;
        EXPECT_EQ(m->isSeen(), c.seen) << c.name;
        EXPECT_EQ(m->isFlagged(), c.flagged) << c.name;
    }
    // Broken entries are dropped, good ones beside them kept; unreadable numbers are absent.
    QJsonObject withNulls = base;
    // uidValidity given as text must come back absent, and 99.9 must be cut to 99.
    withNulls.insert(QStringLiteral("uidValidity"), QStringLiteral("7"));
    withNulls.insert(QStringLiteral("highestModSequence"), 99.9);
    const auto mixed = BackgroundInboxSnapshot::decode(
        withChange(withNulls, QStringLiteral("entries"), QJsonArray{QJsonObject(), entry({}), 3}));
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->messages.size(), 1);
    EXPECT_FALSE(mixed->uidValidity);
    EXPECT_EQ(mixed->highestModSequence, 99);
}

TEST(BackgroundInboxSnapshot, EnvelopeOnlyCopyKeepsAddressingAndThreading) {
    // A 600-character body makes the copy's snippet longer than the cap, so the test can check the
    // cut.
    MessagePtr source = mail::MimeMessage::parse(
        "From: =?utf-8?q?Z=C3=BCrich_Team?= <team@example.test>\r\n"
        "Sender: relay@example.test\r\nTo: a@example.test, b@example.test\r\n"
        "Cc: c@example.test\r\nReply-To: r1@example.test, r2@example.test\r\n"
        "Subject: Plans\r\nDate: Wed, 3 Jan 2024 08:00:00 +0000\r\n"
        "In-Reply-To: <p@example.test>\r\nReferences: <o@example.test> <p@example.test>\r\n"
        "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
        QByteArray(600, 'w') + "\r\n");
    source->setUid(9);
    source->setFlagged(true);
    const MessagePtr copy = envelopeOnlyCopy(*source);
    EXPECT_EQ(copy->rawHeader("X-Wrenlow-Envelope-Only"), QByteArray("1"));
    // The encoded-word From name must be decoded, and not just copied as raw text.
    EXPECT_EQ(copy->from().value(0).name, QStringLiteral("Z\u00fcrich Team"));
    EXPECT_EQ(copy->sender().value(0).email, QStringLiteral("relay@example.test"));
    EXPECT_EQ(copy->to().size(), 2);
    EXPECT_EQ(copy->cc().value(0).email, QStringLiteral("c@example.test"));
    EXPECT_EQ(copy->replyTo().size(), 2);
    EXPECT_EQ(copy->subject(), QStringLiteral("Plans"));
    EXPECT_EQ(copy->date(), source->date());
    EXPECT_EQ(copy->inReplyTo(), QByteArray("<p@example.test>"));
    EXPECT_EQ(copy->references(), QByteArray("<o@example.test> <p@example.test>"));
    // The source has no Message-ID, and the copy must not make one up.
    EXPECT_FALSE(copy->hasHeader("Message-ID")) << "no made-up id for a message without one";
    const std::optional<QString> text = copy->decodeTextPlainPart();
    ASSERT_TRUE(text);
    // The snippet cut from the 600-character body is at most 261 characters once trimmed.
    EXPECT_LE(text->trimmed().size(), 261);
    EXPECT_EQ(copy->uid(), 9u);
    EXPECT_TRUE(copy->isFlagged());
}

TEST(BackgroundInboxSnapshot, EightBitMessageInAnotherCharsetIsKeptAsEnvelopeCopy) {
    // Latin-1 bytes are not UTF-8: as JSON text they would come back as replacement characters.
    MessagePtr latin = mail::MimeMessage::parse(
        "From: ann@example.test\r\nTo: me@example.test\r\nSubject: caf\xe9\r\n"
        "Message-ID: <l1@example.test>\r\nMIME-Version: 1.0\r\n"
        "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
        "Cr\xe8me br\xfbl\xe9\x65\r\n");
    latin->setUid(3);
    // Before encoding, the message has a body, so the later false result comes from the encoder
    // keeping only an envelope copy.
    ASSERT_TRUE(hasRenderableBody(*latin));
    const auto decoded = BackgroundInboxSnapshot::decode(snapshotOf({latin}).encode());
    ASSERT_TRUE(decoded);
    const MessagePtr& m = decoded->messages.value(0);
    ASSERT_TRUE(m);
    EXPECT_FALSE(hasRenderableBody(*m));
    EXPECT_EQ(m->messageId(), QByteArray("<l1@example.test>"));
    // The copy keeps the Message-ID, and its snippet is Latin-1 decoded into real text and not
    // replacement characters.
    EXPECT_TRUE(m->decodeTextPlainPart().value_or(QString()).contains(QStringLiteral("Cr\u00e8me")))
        << "the snippet is decoded text";
}

TEST(MergeBackgroundInboxMessages, OlderBodyStandsInForBodilessNewerCopy) {
    MessagePtr olderFull = textMessage(5, QStringLiteral("Five"));
    olderFull->setSeen(false);
    MessagePtr olderOther = textMessage(4, QStringLiteral("Four"));
    MessagePtr newerBare = envelopeMessage(5, QStringLiteral("Five"));
    newerBare->setSeen(true);
    newerBare->setFlagged(true);
    newerBare->setSequenceId(2);
    newerBare->setSize(777);
    MessagePtr newest = envelopeMessage(6, QStringLiteral("Six"));

    // The newer list comes first, and it holds newerBare twice. Six inputs give three results: one
    // entry per UID, newer order first, then older messages not already present.
    const QList<MessagePtr> merged =
        mergeBackgroundInboxMessages({newest, newerBare, newerBare}, {olderFull, olderOther});
    ASSERT_EQ(merged.size(), 3);
    EXPECT_EQ(merged[0], newest);
    // The very same older object is returned, so merging updates the older message in place with
    // the newer copy's seen and flagged state, sequence number and size.
    EXPECT_EQ(merged[1], olderFull) << "the full body is kept";
    EXPECT_TRUE(merged[1]->isSeen()) << "with the newer flags";
    EXPECT_TRUE(merged[1]->isFlagged());
    EXPECT_EQ(merged[1]->sequenceId(), 2u);
    EXPECT_EQ(merged[1]->size(), 777);
    EXPECT_EQ(merged[2], olderOther);

    // A newer copy with a body of its own wins over the older one.
    MessagePtr newerFull = textMessage(4, QStringLiteral("Four, edited"));
    // When the newer copy has its own body, that copy is kept as it is.
    const QList<MessagePtr> second = mergeBackgroundInboxMessages({newerFull}, {olderOther});
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(second[0], newerFull);
}

// Worked numbers: newer holds UIDs 400 to 301 (100 messages), and older holds 350 to 101 (250).
// The 50 that overlap, 350 to 301, are dropped from older, leaving 300 to 101. That is 300 in all,
// cut to the first 250, so the list ends at 151.
TEST(MergeBackgroundInboxMessages, KeepsAtMost250) {
    QList<MessagePtr> newer, older;
    for (quint32 uid = 400; uid > 300; --uid) {
        newer.append(envelopeMessage(uid, QStringLiteral("n")));
    }
    for (quint32 uid = 350; uid > 100; --uid) {
        older.append(envelopeMessage(uid, QStringLiteral("o")));
    }
    const QList<MessagePtr> merged = mergeBackgroundInboxMessages(newer, older);
    ASSERT_EQ(merged.size(), 250);
    EXPECT_EQ(merged.first()->uid(), 400u);
    EXPECT_EQ(merged[99]->uid(), 301u);
    EXPECT_EQ(merged[100]->uid(), 300u) << "older ones follow, without the overlap";
    EXPECT_EQ(merged.last()->uid(), 151u);
}

// The choice walks newest first under a running total of 2 MiB and at most eight messages. In the
// first row, 1.5 MiB fits, adding 1 MiB would reach 2.5 MiB so that one is skipped, and 0.4 MiB
// brings the total to 1.9 MiB, so UID 98 is taken.
TEST(BodyPrefetch, ChoosesNewestThatFitTheBudget) {
    const auto sized = [](quint32 uid, std::optional<qint64> size) {
        MessagePtr m = envelopeMessage(uid, QStringLiteral("s"));
        m->setSize(size);
        return m;
    };
    const qint64 MiB = 1048576;
    struct Case {
        const char* name;
        QList<std::optional<qint64>> sizes; // newest first, uids 100, 99, …
        QList<quint32> previousUids;
        QList<quint32> expected;
    };
    const Case cases[] = {
        {"a smaller older one still fits", {MiB * 3 / 2, MiB, MiB * 2 / 5}, {}, {100, 98}},
        {"known ones, unsized, negative and oversized skipped",
         {100, std::nullopt, -1, 2 * MiB + 1, 200},
         {100},
         {96}},
        {"exactly 2 MiB fits", {2 * MiB, 1}, {}, {100}},
        {"at most eight",
         QList<std::optional<qint64>>(12, 10),
         {},
         {100, 99, 98, 97, 96, 95, 94, 93}},
    };
    for (const auto& c : cases) {
        QList<MessagePtr> fetched;
        // UIDs count down from 100, so the fetched list is newest first, as the sizes column
        // assumes.
        quint32 uid = 100;
        for (const auto& size : c.sizes) {
            fetched.append(sized(uid--, size));
        }
        QList<MessagePtr> previous;
        for (quint32 p : c.previousUids) {
            previous.append(envelopeMessage(p, QStringLiteral("s")));
        }
        QList<quint32> chosen;
        // UIDs already in the previous index are skipped; in the second row that is why UID 100 is
        // not chosen despite its small size.
        for (const MessagePtr& m : bodyPrefetchCandidates(fetched, MailboxMessageIndex(previous))) {
            chosen.append(*m->uid());
        }
        EXPECT_EQ(chosen, c.expected) << c.name;
    }
}

// Each test gets a fresh temporary directory. The store finds its nested folder through a callback
// that is called each time it is needed, and that folder does not exist until a save creates it.
class SnapshotStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString folder() const { return dir.filePath(QStringLiteral("support/background_inbox")); }
    BackgroundInboxSnapshotStore store{[this] {
        return folder();
    }};

    QStringList files() const {
        // Hidden files are listed too, so a leftover dot-named temporary file would make the
        // single-file check fail.
        return QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

TEST_F(SnapshotStoreTest, SavesUnderHashedNameAndMergesWithPreviousFile) {
    runTask(store.save(snapshotOf(
        {textMessage(2, QStringLiteral("Two")), textMessage(1, QStringLiteral("One"))})));
    // The file name is the hex SHA-256 of the account id, a NUL byte and the mailbox path, plus
    // .json. The explicit length of 11 (5 + 1 + 5) is needed because the literal holds a NUL,
    // where a plain C string would end.
    const QString expectedName =
        QString::fromLatin1(
            QCryptographicHash::hash(QByteArray("acc-1\0INBOX", 11), QCryptographicHash::Sha256)
                .toHex()) +
        QStringLiteral(".json");
    EXPECT_EQ(files(), QStringList{expectedName}) << "no temporary file is left";

    // The second save holds only UIDs 3 and 2 as envelopes. Loading gives 3, 2, 1, so the save
    // merged with the file on disk, and UID 2 kept its earlier body.
    runTask(store.save(snapshotOf(
        {envelopeMessage(3, QStringLiteral("Three")), envelopeMessage(2, QStringLiteral("Two"))})));
    const auto loaded = runTask(store.load(QStringLiteral("acc-1"), QStringLiteral("INBOX")));
    ASSERT_TRUE(loaded);
    QList<quint32> uids;
    for (const auto& m : loaded->messages) {
        uids.append(*m->uid());
    }
    EXPECT_EQ(uids, (QList<quint32>{3, 2, 1}));
    EXPECT_TRUE(hasRenderableBody(*loaded->messages[1])) << "the earlier full body is kept";

    // A new UIDVALIDITY: the old generation's messages are gone.
    runTask(store.save(snapshotOf({envelopeMessage(1, QStringLiteral("New one"))}, 8)));
    const auto regenerated = runTask(store.load(QStringLiteral("acc-1"), QStringLiteral("INBOX")));
    ASSERT_TRUE(regenerated);
    ASSERT_EQ(regenerated->messages.size(), 1);
    EXPECT_EQ(regenerated->messages[0]->subject(), QStringLiteral("New one"));
    EXPECT_EQ(files().size(), 1);
}

TEST_F(SnapshotStoreTest, LoadAllFiltersSortsAndSkipsHostileFiles) {
    // Three files that differ by time, by mailbox and by account, so filtering and sorting can
    // both be seen.
    BackgroundInboxSnapshot older = snapshotOf({textMessage(1, QStringLiteral("a"))});
    older.fetchedAt = older.fetchedAt.addSecs(-3600);
    BackgroundInboxSnapshot newer = snapshotOf({textMessage(1, QStringLiteral("b"))});
    newer.mailboxPath = QStringLiteral("INBOX.other");
    BackgroundInboxSnapshot foreign = snapshotOf({textMessage(1, QStringLiteral("c"))});
    foreign.accountId = QStringLiteral("acc-2");
    for (const auto& s : {older, newer, foreign}) {
        runTask(store.save(s));
    }
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(folder() + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    // A truncated file, binary bytes, a valid snapshot under a non-.json name, and a .json link to
    // that file. Getting exactly two results means none of these added an entry, including the
    // link, which would otherwise have doubled INBOX.other.
    write(QStringLiteral("truncated.json"), older.encode().left(100));
    write(QStringLiteral("garbage.json"), QByteArray("\x00\xff{{", 4));
    write(QStringLiteral("notes.txt"), newer.encode());
    ASSERT_TRUE(QFile::link(folder() + QStringLiteral("/notes.txt"),
                            folder() + QStringLiteral("/link.json")));

    // Only acc-1 is asked for, so the foreign snapshot is left out, and results are ordered by
    // fetch time, newest first.
    const auto all = runTask(store.loadAll({QStringLiteral("acc-1")}));
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].mailboxPath, QStringLiteral("INBOX.other")) << "newest first";
    EXPECT_EQ(all[1].mailboxPath, QStringLiteral("INBOX"));

    // Removing an account deletes its snapshot files but leaves files it cannot read, such as
    // truncated.json.
    runTask(store.removeAccount(QStringLiteral("acc-1")));
    const auto rest = runTask(store.loadAll({QStringLiteral("acc-1"), QStringLiteral("acc-2")}));
    ASSERT_EQ(rest.size(), 1);
    EXPECT_EQ(rest[0].accountId, QStringLiteral("acc-2"));
    EXPECT_TRUE(files().contains(QStringLiteral("truncated.json"))) << "unreadable files stay";

    // A folder that does not exist gives an empty list rather than an exception.
    EXPECT_TRUE(runTask(BackgroundInboxSnapshotStore([] {
                            return QStringLiteral("/nonexistent/x");
                        }).loadAll({QStringLiteral("acc-1")}))
                    .isEmpty());
}

TEST_F(SnapshotStoreTest, WriteFailureIsLoggedAndPassedOn) {
    // The folder's place is taken by a file: nothing can be written there.
    QDir().mkpath(dir.filePath(QStringLiteral("support")));
    // A plain file now stands where the store's folder would be created.
    QFile blocker(folder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Clearing the log first means only lines from this save are searched.
    platform::clearRecentLogLines();
    // The failure is thrown to the caller as well as logged.
    EXPECT_ANY_THROW(runTask(store.save(snapshotOf({textMessage(1, QStringLiteral("a"))}))));
    bool logged = false;
    for (const QString& line : platform::recentLogLines()) {
        logged |=
            line.startsWith(QStringLiteral("olvane: background Inbox snapshot write failed: "));
    }
    EXPECT_TRUE(logged);
    // After the failed write, nothing can be loaded for the account.
    EXPECT_FALSE(runTask(store.load(QStringLiteral("acc-1"), QStringLiteral("INBOX"))));
}

} // namespace
