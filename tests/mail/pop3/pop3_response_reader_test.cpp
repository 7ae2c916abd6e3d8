/*
 * Unit tests for Pop3ResponseReader. The reader buffers bytes passed to feed, and next returns a
 * parsed response once a whole one has arrived or an empty optional until then. The caller tells
 * next whether the pending command has a multi-line reply, since the wire alone doesn't say. The
 * tests cover status parsing, dot-unstuffing, whole versus byte-by-byte delivery, pipelined
 * replies, size limits that raise a lasting Pop3ProtocolError, and reset.
 */
#include "mail/pop3/pop3_errors.h"
#include "mail/pop3/pop3_response_reader.h"

#include <QList>
#include <gtest/gtest.h>

using wrenlow::mail::pop3::Pop3ProtocolError;
using wrenlow::mail::pop3::Pop3Response;
using wrenlow::mail::pop3::Pop3ResponseReader;

namespace {

// One table row holds the raw bytes and whether next is asked for a multi-line reply. It also
// holds the expected status, status text and body.
struct WireCase {
    const char* name;
    QByteArray wire;
    bool multiLine;
    Pop3Response::Status status;
    QByteArray text;
    QByteArray body;
};

// A single static table, built on first use and shared by reference.
const QList<WireCase>& wireCases() {
    // In the dot-unstuffing row, "..leading dot" loses one dot and "..." becomes "..". ".x"
    // becomes "x", the empty line is kept, and only the bare "." ends the body.
    static const QList<WireCase> cases = {
        {"ok single", "+OK 2 320\r\n", false, Pop3Response::Status::Ok, "2 320", ""},
        {"ok bare", "+OK\r\n", false, Pop3Response::Status::Ok, "", ""},
        {"err single", "-ERR no such message\r\n", false, Pop3Response::Status::Err,
         "no such message", ""},
        {"lower-case status", "+ok fine\r\n", false, Pop3Response::Status::Ok, "fine", ""},
        {"bare LF", "+OK x\n", false, Pop3Response::Status::Ok, "x", ""},
        {"continuation", "+ eyJzdGF0dXMiOiI0MDEifQ==\r\n", false,
         Pop3Response::Status::Continuation, "eyJzdGF0dXMiOiI0MDEifQ==", ""},
        {"empty continuation", "+ \r\n", false, Pop3Response::Status::Continuation, "", ""},
        {"multi-line", "+OK 2 messages\r\n1 120\r\n2 200\r\n.\r\n", true, Pop3Response::Status::Ok,
         "2 messages", "1 120\r\n2 200\r\n"},
        {"multi-line empty", "+OK\r\n.\r\n", true, Pop3Response::Status::Ok, "", ""},
        {"err ends a multi-line command at once", "-ERR no such message\r\n", true,
         Pop3Response::Status::Err, "no such message", ""},
        {"dot-unstuffing", "+OK\r\n..leading dot\r\n...\r\n.x\r\n\r\n.\r\n", true,
         Pop3Response::Status::Ok, "", ".leading dot\r\n..\r\nx\r\n\r\n"},
        {"a lone dot inside text is stuffed", "+OK\r\nline\r\n..\r\nafter\r\n.\r\n", true,
         Pop3Response::Status::Ok, "", "line\r\n.\r\nafter\r\n"},
        {"8-bit body kept", "+OK\r\nSubject: caf\xc3\xa9\r\n.\r\n", true, Pop3Response::Status::Ok,
         "", "Subject: caf\xc3\xa9\r\n"},
    };
    return cases;
}

} // namespace

// Each case is parsed twice: once with all bytes at once, then with one byte per feed call.
TEST(Pop3ResponseReader, WireBytesWholeAndByteAtATime) {
    for (const WireCase& c : wireCases()) {
        SCOPED_TRACE(c.name);
        for (bool byteAtATime : {false, true}) {
            Pop3ResponseReader reader;
            std::optional<Pop3Response> r;
            if (byteAtATime) {
                // Asserting before each feed checks the reader never completes before the last
                // byte. For example, "+OK" must not count as a reply before its line end, nor the
                // status line of a multi-line reply before its final dot.
                for (qsizetype i = 0; i < c.wire.size(); ++i) {
                    ASSERT_FALSE(r) << "completed early at byte " << i;
                    reader.feed(c.wire.mid(i, 1));
                    r = reader.next(c.multiLine);
                }
            } else {
                reader.feed(c.wire);
                r = reader.next(c.multiLine);
            }
            ASSERT_TRUE(r);
            EXPECT_EQ(r->status, c.status);
            EXPECT_EQ(r->text, c.text);
            EXPECT_EQ(r->body, c.body);
            // A complete response must consume exactly its own bytes, leaving nothing buffered.
            EXPECT_EQ(reader.bufferedBytes(), 0);
        }
    }
}

// Four complete replies and the start of a fifth arrive in one feed. Each next call takes one
// reply off the front, and the fourth is read as multi-line.
TEST(Pop3ResponseReader, PipelinedRepliesComeOutInOrder) {
    Pop3ResponseReader reader;
    reader.feed(
        "+OK 3 100\r\n+OK 3 uid-3\r\n-ERR message 2 already deleted\r\n+OK\r\nbody\r\n.\r\n+OK");
    EXPECT_EQ(reader.next(false)->text, QByteArray("3 100"));
    EXPECT_EQ(reader.next(false)->text, QByteArray("3 uid-3"));
    // A -ERR reply still comes back as a response with ok() false, not as an exception.
    EXPECT_FALSE(reader.next(false)->ok());
    EXPECT_EQ(reader.next(true)->body, QByteArray("body\r\n"));
    EXPECT_FALSE(reader.next(false)); // "+OK" without its line end yet
    reader.feed("\r\n");
    EXPECT_TRUE(reader.next(false)->ok());
}

// The caps are made small so a few hundred bytes overflow each limit.
TEST(Pop3ResponseReader, BrokenInputIsATypedError) {
    Pop3ResponseReader::Limits small;
    small.maxStatusLine = 64;
    small.maxDataLine = 128;
    small.maxBody = 256;
    struct Broken {
        const char* name;
        QByteArray wire;
        bool multiLine;
    };
    // The overflow rows go past their caps. The status line is 104 bytes against 64, and the
    // unterminated data line is 200 bytes against 128. The body is three 100-byte lines, 306 bytes
    // with line ends, against 256.
    const QList<Broken> cases = {
        {"no status", "hello\r\n", false},
        {"OK without sign", "OK\r\n", false},
        {"glued status", "+OKAY\r\n", false},
        {"empty line", "\r\n", false},
        {"status line over the cap", "+OK " + QByteArray(100, 'a'), false},
        {"unterminated data line over the cap", "+OK\r\n" + QByteArray(200, 'b'), true},
        {"body over the cap",
         "+OK\r\n" + QByteArray(100, 'c') + "\r\n" + QByteArray(100, 'c') + "\r\n" +
             QByteArray(100, 'c') + "\r\n.\r\n",
         true},
        {"binary junk", QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\n", 10), false},
    };
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.name);
        Pop3ResponseReader reader(small);
        reader.feed(c.wire);
        // The first next throws, and the second call shows the reader stays failed instead of
        // resyncing.
        EXPECT_THROW(reader.next(c.multiLine), Pop3ProtocolError);
        // Once broken, it stays broken.
        EXPECT_THROW(reader.next(c.multiLine), Pop3ProtocolError);
    }
}

// After reset, the second reply that was still buffered never comes out.
TEST(Pop3ResponseReader, ResetDropsBufferedBytes) {
    Pop3ResponseReader reader;
    reader.feed("+OK begin TLS\r\n+OK injected\r\n");
    EXPECT_TRUE(reader.next(false));
    reader.reset();
    EXPECT_EQ(reader.bufferedBytes(), 0);
    EXPECT_FALSE(reader.next(false));
}

// A large message fed in network-sized pieces comes out intact (and in linear time).
TEST(Pop3ResponseReader, LargeMultiLineInChunks) {
    // Every seventh of the 20000 lines starts with a dot, so unstuffing is exercised throughout.
    QByteArray body;
    for (int i = 0; i < 20000; ++i) {
        body += (i % 7 == 0 ? "." : "") + QByteArray::number(i) + " some text of a line\r\n";
    }
    QByteArray wire = "+OK\r\n";
    QByteArray expected;
    // Splitting on LF leaves each line with its CR. Dot-started lines get an extra dot on the
    // wire, while the expected body keeps the single dot.
    for (const QByteArray& line : body.split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        wire += (line.startsWith('.') ? "." : "") + line + "\n";
        expected += line + "\n";
    }
    wire += ".\r\n";
    Pop3ResponseReader reader;
    std::optional<Pop3Response> r;
    // 1371-byte chunks split lines at arbitrary points. A response may only appear once the chunk
    // holding the final ".\r\n" has been fed.
    for (qsizetype at = 0; at < wire.size(); at += 1371) {
        reader.feed(wire.mid(at, 1371));
        r = reader.next(true);
        if (r) {
            EXPECT_GE(at + 1371, wire.size());
        }
    }
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, expected);
}
