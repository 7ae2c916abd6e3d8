/*
 * Tests that MailboxState, given parsed responses through apply(), tracks the selected mailbox:
 * its message count, UID validity, next UID, highest mod-sequence and a map from sequence number
 * to UID. The map follows EXISTS, FETCH UID, EXPUNGE and VANISHED, holding 0 where a UID is
 * unknown. Other tests check a pending switch that keeps applying data to the old mailbox until a
 * [CLOSED] code, or a new FLAGS or UIDVALIDITY, arrives.
 */
#include "mail/imap/imap_response_parser.h"
#include "mail/imap/mailbox_state.h"

#include <gtest/gtest.h>

using namespace wrenlow::mail::imap;

namespace {

// Parses the whole wire and applies each response in order; a parse error would throw out of the
// test.
void feed(MailboxState& state, const QByteArray& wire) {
    ImapResponseParser parser;
    parser.feed(wire);
    while (auto r = parser.next()) {
        state.apply(*r);
    }
}

} // namespace

TEST(MailboxState, SequenceMapFollowsExistsFetchExpungeAndVanished) {
    struct Case {
        const char* name;
        QByteArray wire;
        std::vector<quint32> expected;
    };
    // Five messages with UIDs 10 to 50 in slots 1 to 5.
    const QByteArray base = "* 5 EXISTS\r\n* OK [UIDVALIDITY 9] x\r\n* OK [UIDNEXT 60] x\r\n"
                            "* 1 FETCH (UID 10)\r\n* 2 FETCH (UID 20)\r\n* 3 FETCH (UID 30)\r\n"
                            "* 4 FETCH (UID 40)\r\n* 5 FETCH (UID 50)\r\n";
    // VANISHED 20,40:45 removes only 20 and 40 because 41 to 45 have no slot in this full map; an
    // out-of-range EXPUNGE and VANISHED (EARLIER) change nothing, and a new message whose UID is
    // not yet fetched holds 0.
    const Case cases[] = {
        {"select", "", {10, 20, 30, 40, 50}},
        // Each EXPUNGE renumbers the rest: 2 then 2 again removes 20 and 30.
        {"expunge shifts", "* 2 EXPUNGE\r\n* 2 EXPUNGE\r\n", {10, 40, 50}},
        {"expunge last", "* 5 EXPUNGE\r\n", {10, 20, 30, 40}},
        {"expunge out of range ignored", "* 9 EXPUNGE\r\n", {10, 20, 30, 40, 50}},
        {"vanished", "* VANISHED 20,40:45\r\n", {10, 30, 50}},
        {"vanished earlier ignored", "* VANISHED (EARLIER) 10\r\n", {10, 20, 30, 40, 50}},
        {"new message", "* 6 EXISTS\r\n* 6 FETCH (UID 61 FLAGS ())\r\n", {10, 20, 30, 40, 50, 61}},
        {"new message uid unknown", "* 6 EXISTS\r\n", {10, 20, 30, 40, 50, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MailboxState state;
        state.setSelected(QStringLiteral("INBOX"), false);
        feed(state, base + c.wire);
        EXPECT_EQ(state.uidMap(), c.expected);
        // EXISTS always equals the size of the map.
        EXPECT_EQ(state.exists(), quint32(c.expected.size()));
        EXPECT_EQ(state.uidValidity(), 9u);
    }
    MailboxState state;
    feed(state, base + "* 6 EXISTS\r\n* 6 FETCH (UID 61)\r\n* OK [HIGHESTMODSEQ 77] x\r\n");
    // UIDNEXT 60 is raised to 62, one past the fetched UID 61.
    EXPECT_EQ(state.uidNext(), 62u);
    EXPECT_EQ(state.highestModSeq(), 77u);
    EXPECT_EQ(state.sequenceOf(40), 4u);
    // Unknown UIDs map to sequence 0, and uidAt() is 1-based, returning 0 outside 1..EXISTS.
    EXPECT_EQ(state.sequenceOf(41), 0u);
    EXPECT_EQ(state.uidAt(6), 61u);
    EXPECT_EQ(state.uidAt(0), 0u);
    EXPECT_EQ(state.uidAt(7), 0u);
    // A new UIDVALIDITY makes every known UID worthless.
    feed(state, "* OK [UIDVALIDITY 10] x\r\n");
    EXPECT_EQ(state.uidAt(1), 0u);
}

// VANISHED lowers EXISTS by one per UID even where the sequence map has gaps: each UID takes
// an unknown slot in the gap where it belongs, so the known UIDs keep their sequence numbers.
TEST(MailboxState, VanishedKeepsCountsWithAnIncompleteMap) {
    struct Case {
        const char* name;
        QByteArray fetches; // which slots of 6 are known
        QByteArray vanished;
        std::vector<quint32> expected;
    };
    // Starting from 6 slots with UIDs 20 and 50 at slots 2 and 5: 5 takes slot 1, 30:31 takes
    // slots 3 and 4, and 60 takes slot 6. UID 15 between known slots 1 and 2 has no free slot, so
    // nothing is removed. UIDs 50,20 out of order are still both removed.
    const Case cases[] = {
        {"known only", "* 2 FETCH (UID 20)\r\n* 5 FETCH (UID 50)\r\n", "20", {0, 0, 0, 50, 0}},
        {"unknown in the first gap",
         "* 2 FETCH (UID 20)\r\n* 5 FETCH (UID 50)\r\n",
         "5",
         {20, 0, 0, 50, 0}},
        {"unknown between known",
         "* 2 FETCH (UID 20)\r\n* 5 FETCH (UID 50)\r\n",
         "30:31",
         {0, 20, 50, 0}},
        {"unknown after the last known",
         "* 2 FETCH (UID 20)\r\n* 5 FETCH (UID 50)\r\n",
         "60",
         {0, 20, 0, 0, 50}},
        {"no slot left in its gap",
         "* 1 FETCH (UID 10)\r\n* 2 FETCH (UID 20)\r\n",
         "15",
         {10, 20, 0, 0, 0, 0}},
        {"unsorted ranges", "* 2 FETCH (UID 20)\r\n* 5 FETCH (UID 50)\r\n", "50,20", {0, 0, 0, 0}},
        {"nothing known", "", "7,9", {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MailboxState state;
        state.setSelected(QStringLiteral("INBOX"), false);
        feed(state, "* 6 EXISTS\r\n" + c.fetches + "* VANISHED " + c.vanished + "\r\n");
        EXPECT_EQ(state.uidMap(), c.expected);
    }
}

// With QRESYNC a SELECT's data belongs to the old mailbox until [CLOSED] (or, from servers that
// leave it out, the new mailbox's first FLAGS or UIDVALIDITY).
TEST(MailboxState, SwitchWaitsForClosed) {
    MailboxState state;
    state.setSelected(QStringLiteral("INBOX"), false);
    feed(state, "* 2 EXISTS\r\n* 1 FETCH (UID 4)\r\n* 2 FETCH (UID 9)\r\n");
    // The switch stays pending, so the following VANISHED still removes UID 4 from INBOX.
    state.switchOnClosed(QStringLiteral("Archive"), false);
    feed(state, "* VANISHED 4\r\n");
    EXPECT_EQ(state.name(), QStringLiteral("INBOX"));
    EXPECT_EQ(state.uidMap(), (std::vector<quint32>{9}));
    // [CLOSED] completes the switch, and the EXISTS and UIDVALIDITY after it belong to Archive.
    feed(state, "* OK [CLOSED] done\r\n* 3 EXISTS\r\n* OK [UIDVALIDITY 5] x\r\n");
    EXPECT_EQ(state.name(), QStringLiteral("Archive"));
    EXPECT_EQ(state.exists(), 3u);
    EXPECT_EQ(state.uidValidity(), 5u);
    EXPECT_FALSE(state.switchPending());

    state.switchOnClosed(QStringLiteral("Sent"), false);
    // With no [CLOSED], the new mailbox's FLAGS completes the switch first.
    feed(state, "* FLAGS (\\Seen)\r\n* 7 EXISTS\r\n");
    EXPECT_EQ(state.name(), QStringLiteral("Sent"));
    EXPECT_EQ(state.exists(), 7u);

    // Expunges remember the UID they removed.
    feed(state, "* 1 FETCH (UID 31)\r\n* 1 EXPUNGE\r\n");
    EXPECT_EQ(state.lastExpungedUid(), 31u);
    // Slot 3's UID was never fetched, so the latest expunge records 0.
    feed(state, "* 3 EXPUNGE\r\n");
    EXPECT_EQ(state.lastExpungedUid(), 0u);
}
