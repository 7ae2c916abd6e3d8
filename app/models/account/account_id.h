#pragma once

#include <QString>

namespace wrenlow::app {

// A new random version-4 UUID in its 36-character text form (lower case, no braces), drawn
// from the system's secure random source.
QString newAccountId();

} // namespace wrenlow::app
