/*
 * Makes the composer reachable from elsewhere in the app by installing an opener in ScreenSlots,
 * and shows each composer over a window. presentComposer builds a Composer from the window root's
 * mail store and palette, then hands it to presentComposerPanel. That function picks a modal panel
 * or a drawer from the window width and spawns a task that waits for either to end. It also
 * installs the close handler that tears the panel down. QPointer guards make every callback and
 * the waiting task do nothing once the composer is gone.
 */
#include "app/ui/composer/composer_opener.h"

#include "app/main/app_root.h"
#include "app/theme/olv.h"
#include "app/ui/composer/composer.h"
#include "app/ui/widgets/family_modal.h"
#include "app/ui/widgets/modal_layer.h"
#include "app/ui/widgets/window_context.h"
#include "platform/async/spawn.h"

namespace wrenlow::app {

namespace {

// Runs detached; once the panel's task finishes, a composer that still exists is told it was
// dismissed, so its draft is saved either way.
QCoro::Task<> waitForPanel(QCoro::Task<QVariant> panel, QPointer<Composer> composer) {
    co_await std::move(panel);
    // Closed from outside (a scrim click or back on a drawer): the words are kept all the same.
    if (composer) {
        composer->panelDismissed();
    }
}

// This initializer runs once, during static initialization of this file, and registers
// presentComposer as the composer opener; the bool only gives the lambda a place to run.
const bool registered = [] {
    ScreenSlots::setComposerOpener([](QWidget* context, ComposeRequest request) {
        presentComposer(context, std::move(request));
    });
    return true;
}();

} // namespace

Composer* presentComposer(QWidget* context, ComposeRequest request) {
    AppRoot* root = AppRoot::of(context);
    MailStore* store = root ? root->mailStore() : nullptr;
    // With no AppRoot or no store, nothing is built and callers get null.
    if (!store) {
        return nullptr;
    }
    auto* composer = new Composer(*store, root->olv(), std::move(request));
    presentComposerPanel(context, composer);
    return composer;
}

void presentComposerPanel(QWidget* context, Composer* composer) {
    QPointer<Composer> guard(composer);
    Olv& olv = olvOf(context);
    const QWidget* window = context->window();
    // For example, a 1024 px wide window (at least 900) gets the 760 × 720 modal, and an 800 px
    // one gets the drawer.
    if (window->width() >= kComposerPanelMinWindowWidth) {
        FamilyModalOptions options;
        // Barrier taps do not close the modal directly; onBarrierTap routes them through
        // requestClose.
        options.dismissOnBarrier = false;
        options.expandHeight = true;
        // The barrier, Escape and back all ask the composer, which saves before it goes.
        options.onBarrierTap = [guard] {
            if (guard) {
                guard->requestClose();
            }
        };
        options.surfaceColor = olv.composerModalSurface();
        QCoro::Task<QVariant> panel =
            showFamilyModal(context, composer->session().barrierLabel(), composer,
                            kComposerPanelHeight, kComposerPanelWidth, std::move(options));
        platform::spawn(waitForPanel(std::move(panel), guard), QStringLiteral("composer panel"));
    } else {
        // The drawer leaves Escape to the composer itself.
        composer->setHandlesEscape(true);
        QCoro::Task<QVariant> drawer = showMobileTaskDrawer(context, QStringLiteral("New message"),
                                                            composer, olv.composerCanvas(), true);
        platform::spawn(waitForPanel(std::move(drawer), guard), QStringLiteral("composer drawer"));
    }
    // The handler may run after the composer is gone, hence the guard. Without an enclosing
    // ModalLayer, the composer is hidden and its deletion deferred to the event loop.
    composer->setCloseHandler([guard] {
        if (!guard) {
            return;
        }
        if (ModalLayer* layer = ModalLayer::enclosing(guard)) {
            layer->closeLayer({});
        } else {
            guard->hide();
            guard->deleteLater();
        }
    });
}

} // namespace wrenlow::app
