#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace wrenlow::app {

class SettingsSheet;

// Opens the settings from `context` (the sidebar's Settings button and menu): in windows at
// least 900 wide the separate settings window (shown again when it exists); in narrower
// windows a drawer titled "Settings"; and when the settings window cannot be made, a centred
// overlay of the window (at most one). Inside a settings window it only switches the page.
void showSettingsSheet(QWidget* context, std::optional<QString> page = std::nullopt);

// The settings sheet shown in `context`'s window (settings window, overlay or drawer), or null.
SettingsSheet* openSettingsSheet(const QWidget* context);

} // namespace wrenlow::app
