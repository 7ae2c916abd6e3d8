// Envelope sync of a large INBOX: ImapClient (parser, engine, mailbox state, records) against a
// raw pipelined `UID FETCH 1:* (UID FLAGS RFC822.SIZE INTERNALDATE ENVELOPE)` read over the same
// connection class, in the same run, from the test world's Dovecot over IMAPS.
//
//   tools/test-env build/<dir>/bench/imap_envelope_bench
//
// WRENLOW_BENCH_MESSAGES sets the INBOX size (default 20000; 100000 for the peer figures). The
// mailbox is filled once per run by bench/corpus_fill (with a corpus cache in /var/tmp).
#include "corpus.h"
#include "mail/imap/imap_client.h"
#include "mail/net/connection.h"
#include "run_task.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <optional>

using namespace wrenlow::mail;

namespace {

// The test account and the server endpoint, filled by prepareWorld and read by both benchmarks.
struct World {
    QString user;
    QString password;
    net::Endpoint endpoint;
    // The expected INBOX size; each engine sync must return exactly this many envelopes.
    int messages = 0;
};

World world;

// The whole client path: connect and log in over TLS, select INBOX, fetch envelopes for the
// sequence set 1:*, log out, and return the number of records fetched.
QCoro::Task<int> engineSync() {
    imap::ImapClient client;
    imap::ImapConnectOptions options;
    options.endpoint = world.endpoint;
    options.credentials.username = world.user;
    options.credentials.password = world.password;
    options.timeout = std::chrono::seconds(120);
    co_await client.connectToServer(options);
    co_await client.select(QStringLiteral("INBOX"));
    const auto all =
        co_await client.fetch(*imap::ImapIdSet::parse("1:*"), imap::ImapFetchRequest::envelopes());
    co_await client.logout();
    co_return int(all.size());
}

// LOGIN, SELECT and UID FETCH go out in one write, tagged a, b and c, without waiting for any
// reply. The stream is then read until c's tagged completion, and the total bytes received are
// returned.
QCoro::Task<int> rawSync() {
    net::Connection connection;
    co_await connection.open(world.endpoint);
    connection.send("a LOGIN " + world.user.toUtf8() + ' ' + world.password.toUtf8() +
                    "\r\nb SELECT INBOX\r\n"
                    "c UID FETCH 1:* (UID FLAGS RFC822.SIZE INTERNALDATE ENVELOPE)\r\n");
    QByteArray tail;
    qint64 bytes = 0;
    while (true) {
        const QByteArray chunk = co_await connection.receive(std::chrono::seconds(120));
        bytes += chunk.size();
        // Keeping the last 256 bytes lets the tagged reply match even when it is split across
        // chunks: a chunk ending in "\r\nc" followed by one starting " OK" still yields "\r\nc
        // OK".
        tail = (tail + chunk).right(256);
        if (tail.contains("\r\nc OK")) {
            break;
        }
        if (tail.contains("\r\nc NO") || tail.contains("\r\nc BAD")) {
            wrenlow::bench::benchFailed("imap_envelope_bench",
                                        QStringLiteral("the server refused the FETCH: ") +
                                            QString::fromUtf8(tail.trimmed()));
        }
    }
    // LOGOUT is sent and the connection closed without waiting for the server's reply.
    connection.send("d LOGOUT\r\n");
    connection.close();
    co_return int(bytes);
}

// Each iteration's count is checked against the INBOX size. msg_per_s is a rate: 20000 envelopes ×
// 3 iterations over 6 seconds gives 10000 per second.
void BM_EngineEnvelopeSync(benchmark::State& state) {
    int count = 0;
    for (auto _ : state) {
        count = wrenlow::bench::runTask(engineSync());
        if (count != world.messages) {
            wrenlow::bench::benchFailed(
                "imap_envelope_bench",
                QStringLiteral("fetched %1 envelopes of %2").arg(count).arg(world.messages));
        }
    }
    state.counters["messages"] = count;
    state.counters["msg_per_s"] =
        benchmark::Counter(double(count) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The rate uses the expected message count, since the raw read counts only bytes; wire_bytes comes
// from the last iteration.
void BM_RawPipelinedFetch(benchmark::State& state) {
    int bytes = 0;
    for (auto _ : state) {
        bytes = wrenlow::bench::runTask(rawSync());
    }
    state.counters["wire_bytes"] = bytes;
    state.counters["msg_per_s"] = benchmark::Counter(
        double(world.messages) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Registered first, so the raw read runs before the engine. Both use wall-clock time because their
// work waits on the network.
BENCHMARK(BM_RawPipelinedFetch)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_EngineEnvelopeSync)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Needs the variables that tools/test-env sets. A random user such as "bench-0a1b2c3d" (32 random
// bits as 8 zero-padded hex digits) is added by writing a Dovecot passwd-file line into the users
// directory.
bool prepareWorld() {
    const QString users = qEnvironmentVariable("WRENLOW_TEST_USERS");
    const quint16 port = quint16(qEnvironmentVariableIntValue("WRENLOW_IMAPS_PORT"));
    if (users.isEmpty() || port == 0) {
        std::fprintf(stderr, "imap_envelope_bench: run inside tools/test-env (no test servers)\n");
        return false;
    }
    // Defaults to 20000 when unset; a value that is not a number reads as 0.
    world.messages = qEnvironmentVariableIsSet("WRENLOW_BENCH_MESSAGES")
                         ? qEnvironmentVariableIntValue("WRENLOW_BENCH_MESSAGES")
                         : 20000;
    world.user = QStringLiteral("bench-%1@example.test")
                     .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    world.password = QStringLiteral("bench-pw");
    QFile file(users + QLatin1Char('/') + world.user);
    // A users file that cannot be written returns false, which main reports as no corpus.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(
            QStringLiteral("%1:{PLAIN}%2::::::\n").arg(world.user, world.password).toUtf8()) < 0) {
        return false;
    }
    file.close();
    world.endpoint.host = QStringLiteral("localhost");
    world.endpoint.port = port;
    world.endpoint.security = net::Security::Tls;
    // The test CA is added, so the TLS handshake to localhost verifies against it.
    world.endpoint.extraCaCertificates =
        QSslCertificate::fromPath(qEnvironmentVariable("WRENLOW_TEST_CA"));
    // First login creates the Maildir; then fill it.
    wrenlow::bench::runTask(engineSync());
    // The fill reuses generated messages cached under /var/tmp across runs.
    wrenlow::bench::runCorpusFill("imap_envelope_bench",
                                  {QStringLiteral("--user"), world.user, QStringLiteral("--count"),
                                   QString::number(world.messages), QStringLiteral("--cache"),
                                   QStringLiteral("/var/tmp/wrenlow-corpus")});
    // Warm Dovecot's cache so neither side pays for the first read.
    wrenlow::bench::runTask(rawSync());
    return true;
}

} // namespace

// The world is prepared before any benchmark runs, because every benchmark reads it.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!prepareWorld()) {
        wrenlow::bench::benchFailed("imap_envelope_bench", QStringLiteral("no corpus to measure"));
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
