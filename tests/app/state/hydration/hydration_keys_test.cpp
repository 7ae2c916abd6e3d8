// Which records need a body, and the keys a record's body is shared and cached under.

#include "support/store_world.h"
#include "app/state/mail_store.h"
#include "app/state/pool_keys.h"
#include "mail/mime/mail_envelope.h"

#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

// Builds a record from an envelope alone, with no body, which is the shape that counts as needing
// its contents; the UID and sequence number are set only when given, so the key tests can drop
// either one.
mail::MessagePtr envelope(const QByteArray& messageId, std::optional<quint32> uid,
                          std::optional<quint32> sequence = std::nullopt) {
    mail::MailEnvelope e;
    e.subject = "Hello";
    e.messageId = messageId;
    mail::MessagePtr m = mail::MimeMessage::fromEnvelope(e);
    m->setUid(uid);
    m->setSequenceId(sequence);
    return m;
}

// Builds a fully downloaded record. Any extra header goes in before Content-Type so that it is
// parsed as a header and not as body text.
mail::MessagePtr parsed(const QByteArray& extraHeader = {}) {
    QByteArray raw = "Message-ID: <a@b>\r\nSubject: Hi\r\n";
    if (!extraHeader.isEmpty()) {
        raw += extraHeader + "\r\n";
    }
    raw += "Content-Type: text/plain; charset=utf-8\r\n\r\nBody text\r\n";
    return mail::MimeMessage::parse(raw);
}

} // namespace

TEST(HydrationKeys, WhichRecordsNeedTheirBody) {
    mail::MessagePtr failedEnvelope = envelope("<x@y>", 1);
    // An envelope that carries the failure header: the table expects it not to need a body even
    // though it has none.
    failedEnvelope->setHeader(mail::kHydrationFailedHeader, "1");
    // Each row gives one rule. The envelope-only marker counts only with the value "1", the
    // failure header overrides that marker, and a null record never needs a body.
    const struct {
        const char* name;
        mail::MessagePtr message;
        bool needs;
    } cases[] = {
        {"downloaded", parsed(), false},
        {"envelope from the server", envelope("<x@y>", 1), true},
        {"marked envelope-only despite content", parsed("X-Wrenlow-Envelope-Only: 1"), true},
        {"failed before", failedEnvelope, false},
        {"failed wins over envelope-only",
         parsed("X-Wrenlow-Envelope-Only: 1\r\nX-Wrenlow-Hydration-Failed: 1"), false},
        {"marker with another value", parsed("X-Wrenlow-Envelope-Only: 0"), false},
        {"no record", nullptr, false},
    };
    for (const auto& c : cases) {
        // The row name is streamed so that a failing row says which case it was.
        EXPECT_EQ(MailStore::messageNeedsContents(c.message), c.needs) << c.name;
    }
}

TEST(HydrationKeys, CacheKeysByIdentity) {
    StoreWorld world;
    auto store = world.make(true);
    const QString inbox = QStringLiteral("acc|INBOX");
    const mail::MessagePtr withId = envelope("  <Mixed@Case.Example> ", 7);
    const mail::MessagePtr uidOnly = envelope({}, 7);
    const mail::MessagePtr sequenceOnly = envelope({}, std::nullopt, 3);
    const mail::MessagePtr nothing = envelope({}, std::nullopt);
    const mail::MessagePtr outside = envelope("<o@p>", 9);
    store->setPool(inbox, {withId, uidOnly, sequenceOnly, nothing});

    const auto byId = store->bodyCacheKeyFor(withId);
    ASSERT_TRUE(byId);
    // The account and the pool key come from the pool that holds the record, here "acc|INBOX".
    EXPECT_EQ(byId->accountId, QStringLiteral("acc"));
    EXPECT_EQ(byId->poolKey, inbox);
    EXPECT_EQ(byId->identity, QStringLiteral("message-id:<mixed@case.example>"));
    // Nothing has set a UID validity for this pool, and the key carries 0.
    EXPECT_EQ(byId->uidValidity, 0);

    // The identity falls back in order: Message-ID, then "uid:N", then "sequence:N". A record with
    // none of them gets no key.
    const auto byUid = store->bodyCacheKeyFor(uidOnly);
    ASSERT_TRUE(byUid);
    EXPECT_EQ(byUid->identity, QStringLiteral("uid:7"));
    const auto bySequence = store->bodyCacheKeyFor(sequenceOnly);
    ASSERT_TRUE(bySequence);
    EXPECT_EQ(bySequence->identity, QStringLiteral("sequence:3"));
    EXPECT_FALSE(store->bodyCacheKeyFor(nothing));

    // Outside every pool only a named account and pool give it a key.
    EXPECT_FALSE(store->bodyCacheKeyFor(outside));
    // Naming the account and the pool is enough to key a record that sits in no pool.
    const auto named =
        store->bodyCacheKeyFor(outside, QStringLiteral("other"), QStringLiteral("other|Archive"));
    ASSERT_TRUE(named);
    EXPECT_EQ(named->accountId, QStringLiteral("other"));
    EXPECT_EQ(named->poolKey, QStringLiteral("other|Archive"));
}

TEST(HydrationKeys, FetchKeysTellJobsApart) {
    StoreWorld world;
    auto store = world.make(true);
    const mail::MessagePtr a = envelope("<m@x>", 5);
    // The same Message-ID in different case, with the same UID, so it must give the same fetch key
    // as the one above.
    const mail::MessagePtr aAgain = envelope("<M@X>", 5);
    // Two records with no Message-ID and equal UIDs, set in different pools.
    const mail::MessagePtr inboxUid = envelope({}, 5);
    const mail::MessagePtr archiveUid = envelope({}, 5);
    store->setPool(QStringLiteral("acc|INBOX"), {a, inboxUid});
    store->setPool(QStringLiteral("acc|Archive"), {aAgain, archiveUid});

    // The fetch key is the account, the UID and the lowercased Message-ID, joined by slashes.
    EXPECT_EQ(store->bodyFetchKey(a), QStringLiteral("acc/5/<m@x>"));
    EXPECT_EQ(store->bodyFetchKey(a), store->bodyFetchKey(aAgain));
    // Without a Message-ID, the same UID in two mailboxes is two different messages.
    EXPECT_NE(store->bodyFetchKey(inboxUid), store->bodyFetchKey(archiveUid));
}
