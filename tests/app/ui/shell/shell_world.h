#pragma once

// A window's store over the test world, with the demo account (or none at all), and its design
// tokens, for the screens of the main window.

#include "app/services/account_store/account_store.h"
#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/shell/screen_slots.h"
#include "support/async_test.h"
#include "support/store_world.h"

#include <memory>

namespace wrenlow::test {

struct ShellWorld {
    StoreWorld world;
    app::Olv olv;
    std::unique_ptr<app::MailStore> store;

    // `demo`: the demo account as a fresh installation has it; otherwise no account at all.
    explicit ShellWorld(bool demo = true) {
        if (!demo) {
            app::AccountStore(world.storeOptions()).setDemoDismissed(true);
        }
        app::MailStoreOptions options = world.options();
        options.olv = &olv;
        store = std::make_unique<app::MailStore>(options);
        runTask(store->init());
        if (demo) {
            waitUntil([this] { return !store->threads().isEmpty(); });
        }
    }
    ~ShellWorld() { store->dispose(); }

    QList<app::EmailThread> threads() const { return store->threads(); }
};

// Records what the screens open through the openers, and forgets the openers afterwards.
struct OpenerLog {
    QList<app::ComposeRequest> composed;
    int addAccount = 0;
    QList<std::optional<QString>> settings;

    OpenerLog() {
        app::ScreenSlots::setComposerOpener(
            [this](QWidget*, app::ComposeRequest request) { composed.append(std::move(request)); });
        app::ScreenSlots::setAddAccountOpener([this](QWidget*) { ++addAccount; });
        app::ScreenSlots::setSettingsOpener(
            [this](QWidget*, std::optional<QString> page) { settings.append(std::move(page)); });
    }
    ~OpenerLog() {
        app::ScreenSlots::setComposerOpener({});
        app::ScreenSlots::setAddAccountOpener({});
        app::ScreenSlots::setSettingsOpener({});
    }
};

} // namespace wrenlow::test
