#pragma once

#include <QString>
#include <QStringList>

namespace wrenlow::app {

// Which root a window's engine runs, decided from the entry point's arguments and never
// stored. The multi-window facility starts a window the app opened with the arguments
// "multi_window", the window's id and the opener's argument text; a settings window is opened
// with the text "settings:" followed by the main window's id.
struct WindowRole {
    enum class Kind { Main, Settings };

    Kind kind = Kind::Main;
    // The id of the main window that opened this settings window (empty for the main role).
    QString mainWindowId;

    bool isSettings() const { return kind == Kind::Settings; }

    static WindowRole fromArguments(const QStringList& arguments);
};

} // namespace wrenlow::app
