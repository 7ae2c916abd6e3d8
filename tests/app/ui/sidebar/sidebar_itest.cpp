// The sidebar against the real Dovecot: an account whose server is down gets an attention card
// that "Retry" clears once the server is back; workspaces edited in the window are there again
// after the window starts anew.
#include "app/main/wrenlow_app.h"
#include "app/theme/olv.h"
#include "app/ui/shell/attention_card.h"
#include "app/ui/shell/main_window_host.h"
#include "app/ui/shell/shell.h"
#include "app/ui/sidebar/sidebar.h"
#include "app/ui/sidebar/sidebar_menus.h"
#include "app/ui/sidebar/workspace_editor.h"
#include "app/ui/sidebar/workspace_picker.h"
#include "app/ui/widgets/family_modal.h"
#include "platform/async/spawn.h"
#include "support/async_test.h"
#include "support/fault_proxy.h"
#include "support/store_world.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace wrenlow::app {
namespace {

using test::FaultProxy;
using test::runTask;
using test::TestServers;
using test::waitUntil;

// Every test here is skipped when the test mail servers are not running. Each test gets a fresh
// StoreWorld for its storage.
class SidebarWithDovecot : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestServers::available()) {
            GTEST_SKIP() << "test servers not running";
        }
    }
    test::StoreWorld world;
};

TEST_F(SidebarWithDovecot, AnAttentionCardShowsWhileTheServerIsDownAndRetryClearsIt) {
    const test::TestAccount user = TestServers::freshAccount(QStringLiteral("card"));
    // The proxy sits in front of the real IMAPS port. listen returns its own port, and 0 means it
    // could not listen.
    FaultProxy proxy(TestServers::imapsPort());
    const quint16 port = proxy.listen();
    ASSERT_NE(port, 0);
    // Down: every connection is reset as soon as the server would answer.
    proxy.setServerByteLimit(0, FaultProxy::Action::Reset);
    AccountConfig account = test::dovecotAccount(user);
    // Only the incoming port is changed, so the store's IMAP traffic goes through the proxy.
    account.incomingPort = port;
    world.seed({account});

    Olv olv;
    MailStoreOptions options = world.options();
    options.olv = &olv;
    auto store = std::make_unique<MailStore>(options);
    runTask(store->init());
    Sidebar sidebar(*store, olv);
    sidebar.resize(Sidebar::width, 800);
    sidebar.show();
    // Connecting fails and is retried under the store's control, so the error can take a while to
    // show. The wait allows 30000 ms.
    ASSERT_TRUE(waitUntil([&] { return store->connectionErrors().contains(account.id); }, 30000));
    // The sidebar rebuilds its rows from the store's errors only on refresh here, so the card
    // exists after this call.
    sidebar.refresh();
    auto* card =
        qobject_cast<AttentionCard*>(sidebar.rowWidget(QStringLiteral("attention:") + account.id));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->title(), QStringLiteral("Tester can\u2019t connect"));
    EXPECT_FALSE(card->error().isEmpty());
    EXPECT_TRUE(card->isVisible());

    // The server is back; the card stays until the user retries.
    proxy.clearFaults();
    // Even with faults cleared and a refresh, the card stays: the error is kept until the user
    // retries.
    QTest::qWait(300);
    sidebar.refresh();
    ASSERT_NE(sidebar.rowWidget(QStringLiteral("attention:") + account.id), nullptr);
    QAbstractButton* retry = nullptr;
    // The Retry button is found by accessible name among the card's buttons.
    for (QAbstractButton* button : card->findChildren<QAbstractButton*>()) {
        if (button->accessibleName() == QStringLiteral("Retry")) {
            retry = button;
        }
    }
    ASSERT_NE(retry, nullptr);
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !store->connectionErrors().contains(account.id); }, 30000));
    // No refresh is called here: after a successful retry the sidebar drops the card row by
    // itself.
    ASSERT_TRUE(waitUntil(
        [&] { return sidebar.rowWidget(QStringLiteral("attention:") + account.id) == nullptr; }));
    // The store is disposed before the locals are destroyed.
    store->dispose();
}

// The main window over the test world's storage, as the program starts it.
struct Window {
    // Builds the whole application over the world's options, so the window starts as the program
    // starts it.
    std::unique_ptr<WrenlowApp> root;
    explicit Window(const test::StoreWorld& world) {
        root = std::make_unique<WrenlowApp>(nullptr, new Olv, world.options());
        root->resize(1280, 800);
        root->show();
        // The wait's result is not checked. Tests then rely on the store's contents.
        waitUntil([&] { return root->mailStore()->initialized(); }, 30000);
    }
    MailStore& store() { return *root->mailStore(); }
    Sidebar* sidebar() {
        // sidebar() is null unless the root's current screen is the main window host.
        auto* host = qobject_cast<MainWindowHost*>(root->screen());
        return host ? host->shell()->sidebar() : nullptr;
    }
};

TEST_F(SidebarWithDovecot, WorkspaceEditsPersistAcrossARestartOfTheWindow) {
    AccountConfig first = test::dovecotAccount(TestServers::freshAccount(QStringLiteral("ws")));
    first.displayName = QStringLiteral("Work mail");
    AccountConfig second = test::dovecotAccount(TestServers::freshAccount(QStringLiteral("ws")));
    second.displayName = QStringLiteral("Home mail");
    world.seed({first, second});
    {
        // The inner scope destroys the first window before the second opens over the same storage,
        // which stands for a restart.
        Window window(world);
        MailStore& store = window.store();
        // A fresh world starts with a single workspace.
        ASSERT_EQ(store.workspaces().size(), 1);
        ASSERT_NE(window.sidebar(), nullptr);

        // A new workspace through the editor: name, emoji, colour and one member.
        platform::spawn(openWorkspaceEditor(window.sidebar(), &store, std::nullopt),
                        QStringLiteral("test editor"));
        // The editor is opened as a detached task and found by polling the root's children until
        // it is visible.
        WorkspaceEditor* editor = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            editor = window.root->findChild<WorkspaceEditor*>();
            return editor && editor->isVisible();
        }));
        QTest::keyClicks(editor->nameField(), QStringLiteral("Travel"));
        editor->emojiField()->setText(QStringLiteral("\u2708\uFE0F"));
        editor->chooseTheme(QStringLiteral("mint"));
        editor->toggleMember(first.id);
        editor->saveButton()->click();
        // Saving adds the workspace at index 1 and makes it the current one.
        ASSERT_TRUE(waitUntil([&] { return store.workspaces().size() == 2; }));
        EXPECT_EQ(store.currentWorkspaceIndex(), 1);

        // The first account moves there too, and the first workspace turns rose.
        runTask(sidebar_menus::runAccountChoice(window.sidebar(), &store, first.id,
                                                QStringLiteral("move-space:1")));
        runTask(store.setWorkspaceTheme(0, QStringLiteral("rose")));
        // After moving the first account to space 1, space 1 lists the second account before the
        // first, and space 0 keeps only the second.
        ASSERT_EQ(store.workspaces()[1].accountIds, QStringList({second.id, first.id}));
        EXPECT_EQ(store.workspaces()[0].accountIds, QStringList{second.id});
    }
    // The second window reads only what the first one persisted.
    Window again(world);
    MailStore& store = again.store();
    ASSERT_EQ(store.workspaces().size(), 2);
    const Workspace& travel = store.workspaces()[1];
    EXPECT_EQ(travel.name, QStringLiteral("Travel"));
    EXPECT_EQ(travel.emoji, QStringLiteral("\u2708\uFE0F"));
    // Theme keys are checked through the display names that byKey resolves them to.
    EXPECT_EQ(WorkspaceTheme::byKey(travel.themeKey).name, QStringLiteral("Mint"));
    EXPECT_EQ(travel.accountIds, QStringList({second.id, first.id}));
    EXPECT_EQ(WorkspaceTheme::byKey(store.workspaces()[0].themeKey).name, QStringLiteral("Rose"));
    EXPECT_EQ(store.workspaces()[0].accountIds, QStringList{second.id});
    // The current workspace is persisted too, and it drives both the picker's name and the app's
    // theme below.
    EXPECT_EQ(store.currentWorkspaceIndex(), 1);
    ASSERT_NE(again.sidebar(), nullptr);
    EXPECT_EQ(again.sidebar()->workspacePicker()->accessibleName(), QStringLiteral("Travel"));
    EXPECT_EQ(again.root->olv().t().name, QStringLiteral("Mint"));
}

} // namespace
} // namespace wrenlow::app
