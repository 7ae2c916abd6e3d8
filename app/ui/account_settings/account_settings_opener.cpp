/*
 * Opens the settings sheet of one account through the sheet presenter, as an overlay or as a page
 * over the whole window depending on where it is opened. During static initialisation it also
 * installs itself as the account-settings opener of ScreenSlots.
 */
#include "app/ui/account_settings/account_settings_opener.h"

#include "app/main/app_root.h"
#include "app/state/mail_store.h"
#include "app/ui/account_settings/account_settings_sheet.h"
#include "app/ui/settings/settings_style.h"
#include "app/ui/settings/sheet_presenter.h"
#include "app/ui/shell/screen_slots.h"
#include "app/ui/widgets/window_context.h"

namespace wrenlow::app {

AccountSettingsSheet* showAccountSettingsSheet(QWidget* context, const QString& accountId) {
    MailStore* store = mailStoreProvider(context);
    // Bails out before building anything if there is no store, no overlay host or no such account.
    if (!store || !overlayHost(context) || !store->accountById(accountId)) {
        return nullptr;
    }
    SheetPlacement placement;
    placement.nativeSettingsHost = inSettingsWindow(context);
    // The settings window always gets an overlay. Other windows get one only when they are at
    // least accountOverlayFrom wide.
    placement.overlay = placement.nativeSettingsHost ||
                        context->window()->width() >= settings_style::accountOverlayFrom;
    placement.width = 600;
    placement.maxHeight = 540;
    placement.expandHeight = true;
    AccountSettingsSheet* sheet = nullptr;
    // sheet is filled in only if presentSheet calls the factory before it returns; otherwise the
    // function returns null.
    presentSheet(
        context,
        [&](std::function<void()> close) -> QWidget* {
            sheet = new AccountSettingsSheet(*store, accountId, std::move(close));
            return sheet;
        },
        placement);
    return sheet;
}

namespace {

// Runs when this file's statics are initialised, so the opener is installed without any explicit
// call. The installed callback discards the returned sheet.
const bool registered = [] {
    ScreenSlots::setAccountSettingsOpener(
        [](QWidget* context, QString accountId) { showAccountSettingsSheet(context, accountId); });
    return true;
}();

} // namespace

} // namespace wrenlow::app
