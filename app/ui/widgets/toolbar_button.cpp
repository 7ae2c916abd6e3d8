/*
 * Sets up IconButton with the toolbar look: a framed 30-pixel square with a 17-pixel icon and
 * radius 9, the same radius as ToolbarButtonGroup.
 */
#include "app/ui/widgets/toolbar_button.h"

namespace wrenlow::app {

namespace {

IconButton::Look toolbarLook() {
    IconButton::Look look;
    look.side = ToolbarButton::side;
    look.radius = 9;
    look.iconSize = 17;
    look.frame = true;
    return look;
}

} // namespace

ToolbarButton::ToolbarButton(IconKind icon, QString tooltip, std::function<void()> action,
                             QWidget* parent)
    : IconButton(icon, std::move(tooltip), std::move(action), toolbarLook(), parent) {}

} // namespace wrenlow::app
