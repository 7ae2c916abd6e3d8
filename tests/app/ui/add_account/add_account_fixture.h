/*
 * Test base for the add-account sheet. SetUp points the Google and Microsoft sign-in endpoints of
 * the shared AddAccountEnvironment at a local FakeOAuthProvider, and sends the URLs both providers
 * open to a FakeBrowser, so OAuth flows run on the local machine. A test calls open() to start the
 * SheetWorld and show the sheet, and pick() to choose a provider tile. It then reads banner() and
 * closed() to see the outcome. The sheet is held through a QPointer, so closed() turns true once
 * the sheet is destroyed.
 */
#pragma once

// An add-account sheet in a window over a private world, with the providers' endpoints on a
// local stand-in and the browser played by the test.

#include "app/services/oauth/fake_oauth_provider.h"
#include "app/ui/add_account/add_account_environment.h"
#include "app/ui/add_account/add_account_opener.h"
#include "app/ui/add_account/add_account_sheet.h"
#include "app/ui/add_account/form_footer.h"
#include "app/ui/add_account/google_form.h"
#include "app/ui/add_account/manual_form.h"
#include "app/ui/add_account/microsoft_form.h"
#include "app/ui/add_account/provider_picker.h"
#include "app/ui/settings/form_row.h"
#include "app/ui/settings/progress_button.h"
#include "app/ui/settings/sheet_test_support.h"
#include "app/ui/widgets/error_banner.h"
#include "app/ui/widgets/hover_row.h"
#include "app/ui/widgets/window_context.h"

#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace wrenlow::test {

class AddAccountFixture : public ::testing::Test {
protected:
    // configurationOnly goes straight to SheetWorld; AddAccountOnServers passes false, every other
    // fixture here keeps true.
    explicit AddAccountFixture(bool configurationOnly = true) : w(configurationOnly) {}

    void SetUp() override {
        app::setMotionEnabled(false);
        // A zero from start() fails the setup before any endpoint is built from the provider.
        ASSERT_NE(provider.start(), 0);
        app::AddAccountEnvironment& env = app::AddAccountEnvironment::current();
        env.gmail.authorizationEndpoint = provider.url(QStringLiteral("/auth"));
        env.gmail.tokenEndpoint = provider.url(QStringLiteral("/token"));
        env.gmail.userInfoEndpoint = provider.url(QStringLiteral("/userinfo"));
        env.gmail.redirectWait = std::chrono::seconds(20);
        // The sign-in's browser step goes to the test's FakeBrowser for both providers, so no real
        // browser is launched.
        env.gmail.openUrl = browser.opener();
        env.microsoft.authorizationEndpoint = provider.url(QStringLiteral("/ms/auth"));
        env.microsoft.tokenEndpoint = provider.url(QStringLiteral("/ms/token"));
        env.microsoft.redirectWait = std::chrono::seconds(20);
        env.microsoft.openUrl = browser.opener();
        // Connection tries started from the sheet are bounded at ten seconds.
        env.connectionTest.limit = std::chrono::seconds(10);
    }
    void TearDown() override {
        // The environment returned by current() is shared across the process, so it is reset to
        // keep these endpoints out of the next test.
        app::AddAccountEnvironment::reset();
        app::setMotionEnabled(true);
    }

    // Starts the world and opens the sheet from the window.
    app::AddAccountSheet* open(const QList<app::AccountConfig>& accounts = {},
                               std::function<void(app::MailStoreOptions&)> adjust = {}) {
        // The world must be started before the sheet is shown, because the sheet opens over
        // w.window.
        w.start(accounts, std::move(adjust));
        sheet = app::showAddAccountSheet(w.window.get());
        EXPECT_NE(sheet.data(), nullptr);
        // Tests only begin once the sheet reports its client loaded.
        EXPECT_TRUE(waitUntil([this] { return sheet->clientLoaded(); }));
        return sheet;
    }
    // mode is the tile's name, as in "gmail", "microsoft" or "manual".
    void pick(const QString& mode) { click(sheet->picker()->tile(mode)); }
    // Empty when the sheet shows no error.
    QString banner() { return sheet->error(); }
    bool closed() { return sheet.isNull(); }

    SheetWorld w;
    FakeOAuthProvider provider;
    FakeBrowser browser;
    QPointer<app::AddAccountSheet> sheet;
};

} // namespace wrenlow::test
