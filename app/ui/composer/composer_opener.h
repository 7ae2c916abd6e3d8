#pragma once

#include "app/ui/shell/screen_slots.h"

#include <QPointer>

namespace wrenlow::app {

class Composer;

// Windows at least this wide show the composer as a modal panel; narrower ones as a drawer.
inline constexpr int kComposerPanelMinWindowWidth = 900;
inline constexpr int kComposerPanelWidth = 760;
inline constexpr int kComposerPanelHeight = 720;

// Opens a composer over `context`'s window (the registered composer opener): a 760 × 720 panel
// whose barrier asks the composer to close, or a full-height drawer in a narrow window. The
// composer, or null outside a window root.
Composer* presentComposer(QWidget* context, ComposeRequest request);
// Shows a composer already built (over any store) the same way.
void presentComposerPanel(QWidget* context, Composer* composer);

} // namespace wrenlow::app
