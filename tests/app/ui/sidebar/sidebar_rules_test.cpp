// The sidebar's rules that need no window: the texts of "Mark All as Read", the workspaces an
// account can move to, and the entries and values of its menus.
#include "app/ui/sidebar/mark_all_read.h"
#include "app/ui/sidebar/sidebar_menus.h"
#include "app/ui/sidebar/workspace_menu_panel.h"
#include "app/ui/sidebar/workspace_picker.h"

#include <gtest/gtest.h>

namespace wrenlow::app {
namespace {

using Tally = MailStore::InboxReadTally;

// Checks the sidebar's window-free rules by calling pure functions and comparing their output with
// fixed texts. The Mark All as Read cases follow the action's order: a label for the scope, then
// an optional early toast that stops it before anything runs, then the confirmation text, then a
// result toast built from a tally of failed, pending and synced inboxes. The menu cases give a
// workspace list, the current index and an account id, and compare the indices offered by Move to
// Space. Each table loop names its case with SCOPED_TRACE, so a failing row can be told apart from
// the others.
TEST(MarkAllRead, LabelsAndEarlyToasts) {
    EXPECT_EQ(mark_all_read::labelFor(true, QStringLiteral("Ana")),
              QStringLiteral("Unified Inboxes"));
    EXPECT_EQ(mark_all_read::labelFor(false, QStringLiteral("Ana")),
              QStringLiteral("Ana\u2019s Inbox"));
    // A name of only spaces falls back to the bare "Inbox" instead of "’s Inbox".
    EXPECT_EQ(mark_all_read::labelFor(false, QStringLiteral("  ")), QStringLiteral("Inbox"));

    // Each row pairs precheck's inputs with the toast it should return, or nullopt when nothing
    // stops the action.
    struct Case {
        bool unified;
        QString label;
        int accounts;
        int unseen;
        std::optional<QString> toast;
    };
    // The second row has 3 unseen and still gets "unavailable", so the account count is tested
    // before the unseen count. With accounts present and nothing unseen, the plural unified label
    // takes "are already read" and a single inbox takes "is". Only rows where both counts are
    // positive return no toast, letting the action go on.
    const QList<Case> cases = {
        {true, QStringLiteral("Unified Inboxes"), 0, 0,
         QStringLiteral("No connected Inboxes to update")},
        {false, QStringLiteral("Ana\u2019s Inbox"), 0, 3, QStringLiteral("Inbox is unavailable")},
        {true, QStringLiteral("Unified Inboxes"), 2, 0,
         QStringLiteral("Unified Inboxes are already read")},
        {false, QStringLiteral("Ana\u2019s Inbox"), 1, 0,
         QStringLiteral("Ana\u2019s Inbox is already read")},
        {true, QStringLiteral("Unified Inboxes"), 2, 5, std::nullopt},
        {false, QStringLiteral("Inbox"), 1, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString() + " " + std::to_string(c.accounts) + "/" +
                     std::to_string(c.unseen));
        const std::optional<mark_all_read::Toast> toast =
            mark_all_read::precheck(c.unified, c.label, c.accounts, c.unseen);
        // ASSERT rather than EXPECT, because the next lines dereference c.toast. A mismatch ends
        // the whole test, not only this row.
        ASSERT_EQ(toast.has_value(), c.toast.has_value());
        if (toast) {
            EXPECT_EQ(toast->text, *c.toast);
            EXPECT_FALSE(toast->error);
        }
    }
    // The unified wording names "each connected provider" and the single-inbox wording "the mail
    // provider"; the label is put into the sentence as given.
    EXPECT_EQ(mark_all_read::confirmationMessage(true, QStringLiteral("Unified Inboxes")),
              QStringLiteral("Mark every unread message in Unified Inboxes as read? Wrenlow will "
                             "update each connected provider when supported."));
    EXPECT_EQ(mark_all_read::confirmationMessage(false, QStringLiteral("Ana\u2019s Inbox")),
              QStringLiteral("Mark every unread message in Ana\u2019s Inbox as read? Wrenlow will "
                             "update the mail provider when supported."));
}

TEST(MarkAllRead, ResultToasts) {
    struct Case {
        QString label;
        Tally tally; // failed, pending, synced
        QString text;
        bool error;
        std::optional<IconKind> icon;
    };
    const QString unified = QStringLiteral("Unified Inboxes");
    const QString ana = QStringLiteral("Ana\u2019s Inbox");
    // Tally rows are {failed, pending, synced}. With no failures, a pending count above zero adds
    // "N Inbox(es) is/are syncing" and the sync icon, and nothing at all gives "No unread mail
    // remains". With failures the toast is an error without an icon, and it counts pending plus
    // synced as marked. For example, {2,1,2} gives "Marked 3 Inboxes", "1 Inbox syncing" and "2
    // couldn't be updated". When failures are the only nonzero field, the toast reads "Couldn't
    // mark <label> as read".
    const QList<Case> cases = {
        {unified,
         {0, 0, 0},
         QStringLiteral("No unread mail remains in Unified Inboxes"),
         false,
         std::nullopt},
        {unified,
         {0, 1, 1},
         QStringLiteral("Unified Inboxes marked as read; 1 Inbox is syncing in background"),
         false,
         IconKind::sync},
        {unified,
         {0, 3, 0},
         QStringLiteral("Unified Inboxes marked as read; 3 Inboxes are syncing in background"),
         false,
         IconKind::sync},
        {ana, {0, 0, 1}, QStringLiteral("Ana\u2019s Inbox marked as read"), false, std::nullopt},
        {unified, {0, 0, 2}, QStringLiteral("Unified Inboxes marked as read"), false, std::nullopt},
        {unified,
         {1, 0, 1},
         QStringLiteral("Marked 1 Inbox as read; 1 couldn't be updated"),
         true,
         std::nullopt},
        {unified,
         {2, 1, 2},
         QStringLiteral(
             "Marked 3 Inboxes as read; 1 Inbox syncing in background; 2 couldn't be updated"),
         true,
         std::nullopt},
        {unified,
         {1, 2, 0},
         QStringLiteral(
             "Marked 2 Inboxes as read; 2 Inboxes syncing in background; 1 couldn't be updated"),
         true,
         std::nullopt},
        {unified,
         {2, 0, 0},
         QStringLiteral("Couldn't mark Unified Inboxes as read"),
         true,
         std::nullopt},
        {ana,
         {1, 0, 0},
         QStringLiteral("Couldn't mark Ana\u2019s Inbox as read"),
         true,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const mark_all_read::Toast toast = mark_all_read::resultToast(c.label, c.tally);
        EXPECT_EQ(toast.text, c.text);
        EXPECT_EQ(toast.error, c.error);
        EXPECT_EQ(toast.icon, c.icon);
    }
}

// Builds a workspace with the theme fixed to "Aurora". Passing nullopt for ids leaves it without a
// member list, which the move cases treat as holding the account.
Workspace space(const QString& name, std::optional<QStringList> ids,
                std::optional<QString> emoji = std::nullopt) {
    return Workspace{name, QStringLiteral("Aurora"), std::move(emoji), std::move(ids)};
}

TEST(SidebarMenus, MoveToSpaceListsTheOtherWorkspacesTheAccountCanGoTo) {
    const QString a = QStringLiteral("a");
    struct Case {
        const char* name;
        QList<Workspace> workspaces;
        int current;
        QList<int> targets;
    };
    // Index -1 as current is the all-workspaces view. A workspace that holds the account is left
    // out when it is the account's only one (rows two and six). When the account is in two
    // workspaces, every workspace except the current one is offered, whether or not it already
    // holds the account.
    const QList<Case> cases = {
        {"only in the current one of three: the two others",
         {space("Work", QStringList{a}), space("Home", QStringList{}),
          space("Side", QStringList{})},
         0,
         {1, 2}},
        {"only in another one: that one is left out, as is the current",
         {space("Work", QStringList{}), space("Home", QStringList{a}),
          space("Side", QStringList{})},
         0,
         {2}},
        {"the only workspace: nothing", {space("Work", QStringList{a})}, 0, {}},
        {"in two workspaces: every one but the current",
         {space("Work", QStringList{a}), space("Home", QStringList{a}),
          space("Side", QStringList{})},
         0,
         {1, 2}},
        {"a workspace without a member list holds it too",
         {space("Work", std::nullopt), space("Home", QStringList{a})},
         1,
         {0}},
        {"all-workspaces view: every workspace but its only one",
         {space("Work", QStringList{a}), space("Home", QStringList{})},
         -1,
         {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sidebar_menus::moveToSpaceTargets(c.workspaces, c.current, a), c.targets);
    }
    // An emoji is joined to the name by two spaces; without one, the bullet U+25CF takes its place
    // with the same spacing.
    EXPECT_EQ(sidebar_menus::workspaceEntryLabel(space("Work", {}, QStringLiteral("\U0001F4BC"))),
              QStringLiteral("\U0001F4BC  Work"));
    EXPECT_EQ(sidebar_menus::workspaceEntryLabel(space("Work", {})),
              QStringLiteral("\u25CF  Work"));
}

TEST(SidebarMenus, TextsOfTheConfirmationsAndThePicker) {
    EXPECT_EQ(sidebar_menus::removeAccountMessage(QStringLiteral("ana@example.com")),
              QStringLiteral("Wrenlow will remove ana@example.com and its local cache from this "
                             "computer. Nothing is deleted from the mail server."));
    EXPECT_EQ(sidebar_menus::deleteWorkspaceMessage(QStringLiteral("Work")),
              QStringLiteral("Delete \u201CWork\u201D? Your email accounts and messages will "
                             "remain available in other workspaces."));
    EXPECT_EQ(sidebar_menus::deleteWorkspaceFromEditorMessage(QStringLiteral("Work")),
              QStringLiteral("Delete \u201CWork\u201D? Your email accounts and messages remain "
                             "available in All Workspaces."));
    // Zero gets its own wording; one is singular and any other count is plural.
    EXPECT_EQ(WorkspaceMenuPanel::accountCountText(0), QStringLiteral("No accounts"));
    EXPECT_EQ(WorkspaceMenuPanel::accountCountText(1), QStringLiteral("1 account"));
    EXPECT_EQ(WorkspaceMenuPanel::accountCountText(4), QStringLiteral("4 accounts"));
    // Both nullopt and a string of spaces give the envelope glyph; any other emoji is returned
    // unchanged.
    EXPECT_EQ(WorkspacePicker::glyphFor(std::nullopt), QStringLiteral("\u2709\uFE0F"));
    EXPECT_EQ(WorkspacePicker::glyphFor(QStringLiteral("  ")), QStringLiteral("\u2709\uFE0F"));
    EXPECT_EQ(WorkspacePicker::glyphFor(QStringLiteral("\U0001F3E1")),
              QStringLiteral("\U0001F3E1"));
}

} // namespace
} // namespace wrenlow::app
