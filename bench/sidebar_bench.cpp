// The sidebar after a store change, with 100,000 envelopes in 20 mailboxes (4 accounts with 5
// folders each, 5,000 per folder, a third of them unread):
//
//   BM_NewMessageToSidebarUpdated   one new message lands in an Inbox, then the sidebar's
//                                   per-frame update runs (rows and counts changed in place);
//   BM_NewMessageSidebarHidden      the same change while the sidebar is hidden (the store's
//                                   own part of the change: the pool replaced and tagged);
//   BM_MessageReadToSidebarUpdated  one message marked read in place, which invalidates every
//                                   cached count, then the sidebar's update;
//   BM_CountEveryPoolByRecord       for scale: reading the \Seen flag of all 100,000 records.
//
//   build/<dir>/bench/sidebar_bench        (QT_QPA_PLATFORM=offscreen is set when empty)
#include "app/state/mail_store.h"
#include "app/state/pool_keys.h"
#include "app/theme/olv.h"
#include "app/ui/sidebar/sidebar.h"
#include "app/ui/widgets/store_updates.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace wrenlow::app {

// Puts a configured state straight into the store (no servers, no files).
class ThreadIndexTestAccess {
public:
    static void configure(MailStore& store, QList<MailStore::AccountPtr> accounts,
                          QHash<QString, QList<MailboxInfo>> mailboxes) {
        store.accounts_ = std::move(accounts);
        store.mailboxes_ = std::move(mailboxes);
        store.currentWorkspaceIndex_ = -1;
        store.initialized_ = true;
    }
    static void select(MailStore& store, const QString& accountId, const MailboxInfo& mailbox) {
        store.selectedAccountId_ = accountId;
        store.selectedMailbox_ = mailbox;
    }
};

} // namespace wrenlow::app

using namespace wrenlow;
using namespace wrenlow::app;

namespace {

constexpr int kAccounts = 4;
constexpr int kFoldersPerAccount = 5;
constexpr int kPerFolder = 5000;

struct World {
    QTemporaryDir dir;
    Olv olv;
    std::unique_ptr<MailStore> store;
    std::unique_ptr<Sidebar> sidebar;
    StoreUpdates* updates = nullptr;
    QString busyInbox; // where new messages arrive
    QString readFolder;
    quint32 nextUid = 1;
};

World* world = nullptr;

mail::MessagePtr envelope(quint32 uid, bool seen) {
    mail::MailEnvelope e;
    e.subject = "Quarterly numbers " + QByteArray::number(uid % 997);
    e.date = "Mon, 14 Dec 2026 09:30:00 +0000";
    e.from = {{"Ana Example", "ana" + QByteArray::number(uid % 301) + "@example.com"}};
    e.to = {{"Me", "me@example.org"}};
    e.messageId = "<" + QByteArray::number(uid) + "@bench.example>";
    mail::MessagePtr m = mail::MimeMessage::fromEnvelope(std::move(e));
    m->setUid(uid);
    m->setSeen(seen);
    return m;
}

MailboxInfo folder(const QString& path, MailboxRole role) {
    return MailboxInfo{path, path, QLatin1Char('/'), role, {}, true};
}

void build() {
    world = new World;
    MailStoreOptions options;
    options.accountStore.supportDirectory = world->dir.filePath(QStringLiteral("support"));
    options.accountStore.preferencesFile = world->dir.filePath(QStringLiteral("bench.ini"));
    options.accountStore.secureService = QStringLiteral("WrenlowSidebarBench");
    options.composeDirectory = options.accountStore.supportDirectory;
    options.olv = &world->olv;
    world->store = std::make_unique<MailStore>(options);

    QList<MailStore::AccountPtr> accounts;
    QHash<QString, QList<MailboxInfo>> mailboxes;
    const QList<std::pair<QString, MailboxRole>> layout = {
        {QStringLiteral("INBOX"), MailboxRole::Inbox},
        {QStringLiteral("Sent"), MailboxRole::Sent},
        {QStringLiteral("Archive"), MailboxRole::Archive},
        {QStringLiteral("Trash"), MailboxRole::Trash},
        {QStringLiteral("Projects"), MailboxRole::None}};
    for (int a = 0; a < kAccounts; ++a) {
        auto account = std::make_shared<AccountConfig>();
        account->id = MailStore::newId();
        account->displayName = QStringLiteral("Account %1").arg(a + 1);
        account->email = QStringLiteral("me%1@example.org").arg(a + 1);
        accounts.append(account);
        QList<MailboxInfo> boxes;
        for (const auto& [path, role] : layout) {
            boxes.append(folder(path, role));
        }
        mailboxes.insert(account->id, boxes);
    }
    ThreadIndexTestAccess::configure(*world->store, accounts, mailboxes);
    for (const MailStore::AccountPtr& account : accounts) {
        for (const MailboxInfo& box : mailboxes.value(account->id)) {
            QList<mail::MessagePtr> pool;
            pool.reserve(kPerFolder + 1024);
            for (int i = 0; i < kPerFolder; ++i) {
                pool.append(envelope(world->nextUid++, i % 3 != 0));
            }
            world->store->setPool(account->id + QLatin1Char('|') + box.path, pool);
        }
    }
    const MailStore::AccountPtr first = accounts.first();
    ThreadIndexTestAccess::select(*world->store, first->id, mailboxes.value(first->id).first());
    world->busyInbox = accounts[2]->id + QStringLiteral("|INBOX");
    world->readFolder = accounts[1]->id + QStringLiteral("|Archive");

    world->sidebar = std::make_unique<Sidebar>(*world->store, world->olv);
    world->sidebar->resize(Sidebar::width, 900);
    world->sidebar->show();
    world->sidebar->refresh();
    world->updates = world->sidebar->findChild<StoreUpdates*>();
}

// One new message at the top of the busy Inbox, as a sync merges it (the oldest one leaves,
// so every iteration sees the same 100,000 records).
void newMessage() {
    QList<mail::MessagePtr> pool = world->store->pool(world->busyInbox);
    pool.prepend(envelope(world->nextUid++, false));
    pool.removeLast();
    world->store->setPool(world->busyInbox, std::move(pool));
}

void BM_NewMessageToSidebarUpdated(benchmark::State& state) {
    world->sidebar->show();
    world->sidebar->refresh();
    const int before = world->sidebar->refreshCount();
    const quint64 recountsBefore = world->store->unseenCounter().recounts();
    for (auto _ : state) {
        newMessage();
        world->updates->flush();
    }
    if (world->sidebar->refreshCount() - before != int(state.iterations())) {
        state.SkipWithError("the sidebar did not update once per change");
    }
    // Pools counted record by record per change (the changed one only).
    state.counters["recounts"] =
        benchmark::Counter(double(world->store->unseenCounter().recounts() - recountsBefore),
                           benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_NewMessageToSidebarUpdated)->Unit(benchmark::kMicrosecond);

void BM_NewMessageSidebarHidden(benchmark::State& state) {
    world->sidebar->hide();
    for (auto _ : state) {
        newMessage();
        world->updates->flush();
    }
    world->sidebar->show();
}
BENCHMARK(BM_NewMessageSidebarHidden)->Unit(benchmark::kMicrosecond);

void BM_MessageReadToSidebarUpdated(benchmark::State& state) {
    world->sidebar->show();
    const QList<mail::MessagePtr> pool = world->store->pool(world->readFolder);
    qsizetype next = 0;
    for (auto _ : state) {
        const mail::MessagePtr& message = pool[next++ % pool.size()];
        message->setSeen(!message->isSeen());
        world->store->setServerUnseenCount(world->readFolder, std::nullopt); // notifies
        world->updates->flush();
    }
}
BENCHMARK(BM_MessageReadToSidebarUpdated)->Unit(benchmark::kMicrosecond);

void BM_CountEveryPoolByRecord(benchmark::State& state) {
    for (auto _ : state) {
        int unseen = 0;
        for (const QList<mail::MessagePtr>& pool : world->store->pools()) {
            for (const mail::MessagePtr& m : pool) {
                unseen += m->isSeen() ? 0 : 1;
            }
        }
        benchmark::DoNotOptimize(unseen);
    }
}
BENCHMARK(BM_CountEveryPoolByRecord)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    build();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    world->sidebar.reset();
    world->store->dispose();
    world->store.reset();
    delete world;
    return 0;
}
