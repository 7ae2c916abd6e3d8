/*
 * Reads the appearance preferences through a fresh AccountStore and normalises the workspace
 * index. It then applies shell geometry, then theme, onto the window's tokens before the first
 * frame. The bootstrap also copies the all-workspaces theme key onto MailStore's shared
 * all-workspaces entry.
 */
#include "app/main/startup_appearance.h"

#include "app/state/mail_store.h"
#include "app/theme/olv.h"

#include <algorithm>

namespace wrenlow::app {

StartupAppearance StartupAppearance::fromSaved(QList<Workspace> workspaces, int savedIndex,
                                               QString allWorkspacesTheme, bool sidebarRight,
                                               double sidebarRowHeight) {
    StartupAppearance a;
    a.workspaces = std::move(workspaces);
    if (savedIndex == -1 || a.workspaces.isEmpty()) {
        a.currentWorkspace = -1;
    } else {
        // Example: a saved index of 7 with three workspaces becomes 2, and -4 becomes 0, since
        // only exactly -1 means all workspaces.
        a.currentWorkspace = std::clamp(savedIndex, 0, int(a.workspaces.size()) - 1);
    }
    a.allWorkspacesTheme = std::move(allWorkspacesTheme);
    a.sidebarRight = sidebarRight;
    a.sidebarRowHeight = sidebarRowHeight;
    return a;
}

QCoro::Task<StartupAppearance> StartupAppearance::load(AccountStore::Options options) {
    AccountStore store(std::move(options));
    store.reloadPreferences();
    QList<Workspace> workspaces = store.workspaces();
    QString allTheme = store.allWorkspacesTheme();
    const int saved = store.currentWorkspace();
    const bool right = store.sidebarRight();
    const double rowHeight = store.sidebarRowHeight();
    co_return fromSaved(std::move(workspaces), saved, std::move(allTheme), right, rowHeight);
}

void StartupAppearance::apply(Olv& olv) const {
    olv.setShellGeometry(sidebarRight, sidebarRowHeight);
    olv.setTheme(theme());
}

const WorkspaceTheme& StartupAppearance::theme() const {
    if (currentWorkspace != -1 && !workspaces.isEmpty()) {
        // Clamped again because the fields are public and may have been changed after fromSaved.
        const int index = std::clamp(currentWorkspace, 0, int(workspaces.size()) - 1);
        return WorkspaceTheme::byKey(workspaces[index].themeKey);
    }
    return WorkspaceTheme::byKey(allWorkspacesTheme);
}

QCoro::Task<StartupAppearance> bootstrapStartupAppearance(Olv& olv, AccountStore::Options options) {
    StartupAppearance appearance = co_await StartupAppearance::load(std::move(options));
    appearance.apply(olv);
    // The shared all-workspaces entry gets the saved key, so the all-workspaces view shows the
    // same theme the tokens were given.
    MailStore::allWorkspaces().themeKey = appearance.allWorkspacesTheme;
    co_return appearance;
}

} // namespace wrenlow::app
