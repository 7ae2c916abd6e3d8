/*
 * Builds an IconButton with the chrome's fixed look: a side of 26 pixels, a corner radius of 7 and
 * a 16-pixel icon, with everything else left to IconButton.
 */
#include "app/ui/widgets/chrome_icon_button.h"

namespace wrenlow::app {

namespace {

IconButton::Look chromeLook() {
    IconButton::Look look;
    look.side = ChromeIconButton::side;
    look.radius = 7;
    look.iconSize = 16;
    return look;
}

} // namespace

ChromeIconButton::ChromeIconButton(IconKind icon, QString tooltip, std::function<void()> action,
                                   QWidget* parent)
    : IconButton(icon, std::move(tooltip), std::move(action), chromeLook(), parent) {}

} // namespace wrenlow::app
