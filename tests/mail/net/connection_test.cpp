/*
 * Tests Connection against ScriptedPeer, a one-connection local fake server. The cases cover plain
 * round trips, repeated close, receive time-outs that keep the connection, peer close versus
 * reset, refused connects, stalled or non-TLS handshakes, and pending receives ended by close or
 * destruction. The helpers loop over receive or turn its exceptions into prefixed strings, so a
 * test can check the error kind and user text in one comparison. The event loop runs through
 * runTask and waitUntil.
 */
#include "mail/net/connection.h"
#include "mail/net/scripted_peer.h"
#include "support/async_test.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <memory>

using namespace std::chrono_literals;
using wrenlow::mail::net::Connection;
using wrenlow::mail::net::ConnectionError;
using wrenlow::mail::net::ConnectionLost;
using wrenlow::mail::net::ConnectionTimeout;
using wrenlow::mail::net::Endpoint;
using wrenlow::mail::net::Security;
using wrenlow::test::runTask;
using wrenlow::test::ScriptedPeer;
using wrenlow::test::waitUntil;

namespace {

// Loopback endpoint with no TLS and a 5 s connect limit; tests override security or connectTimeout
// where they need to.
Endpoint plainEndpoint(quint16 port) {
    Endpoint e;
    e.host = QStringLiteral("127.0.0.1");
    e.port = port;
    e.security = Security::Plain;
    e.connectTimeout = 5s;
    return e;
}

// Reads until `count` bytes have arrived or the connection fails.
QCoro::Task<QByteArray> readBytes(Connection* c, qsizetype count) {
    QByteArray all;
    while (all.size() < count) {
        // A receive hands back whatever chunk has arrived, so the loop adds chunks until count is
        // reached. Each chunk waits at most 5 s.
        all += co_await c->receive(5s);
    }
    co_return all;
}

// Turns the two expected failures into "timeout: " or "lost: " followed by userText, and a
// successful receive into "no error". Any other exception propagates to the caller.
QCoro::Task<QString> receiveError(Connection* c, std::chrono::milliseconds timeout) {
    try {
        co_await c->receive(timeout);
    } catch (const ConnectionTimeout& e) {
        co_return QStringLiteral("timeout: ") + e.userText();
    } catch (const ConnectionLost& e) {
        co_return QStringLiteral("lost: ") + e.userText();
    }
    co_return QStringLiteral("no error");
}

} // namespace

TEST(Connection, PlainRoundTripAndOrderlyCloseFlushesLastCommand) {
    ScriptedPeer peer({ScriptedPeer::send("+OK hello\r\n"), ScriptedPeer::expect("QUIT")});
    Connection c;
    runTask(c.open(plainEndpoint(peer.port())));
    EXPECT_TRUE(c.isOpen());
    EXPECT_FALSE(c.isEncrypted());
    EXPECT_EQ(runTask(readBytes(&c, 11)), QByteArray("+OK hello\r\n"));

    // A local close must emit no lost signal. The check at the end runs after processEvents, so
    // any queued emission would already have been counted.
    QSignalSpy lost(&c, &Connection::lost);
    c.send("QUIT\r\n");
    // close comes straight after send, yet the peer still receives QUIT, so close flushes pending
    // writes before disconnecting.
    c.close();
    c.close(); // idempotent
    EXPECT_FALSE(c.isOpen());
    EXPECT_TRUE(waitUntil([&] { return peer.finished(); }));
    EXPECT_EQ(peer.received(), QByteArray("QUIT\r\n"));
    // Once closed, send throws at once, while receive fails through its task.
    EXPECT_THROW(c.send("NOOP\r\n"), ConnectionLost);
    EXPECT_THROW(runTask(c.receive(1s)), ConnectionLost);
    QCoreApplication::processEvents();
    EXPECT_EQ(lost.count(), 0);
}

TEST(Connection, ReceiveTimeoutLeavesConnectionUsable) {
    // The peer sends nothing until it sees PING, so the first receive finds no data and times out
    // after 50 ms.
    ScriptedPeer peer({ScriptedPeer::expect("PING"), ScriptedPeer::send("PONG\r\n")});
    Connection c;
    runTask(c.open(plainEndpoint(peer.port())));
    const QString error = runTask(receiveError(&c, 50ms));
    EXPECT_EQ(error, QStringLiteral("timeout: The connection to 127.0.0.1 timed out"));
    // The time-out does not close the connection: the same Connection then sends PING and reads
    // PONG.
    EXPECT_TRUE(c.isOpen());
    c.send("PING\r\n");
    EXPECT_EQ(runTask(readBytes(&c, 6)), QByteArray("PONG\r\n"));
}

// Bytes that arrived before the peer closed are still handed out; then every receive fails
// with ConnectionLost and `lost` is emitted once. A reset may take unread bytes with it.
TEST(Connection, PeerCloseOrResetDeliversBufferedBytesThenLost) {
    // With a normal close the FIN comes after the buffered reply, so the reply stays readable.
    // With SO_LINGER 0 the reset can discard it, so the reply is checked only in the close case.
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "close");
        ScriptedPeer peer({ScriptedPeer::expect("GO"), ScriptedPeer::send("* BYE\r\n"),
                           reset ? ScriptedPeer::reset() : ScriptedPeer::drop()});
        Connection c;
        QSignalSpy lost(&c, &Connection::lost);
        runTask(c.open(plainEndpoint(peer.port())));
        c.send("GO\r\n");
        // Waiting for lost before reading ensures the end of stream has been seen before receive
        // is called.
        EXPECT_TRUE(waitUntil([&] { return lost.count() > 0; }));
        EXPECT_FALSE(c.isOpen());
        if (!reset) {
            EXPECT_EQ(runTask(c.receive(1s)), QByteArray("* BYE\r\n"));
        }
        const QString error = runTask(receiveError(&c, 1s));
        EXPECT_TRUE(error.startsWith(QStringLiteral("lost: The connection to 127.0.0.1 was lost")))
            << error.toStdString();
        QCoreApplication::processEvents();
        EXPECT_EQ(lost.count(), 1);
    }
}

TEST(Connection, PendingReceiveFailsWhenPeerDrops) {
    ScriptedPeer peer({ScriptedPeer::expect("GO"), ScriptedPeer::drop()});
    Connection c;
    runTask(c.open(plainEndpoint(peer.port())));
    c.send("GO\r\n");
    const QString error = runTask(receiveError(&c, 5s));
    EXPECT_TRUE(error.startsWith(QStringLiteral("lost:"))) << error.toStdString();
}

TEST(Connection, RefusedConnectIsConnectionErrorNotTimeout) {
    // The probe listens on port 0 and is destroyed at once, leaving a port that was just free.
    // Connecting there should be refused rather than time out.
    quint16 port = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    Connection c;
    try {
        runTask(c.open(plainEndpoint(port)));
        FAIL() << "connected to a closed port";
    } catch (const ConnectionTimeout&) {
        FAIL() << "refusal reported as a time-out";
    } catch (const ConnectionError& e) {
        EXPECT_TRUE(
            e.userText().startsWith(QStringLiteral("Could not open a connection to 127.0.0.1")))
            << e.what();
    }
    EXPECT_FALSE(c.isOpen());
}

// A TLS connect to a server that accepts TCP and then says nothing must not hang.
TEST(Connection, SilentServerTimesOutTheTlsHandshake) {
    // An empty script accepts the TCP connection and never writes, so the TLS handshake gets no
    // reply. The 200 ms connectTimeout must therefore cover the handshake, not only the TCP
    // connect.
    ScriptedPeer peer({});
    Connection c;
    Endpoint e = plainEndpoint(peer.port());
    e.security = Security::Tls;
    e.connectTimeout = 200ms;
    EXPECT_THROW(runTask(c.open(e)), ConnectionTimeout);
    EXPECT_FALSE(c.isOpen());
}

TEST(Connection, TlsToAPlainTextServerFailsWithoutCertificateBlame) {
    ScriptedPeer peer({ScriptedPeer::send("+OK plain text greeting, not TLS\r\n"),
                       ScriptedPeer::expect("never")});
    Connection c;
    Endpoint e = plainEndpoint(peer.port());
    e.security = Security::Tls;
    try {
        runTask(c.open(e));
        FAIL() << "handshake succeeded against plain text";
    } catch (const wrenlow::mail::net::CertificateError& e) {
        FAIL() << e.what();
    } catch (const ConnectionError& e) {
        EXPECT_TRUE(e.userText().contains(QStringLiteral("127.0.0.1"))) << e.what();
    }
}

TEST(Connection, CloseOrDestroyWhilePendingFailsTheReceive) {
    ScriptedPeer peer({ScriptedPeer::expect("never")});
    auto c = std::make_unique<Connection>();
    runTask(c->open(plainEndpoint(peer.port())));
    {
        QString result;
        // The reader is already suspended in receive when close runs, so close must resume it with
        // ConnectionLost instead of leaving it waiting 5 s.
        auto reader = [](Connection* conn, QString* out) -> QCoro::Task<> {
            *out = co_await receiveError(conn, 5s);
        };
        auto task = reader(c.get(), &result);
        c->close();
        EXPECT_TRUE(waitUntil([&] { return !result.isEmpty(); }));
        EXPECT_TRUE(result.startsWith(QStringLiteral("lost:"))) << result.toStdString();
    }
    ScriptedPeer peer2({ScriptedPeer::expect("never")});
    // The same Connection object reopens to a second peer after close, so close leaves it
    // reusable.
    runTask(c->open(plainEndpoint(peer2.port())));
    QString result;
    auto reader = [](Connection* conn, QString* out) -> QCoro::Task<> {
        *out = co_await receiveError(conn, 5s);
    };
    auto task = reader(c.get(), &result);
    // Destroying the Connection while the second reader is suspended must also fail that receive
    // with lost.
    c.reset();
    EXPECT_TRUE(waitUntil([&] { return !result.isEmpty(); }));
    EXPECT_TRUE(result.startsWith(QStringLiteral("lost:"))) << result.toStdString();
}
