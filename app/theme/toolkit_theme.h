#pragma once

#include <QPalette>
#include <QString>

namespace wrenlow::app {

class Olv;

// The look handed to the widget toolkit: an application palette plus one application
// style sheet. `dark` says which standard style variant the palette replaces.
//
// Widgets that have no toolkit counterpart opt in through the dynamic property
// "wrenlowRole": "toast" (floating toast card), "textButton" (a flat button in the accent
// colour), "divider" (a 1-pixel separator line).
struct ToolkitTheme {
    QPalette palette;
    QString styleSheet;
    bool dark = false;
};

// Builds the toolkit look of the tokens' current theme.
ToolkitTheme buildToolkitTheme(const Olv& olv);

} // namespace wrenlow::app
