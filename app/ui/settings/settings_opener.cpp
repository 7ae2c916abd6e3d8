/*
 * Decides where settings open. Inside the settings window it only switches page. In a wide window
 * it first tries a separate settings window, then reuses an open sheet, or else creates one in a
 * drawer (narrow) or an overlay (wide). At static initialisation it registers the opener and a
 * sheet factory with ScreenSlots. Each sheet gets a close action that closes whatever layer holds
 * it.
 */
#include "app/ui/settings/settings_opener.h"

#include "app/main/app_root.h"
#include "app/main/settings_window_app.h"
#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/settings/settings_sheet.h"
#include "app/ui/settings/settings_style.h"
#include "app/ui/settings/sheet_presenter.h"
#include "app/ui/settings_window/settings_windows.h"
#include "app/ui/shell/screen_slots.h"
#include "app/ui/widgets/family_modal.h"
#include "app/ui/widgets/mobile_task_drawer.h"
#include "app/ui/widgets/window_context.h"
#include "platform/async/spawn.h"

#include <QPointer>

namespace wrenlow::app {

namespace {

constexpr int kOverlayWidth = 820;
constexpr int kOverlayHeight = 620;

// Closes the layer (overlay or drawer) the sheet sits in.
std::function<void()> closeEnclosingLayer(QPointer<QWidget> sheet) {
    // The guard turns the action into a no-op once the sheet is deleted. A modal layer around the
    // sheet takes precedence over closing the settings window app.
    return [sheet] {
        if (!sheet) {
            return;
        }
        if (ModalLayer* layer = ModalLayer::enclosing(sheet)) {
            layer->closeLayer({});
        } else if (AppRoot* root = AppRoot::of(sheet)) {
            if (auto* settings = qobject_cast<SettingsWindowApp*>(root)) {
                settings->closeWindow();
            }
        }
    };
}

QCoro::Task<> showDrawer(QWidget* context, QWidget* sheet) {
    // Waits until the drawer is done and discards its result.
    QCoro::Task<QVariant> showing = showMobileTaskDrawer(context, QStringLiteral("Settings"), sheet,
                                                         olvOf(context).settingsSurface(), true);
    co_await std::move(showing);
}

} // namespace

SettingsSheet* openSettingsSheet(const QWidget* context) {
    QWidget* host = overlayHost(context);
    if (!host) {
        return nullptr;
    }
    const auto sheets = host->findChildren<SettingsSheet*>();
    for (SettingsSheet* sheet : sheets) {
        // A sheet in a layer that is no longer open is skipped. A sheet with no enclosing layer
        // counts as open.
        if (ModalLayer* layer = ModalLayer::enclosing(sheet); layer && !layer->isOpen()) {
            continue;
        }
        return sheet;
    }
    return nullptr;
}

void showSettingsSheet(QWidget* context, std::optional<QString> page) {
    if (!context || !overlayHost(context)) {
        return;
    }
    MailStore* store = mailStoreProvider(context);
    if (!store) {
        return;
    }
    if (inSettingsWindow(context)) {
        if (SettingsSheet* sheet = openSettingsSheet(context); sheet && page) {
            sheet->showPage(*page);
        }
        return;
    }
    // Width is compared with settings_style::windowFrom, and a separate settings window is tried
    // only when the window is wide.
    const bool wide = context->window()->width() >= settings_style::windowFrom;
    if (wide && SettingsWindows::open(context, page)) {
        return;
    }
    // One settings sheet per window: an open one just shows the page.
    if (SettingsSheet* open = openSettingsSheet(context)) {
        if (page) {
            open->showPage(*page);
        }
        return;
    }
    Olv& olv = olvOf(context);
    SettingsSheetOptions options;
    options.page = page;
    if (!wide) {
        options.drawer = true;
        // Narrow windows get a drawer. The close action reaches the sheet through a QPointer, and
        // the drawer task is spawned rather than awaited, so this function returns at once.
        auto* sheet = new SettingsSheet(*store, olv, options);
        sheet->setMinimumHeight(280);
        QPointer<QWidget> guard(sheet);
        sheet->setCloseAction(closeEnclosingLayer(guard));
        platform::spawn(showDrawer(context, sheet), QStringLiteral("settings drawer"));
        return;
    }
    showFamilyOverlay(
        context,
        [store, &olv, options](std::function<void()> close) mutable -> QWidget* {
            options.close = std::move(close);
            return new SettingsSheet(*store, olv, options);
        },
        false, kOverlayHeight, kOverlayWidth, true);
}

namespace {

// Runs during static initialisation; the bool exists only to make the lambda run.
const bool registered = [] {
    ScreenSlots::setSettingsOpener(&showSettingsSheet);
    // The settings surface of other screens: a sheet whose close action closes what it sits in
    // (the settings window hides, a drawer or overlay closes).
    ScreenSlots::setSettingsSurface([](MailStore& store, Olv& olv, QWidget* parent) -> QWidget* {
        SettingsSheetOptions options;
        // Marks the sheet as hosted by the settings window when its parent sits in one.
        options.nativeSettingsHost = parent && inSettingsWindow(parent);
        auto* sheet = new SettingsSheet(store, olv, options, parent);
        sheet->setCloseAction(closeEnclosingLayer(QPointer<QWidget>(sheet)));
        return sheet;
    });
    return true;
}();

} // namespace

} // namespace wrenlow::app
