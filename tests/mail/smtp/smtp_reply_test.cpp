/*
 * Tests the reply parsing pipeline without a network: SmtpLineSplitter turns raw bytes into lines,
 * SmtpReplyAccumulator groups lines into complete replies, and SmtpReply::fromLines splits each
 * group into a code and texts. It also covers capability parsing from an EHLO reply and the
 * message helpers that normalise line ends, dot-stuff for DATA and detect 8-bit bytes.
 */
#include "mail/smtp/smtp_capabilities.h"
#include "mail/smtp/smtp_data.h"
#include "mail/smtp/smtp_errors.h"
#include "mail/smtp/smtp_line_splitter.h"
#include "mail/smtp/smtp_reply_accumulator.h"

#include <gtest/gtest.h>

using namespace wrenlow::mail::smtp;

namespace {

// Bytes → lines → replies, fed in pieces of `step` bytes.
QList<SmtpReply> parse(const QByteArray& wire, qsizetype step) {
    // One splitter and one accumulator last across all pieces, so a line or reply cut between
    // pieces must still come out once and whole.
    SmtpLineSplitter splitter;
    SmtpReplyAccumulator accumulator;
    QList<SmtpReply> out;
    // The last piece may be shorter than step, since mid clips it at the end of wire.
    for (qsizetype at = 0; at < wire.size(); at += step) {
        for (const QByteArrayList& raw : accumulator.add(splitter.feed(wire.mid(at, step)))) {
            out.append(SmtpReply::fromLines(raw));
        }
    }
    return out;
}

} // namespace

TEST(SmtpReplies, WireBytesWholeAndByteAtATime) {
    struct Case {
        const char* name;
        QByteArray wire;
        QList<QPair<int, QByteArrayList>> replies;
    };
    // The code-change case shows that a reply ends at the first line with a space after its code,
    // here 251, yet keeps the first line's code, 250.
    const QList<Case> cases = {
        {"one line", "250 OK\r\n", {{250, {"OK"}}}},
        {"code only", "250\r\n", {{250, {""}}}},
        {"multi-line EHLO",
         "250-mail.example.test\r\n250-PIPELINING\r\n250 8BITMIME\r\n",
         {{250, {"mail.example.test", "PIPELINING", "8BITMIME"}}}},
        {"220 continuation then final", "220-hello\r\n220 ready\r\n", {{220, {"hello", "ready"}}}},
        {"pipelined replies",
         "250 2.1.0 Ok\r\n550 5.1.1 no\r\n250 2.1.5 Ok\r\n",
         {{250, {"2.1.0 Ok"}}, {550, {"5.1.1 no"}}, {250, {"2.1.5 Ok"}}}},
        {"bare LF", "354 go ahead\n", {{354, {"go ahead"}}}},
        {"code changes mid reply: ends there", "250-a\r\n251 b\r\n", {{250, {"a", "b"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Steps 1, 2 and 7 cut inside lines and CRLFs, and the wire's own size feeds it in one
        // piece.
        for (qsizetype step : {qsizetype(1), qsizetype(2), qsizetype(7), c.wire.size()}) {
            const QList<SmtpReply> got = parse(c.wire, step);
            ASSERT_EQ(got.size(), c.replies.size()) << "step " << step;
            for (qsizetype i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].code, c.replies[i].first);
                EXPECT_EQ(got[i].lines, c.replies[i].second);
            }
        }
    }
}

// The reply is complete only at its final "NNN " line, whatever the read boundaries.
TEST(SmtpReplies, AccumulatorKeepsPartialRepliesAcrossBatches) {
    SmtpReplyAccumulator acc;
    // A continuation line alone yields nothing and leaves a reply pending.
    EXPECT_TRUE(acc.add({"250-first"}).isEmpty());
    EXPECT_TRUE(acc.hasPartialReply());
    // One batch can finish the pending reply and also carry another whole reply; lines come back
    // raw, codes included.
    const auto replies = acc.add({"250-second", "250 last", "354 more"});
    ASSERT_EQ(replies.size(), 2);
    EXPECT_EQ(replies[0], QByteArrayList({"250-first", "250-second", "250 last"}));
    EXPECT_EQ(replies[1], QByteArrayList({"354 more"}));
    EXPECT_FALSE(acc.hasPartialReply());

    // A line without a code while nothing is pending is a reply of its own.
    EXPECT_EQ(acc.add({"garbage"}), QList<QByteArrayList>({{"garbage"}}));
    // clear discards the pending "250-x", so the next line starts a fresh reply instead of being
    // appended to it.
    acc.add({"250-x"});
    acc.clear();
    EXPECT_EQ(acc.add({"221 bye"}), QList<QByteArrayList>({{"221 bye"}}));
}

TEST(SmtpReplies, OverlongLineIsRefused) {
    // With a 100-byte limit, 150 bytes with no line end throw before any terminator arrives, and a
    // terminated 126-byte line throws too, while a short line passes.
    SmtpLineSplitter splitter(100);
    EXPECT_THROW(splitter.feed(QByteArray(150, 'x')), SmtpProtocolError);
    SmtpLineSplitter again(100);
    EXPECT_THROW(again.feed("250 " + QByteArray(120, 'x') + "\r\n"), SmtpProtocolError);
    SmtpLineSplitter fine(100);
    EXPECT_EQ(fine.feed("250 ok\r\n"), QByteArrayList({"250 ok"}));
}

TEST(SmtpReplies, EhloCapabilities) {
    const SmtpReply ehlo = SmtpReply::fromLines(
        {"250-mail.example.test Hello", "250-PIPELINING", "250-SIZE 10240000", "250-ETRN",
         "250-STARTTLS", "250-AUTH PLAIN login XOAUTH2", "250-AUTH=PLAIN LOGIN CRAM-MD5",
         "250-ENHANCEDSTATUSCODES", "250-8BITMIME", "250-CHUNKING", "250 SMTPUTF8"});
    // The domain is the first word of the first line, and mechanisms come from both AUTH and AUTH=
    // lines, upper-cased and without duplicates, in first-seen order: PLAIN, LOGIN and XOAUTH2,
    // then CRAM-MD5.
    const SmtpCapabilities caps = SmtpCapabilities::fromEhlo(ehlo);
    EXPECT_EQ(caps.domain, QByteArray("mail.example.test"));
    EXPECT_TRUE(caps.pipelining && caps.startTls && caps.eightBitMime && caps.chunking &&
                caps.smtpUtf8 && caps.enhancedStatusCodes);
    EXPECT_EQ(caps.maxSize, 10240000);
    EXPECT_EQ(caps.authMechanisms, QByteArrayList({"PLAIN", "LOGIN", "XOAUTH2", "CRAM-MD5"}));

    // One-line EHLO reply: no extensions. "SIZE 0" / bare SIZE mean no announced limit.
    const SmtpCapabilities bare = SmtpCapabilities::fromEhlo(SmtpReply::fromLines({"250 host"}));
    // A one-line reply still counts as ESMTP, and maxSize stays zero when SIZE is absent or 0.
    EXPECT_TRUE(bare.esmtp);
    EXPECT_FALSE(bare.offersAuth() || bare.startTls || bare.maxSize);
    EXPECT_FALSE(SmtpCapabilities::fromEhlo(SmtpReply::fromLines({"250-h", "250 SIZE 0"})).maxSize);
}

TEST(SmtpData, LineEndsAndDotStuffing) {
    struct Case {
        QByteArray in;
        QByteArray normalised;
        QByteArray stuffed;
    };
    // Lone LF and lone CR both become CRLF and an unterminated last line gets one; stuffing
    // doubles only dots at line starts (mid.dle is untouched) and appends ".\r\n", so empty input
    // stuffs to the terminator alone.
    const QList<Case> cases = {
        {"a\nb", "a\r\nb\r\n", "a\r\nb\r\n.\r\n"},
        {"a\rb\r\n", "a\r\nb\r\n", "a\r\nb\r\n.\r\n"},
        {"a\r\n\r\nb", "a\r\n\r\nb\r\n", "a\r\n\r\nb\r\n.\r\n"},
        {".top\n..two\nmid.dle\n.\n", ".top\r\n..two\r\nmid.dle\r\n.\r\n",
         "..top\r\n...two\r\nmid.dle\r\n..\r\n.\r\n"},
        {"x\n\n.\n", "x\r\n\r\n.\r\n", "x\r\n\r\n..\r\n.\r\n"},
        {"", "", ".\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(normaliseLineEnds(c.in), c.normalised);
        EXPECT_EQ(dotStuffForData(normaliseLineEnds(c.in)), c.stuffed);
    }
    // The escaped bytes are above 0x7F, so the first string has 8-bit bytes, while plain ASCII
    // with CRLF has none.
    EXPECT_TRUE(hasEightBitBytes("caf\xc3\xa9"));
    EXPECT_FALSE(hasEightBitBytes("plain ascii\r\n"));
}
