// Reconnecting to an unchanged 100,000-message INBOX: the time from the session's connect to
// an up-to-date shown Inbox (connect, mailbox list, first-page refresh with its Sent part, then
// the Inbox's new-mail check), and one poll tick, against mbsync's no-change resync of the same
// mailbox, in one run.
//
//   tools/test-env build/<dir>/bench/store_resync_bench
//
// WRENLOW_BENCH_MESSAGES sets the INBOX size (default 100000). The mailbox is filled once per
// run by bench/corpus_fill (with a corpus cache in /var/tmp). Before timing, the history
// backfill is allowed to finish, so each reconnect finds the pools as a restarted window
// would after its folder caches came back. Without the test servers the program skips.
#include "app/state/mail_store.h"
#include "app/state/pool_keys.h"
#include "run_task.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <optional>

using namespace wrenlow;
using namespace wrenlow::app;

namespace {

struct World {
    QString user;
    QString password;
    quint16 imapsPort = 0;
    QString caPath;
    int messages = 0;
    std::unique_ptr<QTemporaryDir> dir;
    AccountConfig account;
    std::unique_ptr<MailStore> store;
    QString mbsyncConfig;
};

World world;

template <typename P> bool waitFor(P predicate, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!predicate()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

QCoro::Task<> awaitFuture(QFuture<void> future) {
    co_await future;
}

QString inboxKey() {
    return world.account.id + QStringLiteral("|INBOX");
}

// One reconnect: a new session (TLS, login), its mailbox list, the Inbox's first page, Sent's
// first page, then back on the Inbox the new mail above the highest UID (which also leaves the
// Inbox selected for IDLE). Nothing has changed on the server.
void BM_StoreReconnectUnchangedInbox(benchmark::State& state) {
    const int before = int(world.store->pool(inboxKey()).size());
    for (auto _ : state) {
        wrenlow::bench::runTask(world.store->retryConnect(world.account.id));
    }
    if (!world.store->connectionErrors().isEmpty()) {
        state.SkipWithError("the account has a connection error");
    }
    state.counters["pool"] = double(world.store->pool(inboxKey()).size());
    state.counters["pool_before"] = before;
    state.counters["mailbox"] = world.messages;
}

// A poll tick on the connected account: new mail above the highest UID, none there.
void BM_StoreIncrementalSyncUnchanged(benchmark::State& state) {
    for (auto _ : state) {
        wrenlow::bench::runTask(awaitFuture(world.store->incrementalSync()));
    }
    state.counters["mailbox"] = world.messages;
}

// mbsync (isync) pulling the same INBOX into a Maildir that an earlier run filled.
void BM_MbsyncNoChangeResync(benchmark::State& state) {
    if (world.mbsyncConfig.isEmpty()) {
        state.SkipWithError("mbsync unavailable");
        return;
    }
    for (auto _ : state) {
        const int status = QProcess::execute(QStringLiteral("mbsync"),
                                             {QStringLiteral("-q"), QStringLiteral("-c"),
                                              world.mbsyncConfig, QStringLiteral("bench")});
        if (status != 0) {
            state.SkipWithError("mbsync failed");
            break;
        }
    }
    state.counters["mailbox"] = world.messages;
}

BENCHMARK(BM_StoreReconnectUnchangedInbox)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->UseRealTime();
BENCHMARK(BM_StoreIncrementalSyncUnchanged)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->UseRealTime();
BENCHMARK(BM_MbsyncNoChangeResync)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

bool makeUser() {
    const QString users = qEnvironmentVariable("WRENLOW_TEST_USERS");
    world.user = QStringLiteral("resync-%1@example.test")
                     .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    world.password = QStringLiteral("resync-pw");
    QFile file(users + QLatin1Char('/') + world.user);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(
            QStringLiteral("%1:{PLAIN}%2::::::\n").arg(world.user, world.password).toUtf8()) < 0) {
        return false;
    }
    return true;
}

bool fillInbox() {
    // First access creates the Maildir; then fill it.
    QProcess::execute(QStringLiteral("sh"),
                      {QStringLiteral("-c"), QStringLiteral("$WRENLOW_DOVEADM mailbox status -u %1 "
                                                            "messages INBOX >/dev/null")
                                                 .arg(world.user)});
    // __FILE__ may be relative to the build directory (compiler caches rewrite it).
    QString script =
        QFileInfo(QString::fromUtf8(__FILE__)).absolutePath() + QStringLiteral("/corpus_fill");
    if (!QFileInfo::exists(script)) {
        // The build copies the helper next to the benchmark programs.
        script = QCoreApplication::applicationDirPath() + QStringLiteral("/corpus_fill");
    }
    const int status =
        QProcess::execute(script, {QStringLiteral("--user"), world.user, QStringLiteral("--count"),
                                   QString::number(world.messages), QStringLiteral("--cache"),
                                   QStringLiteral("/var/tmp/wrenlow-corpus")});
    return status == 0;
}

bool startStore() {
    world.dir = std::make_unique<QTemporaryDir>();
    MailStoreOptions options;
    options.accountStore.supportDirectory = world.dir->filePath(QStringLiteral("support"));
    options.accountStore.preferencesFile = world.dir->filePath(QStringLiteral("wrenlow.ini"));
    options.accountStore.secureService =
        QStringLiteral("WrenlowResyncBench-") + QString::number(QCoreApplication::applicationPid());
    options.composeDirectory = options.accountStore.supportDirectory;
    options.extraCaCertificates = QSslCertificate::fromPath(world.caPath);

    AccountConfig& a = world.account;
    a.id = MailStore::newId();
    a.displayName = QStringLiteral("Bench");
    a.email = world.user;
    a.kind = AccountKind::imap;
    a.incomingHost = QStringLiteral("localhost");
    a.incomingPort = world.imapsPort;
    a.incomingSecurity = Security::ssl;
    a.outgoingHost = QStringLiteral("localhost");
    a.outgoingPort = quint16(qEnvironmentVariableIntValue("WRENLOW_SUBMISSIONS_PORT"));
    a.outgoingSecurity = Security::ssl;
    a.password = world.password;
    {
        AccountStore seed(options.accountStore);
        wrenlow::bench::runTask(seed.save({a}));
        seed.saveAccountOrder({a});
    }
    world.store = std::make_unique<MailStore>(options);
    wrenlow::bench::runTask(world.store->init());
    if (!waitFor([] { return world.store->pageCountOf(inboxKey()).has_value(); }, 120000)) {
        std::fprintf(stderr, "store_resync_bench: the Inbox never loaded\n");
        return false;
    }
    // Let the history backfill reach its end, as a window that ran before would have.
    const bool settled = waitFor(
        [] {
            const QString sent = sentPoolKeyFor(world.account.id);
            const int inbox = world.store->pageCountOf(inboxKey()).value_or(0);
            std::optional<QDateTime> oldest;
            for (const auto& m : world.store->pool(inboxKey())) {
                const std::optional<QDateTime> date = m->date();
                if (date && (!oldest || *date < *oldest)) {
                    oldest = date;
                }
            }
            const bool horizon = oldest && *oldest < QDateTime::currentDateTimeUtc().addDays(-365);
            return (inbox >= 84 || horizon || world.store->isExhausted(inboxKey())) &&
                   world.store->pageCountOf(sent).has_value();
        },
        400000);
    if (!settled) {
        std::fprintf(stderr, "store_resync_bench: the backfill did not finish\n");
    }
    std::fprintf(stderr, "store_resync_bench: Inbox pool %lld messages, %d pages\n",
                 qlonglong(world.store->pool(inboxKey()).size()),
                 world.store->pageCountOf(inboxKey()).value_or(0));
    return true;
}

bool prepareMbsync() {
    if (QStandardPaths::findExecutable(QStringLiteral("mbsync")).isEmpty()) {
        std::fprintf(stderr, "store_resync_bench: mbsync not installed; peer skipped\n");
        return false;
    }
    const QString maildir = world.dir->filePath(QStringLiteral("mbsync-maildir"));
    QDir().mkpath(maildir);
    world.mbsyncConfig = world.dir->filePath(QStringLiteral("mbsyncrc"));
    QFile file(world.mbsyncConfig);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(
        QStringLiteral("FSync no\n\nIMAPAccount bench\nHost localhost\nPort %1\nUser %2\nPass %3\n"
                       "SSLType IMAPS\nCertificateFile %4\n\n"
                       "IMAPStore bench-far\nAccount bench\n\n"
                       "MaildirStore bench-near\nPath %5/\nInbox %5/INBOX\n\n"
                       "Channel bench\nFar :bench-far:INBOX\nNear :bench-near:INBOX\n"
                       "Sync Pull\nCreate Near\nSyncState *\n")
            .arg(world.imapsPort)
            .arg(world.user, world.password, world.caPath, maildir)
            .toUtf8());
    file.close();
    // The first sync downloads everything; the timed runs find nothing to do.
    QProcess first;
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(QStringLiteral("mbsync"), {QStringLiteral("-q"), QStringLiteral("-c"),
                                           world.mbsyncConfig, QStringLiteral("bench")});
    first.waitForFinished(600000);
    const int status = first.exitStatus() == QProcess::NormalExit ? first.exitCode() : -1;
    if (status != 0) {
        std::fprintf(stderr, "store_resync_bench: first mbsync run failed (%d): %s\n", status,
                     first.readAll().constData());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    world.imapsPort = quint16(qEnvironmentVariableIntValue("WRENLOW_IMAPS_PORT"));
    world.caPath = qEnvironmentVariable("WRENLOW_TEST_CA");
    if (qEnvironmentVariable("WRENLOW_TEST_USERS").isEmpty() || world.imapsPort == 0) {
        std::fprintf(stderr, "store_resync_bench: run inside tools/test-env (no test servers)\n");
        return 0;
    }
    world.messages = qEnvironmentVariableIsSet("WRENLOW_BENCH_MESSAGES")
                         ? qEnvironmentVariableIntValue("WRENLOW_BENCH_MESSAGES")
                         : 100000;
    if (!makeUser() || !fillInbox()) {
        std::fprintf(stderr, "store_resync_bench: could not fill the mailbox\n");
        return 1;
    }
    if (!startStore()) {
        return 1;
    }
    if (!prepareMbsync()) {
        world.mbsyncConfig.clear();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    world.store->dispose();
    world.store.reset();
    return 0;
}
