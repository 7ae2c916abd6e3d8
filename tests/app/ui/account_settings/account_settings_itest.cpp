// Editing a connected account's connection against the test world's Dovecot: the main
// window's store reconnects with what was saved.
#include "app/ui/account_settings/account_settings_opener.h"
#include "app/ui/account_settings/account_settings_sheet.h"
#include "app/ui/settings/form_row.h"
#include "app/ui/settings/progress_button.h"
#include "app/ui/settings/sheet_test_support.h"
#include "app/ui/widgets/window_context.h"

#include <gtest/gtest.h>

using namespace wrenlow::app;
using namespace wrenlow::test;

// Runs only against live servers; without them the test is skipped rather than failed.
TEST(AccountSettingsOnServers, HostToADeadPortAndBack) {
    if (!TestServers::available()) {
        GTEST_SKIP() << "mail servers are not running";
    }
    // Motion is turned off so sheets open and close without waiting on animations; it is turned
    // back on at the end.
    setMotionEnabled(false);
    const TestAccount user = TestServers::freshAccount(QStringLiteral("edit"));
    const AccountConfig account = dovecotAccount(user);
    SheetWorld w(false);
    w.start({account});
    // All three must hold: mailboxes were listed, no connection error is recorded for the account,
    // and a session exists.
    const auto connected = [&] {
        return !w.store->mailboxesOf(account.id).isEmpty() &&
               w.store->connectionErrors().value(account.id).isEmpty() &&
               w.store->sessionById(account.id);
    };
    ASSERT_TRUE(waitUntil(connected, 30000));

    // Opens the sheet, changes only the incoming port and saves; the sheet closing within 10 s
    // shows the save went through.
    const auto edit = [&](int port) {
        QPointer<AccountSettingsSheet> sheet = showAccountSettingsSheet(w.window.get(), account.id);
        ASSERT_FALSE(sheet.isNull());
        typeInto(sheet->incomingPort()->field(), QString::number(port));
        // Changing the port must count as a connection change; that is what makes the store
        // reconnect after the save.
        ASSERT_TRUE(sheet->connectionDirty());
        click(sheet->saveButton());
        ASSERT_TRUE(waitUntil([&] { return sheet.isNull(); }, 10000));
    };

    // Port 1 is expected to be unreachable, so the recorded error is the reachability message
    // rather than a login failure.
    edit(1);
    ASSERT_TRUE(
        waitUntil([&] { return !w.store->connectionErrors().value(account.id).isEmpty(); }, 30000));
    EXPECT_EQ(w.store->connectionErrors().value(account.id),
              QStringLiteral("Could not reach the server — check host, port and network."));
    // restarted() reads what the next start would see, so this proves the port was persisted and
    // not only applied in memory.
    EXPECT_EQ(w.restarted()->accountById(account.id)->incomingPort, 1);

    edit(TestServers::imapsPort());
    ASSERT_TRUE(waitUntil(connected, 30000));
    EXPECT_EQ(w.restarted()->accountById(account.id)->incomingPort, TestServers::imapsPort());
    setMotionEnabled(true);
}
