#pragma once

#include <QColor>
#include <QString>

namespace wrenlow::app {

class Olv;

// Style-sheet helpers shared by the shell and the sidebar.
namespace shell_style {

// Rules giving push buttons a visible focus ring in the accent colour.
QString focusRules(const Olv& olv);
// "#AARRGGBB" for style sheets.
QString css(const QColor& color);

} // namespace shell_style

} // namespace wrenlow::app
