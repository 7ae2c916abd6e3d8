/*
 * Tests StartupAppearance, which turns a saved workspace index and all-workspaces theme key into
 * the workspace to show and the theme to use. bootstrapStartupAppearance reads those values from a
 * preferences file and applies them to an Olv and to MailStore's all-workspaces record. The table
 * test traces how the index is clamped and how theme keys are looked up. The second test writes
 * through one AccountStore, reads through a fresh one, and then checks the defaults for a file
 * that does not exist.
 */
#include "app/main/startup_appearance.h"
#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "platform/preferences.h"
#include "support/async_test.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace wrenlow::app {
namespace {

// Builds a workspace named "W " plus the key, with the key as its theme; the last two fields stay
// empty.
Workspace workspace(const QString& theme) {
    return Workspace{QStringLiteral("W ") + theme, theme, std::nullopt, std::nullopt};
}

// Rules traced by the table: index 7 of three clamps to 2, the last; -1 stays the all-workspaces
// view and takes allTheme; 0 with no workspaces becomes -1; -5 becomes 0; an unknown key falls
// back to the first built-in theme; and keys match regardless of case, so "pEaCh" finds Peach.
TEST(StartupAppearance, ClampsTheIndexAndPicksTheTheme) {
    const QList<Workspace> three{workspace(QStringLiteral("Sky")),
                                 workspace(QStringLiteral("Mint")),
                                 workspace(QStringLiteral("Peach"))};
    const struct {
        const char* name;
        QList<Workspace> workspaces;
        int saved;
        QString allTheme;
        int expectedIndex;
        QString expectedTheme; // key of the resulting theme
    } cases[] = {
        {"7 of three workspaces is the third", three, 7, QStringLiteral("Midnight"), 2,
         QStringLiteral("Peach")},
        {"-1 is the all-workspaces view", three, -1, QStringLiteral("Midnight"), -1,
         QStringLiteral("Midnight")},
        {"0 with no workspaces", {}, 0, QStringLiteral("Mint"), -1, QStringLiteral("Mint")},
        {"a negative index other than -1", three, -5, QStringLiteral("Midnight"), 0,
         QStringLiteral("Sky")},
        {"1 is the second", three, 1, QStringLiteral("Midnight"), 1, QStringLiteral("Mint")},
        {"unknown all-workspaces key",
         {},
         -1,
         QStringLiteral("no such theme"),
         -1,
         WorkspaceTheme::all().first().name},
        {"unknown workspace key",
         {workspace(QStringLiteral("Nope"))},
         0,
         QStringLiteral("Peach"),
         0,
         WorkspaceTheme::all().first().name},
        {"keys match without regard to case",
         {workspace(QStringLiteral("pEaCh"))},
         0,
         {},
         0,
         QStringLiteral("Peach")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StartupAppearance a =
            StartupAppearance::fromSaved(c.workspaces, c.saved, c.allTheme, true, 38);
        EXPECT_EQ(a.currentWorkspace, c.expectedIndex);
        // The expected name is lowered because key() gives the lowercase form of a theme name,
        // e.g. "Peach" gives "peach".
        EXPECT_EQ(a.theme().key(), c.expectedTheme.toLower());
    }
}

// The writer lives in its own block, so everything it saved is on disk before bootstrap reads the
// file through a store of its own.
TEST(StartupAppearance, LoadsFromThePreferencesAndAppliesToTheTokens) {
    QTemporaryDir dir;
    AccountStore::Options options;
    options.supportDirectory = dir.filePath(QStringLiteral("support"));
    options.preferencesFile = dir.filePath(QStringLiteral("wrenlow.ini"));
    {
        // Written by "another window" after the reader's own store would have cached them.
        AccountStore writer(options);
        writer.saveWorkspaces(
            {workspace(QStringLiteral("Sky")), workspace(QStringLiteral("Peach"))});
        // Index 9 with two workspaces must come back as 1, the last one, whose theme Peach then
        // wins over the all-workspaces Mint.
        writer.setCurrentWorkspace(9);
        writer.setAllWorkspacesTheme(QStringLiteral("Mint"));
        writer.setSidebarRight(true);
        writer.setSidebarRowHeight(40);
    }
    Olv olv;
    // Taken before bootstrapping, so the later comparison proves the tokens were changed at least
    // once.
    const int revision = olv.revision();
    const StartupAppearance a = test::runTask(bootstrapStartupAppearance(olv, options));
    EXPECT_EQ(a.workspaces.size(), 2);
    EXPECT_EQ(a.currentWorkspace, 1);
    EXPECT_EQ(a.allWorkspacesTheme, QStringLiteral("Mint"));
    EXPECT_TRUE(a.sidebarRight);
    EXPECT_EQ(a.sidebarRowHeight, 40);
    EXPECT_EQ(olv.t(), WorkspaceTheme::byKey(QStringLiteral("Peach")));
    EXPECT_TRUE(olv.sidebarRight());
    EXPECT_EQ(olv.sidebarRowHeight(), 40);
    EXPECT_GT(olv.revision(), revision);
    // Bootstrap also hands the all-workspaces theme to the record MailStore keeps for all
    // workspaces, here Mint.
    EXPECT_EQ(MailStore::allWorkspaces().themeKey, QStringLiteral("Mint"));

    // Nothing saved: the built-in defaults.
    QTemporaryDir empty;
    // A path in a fresh directory has no file, so every value falls back: index -1, sidebar on the
    // left, the default row height and the first theme.
    options.preferencesFile = empty.filePath(QStringLiteral("wrenlow.ini"));
    Olv fresh;
    const StartupAppearance d = test::runTask(bootstrapStartupAppearance(fresh, options));
    EXPECT_EQ(d.currentWorkspace, -1);
    EXPECT_FALSE(fresh.sidebarRight());
    EXPECT_EQ(fresh.sidebarRowHeight(), Olv::defaultRowHeight);
    EXPECT_EQ(fresh.t(), WorkspaceTheme::all().first());
}

} // namespace
} // namespace wrenlow::app
