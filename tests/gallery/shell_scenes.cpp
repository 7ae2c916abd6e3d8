// The main window: an installation without accounts, the demo mailbox, the sidebar's folders,
// the narrow drawer, the workspace menu and editor, a confirmation, a toast and an attention
// card, each in the real shell. The window's storage is shared by every shot, so a scene
// leaves the settings as it found them (the demo account comes back by itself).
#include "app/main/wrenlow_app.h"
#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/shell/attention_card.h"
#include "app/ui/shell/main_window_host.h"
#include "app/ui/shell/navigation_drawer.h"
#include "app/ui/shell/shell.h"
#include "app/ui/sidebar/mark_all_read.h"
#include "app/ui/sidebar/sidebar.h"
#include "app/ui/sidebar/sidebar_menus.h"
#include "app/ui/sidebar/workspace_editor.h"
#include "app/ui/sidebar/workspace_picker.h"
#include "app/ui/widgets/family_modal.h"
#include "app/ui/widgets/toast.h"
#include "gallery.h"

#include <QBoxLayout>

using namespace wrenlow::app;
using wrenlow::gallery::Scene;
using wrenlow::gallery::SceneContext;
using wrenlow::gallery::SceneRegistration;

namespace {

Shell* shellOf(SceneContext& ctx) {
    auto* host = qobject_cast<MainWindowHost*>(ctx.app().screen());
    return host ? host->shell() : nullptr;
}

// Lets the shell take the store's latest state (it updates once per frame).
void catchUp(SceneContext& ctx) {
    if (Shell* shell = shellOf(ctx)) {
        shell->syncNow();
        // catchUp refreshes the sidebar only outside the narrow layout. A scene that shows the
        // sidebar in the narrow layout has to refresh it on its own, as the drawer scene does.
        if (shell->currentLayout() != Shell::Layout::narrow) {
            shell->sidebar()->refresh();
        }
    }
    // The condition never becomes true, so this call only waits out its limit of 60. That gives
    // the shell time to handle the updates requested above before the shot is taken.
    ctx.waitUntil([] { return false; }, 60);
}

// Removes the demo account so that the shell shows its state with no accounts at all.
const SceneRegistration welcome{
    Scene{QStringLiteral("shell"), QStringLiteral("welcome"), [](SceneContext& ctx) {
              MailStore& store = ctx.store();
              ctx.keep(store.removeAccount(QStringLiteral("demo")));
              // Waits until the store reports no account records, so the catch-up below sees the
              // account already gone and not still on its way out.
              ctx.waitUntil([&] { return store.accountRecords().isEmpty(); });
              catchUp(ctx);
          }}};

// The shell as it stands, with the demo mailbox, after one catch-up.
const SceneRegistration demo{
    Scene{QStringLiteral("shell"), QStringLiteral("demo"), [](SceneContext& ctx) {
              catchUp(ctx);
          }}};

const SceneRegistration folders{Scene{QStringLiteral("shell"),
                                      QStringLiteral("account_folders"),
                                      [](SceneContext& ctx) {
                                          MailStore& store = ctx.store();
                                          // Selecting the demo account makes the sidebar list that
                                          // account's folders. settle lets the selection take
                                          // effect before the shell catches up.
                                          ctx.keep(store.selectAccount(QStringLiteral("demo")));
                                          ctx.settle();
                                          catchUp(ctx);
                                      },
                                      {1280, 900}}};

const SceneRegistration drawer{Scene{QStringLiteral("shell"),
                                     QStringLiteral("drawer"),
                                     [](SceneContext& ctx) {
                                         // The first catch-up puts the shell in the layout for
                                         // this width before the drawer is opened.
                                         catchUp(ctx);
                                         if (Shell* shell = shellOf(ctx)) {
                                             shell->drawer()->open();
                                             // The sidebar is refreshed here by hand, after the
                                             // drawer opens, because catchUp skips that refresh in
                                             // the narrow layout.
                                             shell->sidebar()->refresh();
                                         }
                                         // A second catch-up lets the drawer and the refreshed
                                         // sidebar reach the screen.
                                         catchUp(ctx);
                                     },
                                     {600}}};

const SceneRegistration workspaceMenu{Scene{QStringLiteral("shell"),
                                            QStringLiteral("workspace_menu"),
                                            [](SceneContext& ctx) {
                                                catchUp(ctx);
                                                if (Shell* shell = shellOf(ctx)) {
                                                    // The menu is opened after the catch-up, so it sits
                                                    // over an up-to-date sidebar. Nothing runs after it,
                                                    // so it is still open when the shot is taken.
                                                    shell->sidebar()->workspacePicker()->openMenu();
                                                }
                                            },
                                            {1280, 900}}};

const SceneRegistration editor{
    Scene{QStringLiteral("shell"), QStringLiteral("workspace_editor"), [](SceneContext& ctx) {
              catchUp(ctx);
              Shell* shell = shellOf(ctx);
              // The editor is parented to the shell when there is one, and to the app window when
              // there is not.
              ctx.keep(openWorkspaceEditor(shell ? static_cast<QWidget*>(shell) : &ctx.app(),
                                           &ctx.store(), 0));
              // Waits until a WorkspaceEditor shows up among the app's children, so the shot is
              // not taken before the editor exists.
              ctx.waitUntil([&] { return ctx.app().findChild<WorkspaceEditor*>() != nullptr; });
          }}};

const SceneRegistration confirmation{
    Scene{QStringLiteral("shell"), QStringLiteral("remove_account"), [](SceneContext& ctx) {
              catchUp(ctx);
              // The message comes from the same helper the sidebar menus use. A fixed address
              // keeps the text the same from one run to the next.
              ctx.keep(showFamilyConfirmation(
                  &ctx.app(), QStringLiteral("Remove Account"),
                  sidebar_menus::removeAccountMessage(QStringLiteral("demo@wrenlow.app")),
                  QStringLiteral("Remove Account?")));
          }}};

const SceneRegistration markAllRead{
    Scene{QStringLiteral("shell"), QStringLiteral("mark_all_read"), [](SceneContext& ctx) {
              catchUp(ctx);
              ctx.keep(showFamilyConfirmation(
                  &ctx.app(), QStringLiteral("Mark All as Read"),
                  mark_all_read::confirmationMessage(true, QStringLiteral("Unified Inboxes")),
                  QStringLiteral("Mark All as Read?")));
          }}};

const SceneRegistration toast{
    Scene{QStringLiteral("shell"), QStringLiteral("toast"), [](SceneContext& ctx) {
              catchUp(ctx);
              // The text and icon of the toast are taken from the same result helper that
              // mark-all-read uses, so the scene shows a report built as the real one is.
              const mark_all_read::Toast report =
                  mark_all_read::resultToast(QStringLiteral("Unified Inboxes"), {0, 1, 1});
              ToastOptions options;
              options.icon = report.icon;
              showToast(&ctx.app(), report.text, options);
          }}};

const SceneRegistration attention{Scene{
    QStringLiteral("shell"),
    QStringLiteral("attention_card"),
    [](SceneContext& ctx) {
        catchUp(ctx);
        Shell* shell = shellOf(ctx);
        // The narrow layout has no sidebar column, so there the scene leaves the shell as it is.
        if (!shell || shell->currentLayout() == Shell::Layout::narrow) {
            return;
        }
        // The card the sidebar shows for an account whose server does not answer.
        QWidget* rows = shell->sidebar()->findChild<QWidget*>(QStringLiteral("sidebarRows"));
        auto* layout = rows ? qobject_cast<QBoxLayout*>(rows->layout()) : nullptr;
        if (!layout) {
            return;
        }
        auto* card = new AttentionCard(ctx.store(), ctx.olv(), QStringLiteral("work"), rows);
        card->setTexts(QStringLiteral("Work mail"),
                       QStringLiteral("Couldn't connect to imap.example.com: the server did not "
                                      "answer in time. Check your connection and try again."));
        // The card is kept 16 narrower than the sidebar's width, so it fits inside the rows with
        // some margin.
        card->setMaximumWidth(Sidebar::width - 16);
        // Both inserts go just before the layout's last item, so whatever ends the rows stays at
        // the end. For example, with 5 items the spacing goes in at index 4. The count is then 6,
        // so the card goes in at index 5, still ahead of the item that was last.
        layout->insertSpacing(layout->count() - 1, 12);
        layout->insertWidget(layout->count() - 1, card, 0, Qt::AlignHCenter);
        // A widget added to a parent that is already visible stays hidden until show is called, so
        // the card is shown here.
        card->show();
    },
    {1280, 900}}};

} // namespace
