#pragma once

#include "app/models/workspace/workspace.h"
#include "app/ui/widgets/olvane_menu.h"

#include <QCoroTask>
#include <QList>
#include <QPoint>
#include <QString>

class QWidget;

namespace wrenlow::app {

class MailStore;
class Olv;

// The sidebar's menus: what they list and what their choices do.
namespace sidebar_menus {

// The workspaces an account can be moved to: every workspace but the current one, also leaving
// out the account's only workspace when exactly one workspace holds it (a workspace without a
// member list holds every account).
QList<int> moveToSpaceTargets(const QList<Workspace>& workspaces, int currentIndex,
                              const QString& accountId);

// The workspace's emoji (or "●"), two spaces and its name.
QString workspaceEntryLabel(const Workspace& workspace);

// "New Email…", "Mark All as Read…", separator, "Account Settings…", "Move to Space" ▸ (only
// with entries), "Reconnect", separator, "Remove Account".
QList<OlvaneNativeMenuItem> accountMenuItems(const MailStore& store, const QString& accountId);

// The menu of empty sidebar space: new e-mail, workspace colour, settings and new workspace,
// and the sidebar's side and visibility.
QList<OlvaneNativeMenuItem> emptySpaceMenuItems(const MailStore& store, bool sidebarRight);

// "Remove Account?" and its message for this address.
QString removeAccountMessage(const QString& address);
// "Delete “name”? …" of the workspace context menu and of the editor.
QString deleteWorkspaceMessage(const QString& name);
QString deleteWorkspaceFromEditorMessage(const QString& name);

// Opens a menu and carries out the choice. `windowPos` is in the context's window.
QCoro::Task<> openAccountMenu(QWidget* context, MailStore* store, QString accountId,
                              QPoint windowPos);
QCoro::Task<> openEmptySpaceMenu(QWidget* context, MailStore* store, bool sidebarRight,
                                 QPoint windowPos);
// "Mark All as Read…" alone, on an Inbox row (an account id) or a unified row (none).
QCoro::Task<> openMarkAllReadMenu(QWidget* context, MailStore* store,
                                  std::optional<QString> accountId, QPoint windowPos);
// "Edit Workspace…" and "Delete Workspace" (red) for the workspace at `index`.
QCoro::Task<> openWorkspaceContextMenu(QWidget* context, MailStore* store, int index,
                                       QPoint windowPos);

// Carries out a value of the account menu or the empty-space menu.
QCoro::Task<> runAccountChoice(QWidget* context, MailStore* store, QString accountId,
                               QString value);
QCoro::Task<> runEmptySpaceChoice(QWidget* context, MailStore* store, QString value);
// Deletes the workspace after the confirmation (nothing with a single workspace).
QCoro::Task<> deleteWorkspace(QWidget* context, MailStore* store, int index);

} // namespace sidebar_menus

} // namespace wrenlow::app
