#include "app/ui/shell/modal_stack.h"

#include "app/ui/widgets/family_modal.h"

#include <QWidget>

namespace wrenlow::app {

// Walks the window's FamilyModal children backwards from the end of the found list and closes the
// first visible one, leaving any others open.
bool closeTopmostModal(QWidget* context) {
    if (!context) {
        return false;
    }
    const QList<FamilyModal*> modals = context->window()->findChildren<FamilyModal*>();
    for (auto it = modals.crbegin(); it != modals.crend(); ++it) {
        if ((*it)->isVisible()) {
            (*it)->close();
            return true;
        }
    }
    return false;
}

} // namespace wrenlow::app
