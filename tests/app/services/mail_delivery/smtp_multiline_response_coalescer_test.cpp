/*
 * Table-driven tests for SmtpMultilineResponseCoalescer, which takes the lines of each read and
 * returns the complete replies they finish. A reply continues while a line has a three-digit code
 * followed by a dash, and it ends at the next line whatever that line's code is. Lines that are
 * too short, or that lack a decimal code, stand alone as replies. Unfinished replies carry over to
 * later reads.
 */
#include "app/services/mail_delivery/smtp_multiline_response_coalescer.h"

#include <gtest/gtest.h>

using wrenlow::app::SmtpMultilineResponseCoalescer;

namespace {

using Replies = QList<QByteArrayList>;

struct Case {
    const char* name;
    QList<QByteArrayList> reads; // one add() per entry
    // An empty entry means that read completed no reply.
    QList<Replies> expected;     // what each add() returns
};

} // namespace

TEST(SmtpMultilineResponseCoalescer, JoinsRepliesAcrossReads) {
    const std::vector<Case> cases = {
        {"three-line EHLO in two reads",
         {{
              "250-mail.example",
          },
          {"250-PIPELINING", "250 AUTH PLAIN"}},
         {{}, {{"250-mail.example", "250-PIPELINING", "250 AUTH PLAIN"}}}},
        {"one-line reply passes alone", {{"250 OK"}}, {{{"250 OK"}}}},
        {"220 continuation then final",
         {{"220-welcome", "220 ready"}},
         {{{"220-welcome", "220 ready"}}}},
        {"a different code ends the pending reply and is part of it",
         {{"250-first", "354 go ahead"}},
         {{{"250-first", "354 go ahead"}}}},
        {"line without a code while nothing is pending",
         {{"hello there", "250 OK"}},
         {{{"hello there"}, {"250 OK"}}}},
        {"short lines are replies of their own", {{"25", "", "250"}}, {{{"25"}, {""}, {"250"}}}},
        {"non-decimal code is not a continuation",
         {{"2x0-nope", "250 OK"}},
         {{{"2x0-nope"}, {"250 OK"}}}},
        {"bare code ends a pending reply", {{"250-a"}, {"250"}}, {{}, {{"250-a", "250"}}}},
        {"two replies in one read",
         {{"250-a", "250 b", "221 bye"}},
         {{{"250-a", "250 b"}, {"221 bye"}}}},
        {"unfinished reply stays buffered over several reads",
         {{"250-a"}, {"250-b"}, {"250-c"}, {"250 d"}},
         {{}, {}, {}, {{"250-a", "250-b", "250-c", "250 d"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpMultilineResponseCoalescer coalescer;
        // The two lists must pair up, with one expectation per read.
        ASSERT_EQ(c.reads.size(), c.expected.size());
        for (int i = 0; i < c.reads.size(); ++i) {
            EXPECT_EQ(coalescer.add(c.reads[i]), c.expected[i]) << "read " << i;
        }
        // Every case ends on a final line, so nothing may remain pending.
        EXPECT_FALSE(coalescer.hasPending());
    }
}

TEST(SmtpMultilineResponseCoalescer, ClearForgetsThePendingReply) {
    SmtpMultilineResponseCoalescer coalescer;
    EXPECT_TRUE(coalescer.add({"250-a", "250-b"}).isEmpty());
    EXPECT_TRUE(coalescer.hasPending());
    // After clear the dropped 250 lines are gone, so "220 hello" comes back as a reply of its own.
    coalescer.clear();
    // A new line with another code is not glued to what was dropped.
    EXPECT_EQ(coalescer.add({"220 hello"}), (Replies{{"220 hello"}}));
}
