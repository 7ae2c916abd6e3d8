/*
 * Builds the sidebar's context menus as item lists and carries out the value a user picks. Each
 * open… coroutine shows a menu, waits for the choice, then hands the chosen value string to a run…
 * function or handles it inline. The value strings ("compose", "move-space:2", "theme:<key>",
 * "sidebar:left" …) are the only link between the item builders and the handlers, so a value
 * renamed in one place must be renamed in the other. The open… coroutines keep QPointer guards on
 * the context widget and the store and check them, plus the store's disposed(), once the menu
 * closes, because either may be gone by then.
 */
#include "app/ui/sidebar/sidebar_menus.h"

#include "app/models/workspace/workspace_theme.h"
#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/shell/screen_slots.h"
#include "app/ui/sidebar/mark_all_read.h"
#include "app/ui/sidebar/workspace_editor.h"
#include "app/ui/widgets/family_modal.h"

#include <QPointer>
#include <QWidget>

namespace wrenlow::app::sidebar_menus {

namespace {

// Text colour of the "Delete Workspace" entry in the workspace context menu.
const QColor kRed = QColor::fromRgba(0xFFD92D20);

// A clickable native-menu item; `value` is what the menu returns when it is chosen, and `checked`
// draws a check mark.
OlvaneNativeMenuItem leaf(const QString& label, const QString& value, bool checked = false) {
    OlvaneNativeMenuItem item;
    item.label = label;
    item.value = value;
    item.checked = checked;
    return item;
}

// A native-menu item that only opens `children`; it carries no value of its own.
OlvaneNativeMenuItem submenu(const QString& label, QList<OlvaneNativeMenuItem> children) {
    OlvaneNativeMenuItem item;
    item.label = label;
    item.children = std::move(children);
    return item;
}

// An account that no longer exists gives an empty display name rather than failing.
QString accountLabel(const MailStore& store, const QString& accountId) {
    const MailStore::AccountPtr account = store.accountById(accountId);
    return mark_all_read::labelFor(false, account ? account->displayName : QString());
}

} // namespace

// First pass: the indices of the workspaces that hold the account, counting any workspace whose
// accountIds is unset as holding it.
QList<int> moveToSpaceTargets(const QList<Workspace>& workspaces, int currentIndex,
                              const QString& accountId) {
    QList<int> holders;
    for (int i = 0; i < workspaces.size(); ++i) {
        const std::optional<QStringList>& ids = workspaces[i].accountIds;
        if (!ids || ids->contains(accountId)) {
            holders.append(i);
        }
    }
    // Second pass: skip the current workspace, and skip the sole holder so the account is not
    // moved away from its only workspace. Example: workspaces [x] and [y], current index 1,
    // account x: holders is [0], so 0 and 1 are both skipped and the list is empty.
    QList<int> targets;
    for (int i = 0; i < workspaces.size(); ++i) {
        if (i == currentIndex || (holders.size() == 1 && holders.first() == i)) {
            continue;
        }
        targets.append(i);
    }
    return targets;
}

// A blank or whitespace-only emoji falls back to the dot, so every entry has a leading symbol.
QString workspaceEntryLabel(const Workspace& workspace) {
    const QString emoji = workspace.emoji && !workspace.emoji->trimmed().isEmpty()
                              ? workspace.emoji->trimmed()
                              : QStringLiteral("\u25CF");
    return emoji + QStringLiteral("  ") + workspace.name;
}

QList<OlvaneNativeMenuItem> accountMenuItems(const MailStore& store, const QString& accountId) {
    QList<OlvaneNativeMenuItem> items;
    items.append(leaf(QStringLiteral("New Email\u2026"), QStringLiteral("compose")));
    items.append(leaf(QStringLiteral("Mark All as Read\u2026"), QStringLiteral("mark-all-read")));
    items.append(OlvaneNativeMenuItem::makeSeparator());
    items.append(leaf(QStringLiteral("Account Settings\u2026"), QStringLiteral("settings")));
    // Each target's value carries its workspace index, which runAccountChoice parses back; an
    // empty target list drops the whole "Move to Space" submenu.
    QList<OlvaneNativeMenuItem> spaces;
    for (int index :
         moveToSpaceTargets(store.workspaces(), store.currentWorkspaceIndex(), accountId)) {
        spaces.append(leaf(workspaceEntryLabel(store.workspaces()[index]),
                           QStringLiteral("move-space:%1").arg(index)));
    }
    if (!spaces.isEmpty()) {
        items.append(submenu(QStringLiteral("Move to Space"), std::move(spaces)));
    }
    items.append(leaf(QStringLiteral("Reconnect"), QStringLiteral("reconnect")));
    items.append(OlvaneNativeMenuItem::makeSeparator());
    items.append(leaf(QStringLiteral("Remove Account"), QStringLiteral("remove")));
    return items;
}

QList<OlvaneNativeMenuItem> emptySpaceMenuItems(const MailStore& store, bool sidebarRight) {
    QList<OlvaneNativeMenuItem> items;
    items.append(leaf(QStringLiteral("New Email\u2026"), QStringLiteral("compose")));
    items.append(OlvaneNativeMenuItem::makeSeparator());
    // The stored key is passed through byKey and back, so the checked theme is the one byKey
    // resolves it to, not a raw string match.
    const QString current = WorkspaceTheme::byKey(store.currentWorkspace().themeKey).key();
    QList<OlvaneNativeMenuItem> themes;
    for (const WorkspaceTheme& theme : WorkspaceTheme::all()) {
        themes.append(leaf(theme.emoji + QStringLiteral("  ") + theme.name,
                           QStringLiteral("theme:") + theme.key(), theme.key() == current));
    }
    items.append(submenu(QStringLiteral("Workspace Color"), std::move(themes)));
    items.append(
        leaf(QStringLiteral("Workspace Settings\u2026"), QStringLiteral("workspace:settings")));
    items.append(leaf(QStringLiteral("New Workspace\u2026"), QStringLiteral("workspace:new")));
    items.append(OlvaneNativeMenuItem::makeSeparator());
    const bool right = sidebarRight;
    QList<OlvaneNativeMenuItem> sidebar;
    // The toggle's label shows the opposite of the store's current sidebarHidden() state.
    sidebar.append(leaf(store.sidebarHidden() ? QStringLiteral("Show Sidebar")
                                              : QStringLiteral("Hide Sidebar"),
                        QStringLiteral("sidebar:toggle")));
    sidebar.append(OlvaneNativeMenuItem::makeSeparator());
    sidebar.append(leaf(QStringLiteral("Left"), QStringLiteral("sidebar:left"), !right));
    sidebar.append(leaf(QStringLiteral("Right"), QStringLiteral("sidebar:right"), right));
    items.append(submenu(QStringLiteral("Sidebar"), std::move(sidebar)));
    return items;
}

QString removeAccountMessage(const QString& address) {
    return QStringLiteral("Wrenlow will remove ") + address +
           QStringLiteral(" and its local cache from this computer. Nothing is deleted from the "
                          "mail server.");
}

QString deleteWorkspaceMessage(const QString& name) {
    return QStringLiteral("Delete \u201C") + name +
           QStringLiteral("\u201D? Your email accounts and messages will remain available in "
                          "other workspaces.");
}

QString deleteWorkspaceFromEditorMessage(const QString& name) {
    return QStringLiteral("Delete \u201C") + name +
           QStringLiteral("\u201D? Your email accounts and messages remain available in All "
                          "Workspaces.");
}

// `where` and `guard` track whether the widget and store survive the wait for the menu; the choice
// is dropped if either is gone or the store is disposed.
QCoro::Task<> openAccountMenu(QWidget* context, MailStore* store, QString accountId,
                              QPoint windowPos) {
    QPointer<QWidget> where(context);
    QPointer<MailStore> guard(store);
    const std::optional<QString> chosen =
        co_await showOlvaneNativeTreeMenu(context, windowPos, accountMenuItems(*store, accountId));
    if (chosen && where && guard && !guard->disposed()) {
        co_await runAccountChoice(where, guard, accountId, *chosen);
    }
}

// Dispatches on the menu value; unknown values do nothing. An account removed while the menu was
// open ends the task before any branch runs.
QCoro::Task<> runAccountChoice(QWidget* context, MailStore* store, QString accountId,
                               QString value) {
    QPointer<QWidget> where(context);
    QPointer<MailStore> guard(store);
    const MailStore::AccountPtr account = store->accountById(accountId);
    if (!account) {
        co_return;
    }
    if (value == QLatin1String("compose")) {
        ComposeRequest request;
        request.initialAccountId = accountId;
        openComposer(context, std::move(request));
    } else if (value == QLatin1String("mark-all-read")) {
        const QStringList ids(accountId); // no initializer list inside co_await (GCC 12)
        co_await mark_all_read::run(context, store, ids, accountLabel(*store, accountId), false);
    } else if (value == QLatin1String("settings")) {
        openAccountSettings(context, accountId);
    } else if (value.startsWith(QLatin1String("move-space:"))) {
        bool ok = false;
        // Skips the 11 characters of "move-space:", so "move-space:2" gives index 2; a non-numeric
        // tail is ignored.
        const int index = value.mid(11).toInt(&ok);
        if (ok) {
            co_await store->moveAccountToWorkspace(accountId, index);
        }
    } else if (value == QLatin1String("reconnect")) {
        co_await store->retryConnect(accountId);
    } else if (value == QLatin1String("remove")) {
        // Texts made before the wait: GCC 12 mishandles string literals inside co_await.
        const QString confirm = QStringLiteral("Remove Account");
        const QString title = QStringLiteral("Remove Account?");
        const QString message = removeAccountMessage(account->email);
        // The confirmation waits for the user, so the store is checked again through the guard
        // before the removal.
        const bool confirmed = co_await showFamilyConfirmation(context, confirm, message, title);
        if (confirmed && guard && !guard->disposed()) {
            co_await guard->removeAccount(accountId);
        }
    }
}

QCoro::Task<> openEmptySpaceMenu(QWidget* context, MailStore* store, bool sidebarRight,
                                 QPoint windowPos) {
    QPointer<QWidget> where(context);
    QPointer<MailStore> guard(store);
    const std::optional<QString> chosen = co_await showOlvaneNativeTreeMenu(
        context, windowPos, emptySpaceMenuItems(*store, sidebarRight));
    if (chosen && where && guard && !guard->disposed()) {
        co_await runEmptySpaceChoice(where, guard, *chosen);
    }
}

// Dispatches on an empty-space menu value; "theme:" is 6 characters, so "theme:ocean" passes
// "ocean" as the key for the current workspace. Unknown values do nothing.
QCoro::Task<> runEmptySpaceChoice(QWidget* context, MailStore* store, QString value) {
    if (value == QLatin1String("compose")) {
        openComposer(context);
    } else if (value.startsWith(QLatin1String("theme:"))) {
        co_await store->setWorkspaceTheme(store->currentWorkspaceIndex(), value.mid(6));
    } else if (value == QLatin1String("workspace:settings")) {
        openSettings(context, QStringLiteral("spaces"));
    } else if (value == QLatin1String("workspace:new")) {
        co_await openWorkspaceEditor(context, store, std::nullopt);
    } else if (value == QLatin1String("sidebar:toggle")) {
        store->toggleSidebar();
    } else if (value == QLatin1String("sidebar:left")) {
        store->setSidebarRight(false);
    } else if (value == QLatin1String("sidebar:right")) {
        store->setSidebarRight(true);
    }
}

// A one-entry menu; the chosen value is not compared because "mark-all-read" is the only thing it
// can return.
QCoro::Task<> openMarkAllReadMenu(QWidget* context, MailStore* store,
                                  std::optional<QString> accountId, QPoint windowPos) {
    QPointer<QWidget> where(context);
    QPointer<MailStore> guard(store);
    MenuEntries entries;
    entries.append(MenuEntry{QStringLiteral("mark-all-read"),
                             QStringLiteral("Mark All as Read\u2026"), IconKind::markRead,
                             std::nullopt});
    const std::optional<QString> chosen = co_await showOlvaneMenu(context, windowPos, entries);
    if (!chosen || !where || !guard || guard->disposed()) {
        co_return;
    }
    // With an account id only that account is marked; without one, every connected account in the
    // current scope is, under the unified label.
    if (accountId) {
        const QStringList ids(*accountId);
        co_await mark_all_read::run(where, guard, ids, accountLabel(*guard, *accountId), false);
    } else {
        co_await mark_all_read::run(where, guard, guard->scopedConnectedAccountIds(),
                                    mark_all_read::labelFor(true, {}), true);
    }
}

// Dispatches on "edit" or "delete"; an index that becomes stale while the menu is open is
// rechecked only in deleteWorkspace.
QCoro::Task<> openWorkspaceContextMenu(QWidget* context, MailStore* store, int index,
                                       QPoint windowPos) {
    QPointer<QWidget> where(context);
    QPointer<MailStore> guard(store);
    MenuEntries entries;
    entries.append(MenuEntry{QStringLiteral("edit"), QStringLiteral("Edit Workspace\u2026"),
                             IconKind::settings, std::nullopt});
    entries.append(MenuEntry{QStringLiteral("delete"), QStringLiteral("Delete Workspace"),
                             IconKind::trash, kRed});
    const std::optional<QString> chosen = co_await showOlvaneMenu(context, windowPos, entries);
    if (!chosen || !where || !guard || guard->disposed()) {
        co_return;
    }
    if (*chosen == QLatin1String("edit")) {
        co_await openWorkspaceEditor(where, guard, index);
    } else if (*chosen == QLatin1String("delete")) {
        co_await deleteWorkspace(where, guard, index);
    }
}

QCoro::Task<> deleteWorkspace(QWidget* context, MailStore* store, int index) {
    QPointer<MailStore> guard(store);
    // Refuses when this is the last workspace or the index is out of range, before asking
    // anything.
    if (store->workspaces().size() < 2 || index < 0 || index >= store->workspaces().size()) {
        co_return;
    }
    // The name is kept so that, after the confirmation, the same workspace can be recognised at
    // that index.
    const QString name = store->workspaces()[index].name;
    const QString confirm = QStringLiteral("Delete Workspace");
    const QString title = QStringLiteral("Delete Workspace?");
    const QString message = deleteWorkspaceMessage(name);
    const bool confirmed = co_await showFamilyConfirmation(context, confirm, message, title);
    if (!confirmed || !guard || guard->disposed()) {
        co_return;
    }
    // The list may have changed while the question was open.
    if (index < guard->workspaces().size() && guard->workspaces()[index].name == name) {
        // If the index is out of range or now holds a workspace with another name, nothing is
        // deleted.
        co_await guard->removeWorkspace(index);
    }
}

} // namespace wrenlow::app::sidebar_menus
