// Account bundles at the size limit: what opening and importing one costs, and how long the
// window's event loop is held while it happens.
//
//   Merge/*      AccountBundleService::merge of 10,000 accounts and 250 workspaces that each
//                hold all 10,000 (a payload just under the 32 Mi-character file limit), into an
//                empty installation and into one that already has the same accounts and
//                workspace names (every workspace then unites 10,000 + 10,000 members).
//   Decrypt      AccountBundleService::decrypt of that file (310,000 PBKDF2 rounds included).
//   Import/*     importAccountBundle into a fresh AccountStore (files in a temporary folder,
//                accounts in the test keyring): the workspace-heavy bundle, and 10,000
//                accounts that each bring a 2 KiB portrait (20 MiB, the portrait limit).
//
// Counters: "stall_ms" is the longest time the event loop went without running a 5 ms timer
// during the operation (how long the window would freeze); "file_MiB" the bundle's size.
//
// Runs inside tools/test-env (the import saves the accounts in the keyring):
//   tools/test-env build/<dir>/bench/bundle_import_bench
#include "app/services/account_bundle/account_bundle_import.h"
#include "app/services/account_bundle/account_bundle_service.h"
#include "app/services/account_store/account_store.h"
#include "platform/secure_store.h"
#include "run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <memory>

using namespace wrenlow;
using namespace wrenlow::app;

namespace {

constexpr int kAccounts = 10000;
constexpr int kWorkspaces = 250;
constexpr int kPortraitBytes = 2048;
const QString kPassword = QStringLiteral("bench password");

// Short ids keep 250 x 10,000 members inside the file limit.
AccountConfig account(int i) {
    AccountConfig a;
    a.id = QStringLiteral("a%1").arg(i);
    a.displayName = QStringLiteral("User %1").arg(i);
    a.email = QStringLiteral("user%1@example.test").arg(i);
    a.incomingHost = QStringLiteral("imap.example.test");
    a.outgoingHost = QStringLiteral("smtp.example.test");
    a.password = QStringLiteral("pw-%1").arg(i);
    return a;
}

QList<AccountConfig> accounts() {
    QList<AccountConfig> list;
    for (int i = 0; i < kAccounts; ++i) {
        list.append(account(i));
    }
    return list;
}

QStringList idsOf(const QList<AccountConfig>& list) {
    QStringList ids;
    for (const AccountConfig& a : list) {
        ids.append(a.id);
    }
    return ids;
}

// 250 workspaces that each hold every account.
AccountBundleData workspaceHeavyBundle() {
    AccountBundleData data;
    data.createdAt = QDateTime::currentDateTimeUtc();
    data.accounts = accounts();
    const QStringList ids = idsOf(data.accounts);
    for (int w = 0; w < kWorkspaces; ++w) {
        Workspace ws;
        ws.name = QStringLiteral("Team %1").arg(w);
        ws.themeKey = QStringLiteral("Aurora");
        ws.accountIds = ids;
        data.workspaces.append(ws);
    }
    data.allWorkspacesTheme = QStringLiteral("Aurora");
    return data;
}

// 10,000 accounts, each with a portrait; one workspace.
AccountBundleData portraitBundle() {
    AccountBundleData data;
    data.createdAt = QDateTime::currentDateTimeUtc();
    data.accounts = accounts();
    Workspace ws;
    ws.name = QStringLiteral("Personal");
    ws.themeKey = QStringLiteral("Aurora");
    ws.accountIds = idsOf(data.accounts);
    data.workspaces.append(ws);
    data.allWorkspacesTheme = QStringLiteral("Aurora");
    for (int i = 0; i < kAccounts; ++i) {
        QByteArray png(kPortraitBytes, char(i % 251));
        png.replace(0, 8, QByteArray("\x89PNG\r\n\x1a\n", 8));
        data.avatars.insert(data.accounts[i].id, png);
    }
    return data;
}

// Records the longest gap between 5 ms ticks while it lives.
class StallMeter {
public:
    StallMeter() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { longest_ = std::max(longest_, clock_.restart()); });
        clock_.start();
        timer_.start();
    }
    qint64 longestMs() {
        longest_ = std::max(longest_, clock_.elapsed());
        return longest_;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

QCoro::Task<> nothing(AccountBundleMergeResult, AccountBundleData) {
    co_return;
}

void BM_Merge(benchmark::State& state, bool populated) {
    const AccountBundleData data = workspaceHeavyBundle();
    const QList<AccountConfig> present = populated ? data.accounts : QList<AccountConfig>();
    const QList<Workspace> workspaces = populated ? data.workspaces : QList<Workspace>();
    for (auto _ : state) {
        const AccountBundleMergeResult result =
            AccountBundleService::merge(data, present, workspaces);
        benchmark::DoNotOptimize(result.accounts.size());
    }
}
BENCHMARK_CAPTURE(BM_Merge, into_empty, false)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Merge, into_same, true)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Decrypt(benchmark::State& state) {
    const QString file =
        bench::runTask(AccountBundleService::encrypt(workspaceHeavyBundle(), kPassword));
    state.counters["file_MiB"] = double(file.size()) / (1024.0 * 1024.0);
    qint64 stall = 0;
    for (auto _ : state) {
        StallMeter meter;
        const AccountBundleData data =
            bench::runTask(AccountBundleService::decrypt(file, kPassword));
        benchmark::DoNotOptimize(data.accounts.size());
        stall = std::max(stall, meter.longestMs());
    }
    state.counters["stall_ms"] = double(stall);
}
BENCHMARK(BM_Decrypt)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Import(benchmark::State& state, bool portraits) {
    const AccountBundleData data = portraits ? portraitBundle() : workspaceHeavyBundle();
    qint64 stall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<QTemporaryDir>();
        AccountStore::Options options;
        options.supportDirectory = dir->path() + QStringLiteral("/support");
        options.preferencesFile = dir->path() + QStringLiteral("/wrenlow.ini");
        options.secureService = QStringLiteral("WrenlowBundleBench-") +
                                QUuid::createUuid().toString(QUuid::WithoutBraces);
        auto store = std::make_shared<AccountStore>(options);
        QObject owner;
        state.ResumeTiming();

        StallMeter meter;
        const AccountBundleMergeResult result = bench::runTask(
            importAccountBundle(&owner, store, data, {}, {}, ApplyImportedConfiguration(nothing)));
        stall = std::max(stall, meter.longestMs());
        benchmark::DoNotOptimize(result.added);

        // Cleaning up (10,000 files, the keyring item) is not part of the import.
        state.PauseTiming();
        const platform::SecureStore secure(options.secureService);
        try {
            bench::runTask(secure.remove(QString::fromLatin1(AccountStore::accountsItem)));
        } catch (...) {
        }
        store.reset();
        dir.reset();
        state.ResumeTiming();
    }
    state.counters["stall_ms"] = double(stall);
}
BENCHMARK_CAPTURE(BM_Import, workspaces, false)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Import, portraits, true)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
