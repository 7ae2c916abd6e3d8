// Bringing a 100,000-message INBOX up to date after a restart, beside mbsync in the same run:
// with nothing changed, and with 1,000 flags changed and 1,000 messages deleted elsewhere.
// The store's connection and mbsync's both go through a counting proxy, so the bytes each
// exchanged (TLS included) are shown beside the times; the IMAP login alone is timed too, so
// the time beyond it can be read off.
//
//   tools/setup --bench   # mbsync (isync)
//   cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWRENLOW_BENCH=ON
//   cmake --build build --target server_resync_bench
//   tools/test-env build/bench/server_resync_bench
//
// WRENLOW_BENCH_MESSAGES sets the INBOX size (default 100000); bench/corpus_fill fills it. The
// store does not watch with IDLE here, so the changes wait for the timed reconnect, which is
// what a restart finds. Every timed step is checked (the corpus is there, the store's Inbox
// shows exactly the server's changes, mbsync's Maildir matches the server): a check that
// fails prints "server_resync_bench: FAILED: ..." and the program exits with 1.
#include "app/state/mail_store.h"
#include "mail/imap/imap_client.h"
#include "run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

using namespace wrenlow;
using namespace wrenlow::app;

namespace {

// A TCP relay that counts the bytes in both directions (TLS passes through untouched).
class CountingProxy : public QObject {
public:
    // The target is a port on the loopback host; each client connecting to this relay gets its own
    // upstream connection to it. Call listen() before handing out the port.
    explicit CountingProxy(quint16 target) : target_(target) {
        connect(&server_, &QTcpServer::newConnection, this, [this] { accept(); });
    }
    // Port 0 lets the system choose a free loopback port; 0 comes back when listening fails, so a
    // caller that does not check hands out port 0.
    quint16 listen() {
        return server_.listen(QHostAddress::LocalHost, 0) ? server_.serverPort() : 0;
    }
    // The sum of both directions since the last reset(); each benchmark resets it before the part
    // it measures.
    qint64 bytes() const { return bytes_; }
    void reset() { bytes_ = 0; }

private:
    // Drains every pending connection in one call. The upstream socket is a child of the client
    // socket, so deleting the client deletes it too. The shared pending buffer holds what the
    // client sends before the upstream connection is up, such as a TLS client hello sent right
    // after connecting.
    void accept() {
        while (QTcpSocket* client = server_.nextPendingConnection()) {
            auto* upstream = new QTcpSocket(client);
            auto pending = std::make_shared<QByteArray>();
            // The lambdas hold guarded pointers, so one that runs after a socket is gone finds
            // null instead of a dangling pointer.
            QPointer<QTcpSocket> up(upstream);
            QPointer<QTcpSocket> down(client);
            connect(client, &QTcpSocket::readyRead, this, [this, up, down, pending] {
                // Bytes are counted when read, whether they are forwarded at once or buffered, so
                // buffering never changes the total.
                const QByteArray data = down->readAll();
                bytes_ += data.size();
                if (up && up->state() == QAbstractSocket::ConnectedState) {
                    up->write(data);
                } else {
                    *pending += data;
                }
            });
            // Flushes whatever the client sent early, in the order it arrived, then empties the
            // buffer so nothing is sent twice.
            connect(upstream, &QTcpSocket::connected, this, [up, pending] {
                up->write(*pending);
                pending->clear();
            });
            // Server to client: counted the same way as client to server, so bytes() covers the
            // whole exchange.
            connect(upstream, &QTcpSocket::readyRead, this, [this, up, down] {
                const QByteArray data = up->readAll();
                bytes_ += data.size();
                if (down) {
                    down->write(data);
                }
            });
            // The server closing passes on to the client; the client is the context object, so
            // this connection ends when the client is destroyed.
            connect(upstream, &QTcpSocket::disconnected, client, [down] {
                if (down) {
                    down->disconnectFromHost();
                }
            });
            // Deleting the client later also deletes its upstream child, so each relayed
            // connection is freed once the client side ends.
            connect(client, &QTcpSocket::disconnected, client, [down] {
                if (down) {
                    down->deleteLater();
                }
            });
            // Connecting is asynchronous; until connected fires, the client's bytes collect in the
            // pending buffer.
            upstream->connectToHost(QHostAddress::LocalHost, target_);
        }
    }

    QTcpServer server_;
    quint16 target_;
    qint64 bytes_ = 0;
};

// Shared by setup and by every benchmark function, which receive only a benchmark::State and so
// reach everything else through the one global below.
struct World {
    QString user;
    QString password;
    quint16 imapsPort = 0;
    QString caPath;
    int messages = 0;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<CountingProxy> storeProxy;
    std::unique_ptr<CountingProxy> peerProxy;
    AccountConfig account;
    std::unique_ptr<MailStore> store;
    QString mbsyncConfig;
    QString mbsyncInbox;
    // Kept ascending: serverUids sorts it, and changeElsewhere only removes entries. The store and
    // mbsync checks compare against it as the server's truth.
    QList<quint32> uids;   // the server's UIDs, ascending
    // Only grows across runs, so later calls to changeElsewhere never choose a UID flagged
    // earlier.
    QSet<quint32> flagged; // UIDs this program flagged
    // A failed check is recorded here instead of stopping the run; main exits with 1 when any are
    // present.
    QStringList failures;
};

World world;

// Prints at once so the failure shows beside the benchmark output, and keeps going.
void fail(const QString& what) {
    std::fprintf(stderr, "server_resync_bench: FAILED: %s\n", qPrintable(what));
    world.failures.append(what);
}

// Polls the predicate about every 10 ms, spinning a short nested event loop in between so sockets,
// timers and the store's work on this thread keep moving. It returns false once timeoutMs has
// passed, and true at once if the predicate already holds.
template <typename P> bool waitFor(P predicate, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!predicate()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Goes through sh so WRENLOW_DOVEADM can hold a command with its own arguments: "doveadm" becomes
// $0 and args become "$@". Each call waits up to 300 s. A failure is recorded, but whatever stdout
// was captured is still returned.
QString doveadm(const QStringList& args) {
    QProcess process;
    QStringList shellArgs{QStringLiteral("-c"), QStringLiteral("$WRENLOW_DOVEADM \"$@\""),
                          QStringLiteral("doveadm")};
    shellArgs += args;
    process.start(QStringLiteral("sh"), shellArgs);
    process.waitForFinished(300000);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        fail(QStringLiteral("doveadm %1: %2")
                 .arg(args.join(QLatin1Char(' ')).left(80),
                      QString::fromUtf8(process.readAllStandardError())));
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Flow output is a key=value line; the text after the first '=' is the count, so "messages=100000"
// gives 100000. Empty output gives 0, which the fill check reports as a mismatch.
int serverCount() {
    const QString out =
        doveadm({QStringLiteral("-f"), QStringLiteral("flow"), QStringLiteral("mailbox"),
                 QStringLiteral("status"), QStringLiteral("-u"), world.user,
                 QStringLiteral("messages"), QStringLiteral("INBOX")});
    return out.section(QLatin1Char('='), 1).trimmed().toInt();
}

// Each output line holds two space-separated fields, and the UID is the second one. Sorting keeps
// world.uids ascending, as changeElsewhere's spacing relies on.
QList<quint32> serverUids() {
    QList<quint32> uids;
    const QString out =
        doveadm({QStringLiteral("search"), QStringLiteral("-u"), world.user,
                 QStringLiteral("mailbox"), QStringLiteral("INBOX"), QStringLiteral("all")});
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        uids.append(line.section(QLatin1Char(' '), 1).toUInt());
    }
    std::sort(uids.begin(), uids.end());
    return uids;
}

// Joins UIDs into an IMAP-style list, so {3, 7, 9} becomes "3,7,9".
QString uidSet(const QList<quint32>& uids) {
    QStringList parts;
    for (quint32 uid : uids) {
        parts.append(QString::number(uid));
    }
    return parts.join(QLatin1Char(','));
}

// 1,000 messages to flag and 1,000 to delete, spread over the whole mailbox (the newest ones
// the store holds included), changed as another program would; none of them chosen before.
void changeElsewhere() {
    // Picks 2000 evenly spaced positions with at = k*(n-1)/1999, so k=0 is the oldest UID and
    // k=1999 the newest; for n=100000, k=1 gives 50. From each position it walks forward past UIDs
    // already flagged or chosen. Even k flags and odd k deletes, so both sets are spread alike.
    // With n of 4000 or fewer, nothing is chosen.
    QList<quint32> toFlag;
    QList<quint32> toDelete;
    const qsizetype n = world.uids.size();
    for (qsizetype k = 0; k < 2000 && n > 4000; ++k) {
        const qsizetype at = (k * (n - 1)) / 1999;
        qsizetype i = at;
        while (i < n && (world.flagged.contains(world.uids[i]) || toFlag.contains(world.uids[i]) ||
                         toDelete.contains(world.uids[i]))) {
            ++i;
        }
        // A walk that runs off the end is skipped, so near the top fewer than 1000 of each may be
        // chosen.
        if (i >= n) {
            continue;
        }
        (k % 2 == 0 ? toFlag : toDelete).append(world.uids[i]);
    }
    // Flags are set before the expunge, and the two sets never overlap, so every flagged message
    // stays on the server.
    doveadm({QStringLiteral("flags"), QStringLiteral("add"), QStringLiteral("-u"), world.user,
             QStringLiteral("\\Flagged"), QStringLiteral("mailbox"), QStringLiteral("INBOX"),
             QStringLiteral("uid"), uidSet(toFlag)});
    doveadm({QStringLiteral("expunge"), QStringLiteral("-u"), world.user, QStringLiteral("mailbox"),
             QStringLiteral("INBOX"), QStringLiteral("uid"), uidSet(toDelete)});
    // The local model follows the server only after both doveadm calls, so the next check expects
    // exactly these changes.
    for (quint32 uid : toFlag) {
        world.flagged.insert(uid);
    }
    const QSet<quint32> gone(toDelete.cbegin(), toDelete.cend());
    // removeIf keeps the remaining UIDs in ascending order.
    world.uids.removeIf([&gone](quint32 uid) { return gone.contains(uid); });
}

// The pool key the store uses for this account's Inbox: the account id, then "|INBOX".
QString inboxKey() {
    return world.account.id + QStringLiteral("|INBOX");
}

// The store's Inbox holds only messages the server has, flagged where the server's are.
void checkStoreMatchesServer(const char* when) {
    // Only the first error is quoted in the message.
    if (!world.store->connectionErrors().isEmpty()) {
        fail(QStringLiteral("%1: the account shows an error: %2")
                 .arg(QLatin1String(when), world.store->connectionErrors().begin().value()));
    }
    const QSet<quint32> present(world.uids.cbegin(), world.uids.cend());
    int stale = 0;
    int wrongFlag = 0;
    const QList<mail::MessagePtr> pool = world.store->pool(inboxKey());
    for (const auto& m : pool) {
        // A message without a UID is treated as UID 0, which is not among the server's UIDs, so it
        // counts as stale.
        const quint32 uid = m->uid().value_or(0);
        stale += present.contains(uid) ? 0 : 1;
        // Only flags this program set are checked; the store may hold other flags without failing.
        wrongFlag += world.flagged.contains(uid) && !m->isFlagged() ? 1 : 0;
    }
    // Requiring at least 1000 messages keeps an empty or barely loaded pool from passing with zero
    // stale messages and zero wrong flags.
    if (stale > 0 || wrongFlag > 0 || pool.size() < 1000) {
        fail(QStringLiteral("%1: the store's Inbox (%2 messages) shows %3 deleted messages and "
                            "%4 flags not set")
                 .arg(QLatin1String(when))
                 .arg(pool.size())
                 .arg(stale)
                 .arg(wrongFlag));
    }
}

// Channels are merged so the failure message also carries mbsync's stderr. The wait runs a nested
// event loop instead of waitForFinished, because the proxy relays on this thread. finished is
// connected before start, and the state check after startup skips exec() when mbsync has already
// ended, since the quit would otherwise have come too early.
bool runMbsync() {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    process.start(QStringLiteral("mbsync"), {QStringLiteral("-q"), QStringLiteral("-c"),
                                             world.mbsyncConfig, QStringLiteral("bench")});
    if (!process.waitForStarted(10000)) {
        fail(QStringLiteral("mbsync did not start"));
        return false;
    }
    if (process.state() != QProcess::NotRunning) {
        loop.exec(); // the counting proxy needs the event loop while mbsync talks through it
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        fail(QStringLiteral("mbsync failed: ") + QString::fromUtf8(process.readAll()).left(300));
        return false;
    }
    return true;
}

// mbsync's Maildir holds as many live messages as the server (deleted ones marked T or gone).
void checkPeerMatchesServer(const char* when) {
    // Counts files in cur and new, reading Maildir flags after ":2,". For "123.x:2,ST" the flags
    // are "ST", and the T marks it trashed, so it is not live. A name without ":2," has empty
    // flags and counts as live.
    int live = 0;
    for (const QString& sub : {QStringLiteral("/cur"), QStringLiteral("/new")}) {
        QDirIterator it(world.mbsyncInbox + sub, QDir::Files);
        while (it.hasNext()) {
            const QString name = QFileInfo(it.next()).fileName();
            const QString flags = name.section(QStringLiteral(":2,"), 1);
            live += flags.contains(QLatin1Char('T')) ? 0 : 1;
        }
    }
    if (live != world.uids.size()) {
        fail(QStringLiteral("%1: mbsync's Maildir has %2 live messages, the server %3")
                 .arg(QLatin1String(when))
                 .arg(live)
                 .arg(world.uids.size()));
    }
}

// Bytes per iteration; the max with 1 avoids dividing by zero. For example, 50000 bytes over 10
// iterations gives 5000.
void setBytes(benchmark::State& state, qint64 total) {
    state.counters["bytes"] =
        benchmark::Counter(double(total) / double(std::max<int64_t>(1, state.iterations())));
}

// ---- the benchmarks ---------------------------------------------------------------------------

// TLS, greeting, LOGIN, CAPABILITY and ENABLE QRESYNC: what every reconnect pays first.
void BM_ImapLogin(benchmark::State& state) {
    // Reset once before the loop, so the counter covers all ten connections, including the untimed
    // logouts.
    world.storeProxy->reset();
    for (auto _ : state) {
        // The port is the store proxy's, so the bytes are counted. TLS to "localhost" is checked
        // against the test CA.
        mail::imap::ImapClient client;
        mail::imap::ImapConnectOptions o;
        o.endpoint.host = QStringLiteral("localhost");
        o.endpoint.port = world.account.incomingPort;
        o.endpoint.security = mail::net::Security::Tls;
        o.endpoint.extraCaCertificates = QSslCertificate::fromPath(world.caPath);
        o.credentials.username = world.user;
        o.credentials.password = world.password;
        bench::runTask(client.connectToServer(o));
        // The logout goes through the proxy and is counted in bytes, but its time is left out.
        state.PauseTiming();
        bench::runTask(client.logout());
        state.ResumeTiming();
    }
    setBytes(state, world.storeProxy->bytes());
}

// A new session (as after a restart, with the pools as the folder cache gives them back): login,
// mailbox list, the Inbox brought up to date (QRESYNC: one SELECT), its Sent part too.
void BM_StoreRestartUnchanged(benchmark::State& state) {
    // An unchanged restart must leave the Inbox pool at exactly this size; the check follows the
    // loop.
    const qsizetype before = world.store->pool(inboxKey()).size();
    world.storeProxy->reset();
    for (auto _ : state) {
        // Each iteration is a full reconnect of the account; the server is not changed between
        // iterations.
        bench::runTask(world.store->retryConnect(world.account.id));
    }
    setBytes(state, world.storeProxy->bytes());
    // Reports the pool size after the last iteration.
    state.counters["pool"] = double(world.store->pool(inboxKey()).size());
    if (world.store->pool(inboxKey()).size() != before) {
        fail(QStringLiteral("unchanged restart: the Inbox pool went from %1 to %2")
                 .arg(before)
                 .arg(world.store->pool(inboxKey()).size()));
    }
    checkStoreMatchesServer("unchanged restart");
}

// Each iteration makes a fresh set of changes while timing is paused, so only the reconnect is
// timed. Bytes are added up per iteration, since the counter is reset each time.
void BM_StoreRestartChanged(benchmark::State& state) {
    qint64 bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Over five iterations, world.flagged grows by up to 5000 UIDs; changeElsewhere steps past
        // them, so every iteration changes new messages.
        changeElsewhere();
        world.storeProxy->reset();
        state.ResumeTiming();
        bench::runTask(world.store->retryConnect(world.account.id));
        state.PauseTiming();
        bytes += world.storeProxy->bytes();
        checkStoreMatchesServer("changed restart");
        state.ResumeTiming();
    }
    setBytes(state, bytes);
    state.counters["pool"] = double(world.store->pool(inboxKey()).size());
}

// Benchmarks run in registration order, so this untimed sync takes in the store benchmark's server
// changes first and the timed runs find nothing new.
void BM_MbsyncUnchanged(benchmark::State& state) {
    runMbsync(); // take in what the store's runs changed, untimed
    world.peerProxy->reset();
    for (auto _ : state) {
        if (!runMbsync()) {
            // Stops this benchmark alone; the failure is already recorded by runMbsync.
            state.SkipWithError("mbsync failed");
            return;
        }
    }
    setBytes(state, world.peerProxy->bytes());
    checkPeerMatchesServer("mbsync unchanged");
}

// Same pattern as the store's changed restart: untimed changes, a timed sync, then an untimed byte
// count and check.
void BM_MbsyncChanged(benchmark::State& state) {
    qint64 bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        changeElsewhere();
        world.peerProxy->reset();
        state.ResumeTiming();
        if (!runMbsync()) {
            state.SkipWithError("mbsync failed");
            return;
        }
        state.PauseTiming();
        bytes += world.peerProxy->bytes();
        checkPeerMatchesServer("mbsync changed");
        state.ResumeTiming();
    }
    setBytes(state, bytes);
}

// Registration order is run order, which the mbsync benchmarks rely on. Fixed iteration counts
// bound how much the server is changed. Real time is used because most of the work happens in
// other processes and on the network.
BENCHMARK(BM_ImapLogin)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_StoreRestartUnchanged)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_StoreRestartChanged)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_MbsyncUnchanged)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_MbsyncChanged)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// ---- the world --------------------------------------------------------------------------------

bool makeUser() {
    // The user is written as a line into the test servers' users directory. The random 8-hex-digit
    // suffix gives each run a fresh, empty mailbox.
    const QString users = qEnvironmentVariable("WRENLOW_TEST_USERS");
    world.user = QStringLiteral("truth-%1@example.test")
                     .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    world.password = QStringLiteral("truth-pw");
    QFile file(users + QLatin1Char('/') + world.user);
    // True only when the file opened and the line was written.
    return file.open(QIODevice::WriteOnly) &&
           file.write(
               QStringLiteral("%1:{PLAIN}%2::::::\n").arg(world.user, world.password).toUtf8()) > 0;
}

bool fillInbox() {
    // The count is ignored here; this first access only makes the server create the mailbox.
    serverCount(); // the first access creates the Maildir
    // The build copies the helper next to the benchmark programs.
    const QString script = QCoreApplication::applicationDirPath() + QStringLiteral("/corpus_fill");
    // Blocks until the helper ends. A helper that cannot start gives a negative status, which
    // fails the check below.
    const int status =
        QProcess::execute(script, {QStringLiteral("--user"), world.user, QStringLiteral("--count"),
                                   QString::number(world.messages), QStringLiteral("--cache"),
                                   QStringLiteral("/var/tmp/wrenlow-corpus")});
    const int count = serverCount();
    // Both the exit status and the server's own count must be right.
    if (status != 0 || count != world.messages) {
        fail(QStringLiteral("the corpus is not there: corpus_fill exited with %1, the INBOX holds "
                            "%2 of %3 messages")
                 .arg(status)
                 .arg(count)
                 .arg(world.messages));
        return false;
    }
    // The UIDs are read from the server rather than assumed to run from 1 to N.
    world.uids = serverUids();
    if (world.uids.size() != world.messages) {
        fail(QStringLiteral("doveadm search listed %1 UIDs").arg(world.uids.size()));
        return false;
    }
    return true;
}

bool startStore() {
    // This directory later also holds mbsync's Maildir and config, so prepareMbsync must run after
    // this function.
    world.dir = std::make_unique<QTemporaryDir>();
    MailStoreOptions options;
    options.accountStore.supportDirectory = world.dir->filePath(QStringLiteral("support"));
    options.accountStore.preferencesFile = world.dir->filePath(QStringLiteral("wrenlow.ini"));
    // The pid makes the service name differ between concurrent runs.
    options.accountStore.secureService =
        QStringLiteral("WrenlowTruthBench-") + QString::number(QCoreApplication::applicationPid());
    options.composeDirectory = options.accountStore.supportDirectory;
    options.extraCaCertificates = QSslCertificate::fromPath(world.caPath);
    options.backfillPace = std::chrono::milliseconds(5);
    // Changes made elsewhere wait for the timed reconnect, as they would for a restart.
    options.session.useIdle = false;
    // With IDLE off and a one-hour poll, nothing fetches the changes before the timed reconnect.
    options.session.pollInterval = std::chrono::hours(1);

    // The store connects through its own proxy, separate from mbsync's, so each side's bytes are
    // counted apart.
    world.storeProxy = std::make_unique<CountingProxy>(world.imapsPort);
    AccountConfig& a = world.account;
    a.id = MailStore::newId();
    a.displayName = QStringLiteral("Bench");
    a.email = world.user;
    a.kind = AccountKind::imap;
    a.incomingHost = QStringLiteral("localhost");
    a.incomingPort = world.storeProxy->listen();
    a.incomingSecurity = Security::ssl;
    a.outgoingHost = QStringLiteral("localhost");
    // The port comes from the environment; if it is unset, it is 0.
    a.outgoingPort = quint16(qEnvironmentVariableIntValue("WRENLOW_SUBMISSIONS_PORT"));
    a.outgoingSecurity = Security::ssl;
    a.password = world.password;
    {
        // The accounts are saved before the MailStore is built, so init() finds the account. The
        // scope ends first, so the seeding store is gone by then.
        AccountStore seed(options.accountStore);
        bench::runTask(seed.save({a}));
        seed.saveAccountOrder({a});
    }
    world.store = std::make_unique<MailStore>(options);
    bench::runTask(world.store->init());
    // The first page count shows that the Inbox has loaded; the wait is up to 120 s.
    if (!waitFor([] { return world.store->pageCountOf(inboxKey()).has_value(); }, 120000)) {
        fail(QStringLiteral("the store's Inbox never loaded"));
        return false;
    }
    // The history backfill reaches its end, as in a window that ran before.
    const bool settled = waitFor(
        [] {
            // The backfill counts as settled at 84 pages, when the store reports the Inbox
            // exhausted, or once the pool reaches a message more than 365 days old. The whole pool
            // is scanned on each poll.
            const int pages = world.store->pageCountOf(inboxKey()).value_or(0);
            std::optional<QDateTime> oldest;
            for (const auto& m : world.store->pool(inboxKey())) {
                const std::optional<QDateTime> date = m->date();
                if (date && (!oldest || *date < *oldest)) {
                    oldest = date;
                }
            }
            return pages >= 84 || world.store->isExhausted(inboxKey()) ||
                   (oldest && *oldest < QDateTime::currentDateTimeUtc().addDays(-365));
        },
        600000);
    if (!settled) {
        fail(QStringLiteral("the history backfill did not finish"));
        return false;
    }
    // Without a mod-sequence, the reconnect cannot resync the Inbox with QRESYNC, which is what
    // these benchmarks time.
    if (!world.store->highestModSequenceOf(inboxKey())) {
        fail(QStringLiteral("the server gave no mod-sequence (no CONDSTORE/QRESYNC)"));
        return false;
    }
    std::fprintf(stderr, "server_resync_bench: Inbox pool %lld messages, %d pages\n",
                 qlonglong(world.store->pool(inboxKey()).size()),
                 world.store->pageCountOf(inboxKey()).value_or(0));
    return true;
}

bool prepareMbsync() {
    if (QStandardPaths::findExecutable(QStringLiteral("mbsync")).isEmpty()) {
        fail(QStringLiteral("mbsync is not installed (tools/setup --bench)"));
        return false;
    }
    // Same upstream port as the store's proxy, so both clients talk to one server.
    world.peerProxy = std::make_unique<CountingProxy>(world.imapsPort);
    const quint16 port = world.peerProxy->listen();
    const QString maildir = world.dir->filePath(QStringLiteral("mbsync-maildir"));
    QDir().mkpath(maildir);
    world.mbsyncInbox = maildir + QStringLiteral("/INBOX");
    world.mbsyncConfig = world.dir->filePath(QStringLiteral("mbsyncrc"));
    QFile file(world.mbsyncConfig);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // The sync pulls only from the server, creates and expunges on the Maildir side, and keeps its
    // state inside the Maildir. The arguments fill %1 with the port, then %2 to %5 with the user,
    // password, CA path and Maildir path.
    file.write(
        QStringLiteral("FSync no\n\nIMAPAccount bench\nHost localhost\nPort %1\nUser %2\nPass %3\n"
                       "SSLType IMAPS\nCertificateFile %4\n\n"
                       "IMAPStore bench-far\nAccount bench\n\n"
                       "MaildirStore bench-near\nPath %5/\nInbox %5/INBOX\n\n"
                       "Channel bench\nFar :bench-far:INBOX\nNear :bench-near:INBOX\n"
                       "Sync Pull\nCreate Near\nExpunge Near\nSyncState *\n")
            .arg(port)
            .arg(world.user, world.password, world.caPath, maildir)
            .toUtf8());
    file.close();
    // The first sync downloads everything; the timed runs find only the changes.
    if (!runMbsync()) {
        return false;
    }
    checkPeerMatchesServer("first mbsync run");
    // Fails if any check so far has failed, including ones from earlier setup steps.
    return world.failures.isEmpty();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Removes the benchmark library's own flags from argv.
    benchmark::Initialize(&argc, argv);
    world.imapsPort = quint16(qEnvironmentVariableIntValue("WRENLOW_IMAPS_PORT"));
    world.caPath = qEnvironmentVariable("WRENLOW_TEST_CA");
    // Both the users directory and the IMAPS port come from the test environment.
    if (qEnvironmentVariable("WRENLOW_TEST_USERS").isEmpty() || world.imapsPort == 0) {
        std::fprintf(stderr,
                     "server_resync_bench: FAILED: no test servers (run inside tools/test-env)\n");
        return 1;
    }
    world.messages = qEnvironmentVariableIsSet("WRENLOW_BENCH_MESSAGES")
                         ? qEnvironmentVariableIntValue("WRENLOW_BENCH_MESSAGES")
                         : 100000;
    // Each step needs the one before it, and the short-circuit stops at the first failure. A
    // generic message is added only if that step recorded none.
    if (!makeUser() || !fillInbox() || !startStore() || !prepareMbsync()) {
        if (world.failures.isEmpty()) {
            fail(QStringLiteral("could not set up the world"));
        }
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The store is disposed and destroyed while the application object still exists.
    world.store->dispose();
    world.store.reset();
    // Failed checks inside the benchmarks did not stop them; this is where they decide the exit
    // code.
    if (!world.failures.isEmpty()) {
        std::fprintf(stderr, "server_resync_bench: FAILED: %lld check(s) failed\n",
                     qlonglong(world.failures.size()));
        return 1;
    }
    return 0;
}
