// How a fresh first page merges into a pool: flag-only changes keep the record object, a body
// wins over an envelope, POP3 keeps the local read state, new records go in front.

#include "app/state/mail_store.h"
#include "app/state/pool_keys.h"
#include "support/store_world.h"

#include <gtest/gtest.h>

namespace wrenlow::app {

// Gives the tests below a single static route to the store's fresh-page merge, so each case drives
// exactly the merge step and nothing else of a sync.
class SyncTestAccess {
public:
    // Returns whatever mergeFreshFolderPage reports; the tests read it as whether the pool
    // changed. The page is taken by value and moved into the store.
    static bool merge(MailStore& store, const QString& key, QList<mail::MessagePtr> fresh) {
        return store.mergeFreshFolderPage(key, std::move(fresh));
    }
};

} // namespace wrenlow::app

using namespace wrenlow;
using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

// full gives a parsed message with body text; envelope gives a record built from header fields
// alone and marked with kEnvelopeOnlyHeader.
enum class Body { full, envelope };

// The per-record state the merge cases vary: the uid, the seen and flagged flags, and whether a
// body is present.
struct Spec {
    quint32 uid;
    bool seen;
    bool flagged;
    Body body;
};

// Both branches use the same sender, subject and date. Two records with the same Message-ID
// therefore differ only in body presence, the envelope-only marker and the Spec values.
mail::MessagePtr record(const QByteArray& messageId, const Spec& spec) {
    mail::MessagePtr m;
    if (spec.body == Body::full) {
        m = mail::MimeMessage::parse(
            "From: Ann <ann@example.test>\r\nTo: me@example.test\r\nSubject: Hello\r\n"
            "Date: Mon, 14 Dec 2026 10:00:00 +0000\r\nMessage-ID: " +
            messageId + "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nThe body\r\n");
    } else {
        mail::MailEnvelope envelope;
        envelope.subject = "Hello";
        envelope.date = "Mon, 14 Dec 2026 10:00:00 +0000";
        envelope.messageId = messageId;
        envelope.from = {{"Ann", "ann@example.test"}};
        m = mail::MimeMessage::fromEnvelope(envelope);
        // This marker separates an envelope record from a full one. BodyReplacesEnvelope and
        // EnvelopeNeverReplacesBody depend on it.
        m->setHeader(mail::kEnvelopeOnlyHeader, "1");
    }
    // The uid and flags are set after the message is built, so the Spec values win over anything
    // parsing produced.
    m->setUid(spec.uid);
    m->setSeen(spec.seen);
    m->setFlagged(spec.flagged);
    return m;
}

// An offline account with a fresh id, switched to the requested kind, because the merge treats the
// read state differently for IMAP and POP3.
AccountConfig account(AccountKind kind) {
    AccountConfig a = offlineAccount(MailStore::newId());
    a.kind = kind;
    return a;
}

// One table row: a record already in the pool, a fresh record with the same Message-ID, and what
// the merge should return and leave behind.
struct MergeCase {
    const char* name;
    AccountKind kind;
    Spec existing;
    Spec fresh;
    // Expected return of the merge; it must also match whether the thread index revision rose.
    bool changed;
    // True when pool slot 0 should still hold the very object that was there before, and false
    // when the fresh object should take its place.
    bool keepsExistingObject;
    bool seen;    // of the record in the pool afterwards
    bool flagged; // of the record in the pool afterwards
    quint32 uid;  // of the record in the pool afterwards
};

class MergeTable : public ::testing::TestWithParam<MergeCase> {};

} // namespace

// Seeds a pool of two records and merges a page holding one record that matches the first by
// Message-ID.
TEST_P(MergeTable, OneKnownMessage) {
    const MergeCase& c = GetParam();
    StoreWorld world;
    const AccountConfig acc = account(c.kind);
    world.seed({acc});
    auto store = world.make(true);
    // The store is initialised before setPool, so the pool is set on a ready store.
    runTask(store->initForSettings());
    const QString key = acc.id + QStringLiteral("|INBOX");

    const mail::MessagePtr existing = record("<m1@example.test>", c.existing);
    // A second record with a different Message-ID. It must stay at index 1 as the same object,
    // which shows the merge touches only the matching record and keeps the order.
    const mail::MessagePtr other = record("<m0@example.test>", {1, true, false, Body::full});
    store->setPool(key, {existing, other});
    // Taken before the merge so the check below can see whether the merge bumped the thread index.
    const int revision = store->threadIndexRevision();

    const mail::MessagePtr fresh = record("<m1@example.test>", c.fresh);
    EXPECT_EQ(SyncTestAccess::merge(*store, key, {fresh}), c.changed);
    // For example, in Unchanged the merge returns false and the revision must not rise. In
    // FlaggedOnly it returns true and the revision must grow.
    EXPECT_EQ(store->threadIndexRevision() > revision, c.changed);

    const QList<mail::MessagePtr> pool = store->pool(key);
    ASSERT_EQ(pool.size(), 2);
    // Exactly one of these two pointer checks holds. In BodyReplacesEnvelope slot 0 becomes the
    // fresh object; in every other row the old object is kept and updated in place.
    EXPECT_EQ(pool[0] == existing, c.keepsExistingObject);
    EXPECT_EQ(pool[0] == fresh, !c.keepsExistingObject);
    EXPECT_EQ(pool[1], other);
    EXPECT_EQ(pool[0]->isSeen(), c.seen);
    EXPECT_EQ(pool[0]->isFlagged(), c.flagged);
    // In NewUidSameMessage the existing uid is 5 and the fresh uid is 9. The match goes by
    // Message-ID, so the old object stays and its uid becomes 9.
    EXPECT_EQ(pool[0]->uid(), std::optional<quint32>(c.uid));
    // The record left in the pool carries the account id, including in the row where the fresh
    // object replaced the old one.
    EXPECT_EQ(MailStore::accountIdOf(pool[0]), acc.id);
}

// Example pair: with the existing record seen and the fresh one unseen, POP3 (PopKeepsLocalRead)
// returns false and stays seen. IMAP (ImapTakesServerUnread) returns true and becomes unread.
INSTANTIATE_TEST_SUITE_P(Merge, MergeTable,
                         ::testing::Values(MergeCase{"Unchanged",
                                                     AccountKind::imap,
                                                     {5, true, false, Body::full},
                                                     {5, true, false, Body::full},
                                                     false,
                                                     true,
                                                     true,
                                                     false,
                                                     5},
                                           MergeCase{"FlaggedOnly",
                                                     AccountKind::imap,
                                                     {5, true, false, Body::full},
                                                     {5, true, true, Body::full},
                                                     true,
                                                     true,
                                                     true,
                                                     true,
                                                     5},
                                           MergeCase{"ReadElsewhere",
                                                     AccountKind::imap,
                                                     {5, false, false, Body::envelope},
                                                     {5, true, false, Body::envelope},
                                                     true,
                                                     true,
                                                     true,
                                                     false,
                                                     5},
                                           MergeCase{"BodyReplacesEnvelope",
                                                     AccountKind::imap,
                                                     {5, true, false, Body::envelope},
                                                     {5, true, false, Body::full},
                                                     true,
                                                     false,
                                                     true,
                                                     false,
                                                     5},
                                           MergeCase{"EnvelopeNeverReplacesBody",
                                                     AccountKind::imap,
                                                     {5, true, false, Body::full},
                                                     {5, true, false, Body::envelope},
                                                     false,
                                                     true,
                                                     true,
                                                     false,
                                                     5},
                                           MergeCase{"EnvelopeBringsFlagToBody",
                                                     AccountKind::imap,
                                                     {5, true, false, Body::full},
                                                     {5, true, true, Body::envelope},
                                                     true,
                                                     true,
                                                     true,
                                                     true,
                                                     5},
                                           MergeCase{"NewUidSameMessage",
                                                     AccountKind::imap,
                                                     {5, true, false, Body::full},
                                                     {9, true, false, Body::full},
                                                     true,
                                                     true,
                                                     true,
                                                     false,
                                                     9},
                                           MergeCase{"PopKeepsLocalRead",
                                                     AccountKind::pop3,
                                                     {5, true, false, Body::full},
                                                     {5, false, false, Body::full},
                                                     false,
                                                     true,
                                                     true,
                                                     false,
                                                     5},
                                           MergeCase{"PopKeepsLocalReadButTakesFlag",
                                                     AccountKind::pop3,
                                                     {5, true, false, Body::full},
                                                     {5, false, true, Body::full},
                                                     true,
                                                     true,
                                                     true,
                                                     true,
                                                     5},
                                           MergeCase{"ImapTakesServerUnread",
                                                     AccountKind::imap,
                                                     {5, true, false, Body::full},
                                                     {5, false, false, Body::full},
                                                     true,
                                                     true,
                                                     false,
                                                     false,
                                                     5}),
                         [](const ::testing::TestParamInfo<MergeCase>& info) {
                             // Each instance is named after its row, so row names must be unique
                             // and usable as test names.
                             return std::string(info.param.name);
                         });

// Checks ordering, duplicates inside one page, empty pages and pages for a pool that does not
// exist yet.
TEST(MergeFreshPage, NewRecordsGoInFrontAndDuplicatesCollapse) {
    StoreWorld world;
    const AccountConfig acc = account(AccountKind::imap);
    world.seed({acc});
    auto store = world.make(true);
    runTask(store->initForSettings());
    const QString key = acc.id + QStringLiteral("|INBOX");

    const mail::MessagePtr old1 = record("<a@example.test>", {1, true, false, Body::full});
    const mail::MessagePtr old2 = record("<b@example.test>", {2, true, false, Body::full});
    // The starting pool order is old2 then old1, and the merge must keep that order behind any new
    // record.
    store->setPool(key, {old2, old1});

    // A newer message, the same new message twice in one page, and a known one.
    const mail::MessagePtr newer = record("<c@example.test>", {3, false, false, Body::full});
    // A separate object with the same Message-ID as newer. Only newer ends up in the pool, so the
    // first of the duplicates within a page is the one kept.
    const mail::MessagePtr again = record("<c@example.test>", {3, false, false, Body::full});
    // This matches old2 by Message-ID with identical state, so old2 keeps its object and place.
    const mail::MessagePtr known = record("<b@example.test>", {2, true, false, Body::full});
    EXPECT_TRUE(SyncTestAccess::merge(*store, key, {newer, again, known}));
    // New records go in front of the existing ones, giving newer, old2, old1.
    EXPECT_EQ(store->pool(key), QList<mail::MessagePtr>({newer, old2, old1}));

    // An empty page changes nothing, and a page into a missing pool creates it.
    EXPECT_FALSE(SyncTestAccess::merge(*store, key, {}));
    // This key was never set, so the merge below has to create its pool.
    const QString sent = sentPoolKeyFor(acc.id);
    EXPECT_TRUE(SyncTestAccess::merge(*store, sent, {known}));
    EXPECT_EQ(store->pool(sent), QList<mail::MessagePtr>({known}));
    // The created pool is also listed among the store's pool keys, not only readable through
    // pool().
    EXPECT_TRUE(store->poolKeys().contains(sent));
}
