/*
 * Shows a sheet in one of two ways: through showFamilyOverlay, or as a SheetPage laid over the
 * window's overlay host. In both cases the builder is handed an action that closes the sheet. The
 * file also tells whether a widget belongs to the settings-window app.
 */
#include "app/ui/settings/sheet_presenter.h"

#include "app/main/app_root.h"
#include "app/main/settings_window_app.h"
#include "app/ui/settings/sheet_page.h"
#include "app/ui/widgets/family_modal.h"
#include "app/ui/widgets/window_context.h"

#include <QPointer>
#include <memory>

namespace wrenlow::app {

QWidget* presentSheet(QWidget* context,
                      const std::function<QWidget*(std::function<void()> close)>& builder,
                      SheetPlacement placement) {
    QWidget* host = overlayHost(context);
    // With no host, null comes back before either path is chosen, including the overlay path.
    if (!host) {
        return nullptr;
    }
    if (placement.overlay) {
        return showFamilyOverlay(context, builder, placement.nativeSettingsHost,
                                 placement.maxHeight, placement.width, placement.expandHeight);
    }
    // The close action is made before the page exists, so it captures a shared QPointer that is
    // filled in afterwards. If the page is deleted, the QPointer becomes null and a late close
    // does nothing.
    auto page = std::make_shared<QPointer<SheetPage>>();
    QWidget* child = builder([page] {
        if (*page) {
            (*page)->close();
        }
    });
    *page = new SheetPage(host, child);
    return *page;
}

bool inSettingsWindow(const QWidget* context) {
    return qobject_cast<SettingsWindowApp*>(AppRoot::of(context)) != nullptr;
}

} // namespace wrenlow::app
