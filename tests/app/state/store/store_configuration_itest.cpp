// The store's configuration side over real storage (keyring, preferences file): start-up
// workspace repair, scopes, reordering, workspace operations, settings and view states.

#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "support/store_world.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

// Account ids shared by every test here; offlineAccount builds a record for each, and these
// records cannot reach a server.
const QString a = QStringLiteral("acct-a");
const QString b = QStringLiteral("acct-b");
const QString c = QStringLiteral("acct-c");

// A workspace with the given name, theme key "Mint" and account list; std::nullopt for ids means
// no list is assigned.
Workspace workspace(const QString& name, std::optional<QStringList> ids) {
    return Workspace{name, QStringLiteral("Mint"), std::nullopt, std::move(ids)};
}

struct StoreConfigurationTest : ::testing::Test {
    StoreWorld world;

    // A settings-window store over accounts a, b, c and the given workspaces.
    std::unique_ptr<MailStore> settingsStore(const QList<Workspace>& workspaces, int current) {
        world.seed({offlineAccount(a), offlineAccount(b), offlineAccount(c)});
        auto storage = world.storage();
        storage->saveWorkspaces(workspaces);
        storage->setCurrentWorkspace(current);
        // With the applied flag set, initForSettings keeps the given lists instead of the
        // first-start assignment shown in the first test.
        storage->setPersonalMembershipApplied();
        auto store = world.make(true);
        runTask(store->initForSettings());
        return store;
    }
};

} // namespace

// Without the applied flag, init puts every account into the first workspace and empties the
// others, including the stale c in Home.
TEST_F(StoreConfigurationTest, FirstStartPutsEveryAccountIntoTheFirstWorkspaceOnly) {
    world.seed({offlineAccount(a), offlineAccount(b)});
    world.storage()->saveWorkspaces({workspace(QStringLiteral("Work"), std::nullopt),
                                     workspace(QStringLiteral("Home"), QStringList{c}),
                                     workspace(QStringLiteral("Side"), std::nullopt)});
    // Current index 1 before start; after the repair it reads -1.
    world.storage()->setCurrentWorkspace(1);

    auto store = world.make();
    runTask(store->init());

    ASSERT_EQ(store->workspaces().size(), 3);
    EXPECT_EQ(store->workspaces()[0].accountIds, QStringList({a, b}));
    EXPECT_EQ(store->workspaces()[1].accountIds, QStringList());
    EXPECT_EQ(store->workspaces()[2].accountIds, QStringList());
    // Unassigned workspaces were repaired, so the view falls back to all workspaces.
    EXPECT_EQ(store->currentWorkspaceIndex(), -1);
    EXPECT_TRUE(store->initialized());
    EXPECT_EQ(store->selectedAccountId(), QStringLiteral("@all"));

    auto storage = world.storage();
    // The repaired workspaces, the -1 index and the applied flag are all written back to storage.
    EXPECT_EQ(storage->workspaces(), store->workspaces());
    EXPECT_EQ(storage->currentWorkspace(), -1);
    EXPECT_TRUE(storage->personalMembershipApplied());

    // Both servers refuse the connection: each account keeps its own error and no session.
    ASSERT_TRUE(waitUntil([&] { return store->connectionErrors().size() == 2; }));
    for (const QString& id : {a, b}) {
        EXPECT_EQ(store->connectionErrors().value(id),
                  QStringLiteral("Could not reach the server — check host, port and network."));
    }
    EXPECT_TRUE(store->sessions().isEmpty());
    EXPECT_EQ(store->totalUnseen(), 0);
}

TEST_F(StoreConfigurationTest, ScopesFollowTheCurrentWorkspace) {
    // Work lists c, a and an id with no account behind it; -1 starts at all workspaces.
    auto store =
        settingsStore({workspace(QStringLiteral("Work"), QStringList{c, a, QStringLiteral("gone")}),
                       workspace(QStringLiteral("Home"), QStringList{b}),
                       workspace(QStringLiteral("Empty"), QStringList{})},
                      -1);
    struct Case {
        int index;
        QStringList scoped;
        QString name;
    };
    // Scoped accounts follow the order of the account records, not of the workspace list, and drop
    // unknown ids: Work {c, a, gone} gives {a, c}.
    const Case cases[] = {
        {-1, {a, b, c}, QStringLiteral("All Workspaces")},
        {0, {a, c}, QStringLiteral("Work")}, // account order, removed ids left out
        {1, {b}, QStringLiteral("Home")},
        {2, {}, QStringLiteral("Empty")},
    };
    for (const Case& cs : cases) {
        runTask(store->selectWorkspace(cs.index));
        EXPECT_EQ(store->currentWorkspaceIndex(), cs.index);
        EXPECT_EQ(idsOf(store->scopedAccounts()), cs.scoped) << cs.index;
        EXPECT_EQ(store->currentWorkspace().name, cs.name);
        EXPECT_EQ(store->accountCountForWorkspace(cs.index), cs.scoped.size());
        // Each selection is also saved to storage.
        EXPECT_EQ(world.storage()->currentWorkspace(), cs.index);
    }
    // With accounts in scope the unified Inbox is shown; an empty workspace selects nothing.
    EXPECT_EQ(store->selectedAccountId(), std::nullopt);
    runTask(store->selectWorkspace(0));
    EXPECT_EQ(store->selectedAccountId(), QStringLiteral("@all"));
    EXPECT_EQ(store->viewTitle(), QStringLiteral("All Threads"));

    // Out of range: ignored.
    runTask(store->selectWorkspace(3));
    runTask(store->selectWorkspace(-2));
    EXPECT_EQ(store->currentWorkspaceIndex(), 0);
    // An unknown workspace index counts 0 accounts.
    EXPECT_EQ(store->accountCountForWorkspace(7), 0);
}

TEST_F(StoreConfigurationTest, ReorderingScopedAccountsKeepsOthersInPlace) {
    auto store = settingsStore({workspace(QStringLiteral("Work"), QStringList{a, c}),
                                workspace(QStringLiteral("Home"), QStringList{b})},
                               0);
    QSignalSpy changed(store.get(), &MailStore::changed);

    // With Work current, the scoped list is a, c in record order a, b, c. Moving scoped 0 to 1
    // gives c, a; in the full list c and a swap slots, while b, out of scope, keeps position 1: a,
    // b, c becomes c, b, a.
    store->reorderScopedAccounts(0, 1);
    EXPECT_EQ(idsOf(store->accountRecords()), QStringList({c, b, a}));
    EXPECT_EQ(changed.count(), 1);
    // The order is saved in the background; applyAccountOrder sorts a fresh a, b, c list by the
    // saved order, so polling until c comes first shows it reached storage.
    EXPECT_TRUE(waitUntil([&] {
        return world.storage()
                   ->applyAccountOrder({offlineAccount(a), offlineAccount(b), offlineAccount(c)})
                   .first()
                   .id == c;
    }));

    // Same position, a negative source, and a target of 2 with only two scoped accounts are each
    // ignored without a notification.
    for (auto [from, to] : {std::pair{0, 0}, std::pair{-1, 0}, std::pair{0, 2}}) {
        store->reorderScopedAccounts(from, to);
    }
    EXPECT_EQ(idsOf(store->accountRecords()), QStringList({c, b, a}));
    EXPECT_EQ(changed.count(), 1);

    // The next start reads the saved order.
    auto next = world.make(true);
    runTask(next->initForSettings());
    EXPECT_EQ(idsOf(next->accountRecords()), QStringList({c, b, a}));
}

TEST_F(StoreConfigurationTest, RemovingWorkspacesMovesTheSelectionSensibly) {
    const QList<Workspace> three{workspace(QStringLiteral("W0"), QStringList{a}),
                                 workspace(QStringLiteral("W1"), QStringList{b}),
                                 workspace(QStringLiteral("W2"), QStringList{c})};
    struct Case {
        const char* name;
        QList<Workspace> workspaces;
        int current;
        int removed;
        int expectedCurrent;
        QStringList expectedNames;
    };
    // The only workspace cannot be removed; removing the current last one goes back to all
    // workspaces (-1); removing index 0 while 1 is current leaves index 1 current; an index past
    // the end changes nothing.
    const Case cases[] = {
        {"the only workspace stays", {three[0]}, 0, 0, 0, {QStringLiteral("W0")}},
        {"current last one goes", three, 2, 2, -1, {QStringLiteral("W0"), QStringLiteral("W1")}},
        {"one before the current", three, 1, 0, 1, {QStringLiteral("W1"), QStringLiteral("W2")}},
        {"out of range",
         three,
         1,
         3,
         1,
         {QStringLiteral("W0"), QStringLiteral("W1"), QStringLiteral("W2")}},
    };
    for (const Case& cs : cases) {
        // Each case gets its own storage so the cases do not share workspaces or flags.
        StoreWorld fresh;
        fresh.seed({offlineAccount(a), offlineAccount(b), offlineAccount(c)});
        fresh.storage()->saveWorkspaces(cs.workspaces);
        fresh.storage()->setCurrentWorkspace(cs.current);
        fresh.storage()->setPersonalMembershipApplied();
        auto store = fresh.make(true);
        runTask(store->initForSettings());
        runTask(store->removeWorkspace(cs.removed));
        QStringList names;
        for (const Workspace& w : store->workspaces()) {
            names.append(w.name);
        }
        EXPECT_EQ(names, cs.expectedNames) << cs.name;
        EXPECT_EQ(store->currentWorkspaceIndex(), cs.expectedCurrent) << cs.name;
        // The storage count shows the removal was saved, not only applied in memory.
        EXPECT_EQ(fresh.storage()->workspaces().size(), cs.expectedNames.size()) << cs.name;
    }
}

TEST_F(StoreConfigurationTest, MovingAnAccountLeavesItInExactlyOneWorkspace) {
    auto store = settingsStore({workspace(QStringLiteral("W0"), QStringList{a, b}),
                                workspace(QStringLiteral("W1"), QStringList{c}),
                                workspace(QStringLiteral("W2"), QStringList{a, a})},
                               0);
    runTask(store->selectAccount(a));
    // Moving a into W1 takes it out of every other workspace, both copies in W2 included, and
    // appends it after c.
    runTask(store->moveAccountToWorkspace(a, 1));
    EXPECT_EQ(store->workspaces()[0].accountIds, QStringList({b}));
    EXPECT_EQ(store->workspaces()[1].accountIds, QStringList({c, a}));
    EXPECT_EQ(store->workspaces()[2].accountIds, QStringList());
    EXPECT_EQ(world.storage()->workspaces(), store->workspaces());
    // The selected account left the current workspace: the unified Inbox of what remains.
    EXPECT_EQ(store->selectedAccountId(), QStringLiteral("@all"));

    QSignalSpy changed(store.get(), &MailStore::changed);
    // Three calls with nothing to do; the spy shows none of them notifies.
    runTask(store->moveAccountToWorkspace(a, 1));                        // already there
    runTask(store->moveAccountToWorkspace(QStringLiteral("nobody"), 0)); // no such account
    runTask(store->moveAccountToWorkspace(a, 3));                        // no such workspace
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(StoreConfigurationTest, WorkspaceEditsAndThemes) {
    Olv olv;
    StoreWorld& w = world;
    w.seed({offlineAccount(a), offlineAccount(b)});
    w.storage()->setPersonalMembershipApplied();
    MailStoreOptions options = w.options(true);
    // The Olv object receives theme and layout changes, so the test can read the applied theme
    // from it.
    options.olv = &olv;
    MailStore store(options);
    runTask(store.initForSettings());

    // Adding a workspace makes it current at index 1, applies its theme, and scopes the view to b.
    runTask(store.addWorkspace(QStringLiteral("Trips"), QStringLiteral("peach"), {b},
                               QStringLiteral("✈️")));
    EXPECT_EQ(store.currentWorkspaceIndex(), 1);
    EXPECT_EQ(olv.t().name, QStringLiteral("Peach"));
    EXPECT_EQ(idsOf(store.scopedAccounts()), QStringList({b}));

    // With both optional arguments nullopt, the workspace ends with an empty account list and no
    // emoji; the Midnight theme is dark.
    runTask(store.updateWorkspace(1, QStringLiteral("Travel"), QStringLiteral("Midnight"),
                                  std::nullopt, std::nullopt));
    EXPECT_EQ(store.workspaces()[1].accountIds, QStringList());
    EXPECT_EQ(store.workspaces()[1].emoji, std::nullopt);
    EXPECT_TRUE(olv.dark());

    // setWorkspaceTheme changes the theme and leaves the name.
    runTask(store.setWorkspaceTheme(1, QStringLiteral("sky")));
    EXPECT_EQ(store.workspaces()[1].themeKey, QStringLiteral("sky"));
    EXPECT_EQ(store.workspaces()[1].name, QStringLiteral("Travel"));
    EXPECT_EQ(olv.t().name, QStringLiteral("Sky"));

    // Index -1 themes the all-workspaces view, which is one object for the process, and stores its
    // theme apart from the workspace list.
    runTask(store.setWorkspaceTheme(-1, QStringLiteral("Rose")));
    EXPECT_EQ(MailStore::allWorkspaces().themeKey, QStringLiteral("Rose"));
    EXPECT_EQ(w.storage()->allWorkspacesTheme(), QStringLiteral("Rose"));
    EXPECT_EQ(olv.t().name, QStringLiteral("Rose"));
    EXPECT_EQ(w.storage()->workspaces(), store.workspaces());
}

TEST_F(StoreConfigurationTest, SettingsPersistAndNotifyOnlyOnChange) {
    Olv olv;
    world.seed({});
    MailStoreOptions options = world.options(true);
    options.olv = &olv;
    MailStore store(options);
    runTask(store.initForSettings());
    QSignalSpy changed(&store, &MailStore::changed);

    // 300 is stored and reported as 240, so the setter limits the height; repeating 300 changes
    // nothing and does not notify.
    store.setHtmlBubblePreviewHeight(300);
    EXPECT_EQ(store.htmlBubblePreviewHeight(), 240);
    EXPECT_EQ(world.storage()->htmlBubblePreviewHeight(), 240);
    store.setHtmlBubblePreviewHeight(300);
    EXPECT_EQ(changed.count(), 1);

    // 50 is likewise stored as 42, in storage and on Olv.
    store.setSidebarRowHeight(50);
    EXPECT_EQ(world.storage()->sidebarRowHeight(), 42);
    EXPECT_EQ(olv.sidebarRowHeight(), 42);
    store.setSidebarRight(true);
    EXPECT_TRUE(olv.sidebarRight());
    EXPECT_TRUE(world.storage()->sidebarRight());
    store.toggleSidebar();
    EXPECT_TRUE(store.sidebarHidden());
    EXPECT_TRUE(world.storage()->sidebarHidden());

    store.setConversationGrouping(ConversationGrouping::subject);
    store.setConversationGrouping(ConversationGrouping::subject);
    EXPECT_EQ(world.storage()->conversationGrouping(), ConversationGrouping::subject);
    store.setSyncInterval(15);
    EXPECT_EQ(world.storage()->syncIntervalMinutes(), 15);
    runTask(store.setNotificationsEnabled(false));
    EXPECT_FALSE(world.storage()->notificationsEnabled());
    // Seven notifications: the height, row height, side, sidebar toggle, one grouping change with
    // its repeat silent, sync interval and notifications setting.
    EXPECT_EQ(changed.count(), 7);

    // The From address has spaces and mixed case; trust is stored as the trimmed lower-case
    // address.
    auto message =
        mail::MimeMessage::parse("From: Ann <  Ann@Example.TEST >\r\nSubject: hi\r\n\r\nbody\r\n");
    store.trustRemoteContentFor(message);
    EXPECT_TRUE(store.trustsRemoteContentFor(message));
    EXPECT_EQ(world.storage()->trustedRemoteContentSenders(),
              QSet<QString>({QStringLiteral("ann@example.test")}));
    // Revoking also trims and lowers the given address before the lookup.
    store.revokeRemoteContentTrust(QStringLiteral(" ANN@example.test"));
    EXPECT_FALSE(store.trustsRemoteContentFor(message));
    EXPECT_TRUE(world.storage()->trustedRemoteContentSenders().isEmpty());
    const int before = changed.count();
    // Revoking a sender no longer trusted and trusting a message without From change nothing and
    // do not notify.
    store.revokeRemoteContentTrust(QStringLiteral("ann@example.test")); // not trusted any more
    store.trustRemoteContentFor(mail::MimeMessage::parse("Subject: no sender\r\n\r\n"));
    EXPECT_EQ(changed.count(), before);

    // A second window reads what this one wrote.
    auto next = world.make(true);
    runTask(next->initForSettings());
    EXPECT_EQ(next->htmlBubblePreviewHeight(), 240);
    EXPECT_EQ(next->conversationGrouping(), ConversationGrouping::subject);
    EXPECT_EQ(next->syncIntervalMinutes(), 15);
    EXPECT_TRUE(next->sidebarHidden());
}

TEST_F(StoreConfigurationTest, DismissClosesTheInnermostViewFirst) {
    world.seed({});
    auto store = world.make(true);
    runTask(store->initForSettings());
    auto message = mail::MimeMessage::parse("Subject: x\r\n\r\nbody\r\n");

    // Pane, reader and lightbox are opened on top of each other; opening the reader clears the
    // pane message.
    store->openMessageInPane(message);
    store->openHtmlReader(message, QRectF(1, 2, 3, 4)); // replaces the pane message
    store->showLightbox(QStringLiteral("cat.png"), QByteArray("png"));
    EXPECT_EQ(store->paneMessage(), nullptr);

    // Each dismiss closes the innermost open view and returns true: lightbox, then the reader with
    // its source rect, then the pane; with nothing open it returns false.
    EXPECT_TRUE(store->dismissCurrentView());
    EXPECT_FALSE(store->lightbox().has_value());
    EXPECT_EQ(store->htmlReaderMessage(), message);
    EXPECT_TRUE(store->dismissCurrentView());
    EXPECT_EQ(store->htmlReaderMessage(), nullptr);
    EXPECT_FALSE(store->readerSourceRect().has_value());
    store->openMessageInPane(message);
    EXPECT_TRUE(store->dismissCurrentView());
    EXPECT_EQ(store->paneMessage(), nullptr);
    EXPECT_FALSE(store->dismissCurrentView());

    QSignalSpy storeChanged(store.get(), &MailStore::changed);
    // The unread filter is an ObservableFlag with its own signal; toggling it twice notifies the
    // flag twice and the store not at all.
    QSignalSpy filterChanged(&store->showUnreadOnly(), &ObservableFlag::changed);
    store->toggleUnreadFilter();
    store->toggleUnreadFilter();
    EXPECT_EQ(filterChanged.count(), 2);
    EXPECT_EQ(storeChanged.count(), 0);
}

TEST_F(StoreConfigurationTest, NothingIsAnnouncedAfterDispose) {
    world.seed({offlineAccount(a)});
    auto store = world.make(true);
    runTask(store->initForSettings());
    QSignalSpy changed(store.get(), &MailStore::changed);
    // After dispose, the store's setters raise no notification.
    store->dispose();
    store->toggleSidebar();
    store->setSyncInterval(9);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(store->disposed());
}
