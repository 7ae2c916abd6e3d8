// The sidebar over a real store: its rows and counts, updates in place, the account menu's
// "Move to Space", reordering by dragging, and the workspace editor's rules.
#include "app/ui/shell/attention_card.h"
#include "app/ui/sidebar/sidebar.h"
#include "app/ui/sidebar/sidebar_menus.h"
#include "app/ui/sidebar/sidebar_row.h"
#include "app/ui/sidebar/workspace_editor.h"
#include "app/ui/widgets/chrome_icon_button.h"
#include "app/ui/widgets/family_modal.h"
#include "platform/async/spawn.h"
#include "tests/app/ui/shell/shell_world.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace wrenlow::app {
namespace {

using test::runTask;
using test::ShellWorld;
using test::waitUntil;

// Drives a real Sidebar over a MailStore, either the shell's demo world or a SeededWorld of
// offline accounts, and reads its rows by key. The sidebar is rebuilt from the store only when
// refresh() is called, so each test changes the store, runs the async step to its end with runTask
// or polls for it with waitUntil, and then refreshes before checking. Along with rows, the tests
// cover the account and empty-space menus together with the run functions that carry out a chosen
// value, drag reordering, and the workspace editor opened through openWorkspaceEditor.
SidebarRow* rowOf(const Sidebar& sidebar, const QString& key) {
    return qobject_cast<SidebarRow*>(sidebar.rowWidget(key));
}

// Only SidebarRow widgets contribute keys, so labels and attention cards drop out and the list
// keeps the rows' on-screen order.
QStringList keysOf(const Sidebar& sidebar) {
    QStringList keys;
    for (QWidget* w : sidebar.rowWidgets()) {
        if (auto* row = qobject_cast<SidebarRow*>(w)) {
            keys.append(row->spec().key);
        }
    }
    return keys;
}

// A store with offline accounts seeded as an earlier run left them.
struct SeededWorld {
    test::StoreWorld world;
    // Declared before store, so it is destroyed after it. The store holds only a pointer to it
    // through options.olv.
    Olv olv;
    std::unique_ptr<MailStore> store;

    // Seeds the accounts before the store exists, so init() finds them as a previous run would
    // have left them.
    explicit SeededWorld(const QStringList& ids) {
        QList<AccountConfig> accounts;
        for (const QString& id : ids) {
            accounts.append(test::offlineAccount(id));
        }
        world.seed(accounts);
        MailStoreOptions options = world.options();
        options.olv = &olv;
        store = std::make_unique<MailStore>(options);
        runTask(store->init());
    }
    // dispose() runs while olv and world are still alive, before the unique_ptr destroys the
    // store.
    ~SeededWorld() { store->dispose(); }
};

TEST(Sidebar, ShowsTheUnifiedViewsTheAccountsAndTheSelectedAccountsFolders) {
    ShellWorld w;
    MailStore& store = *w.store;
    Sidebar sidebar(store, w.olv);
    sidebar.resize(264, 900);
    sidebar.show();
    sidebar.refresh();

    // Only the first six keys are fixed; the rows that follow depend on the account's folders.
    EXPECT_EQ(keysOf(sidebar).mid(0, 6),
              QStringList({QStringLiteral("unified-header"), QStringLiteral("unified:inbox"),
                           QStringLiteral("unified:sent"), QStringLiteral("unified:archive"),
                           QStringLiteral("unified:trash"), QStringLiteral("account:demo")}));
    SidebarRow* allThreads = rowOf(sidebar, QStringLiteral("unified:inbox"));
    ASSERT_NE(allThreads, nullptr);
    EXPECT_EQ(allThreads->spec().label, QStringLiteral("All Threads"));
    EXPECT_EQ(allThreads->spec().count, store.totalUnseen());
    EXPECT_TRUE(allThreads->spec().selected);
    EXPECT_EQ(allThreads->accessibleName(), QStringLiteral("All Threads"));
    EXPECT_EQ(rowOf(sidebar, QStringLiteral("unified:sent"))->spec().count, 0);
    EXPECT_EQ(sidebar.settingsButton()->tooltipText(), QStringLiteral("Settings"));

    // Picking the account shows its folders, Inbox first with the account's count.
    rowOf(sidebar, QStringLiteral("account:demo"))->click();
    ASSERT_TRUE(waitUntil([&] { return store.selectedAccountId() == QStringLiteral("demo"); }));
    sidebar.refresh();
    QStringList folders;
    for (const QString& key : keysOf(sidebar)) {
        if (key.startsWith(QStringLiteral("mailbox:"))) {
            folders.append(key);
        }
    }
    ASSERT_FALSE(folders.isEmpty());
    // The first mailbox row is the Inbox, and it takes over selection from the unified row.
    SidebarRow* inbox = rowOf(sidebar, folders.first());
    EXPECT_EQ(inbox->spec().icon, IconKind::inbox);
    EXPECT_TRUE(inbox->spec().selected);
    EXPECT_EQ(inbox->spec().count, store.unseenCountFor(QStringLiteral("demo")));
    EXPECT_FALSE(rowOf(sidebar, QStringLiteral("unified:inbox"))->spec().selected);

    // A store change updates the rows in place.
    const QPointer<SidebarRow> kept = rowOf(sidebar, QStringLiteral("unified:inbox"));
    const int before = store.totalUnseen();
    // Takes the first thread that has unseen mail, so marking it seen must lower totalUnseen().
    EmailThread unread = store.threads().first();
    for (const EmailThread& t : store.threads()) {
        if (t.hasUnseen()) {
            unread = t;
            break;
        }
    }
    runTask(store.markThreadSeen(unread));
    sidebar.refresh();
    EXPECT_EQ(rowOf(sidebar, QStringLiteral("unified:inbox")), kept.data());
    EXPECT_LT(kept->spec().count, before);
    EXPECT_EQ(kept->spec().count, store.totalUnseen());
}

TEST(Sidebar, SaysWhenTheScopeHasNoAccounts) {
    // With false the world has no accounts, so the sidebar shows an "empty" label and no unified
    // rows.
    ShellWorld w(false);
    Sidebar sidebar(*w.store, w.olv);
    sidebar.show();
    sidebar.refresh();
    auto* text = qobject_cast<QLabel*>(sidebar.rowWidget(QStringLiteral("empty")));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("No accounts yet."));
    EXPECT_EQ(sidebar.rowWidget(QStringLiteral("unified:inbox")), nullptr);

    // Inside a workspace the empty text changes to the workspace wording.
    runTask(w.store->selectWorkspace(0));
    sidebar.refresh();
    EXPECT_EQ(qobject_cast<QLabel*>(sidebar.rowWidget(QStringLiteral("empty")))->text(),
              QStringLiteral("No accounts in this workspace."));
}

TEST(Sidebar, AnAccountThatCannotConnectGetsAnAttentionCard) {
    SeededWorld w({QStringLiteral("a1")});
    MailStore& store = *w.store;
    // Waits until the store has recorded the connection error, so the first refresh already builds
    // the card.
    ASSERT_TRUE(waitUntil([&] { return store.connectionErrors().contains(QStringLiteral("a1")); }));
    Sidebar sidebar(store, w.olv);
    sidebar.show();
    sidebar.refresh();
    auto* card = qobject_cast<AttentionCard*>(sidebar.rowWidget(QStringLiteral("attention:a1")));
    ASSERT_NE(card, nullptr);
    // Without a display name the title uses the account's address.
    EXPECT_EQ(card->title(), QStringLiteral("a1@example.test can\u2019t connect"));
    EXPECT_EQ(card->error(), store.connectionErrors().value(QStringLiteral("a1")));
    // An unknown id falls back to "Account"; once displayName is written on the stored account,
    // nameFor returns it.
    EXPECT_EQ(AttentionCard::nameFor(store, QStringLiteral("missing")), QStringLiteral("Account"));
    store.accountById(QStringLiteral("a1"))->displayName = QStringLiteral("Ana");
    EXPECT_EQ(AttentionCard::nameFor(store, QStringLiteral("a1")), QStringLiteral("Ana"));
    auto* retry = card->findChild<QAbstractButton*>();
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->accessibleName(), QStringLiteral("Retry"));
}

TEST(SidebarMenusWithStore, MoveToSpaceAppearsOnlyWithSomewhereToGo) {
    SeededWorld w({QStringLiteral("a1")});
    MailStore& store = *w.store;
    // Returns -1 when the menu has no "Move to Space" entry, otherwise the number of targets under
    // it.
    const auto hasMove = [&] {
        for (const OlvaneNativeMenuItem& item :
             sidebar_menus::accountMenuItems(store, QStringLiteral("a1"))) {
            if (item.label == QStringLiteral("Move to Space")) {
                return item.children ? int(item.children->size()) : 0;
            }
        }
        return -1;
    };
    runTask(store.selectWorkspace(0));
    ASSERT_EQ(store.workspaces().size(), 1);
    EXPECT_EQ(hasMove(), -1); // its only workspace: no entry

    // Both new workspaces start with no members. "Home" has an emoji and "Side" has none, which
    // decides their entry labels below.
    runTask(store.addWorkspace(QStringLiteral("Home"), QStringLiteral("Sky"), {},
                               QStringLiteral("\U0001F3E1")));
    runTask(store.addWorkspace(QStringLiteral("Side"), QStringLiteral("Mint"), {}, std::nullopt));
    // Selects the first workspace again, so it is the current one the menu leaves out.
    runTask(store.selectWorkspace(0));
    EXPECT_EQ(hasMove(), 2);
    const QList<OlvaneNativeMenuItem> items =
        sidebar_menus::accountMenuItems(store, QStringLiteral("a1"));
    QStringList labels;
    QStringList values;
    for (const OlvaneNativeMenuItem& item : items) {
        // Separators are recorded as "-" in labels and have no value, so values is shorter than
        // labels.
        labels.append(item.separator ? QStringLiteral("-") : item.label);
        if (item.value) {
            values.append(*item.value);
        }
        if (item.children) {
            for (const OlvaneNativeMenuItem& child : *item.children) {
                values.append(*child.value);
                labels.append(child.label);
            }
        }
    }
    EXPECT_EQ(
        labels,
        QStringList({QStringLiteral("New Email\u2026"), QStringLiteral("Mark All as Read\u2026"),
                     QStringLiteral("-"), QStringLiteral("Account Settings\u2026"),
                     QStringLiteral("Move to Space"), QStringLiteral("\U0001F3E1  Home"),
                     QStringLiteral("\u25CF  Side"), QStringLiteral("Reconnect"),
                     QStringLiteral("-"), QStringLiteral("Remove Account")}));
    // Each move target's value is "move-space:" followed by the workspace's index in
    // store.workspaces(), here 1 and 2.
    EXPECT_EQ(values, QStringList({QStringLiteral("compose"), QStringLiteral("mark-all-read"),
                                   QStringLiteral("settings"), QStringLiteral("move-space:1"),
                                   QStringLiteral("move-space:2"), QStringLiteral("reconnect"),
                                   QStringLiteral("remove")}));

    // Moving it leaves it only in the target.
    runTask(sidebar_menus::runAccountChoice(nullptr, &store, QStringLiteral("a1"),
                                            QStringLiteral("move-space:2")));
    EXPECT_EQ(store.workspaces()[0].accountIds, QStringList());
    EXPECT_EQ(store.workspaces()[2].accountIds, QStringList{QStringLiteral("a1")});
}

TEST(SidebarMenusWithStore, TheEmptySpaceMenuChecksTheThemeAndTheSide) {
    ShellWorld w;
    const QList<OlvaneNativeMenuItem> items = sidebar_menus::emptySpaceMenuItems(*w.store, true);
    // The layout is fixed: compose, a separator, the theme submenu, workspace settings, new
    // workspace, then the sidebar submenu at index 6.
    ASSERT_EQ(items.size(), 7);
    EXPECT_EQ(*items[0].value, QStringLiteral("compose"));
    EXPECT_TRUE(items[1].separator);
    ASSERT_TRUE(items[2].children.has_value());
    EXPECT_EQ(items[2].label, QStringLiteral("Workspace Color"));
    // Ten theme entries, each valued "theme:<key>", and exactly one is checked.
    EXPECT_EQ(items[2].children->size(), 10);
    int checked = 0;
    for (const OlvaneNativeMenuItem& theme : *items[2].children) {
        EXPECT_TRUE(theme.value->startsWith(QStringLiteral("theme:")));
        checked += theme.checked ? 1 : 0;
    }
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(*items[3].value, QStringLiteral("workspace:settings"));
    EXPECT_EQ(*items[4].value, QStringLiteral("workspace:new"));
    // The sidebar submenu holds the toggle, a separator, then two checkable entries, of which only
    // the second starts checked.
    const QList<OlvaneNativeMenuItem>& side = *items[6].children;
    EXPECT_EQ(side[0].label, QStringLiteral("Hide Sidebar"));
    EXPECT_EQ(*side[0].value, QStringLiteral("sidebar:toggle"));
    EXPECT_TRUE(side[1].separator);
    EXPECT_FALSE(side[2].checked);
    EXPECT_TRUE(side[3].checked);

    // Running the toggle hides the sidebar in the store. Passing false as the second argument then
    // yields "Show Sidebar" as the first label.
    runTask(sidebar_menus::runEmptySpaceChoice(nullptr, w.store.get(),
                                               QStringLiteral("sidebar:toggle")));
    EXPECT_TRUE(w.store->sidebarHidden());
    EXPECT_EQ(sidebar_menus::emptySpaceMenuItems(*w.store, false)[6].children->at(0).label,
              QStringLiteral("Show Sidebar"));
    runTask(
        sidebar_menus::runEmptySpaceChoice(nullptr, w.store.get(), QStringLiteral("theme:rose")));
    // The value's key is lowercase ("rose"), while the theme name on olv is capitalised.
    EXPECT_EQ(w.olv.t().name, QStringLiteral("Rose"));
}

TEST(SidebarDrag, AccountsReorderOnlyWhenThereAreTwo) {
    // Every mouse event goes to the source widget. The end point is the target row's lower edge
    // mapped into the source's coordinates, and a short 8-pixel move comes before the jump.
    const auto drag = [](Sidebar& sidebar, const QString& fromKey, const QString& overKey) {
        QWidget* from = sidebar.rowWidget(fromKey);
        QWidget* over = sidebar.rowWidget(overKey);
        const QPoint start(40, from->height() / 2);
        const QPoint end = from->mapFromGlobal(over->mapToGlobal(QPoint(40, over->height() - 2)));
        QTest::mousePress(from, Qt::LeftButton, {}, start);
        QTest::mouseMove(from, start + QPoint(0, 8));
        QTest::mouseMove(from, end);
        QTest::mouseRelease(from, Qt::LeftButton, {}, end);
    };
    {
        SeededWorld one({QStringLiteral("a1")});
        Sidebar sidebar(*one.store, one.olv);
        sidebar.resize(264, 800);
        sidebar.show();
        sidebar.refresh();
        SidebarRow* row = rowOf(sidebar, QStringLiteral("account:a1"));
        ASSERT_NE(row, nullptr);
        // With one account the row is neither draggable nor shows the open-hand cursor.
        EXPECT_FALSE(row->spec().draggable);
        EXPECT_NE(row->cursor().shape(), Qt::OpenHandCursor);
    }
    SeededWorld two({QStringLiteral("a1"), QStringLiteral("a2")});
    MailStore& store = *two.store;
    Sidebar sidebar(store, two.olv);
    sidebar.resize(264, 800);
    sidebar.show();
    sidebar.refresh();
    SidebarRow* first = rowOf(sidebar, QStringLiteral("account:a1"));
    ASSERT_TRUE(first->spec().draggable);
    EXPECT_EQ(first->cursor().shape(), Qt::OpenHandCursor);
    drag(sidebar, QStringLiteral("account:a1"), QStringLiteral("account:a2"));
    EXPECT_EQ(test::idsOf(store.scopedAccounts()),
              QStringList({QStringLiteral("a2"), QStringLiteral("a1")}));
    // The press and release happen on a1's row, yet the account does not become selected.
    EXPECT_NE(store.selectedAccountId(), QStringLiteral("a1")); // a drag is not a click
    sidebar.refresh();
    EXPECT_EQ(keysOf(sidebar).filter(QStringLiteral("account:")),
              QStringList({QStringLiteral("account:a2"), QStringLiteral("account:a1")}));
    // Dropped where it already is: no change.
    drag(sidebar, QStringLiteral("account:a1"), QStringLiteral("account:a1"));
    EXPECT_EQ(test::idsOf(store.scopedAccounts()),
              QStringList({QStringLiteral("a2"), QStringLiteral("a1")}));
}

// spawn starts the editor task without waiting for it. The loop then polls the window for a
// visible editor. waitUntil's result is ignored, so a timeout returns nullptr, which is why each
// caller asserts it is non-null.
WorkspaceEditor* openEditor(QWidget* context, MailStore& store, std::optional<int> index) {
    platform::spawn(openWorkspaceEditor(context, &store, index), QStringLiteral("test editor"));
    WorkspaceEditor* editor = nullptr;
    waitUntil([&] {
        editor = context->window()->findChild<WorkspaceEditor*>();
        return editor && editor->isVisible();
    });
    return editor;
}

TEST(WorkspaceEditor, CreatesOnlyWithANameAndDeletesOnlyWithAnotherWorkspaceLeft) {
    SeededWorld w({QStringLiteral("a1"), QStringLiteral("a2")});
    MailStore& store = *w.store;
    QWidget window;
    window.resize(1280, 800);
    window.show();
    ASSERT_EQ(store.workspaces().size(), 1);

    // The single workspace: no Delete in the editor, and the menu's delete does nothing.
    WorkspaceEditor* editing = openEditor(&window, store, 0);
    ASSERT_NE(editing, nullptr);
    // With a single workspace the editor has no Delete button.
    EXPECT_EQ(editing->deleteButton(), nullptr);
    EXPECT_EQ(editing->saveButton()->text(), QStringLiteral("Save"));
    EXPECT_EQ(editing->nameField()->text(), store.workspaces()[0].name);
    // The editor sits inside a FamilyModal; closing that modal removes the editor from the window.
    FamilyModal::of(editing)->close();
    ASSERT_TRUE(waitUntil([&] { return !window.findChild<WorkspaceEditor*>(); }));
    // Deleting the only workspace from the menu neither changes the store nor opens a
    // confirmation.
    runTask(sidebar_menus::deleteWorkspace(&window, &store, 0));
    EXPECT_EQ(store.workspaces().size(), 1);
    EXPECT_EQ(window.findChild<FamilyModal*>(), nullptr);

    // A new one: an empty (or blank) name keeps the editor open.
    WorkspaceEditor* editor = openEditor(&window, store, std::nullopt);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->saveButton()->text(), QStringLiteral("Create"));
    // A new workspace starts with the envelope emoji and every account as a member.
    EXPECT_EQ(editor->emojiField()->text(), QStringLiteral("\u2709\uFE0F"));
    EXPECT_EQ(editor->members(), QStringList({QStringLiteral("a1"), QStringLiteral("a2")}));
    // The first click saves with an empty name and the second with spaces only. The short wait
    // gives a close time to happen, and the checks after it show the editor stayed open and
    // nothing was created.
    editor->saveButton()->click();
    editor->nameField()->setText(QStringLiteral("   "));
    editor->saveButton()->click();
    QTest::qWait(50);
    ASSERT_EQ(window.findChild<WorkspaceEditor*>(), editor);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(store.workspaces().size(), 1);

    // Spaces around the name and the emoji are trimmed on save.
    editor->nameField()->setText(QStringLiteral("  Travel "));
    editor->emojiField()->setText(QStringLiteral(" \u2708\uFE0F "));
    editor->chooseTheme(QStringLiteral("sky"));
    // Toggling a1 removes it from the default members, leaving only a2.
    editor->toggleMember(QStringLiteral("a1"));
    editor->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return store.workspaces().size() == 2; }));
    const Workspace& travel = store.workspaces()[1];
    EXPECT_EQ(travel.name, QStringLiteral("Travel"));
    EXPECT_EQ(travel.emoji, QStringLiteral("\u2708\uFE0F"));
    EXPECT_EQ(WorkspaceTheme::byKey(travel.themeKey).name, QStringLiteral("Sky"));
    EXPECT_EQ(travel.accountIds, QStringList{QStringLiteral("a2")});
    ASSERT_TRUE(waitUntil([&] { return !window.findChild<WorkspaceEditor*>(); }));

    // With two workspaces the editor offers Delete, behind a confirmation.
    WorkspaceEditor* second = openEditor(&window, store, 1);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second->deleteButton(), nullptr);
    second->deleteButton()->click();
    FamilyModal* confirmation = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        const QList<FamilyModal*> modals = window.findChildren<FamilyModal*>();
        for (FamilyModal* m : modals) {
            // The confirmation is any other visible FamilyModal, not the one hosting the editor.
            if (m != FamilyModal::of(second) && m->isVisible()) {
                confirmation = m;
            }
        }
        return confirmation != nullptr;
    }));
    QPushButton* confirm = nullptr;
    for (QPushButton* b : confirmation->findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("Delete Workspace")) {
            confirm = b;
        }
    }
    ASSERT_NE(confirm, nullptr);
    confirm->click();
    ASSERT_TRUE(waitUntil([&] { return store.workspaces().size() == 1; }));
    // The workspace left is the seeded one, named "Personal".
    EXPECT_EQ(store.workspaces()[0].name, QStringLiteral("Personal"));
}

} // namespace
} // namespace wrenlow::app
