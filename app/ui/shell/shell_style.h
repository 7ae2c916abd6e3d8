#pragma once

#include <QColor>
#include <QString>
#include <functional>

class QScrollArea;
class QWidget;

namespace wrenlow::app {

class Olv;

// Style-sheet helpers shared by the shell and the sidebar.
namespace shell_style {

// Rules giving push buttons a visible focus ring in the accent colour.
QString focusRules(const Olv& olv);
// "#AARRGGBB" for style sheets.
QString css(const QColor& color);
// Runs `apply` now and again whenever the tokens change (a new theme, the sidebar's side), for
// as long as `widget` lives: for what a widget takes from the tokens once (a palette, a style
// sheet, a size) rather than reading them when it paints.
void followLook(QWidget* widget, const Olv& olv, std::function<void()> apply);
// A scroll area that shows what is behind it (no frame, no filled viewport or content).
void clearScrollArea(QScrollArea* area);
// Sets `role` of the widget's palette to `color`.
void setPaletteColor(QWidget* widget, int role, const QColor& color);

} // namespace shell_style

} // namespace wrenlow::app
