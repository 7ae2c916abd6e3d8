#pragma once

class QWidget;

namespace wrenlow::app {

// Closes the topmost modal sheet of `context`'s window, as a click on its scrim would; false
// when no sheet is open. Escape and back ask this before anything else.
bool closeTopmostModal(QWidget* context);

} // namespace wrenlow::app
