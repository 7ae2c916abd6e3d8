#include "mail/imap/imap_response_parser.h"
#include "mail/imap/mailbox_state.h"

#include <gtest/gtest.h>

using namespace wrenlow::mail::imap;

namespace {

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
    const QByteArray base = "* 5 EXISTS\r\n* OK [UIDVALIDITY 9] x\r\n* OK [UIDNEXT 60] x\r\n"
                            "* 1 FETCH (UID 10)\r\n* 2 FETCH (UID 20)\r\n* 3 FETCH (UID 30)\r\n"
                            "* 4 FETCH (UID 40)\r\n* 5 FETCH (UID 50)\r\n";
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
        EXPECT_EQ(state.exists(), quint32(c.expected.size()));
        EXPECT_EQ(state.uidValidity(), 9u);
    }
    MailboxState state;
    feed(state, base + "* 6 EXISTS\r\n* 6 FETCH (UID 61)\r\n* OK [HIGHESTMODSEQ 77] x\r\n");
    EXPECT_EQ(state.uidNext(), 62u);
    EXPECT_EQ(state.highestModSeq(), 77u);
    EXPECT_EQ(state.sequenceOf(40), 4u);
    EXPECT_EQ(state.sequenceOf(41), 0u);
    EXPECT_EQ(state.uidAt(6), 61u);
    EXPECT_EQ(state.uidAt(0), 0u);
    EXPECT_EQ(state.uidAt(7), 0u);
    // A new UIDVALIDITY makes every known UID worthless.
    feed(state, "* OK [UIDVALIDITY 10] x\r\n");
    EXPECT_EQ(state.uidAt(1), 0u);
}
