#pragma once

#include <QFont>
#include <QPoint>
#include <QWidget>

namespace wrenlow::app {

class Olv;

// Where the floating controls of `context`'s window (toasts, menus, modals, drawers) live:
// the window's AppRoot, which carries the look (palette and style sheet), else the top-level
// window itself.
QWidget* overlayHost(const QWidget* context);

// A point in `context`'s top-level window mapped into its overlay host.
QPoint windowToHost(const QWidget* context, QPoint windowPos);

// The design tokens of the window around `widget`; a shared default set outside any root.
Olv& olvOf(const QWidget* widget);

// A font of `pixels` logical pixels (the type sizes of the design are logical pixels).
QFont fontOfSize(qreal pixels, QFont::Weight weight = QFont::Normal);

// Durations of entry, exit and hover animations; 0 once motion is switched off (pictures
// taken at a fixed moment, tests that look at end states).
int motionMs(int milliseconds);
void setMotionEnabled(bool enabled);
bool motionEnabled();

} // namespace wrenlow::app
