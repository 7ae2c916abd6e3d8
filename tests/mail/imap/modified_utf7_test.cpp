/*
 * Checks the IMAP mailbox-name codec and the message-id set type. Each modified UTF-7 case is
 * encoded from its decoded form and decoded back from its wire form, and two malformed shift
 * sequences must decode unchanged. The id set is parsed, expanded, searched, rebuilt from loose
 * ids and printed, and bad syntax must be rejected.
 */
#include "mail/imap/imap_types.h"
#include "mail/imap/modified_utf7.h"

#include <gtest/gtest.h>

using namespace wrenlow::mail::imap;

TEST(ModifiedUtf7, RoundTripsAndDecodes) {
    struct Case {
        const char* decoded;
        const char* encoded;
    };
    // Each pair must map both ways. A literal '&' is written as '&-', and a non-ASCII run sits
    // between '&' and '-' while ASCII around it, including '/' and '~', stays as it is.
    const Case cases[] = {
        {"INBOX", "INBOX"},
        {"Tom & Jerry", "Tom &- Jerry"},
        {"Entwürfe", "Entw&APw-rfe"},
        {"日本語", "&ZeVnLIqe-"},
        {"~peter/mail/台北/日本語", "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
        {"Gelöschte Elemente", "Gel&APY-schte Elemente"},
        {"😀", "&2D3eAA-"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoded);
        // Encoding takes a QString and gives wire bytes, and decoding goes the other way, so one
        // table checks both directions.
        EXPECT_EQ(encodeModifiedUtf7(QString::fromUtf8(c.decoded)), QByteArray(c.encoded));
        EXPECT_EQ(decodeModifiedUtf7(c.encoded), QString::fromUtf8(c.decoded));
    }
    // Malformed shifts stay as sent instead of turning into garbage.
    EXPECT_EQ(decodeModifiedUtf7("a&b!c-d"), QStringLiteral("a&b!c-d"));
    // A shift that is never closed by '-' before the end is also left as sent.
    EXPECT_EQ(decodeModifiedUtf7("open&AP"), QStringLiteral("open&AP"));
}

TEST(ImapIdSet, ParsesCompactsAndPrints) {
    // The reversed range 9:8 is accepted and, as the expansion below shows, yields 8 and 9.
    auto set = ImapIdSet::parse("1:3,7,9:8,*");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->expand(6), (QList<quint32>{1, 2, 3, 7, 8, 9}));
    EXPECT_TRUE(set->contains(8));
    EXPECT_FALSE(set->contains(5));
    // fromIds sorts its input and merges consecutive ids into ranges: 1,2,3 become 1:3 and 9,10
    // become 9:10, while the lone 5 stays a single id.
    EXPECT_EQ(ImapIdSet::fromIds({5, 1, 2, 3, 9, 10}).toString(), "1:3,5,9:10");
    EXPECT_EQ(ImapIdSet::fromIds({4}).count(), 1u);
    // Empty text, a dangling colon, letters, an empty element between commas and signed numbers
    // must all fail to parse.
    for (const char* bad : {"", "1:", "a", "1,,2", "-1", "+3"}) {
        EXPECT_FALSE(ImapIdSet::parse(bad)) << bad;
    }
}
