/*
 * Shows the add-account sheet through the shared sheet presenter, choosing overlay or full-window
 * placement from the context. At program start it registers that function as the ScreenSlots
 * add-account opener.
 */
#include "app/ui/add_account/add_account_opener.h"

#include "app/main/app_root.h"
#include "app/ui/add_account/add_account_sheet.h"
#include "app/ui/settings/settings_style.h"
#include "app/ui/settings/sheet_presenter.h"
#include "app/ui/shell/screen_slots.h"
#include "app/ui/widgets/window_context.h"

namespace wrenlow::app {

AddAccountSheet* showAddAccountSheet(QWidget* context) {
    MailStore* store = mailStoreProvider(context);
    // Both a store and an overlay host must be reachable from the context; otherwise nothing is
    // shown and null is returned.
    if (!store || !overlayHost(context)) {
        return nullptr;
    }
    SheetPlacement placement;
    placement.nativeSettingsHost = inSettingsWindow(context);
    // An overlay inside the settings window, or when the window is at least accountOverlayFrom
    // wide; otherwise overlay stays false.
    placement.overlay = placement.nativeSettingsHost ||
                        context->window()->width() >= settings_style::accountOverlayFrom;
    placement.width = 720;
    placement.maxHeight = 520;
    placement.expandHeight = true;
    AddAccountSheet* sheet = nullptr;
    // The factory captures sheet by reference and sets it, so sheet stays null unless presentSheet
    // calls the factory before it returns.
    presentSheet(
        context,
        [&](std::function<void()> close) -> QWidget* {
            sheet = new AddAccountSheet(*store, std::move(close));
            return sheet;
        },
        placement);
    return sheet;
}

namespace {

// Initialising this namespace-scope constant performs the registration during static
// initialisation, before main runs.
const bool registered = [] {
    ScreenSlots::setAddAccountOpener([](QWidget* context) { showAddAccountSheet(context); });
    return true;
}();

} // namespace

} // namespace wrenlow::app
