#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace wrenlow::platform {
class Engine;
class WindowManager;
} // namespace wrenlow::platform

namespace wrenlow::app {

// The settings windows of the multi-window facility: one per main window, opened with the
// argument "settings:" + the main window's id.
class SettingsWindows {
public:
    // Window-to-window method that shows a page of a settings window (argument: page key).
    static inline const QString showPageMethod = QStringLiteral("showSettingsPage");

    // The argument a settings window of `mainWindowId` is opened with.
    static QString argumentFor(qint64 mainWindowId);
    // The settings window opened for `mainWindowId`, or null.
    static platform::Engine* find(platform::WindowManager* manager, qint64 mainWindowId);

    // Shows the settings window of `context`'s window (creating it hidden at first, then
    // showing it), at `page` when given, and keeps it in step with the main window's store.
    // False when there is no multi-window facility or it could not make the window.
    static bool open(QWidget* context, std::optional<QString> page = std::nullopt);
};

} // namespace wrenlow::app
