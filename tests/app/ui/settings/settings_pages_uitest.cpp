// The settings pages against a settings window's store over a private world: every control
// writes through the store into the preferences (and the keyring for accounts), and a store
// started afresh on the same storage reads the same settings back.
#include "app/models/workspace/workspace_theme.h"
#include "app/ui/settings/account_picker.h"
#include "app/ui/settings/account_picker_list.h"
#include "app/ui/settings/accounts_page.h"
#include "app/ui/settings/appearance_page.h"
#include "app/ui/settings/menu_button.h"
#include "app/ui/settings/notifications_page.h"
#include "app/ui/settings/sender_list.h"
#include "app/ui/settings/settings_navigation.h"
#include "app/ui/settings/settings_row.h"
#include "app/ui/settings/settings_sheet.h"
#include "app/ui/settings/settings_texts.h"
#include "app/ui/settings/shortcuts_page.h"
#include "app/ui/settings/spaces_page.h"
#include "app/ui/settings/theme_swatches.h"
#include "app/ui/settings/toggle_switch.h"
#include "app/ui/settings/value_slider.h"
#include "app/ui/settings/workspace_editor_row.h"
#include "app/ui/widgets/window_context.h"
#include "sheet_test_support.h"
#include "support/fake_notification_server.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <gtest/gtest.h>

using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

class SettingsPages : public ::testing::Test {
protected:
    // Motion is turned off so no animation delays what the checks read, and turned back on only
    // after the sheet is gone.
    void SetUp() override { setMotionEnabled(false); }
    void TearDown() override {
        delete sheet;
        setMotionEnabled(true);
    }

    // The sheet as the settings window shows it, at `page`.
    SettingsSheet* open(const QString& page, QList<AccountConfig> accounts = {},
                        std::function<void(MailStoreOptions&)> adjust = {}) {
        // Starts the world with the given accounts and store options before building the sheet.
        w.start(accounts, std::move(adjust));
        SettingsSheetOptions options;
        options.nativeSettingsHost = true;
        options.page = page;
        // Each close request only bumps a counter, so tests can check the close button and the
        // close dot without destroying the sheet.
        options.close = [this] {
            ++closes;
        };
        // The sheet is a child of the world's window and fills its rect.
        sheet = new SettingsSheet(*w.store, w.window->olv(), options, w.window.get());
        sheet->setGeometry(w.window->rect());
        sheet->show();
        // One pass of the event loop so the sheet's first layout is done before anything is looked
        // up.
        QCoreApplication::processEvents();
        return sheet;
    }
    // Lets the page catch up with the store (its updates come once per frame).
    void settle() {
        // 40 ms is more than one frame at 60 Hz, so at least one per-frame update gets through.
        QTest::qWait(40);
        QCoreApplication::processEvents();
    }
    QWidget* named(const QString& name) { return findNamed(sheet, name); }

    // Holds the private world, its store and window. Tests reach the storage through
    // w.world.storage() and a fresh store through w.restarted().
    SheetWorld w;
    SettingsSheet* sheet = nullptr;
    int closes = 0;
};

} // namespace

TEST(SettingsTexts, IntervalMenuWordsAndChoices) {
    struct Case {
        int minutes;
        const char* text;
    };
    for (const Case& c : {Case{1, "Every minute"}, Case{2, "Every 2 minutes"},
                          Case{5, "Every 5 minutes"}, Case{15, "Every 15 minutes"},
                          Case{30, "Every 30 minutes"}, Case{10, "Every 10 minutes"}}) {
        // 1 reads in the singular; every other number reads as "Every N minutes".
        EXPECT_EQ(settings_texts::intervalText(c.minutes), QString::fromUtf8(c.text)) << c.minutes;
    }
    QStringList values;
    for (const auto& [value, label] : settings_texts::intervalChoices()) {
        values << value;
    }
    EXPECT_EQ(values, QStringList({"1", "2", "5", "15", "30"}));
    // A saved value that is none of the choices still reads in the same words.
    MenuButton* menu = settings_texts::intervalMenu(QStringLiteral("Check for mail"));
    menu->setCurrentValue(QStringLiteral("10"));
    EXPECT_EQ(menu->text(), QStringLiteral("Every 10 minutes"));
    delete menu;
    EXPECT_EQ(settings_texts::accountCountText(1), QStringLiteral("1 account"));
    // Only 1 takes the singular; 0 is plural.
    EXPECT_EQ(settings_texts::accountCountText(0), QStringLiteral("0 accounts"));
    EXPECT_EQ(settings_texts::accountCountText(2), QStringLiteral("2 accounts"));
}

TEST(SettingsTexts, EmojiCycle) {
    struct Case {
        std::optional<QString> current;
        QString next;
    };
    // Each emoji in the cycle moves to the next one. The last one wraps to the first, and an emoji
    // outside the cycle, or none at all, starts again at the first.
    for (const Case& c : {Case{QStringLiteral("🌊"), QStringLiteral("🏠")},
                          Case{QStringLiteral("✨"), QStringLiteral("🌙")},
                          Case{QStringLiteral("🌿"), QStringLiteral("⚡️")},
                          Case{QStringLiteral("💡"), QStringLiteral("🌊")},      // wraps
                          Case{QStringLiteral("✉️"), QStringLiteral("🌊")}, // not in the cycle
                          Case{std::nullopt, QStringLiteral("🌊")}}) {
        EXPECT_EQ(nextWorkspaceEmoji(c.current), c.next)
            << c.current.value_or(QStringLiteral("none")).toStdString();
    }
    // With no emoji set a fallback is shown; any set value is shown as it is.
    EXPECT_EQ(shownWorkspaceEmoji(std::nullopt), QStringLiteral("✨"));
    EXPECT_EQ(shownWorkspaceEmoji(QStringLiteral("🔥")), QStringLiteral("🔥"));
}

TEST_F(SettingsPages, GeneralControlsPersistAndSurviveARestart) {
    open(QStringLiteral("general"));
    // The "Right" choice is written straight to storage, so no settle is needed before the check.
    click(named(QStringLiteral("Right")));
    EXPECT_TRUE(w.world.storage()->sidebarRight());

    auto* visibility = findNamedAs<ToggleSwitch>(sheet, QStringLiteral("Sidebar visibility"));
    ASSERT_NE(visibility, nullptr);
    // Checked means the sidebar is shown; one click hides it in both the store and storage.
    EXPECT_TRUE(visibility->isChecked()); // shown
    click(visibility);
    EXPECT_TRUE(w.store->sidebarHidden());
    EXPECT_TRUE(w.world.storage()->sidebarHidden());

    // The row height moves in steps of 2 between 30 and 42 and is saved while it moves.
    auto* rowHeight = sheet->page(QStringLiteral("general"))->findChild<ValueSlider*>();
    ASSERT_NE(rowHeight, nullptr);
    // Starts at 34px. End jumps to the top value, 42, and Home then Right gives 30 + 2 = 32.
    // Storage follows each key press at once.
    EXPECT_EQ(rowHeight->valueText(), QStringLiteral("34px"));
    QSlider* slider = rowHeight->slider();
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_End);
    EXPECT_EQ(rowHeight->valueText(), QStringLiteral("42px"));
    EXPECT_EQ(w.world.storage()->sidebarRowHeight(), 42);
    QTest::keyClick(slider, Qt::Key_Home);
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(rowHeight->valueText(), QStringLiteral("32px"));
    EXPECT_EQ(w.world.storage()->sidebarRowHeight(), 32);

    auto* interval = findNamedAs<MenuButton>(sheet, QStringLiteral("Check for mail"));
    ASSERT_NE(interval, nullptr);
    // The default interval is 5 minutes.
    EXPECT_EQ(interval->text(), QStringLiteral("Every 5 minutes"));
    click(interval);
    ASSERT_TRUE(chooseMenuRow(w.window.get(), QStringLiteral("Every 15 minutes")));
    // The menu choice reaches the store asynchronously, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return w.store->syncIntervalMinutes() == 15; }));
    EXPECT_EQ(interval->text(), QStringLiteral("Every 15 minutes"));

    // A store started afresh on the same storage must read back every setting written above.
    const auto next = w.restarted();
    EXPECT_TRUE(next->sidebarHidden());
    EXPECT_EQ(next->syncIntervalMinutes(), 15);
    EXPECT_TRUE(w.world.storage()->sidebarRight());
    EXPECT_EQ(w.world.storage()->sidebarRowHeight(), 32);
}

TEST_F(SettingsPages, CheckNowWithoutAHostRestoresItsLabel) {
    open(QStringLiteral("general"));
    auto* checkNow = findNamedAs<QPushButton>(sheet, QStringLiteral("Check Now"));
    ASSERT_NE(checkNow, nullptr);
    click(checkNow);
    // No engine, so no updates channel: the check fails and the button comes back.
    ASSERT_TRUE(waitUntil([&] { return checkNow->isEnabled(); }));
    EXPECT_EQ(checkNow->text(), QStringLiteral("Check Now"));
}

TEST_F(SettingsPages, AppearanceControlsAndTrustedSenders) {
    {
        AccountStore storage(w.world.storeOptions());
        storage.setTrustedRemoteContentSenders(
            {QStringLiteral("zed@news.test"), QStringLiteral("amy@news.test")});
    }
    open(QStringLiteral("appearance"));
    auto* page = static_cast<AppearancePage*>(sheet->page(QStringLiteral("appearance")));

    // Grouping by subject is saved at once; the description under it shows up after the page
    // settles.
    click(named(QStringLiteral("Subject")));
    EXPECT_EQ(w.world.storage()->conversationGrouping(), ConversationGrouping::subject);
    settle();
    EXPECT_NE(findNamed(sheet, QStringLiteral("Group conversations by")), nullptr);
    EXPECT_TRUE(sheet->findChildren<QLabel*>().size() > 0);
    bool subjectText = false;
    for (QLabel* label : sheet->findChildren<QLabel*>()) {
        subjectText =
            subjectText ||
            label->text() == QStringLiteral("Keep traditional email threads separated by subject "
                                            "and reply headers.");
    }
    EXPECT_TRUE(subjectText);

    click(findNamed(sheet, QStringLiteral("Focus messages on hover")));
    // One click leaves hover focus off in storage.
    EXPECT_FALSE(w.world.storage()->focusMessagesOnHover());

    // The preview height shows only for previews, and is saved where the drag ends.
    EXPECT_FALSE(page->previewHeightRow()->isVisible());
    click(named(QStringLiteral("Preview")));
    settle();
    EXPECT_EQ(w.world.storage()->htmlBubbleMode(), HtmlBubbleMode::htmlPreview);
    ASSERT_TRUE(page->previewHeightRow()->isVisible());
    QSlider* slider = page->previewHeightSlider()->slider();
    // Press near the slider's right end, then move. The value text follows the drag (240px), but
    // storage keeps 150 until the release.
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() - 3, 5));
    QTest::mouseMove(slider, QPoint(slider->width() - 2, 6));
    EXPECT_EQ(page->previewHeightSlider()->valueText(), QStringLiteral("240px"));
    EXPECT_EQ(w.world.storage()->htmlBubblePreviewHeight(), 150); // still dragging
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() - 2, 6));
    EXPECT_EQ(w.world.storage()->htmlBubblePreviewHeight(), 240);

    // Trusted senders, sorted; "Remove" revokes.
    EXPECT_EQ(page->trustedSenders()->senders(), QStringList({"amy@news.test", "zed@news.test"}));
    QWidget* amy = page->trustedSenders()->rowFor(QStringLiteral("amy@news.test"));
    ASSERT_NE(amy, nullptr);
    click(findNamed(amy, QStringLiteral("Remove")));
    settle();
    EXPECT_EQ(w.world.storage()->trustedRemoteContentSenders(),
              QSet<QString>{QStringLiteral("zed@news.test")});
    EXPECT_EQ(page->trustedSenders()->senders(), QStringList({"zed@news.test"}));

    const auto next = w.restarted();
    EXPECT_EQ(next->conversationGrouping(), ConversationGrouping::subject);
    EXPECT_FALSE(next->focusMessagesOnHover());
    EXPECT_EQ(next->htmlBubbleMode(), HtmlBubbleMode::htmlPreview);
    EXPECT_EQ(next->htmlBubblePreviewHeight(), 240);
}

TEST_F(SettingsPages, NotificationsDescriptionFollowsTheDesktopsNotificationService) {
    struct Case {
        bool serverRunning;
        const char* description;
    };
    for (const Case& c :
         {Case{false, "The desktop's notification service is not available, so Wrenlow alerts "
                      "are off."},
          Case{true, "Show new-mail alerts through the operating system."}}) {
        // Each case gets a fresh world and a unique service name, so a server from one case is
        // never seen by the other.
        SheetWorld world;
        std::unique_ptr<FakeNotificationServer> server;
        const QString name = FakeNotificationServer::uniqueServiceName();
        // The fake service runs only in the available case; otherwise nothing answers on that
        // name.
        if (c.serverRunning) {
            server = std::make_unique<FakeNotificationServer>(name);
            server->start();
        }
        world.start({}, [&](MailStoreOptions& o) { o.notificationService = name; });
        SettingsSheetOptions options;
        options.nativeSettingsHost = true;
        options.page = QStringLiteral("notifications");
        auto* sheet =
            new SettingsSheet(*world.store, world.window->olv(), options, world.window.get());
        auto* page = static_cast<NotificationsPage*>(sheet->page(QStringLiteral("notifications")));
        // Availability is detected asynchronously, so this polls until the description matches. On
        // failure the last description is printed.
        EXPECT_TRUE(waitUntil([&] {
            return page->systemRow()->description() == QString::fromUtf8(c.description);
        })) << page->systemRow()->description().toStdString();
        // The sheet is deleted before the loop's world goes out of scope.
        delete sheet;
    }
}

TEST_F(SettingsPages, NotificationSwitchesAndBlockedSenders) {
    const AccountConfig maya = imapAccount(QStringLiteral("Maya"), QStringLiteral("maya@a.test"));
    // An account with no name, to check the row that shows only the address.
    const AccountConfig bare = imapAccount(QString(), QStringLiteral("bare@b.test"));
    {
        AccountStore storage(w.world.storeOptions());
        storage.setBlockedSenders({QStringLiteral("spam@x.test"), QStringLiteral("ads@x.test")});
    }
    open(QStringLiteral("notifications"), {maya, bare});
    auto* page = static_cast<NotificationsPage*>(sheet->page(QStringLiteral("notifications")));

    // Turns off the global switch; the stored flag follows.
    click(findNamed(sheet, QStringLiteral("System notifications")));
    ASSERT_TRUE(waitUntil([&] { return !w.store->notificationsEnabled(); }));
    EXPECT_FALSE(w.world.storage()->notificationsEnabled());

    // One row per account: the name with the address under it, or the address alone.
    ASSERT_NE(page->accountRow(maya.id), nullptr);
    EXPECT_EQ(page->accountRow(maya.id)->title(), QStringLiteral("Maya"));
    EXPECT_EQ(page->accountRow(maya.id)->description(), QStringLiteral("maya@a.test"));
    // With no name, the address becomes the title and the description stays empty.
    EXPECT_EQ(page->accountRow(bare.id)->title(), QStringLiteral("bare@b.test"));
    EXPECT_EQ(page->accountRow(bare.id)->description(), QString());
    click(page->accountRow(bare.id)->control());
    ASSERT_TRUE(waitUntil([&] { return !w.store->accountById(bare.id)->notificationsEnabled; }));
    // The store shows the change at once and writes it behind; restart once it is written.
    ASSERT_TRUE(waitUntil([&] {
        // Reloads the stored accounts on every poll until bare's saved flag is off, so the restart
        // below reads the written value.
        for (const AccountConfig& stored : runTask(w.world.storage()->load())) {
            if (stored.id == bare.id) {
                return !stored.notificationsEnabled;
            }
        }
        return false;
    }));
    const auto next = w.restarted();
    // Only bare's flag changed; maya stays enabled, and the global switch stays off after the
    // restart.
    EXPECT_FALSE(next->accountById(bare.id)->notificationsEnabled);
    EXPECT_TRUE(next->accountById(maya.id)->notificationsEnabled);
    EXPECT_FALSE(next->notificationsEnabled());

    // Shown sorted; Unblock removes just that address from storage and from the list.
    EXPECT_EQ(page->blockedSenders()->senders(), QStringList({"ads@x.test", "spam@x.test"}));
    click(findNamed(page->blockedSenders()->rowFor(QStringLiteral("spam@x.test")),
                    QStringLiteral("Unblock")));
    settle();
    EXPECT_EQ(w.world.storage()->blockedSenders(), QSet<QString>{QStringLiteral("ads@x.test")});
    EXPECT_EQ(page->blockedSenders()->senders(), QStringList({"ads@x.test"}));
}

TEST_F(SettingsPages, SpacesEditors) {
    const AccountConfig a = imapAccount(QStringLiteral("A"), QStringLiteral("a@a.test"));
    const AccountConfig b = imapAccount(QStringLiteral("B"), QStringLiteral("b@b.test"));
    {
        AccountStore storage(w.world.storeOptions());
        // Seeds one workspace holding only account a, so the picker starts at "1 account".
        storage.saveWorkspaces({Workspace{QStringLiteral("Home"), QStringLiteral("Aurora"),
                                          QStringLiteral("🌊"), QStringList{a.id}}});
        storage.setPersonalMembershipApplied();
        storage.setCurrentWorkspace(-1);
    }
    open(QStringLiteral("spaces"), {a, b});
    auto* page = static_cast<SpacesPage*>(sheet->page(QStringLiteral("spaces")));
    ASSERT_EQ(page->editors().size(), 1);
    // One workspace cannot be deleted.
    EXPECT_FALSE(page->editors()[0]->deleteButton()->isVisible());

    WorkspaceEditorRow* home = page->editors()[0];
    // Moves the emoji one step along the cycle tested in EmojiCycle.
    click(home->emojiButton());
    ASSERT_TRUE(waitUntil([&] { return w.store->workspaces()[0].emoji == QStringLiteral("🏠"); }));
    // Return saves the name with its spaces trimmed: "  House  " becomes "House".
    typeInto(home->nameField(), QStringLiteral("  House  "));
    QTest::keyClick(home->nameField(), Qt::Key_Return);
    ASSERT_TRUE(
        waitUntil([&] { return w.store->workspaces()[0].name == QStringLiteral("House"); }));
    // An empty name is never saved.
    typeInto(home->nameField(), QString());
    // An empty name is refused on Return, and the field goes back to the saved name.
    QTest::keyClick(home->nameField(), Qt::Key_Return);
    EXPECT_EQ(home->nameField()->text(), QStringLiteral("House"));
    EXPECT_EQ(w.store->workspaces()[0].name, QStringLiteral("House"));

    // The account picker: "1 account", then a click toggles b into the workspace at once.
    AccountPicker* picker = home->accountPicker();
    EXPECT_EQ(picker->text(), QStringLiteral("1 account"));
    click(picker);
    ASSERT_TRUE(picker->isOpen());
    // The toggle is saved at once, with b appended after a.
    click(picker->list()->checkBoxFor(b.id));
    ASSERT_TRUE(waitUntil([&] {
        return w.store->workspaces()[0].accountIds == QStringList({a.id, b.id});
    }));
    EXPECT_EQ(picker->text(), QStringLiteral("2 accounts"));
    // A click outside closes the list.
    QTest::mouseClick(picker->list(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    EXPECT_TRUE(waitUntil([&] { return !picker->isOpen(); }));

    click(home->swatches()->swatch(QStringLiteral("Mint")));
    ASSERT_TRUE(
        waitUntil([&] { return w.store->workspaces()[0].themeKey == QStringLiteral("Mint"); }));
    // The other fields were saved as they were.
    EXPECT_EQ(w.store->workspaces()[0].name, QStringLiteral("House"));
    EXPECT_EQ(w.store->workspaces()[0].emoji, QStringLiteral("🏠"));

    // The all-workspaces theme is kept in storage on its own, apart from any one workspace.
    click(page->allWorkspacesSwatches()->swatch(QStringLiteral("Graphite")));
    ASSERT_TRUE(waitUntil(
        [&] { return w.world.storage()->allWorkspacesTheme() == QStringLiteral("Graphite"); }));

    click(page->newSpaceButton());
    ASSERT_TRUE(waitUntil([&] { return w.store->workspaces().size() == 2; }));
    const Workspace added = w.store->workspaces()[1];
    EXPECT_EQ(added.name, QStringLiteral("New Space"));
    EXPECT_EQ(added.emoji, QStringLiteral("✨"));
    // value_or tells an unset list from an empty one: if accountIds were unset, this would give
    // {"x"} and the check would fail.
    EXPECT_EQ(added.accountIds.value_or(QStringList{"x"}), QStringList());
    settle();
    ASSERT_EQ(page->editors().size(), 2);
    // With two workspaces, both show delete; deleting the second brings the count back to one.
    EXPECT_TRUE(page->editors()[0]->deleteButton()->isVisible());
    click(page->editors()[1]->deleteButton());
    ASSERT_TRUE(waitUntil([&] { return w.store->workspaces().size() == 1; }));
    settle();
    EXPECT_EQ(page->editors().size(), 1);

    // Storage holds the final state of the one workspace left after all the edits.
    const QList<Workspace> saved = w.world.storage()->workspaces();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].name, QStringLiteral("House"));
    EXPECT_EQ(saved[0].themeKey, QStringLiteral("Mint"));
    EXPECT_EQ(saved[0].accountIds, QStringList({a.id, b.id}));
}

TEST_F(SettingsPages, AccountsPageExportNeedsARealAccount) {
    open(QStringLiteral("accounts"));
    auto* page = static_cast<AccountsPage*>(sheet->page(QStringLiteral("accounts")));
    // With no account there is nothing to export, but import is available.
    EXPECT_FALSE(page->exportButton()->isEnabled());
    EXPECT_TRUE(page->importButton()->isEnabled());

    const AccountConfig a = imapAccount(QStringLiteral("Ann"), QStringLiteral("ann@a.test"));
    runTask(w.store->addAccount(a));
    settle();
    // After an account is added, export is enabled and the account's settings button names the
    // account.
    EXPECT_TRUE(page->exportButton()->isEnabled());
    ASSERT_NE(page->accountRow(a.id), nullptr);
    EXPECT_EQ(
        findNamed(page->accountRow(a.id), QStringLiteral("Settings…"))->accessibleDescription(),
        QStringLiteral("Ann"));
}

TEST_F(SettingsPages, ShortcutsUseThisDesktopsKeys) {
    open(QStringLiteral("shortcuts"));
    QStringList shown;
    for (const auto& [action, keys] : ShortcutsPage::shortcuts()) {
        shown << action + QStringLiteral(": ") + keys;
        // Each key text must appear as a named widget on the page.
        EXPECT_NE(findNamed(sheet, keys), nullptr) << keys.toStdString();
    }
    // The order and the keys of the list are fixed.
    EXPECT_EQ(shown, QStringList({"New message: Ctrl+N", "Reply all: Ctrl+R", "Search mail: Ctrl+F",
                                  "Undo last mail action: Ctrl+Z", "Close modal or detail: Esc"}));
}

TEST_F(SettingsPages, RailFromSixHundredTopBarBelowAndRowsStackBelowFourThirty) {
    open(QStringLiteral("general"));
    struct Case {
        int width;
        bool rail;
    };
    // The rail shows from 600 pixels wide; at 599 and 420 the top bar shows instead, and the two
    // are never visible together.
    for (const Case& c : {Case{599, false}, Case{600, true}, Case{820, true}, Case{420, false}}) {
        sheet->resize(c.width, 600);
        QCoreApplication::processEvents();
        EXPECT_EQ(sheet->usesRail(), c.rail) << c.width;
        EXPECT_EQ(sheet->rail()->isVisible(), c.rail) << c.width;
        EXPECT_EQ(sheet->topBar()->isVisible(), !c.rail) << c.width;
    }
    // The top bar's tabs switch pages; its close button closes.
    sheet->resize(500, 600);
    QCoreApplication::processEvents();
    click(sheet->topBar()->tab(QStringLiteral("spaces")));
    EXPECT_EQ(sheet->currentPage(), QStringLiteral("spaces"));
    click(findNamed(sheet->topBar(), QStringLiteral("Close")));
    // The top bar's Close button goes through options.close, so the counter counts it.
    EXPECT_EQ(closes, 1);
    // The rail's entries too; no window dots in the settings window.
    sheet->resize(700, 600);
    QCoreApplication::processEvents();
    click(sheet->rail()->item(QStringLiteral("accounts")));
    EXPECT_EQ(sheet->currentPage(), QStringLiteral("accounts"));
    EXPECT_EQ(sheet->rail()->closeDot(), nullptr);

    auto* row = new SettingsRow(QStringLiteral("Title"), QStringLiteral("Description"),
                                new QPushButton(QStringLiteral("Control")));
    row->show();
    // The row stacks below 430 pixels: 429 is stacked, 430 is not.
    for (const auto& [width, stacked] : {std::pair{429, true}, std::pair{430, false}}) {
        row->resize(width, 80);
        QCoreApplication::processEvents();
        EXPECT_EQ(row->stacked(), stacked) << width;
    }
    delete row;
}

TEST_F(SettingsPages, OverlayFormHasWindowDotsWhoseRedOneCloses) {
    // nativeSettingsHost is left unset, which gives the overlay form of the sheet.
    w.start();
    SettingsSheetOptions options;
    options.close = [this] {
        ++closes;
    };
    sheet = new SettingsSheet(*w.store, w.window->olv(), options, w.window.get());
    sheet->resize(820, 620);
    sheet->show();
    QCoreApplication::processEvents();
    ASSERT_NE(sheet->rail()->closeDot(), nullptr);
    click(sheet->rail()->closeDot());
    EXPECT_EQ(closes, 1);
}

TEST_F(SettingsPages, ANarrowSheetOpenedAtItsLastPageShowsThatTab) {
    w.start();
    SettingsSheetOptions options;
    options.nativeSettingsHost = true;
    options.page = QStringLiteral("shortcuts");
    sheet = new SettingsSheet(*w.store, w.window->olv(), options, w.window.get());
    // At 420 pixels the top bar is used, and its tab strip must scroll to show the last tab.
    sheet->setGeometry(0, 0, 420, 600);
    sheet->show();
    QAbstractButton* tab = sheet->topBar()->tab(QStringLiteral("shortcuts"));
    auto* strip = sheet->topBar()->findChild<QScrollArea*>();
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(waitUntil([&] {
        // Maps the tab's rect into the strip's viewport; it passes once the tab fits inside the
        // visible area.
        const QRect shown(tab->mapTo(strip->viewport(), QPoint(0, 0)), tab->size());
        return strip->viewport()->rect().contains(shown);
    }));
}
