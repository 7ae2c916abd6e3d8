#pragma once

#include "app/models/workspace/workspace.h"
#include "app/models/workspace/workspace_theme.h"
#include "app/services/account_store/account_store.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace wrenlow::app {

class Olv;

// The appearance read from the preferences before anything is drawn, so that a window never
// shows its first frame in the wrong colours.
struct StartupAppearance {
    QList<Workspace> workspaces;
    // Index of the selected workspace, or -1 for all workspaces; always valid for the list.
    int currentWorkspace = -1;
    QString allWorkspacesTheme;
    bool sidebarRight = false;
    double sidebarRowHeight = 34;

    // The saved values with the index clamped: -1 stays -1; with no workspaces it becomes -1;
    // otherwise it is clamped into the list.
    static StartupAppearance fromSaved(QList<Workspace> workspaces, int savedIndex,
                                       QString allWorkspacesTheme, bool sidebarRight,
                                       double sidebarRowHeight);

    // Reads the preferences through a fresh AccountStore of its own, after reloading them
    // from disk so that another window's writes are seen.
    static QCoro::Task<StartupAppearance> load(AccountStore::Options options = {});

    // The shell geometry, then the theme, onto the window's tokens.
    void apply(Olv& olv) const;

    // The selected workspace's theme, or the all-workspaces theme for -1 (an unknown key gives
    // the first built-in theme).
    const WorkspaceTheme& theme() const;
};

// Loads and applies the appearance, and gives the all-workspaces view its saved theme key.
QCoro::Task<StartupAppearance> bootstrapStartupAppearance(Olv& olv,
                                                          AccountStore::Options options = {});

} // namespace wrenlow::app
