#pragma once

#include <QWidget>
#include <functional>

namespace wrenlow::app {

struct SheetPlacement {
    // A centred overlay (else a page over the whole window).
    bool overlay = true;
    // The settings window: the overlay takes the whole window, without the sidebar insets.
    bool nativeSettingsHost = false;
    int width = 600;
    int maxHeight = 540;
    bool expandHeight = false;
};

// Shows a sheet built by `builder`, which receives the action that closes it: an overlay
// (showFamilyOverlay) or a page over the whole window. Returns the layer (it deletes itself
// once closed), or null when `context` has no window.
QWidget* presentSheet(QWidget* context,
                      const std::function<QWidget*(std::function<void()> close)>& builder,
                      SheetPlacement placement);

// Whether `context` is inside a settings window.
bool inSettingsWindow(const QWidget* context);

} // namespace wrenlow::app
