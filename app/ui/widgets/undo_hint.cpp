/*
 * Appends the Ctrl+Z undo hint to an action's label.
 */
#include "app/ui/widgets/undo_hint.h"

namespace wrenlow::app {

QString withUndoHint(const QString& label) {
    return label + QStringLiteral(" — Ctrl+Z to undo");
}

} // namespace wrenlow::app
