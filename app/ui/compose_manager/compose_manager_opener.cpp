/*
 * Registers the compose manager's opener and sidebar row factory with ScreenSlots during static
 * initialization, and shows a ComposeManager either as a fixed-size family modal or as a mobile
 * task drawer depending on the window's width. Presenting builds the manager over the window
 * root's MailStore, hands it to the modal or drawer, and spawns a task that awaits that panel. It
 * then installs a close handler on the manager.
 */
#include "app/ui/compose_manager/compose_manager_opener.h"

#include "app/main/app_root.h"
#include "app/theme/olv.h"
#include "app/ui/compose_manager/compose_manager.h"
#include "app/ui/compose_manager/compose_queue_row.h"
#include "app/ui/composer/composer_opener.h"
#include "app/ui/shell/screen_slots.h"
#include "app/ui/widgets/family_modal.h"
#include "app/ui/widgets/modal_layer.h"
#include "app/ui/widgets/window_context.h"
#include "platform/async/spawn.h"

#include <QPointer>

namespace wrenlow::app {

namespace {

// Awaits the panel's task and discards its QVariant result, turning it into the Task<> that
// platform::spawn is given.
QCoro::Task<> waitForPanel(QCoro::Task<QVariant> panel) {
    co_await std::move(panel);
}

// The lambda runs during static initialization of this file and installs both factories in
// ScreenSlots; the bool exists only to force that call.
const bool registered = [] {
    ScreenSlots::setComposeManagerOpener(
        [](QWidget* context, QString section) { presentComposeManager(context, section); });
    ScreenSlots::setComposeQueueRow([](MailStore& store, Olv& olv, QWidget* parent) -> QWidget* {
        return new ComposeQueueRow(store, olv, parent);
    });
    return true;
}();

} // namespace

// Returns null when context has no AppRoot or the root has no MailStore; otherwise the manager is
// created here without a parent.
ComposeManager* presentComposeManager(QWidget* context, const QString& section) {
    AppRoot* root = AppRoot::of(context);
    MailStore* store = root ? root->mailStore() : nullptr;
    if (!store) {
        return nullptr;
    }
    auto* manager = new ComposeManager(*store, root->olv(), section);
    presentComposeManagerPanel(context, manager);
    return manager;
}

void presentComposeManagerPanel(QWidget* context, ComposeManager* manager) {
    QPointer<ComposeManager> guard(manager);
    // Width decides the form: at or above kComposerPanelMinWindowWidth it is a
    // kComposeManagerWidth × kComposeManagerHeight modal, below it a drawer.
    if (context->window()->width() >= kComposerPanelMinWindowWidth) {
        FamilyModalOptions options;
        options.expandHeight = true; // the list grows and shrinks inside a panel that stays put
        QCoro::Task<QVariant> panel =
            showFamilyModal(context, QStringLiteral("Close Drafts and Outbox"), manager,
                            kComposeManagerHeight, kComposeManagerWidth, std::move(options));
        platform::spawn(waitForPanel(std::move(panel)), QStringLiteral("compose manager"));
    } else {
        QCoro::Task<QVariant> drawer =
            showMobileTaskDrawer(context, QStringLiteral("Drafts & Outbox"), manager,
                                 olvOf(context).modalSurface(), true);
        platform::spawn(waitForPanel(std::move(drawer)), QStringLiteral("compose manager"));
    }
    // The handler is set after the panel is shown; the QPointer guard turns it into a no-op once
    // the manager has been destroyed.
    manager->setCloseHandler([guard] {
        if (!guard) {
            return;
        }
        // Inside a modal layer the whole layer is closed; otherwise the manager hides itself and
        // schedules its own deletion.
        if (ModalLayer* layer = ModalLayer::enclosing(guard)) {
            layer->closeLayer({});
        } else {
            guard->hide();
            guard->deleteLater();
        }
    });
}

} // namespace wrenlow::app
