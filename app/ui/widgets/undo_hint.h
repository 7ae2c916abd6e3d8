#pragma once

#include <QString>

namespace wrenlow::app {

// The label of an undoable action's toast: "Archived — Ctrl+Z to undo".
QString withUndoHint(const QString& label);

} // namespace wrenlow::app
